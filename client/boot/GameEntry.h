#pragma once
// The first component the engine runs: prepares the objects that live for the
// whole run (camera rig, UI canvas), fixes screen matching and the log mode,
// starts the packaged-data reader and hands over to the update flow.
#include "engine/core/Component.h"

namespace engine {
class GameObject;
}

namespace hearth {

class GameEntry : public engine::Behaviour {
 public:
  const char* TypeName() const override { return "GameEntry"; }
  // Match height (weight 1) when width / height >= 0.57, else match width (0).
  static void AdjustMatchWidthOrHeight(engine::GameObject* uiCanvas);

  // The update flow's entry, set by the start-up module when it is linked in;
  // without one, start-up stops after the entry steps and the host quits.
  using UpdateFlowStarter = void (*)();
  static void SetUpdateFlowStarter(UpdateFlowStarter starter);

 protected:
  void Awake() override;
  void Start() override;
};

}  // namespace hearth
