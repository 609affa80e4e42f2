#pragma once
// The forbidden-word filter of every text input field: the word list
// "Assets/Res/Text/Forbidden.txt" ({"target": [words...]}) is loaded through
// the asset manager on first use, built into one matcher, and dropped again
// after a minute without filtering (checked once a second of real time on the
// routine host).
#include <memory>
#include <string>
#include <string_view>

#include "client/assets/AssetManager.h"
#include "client/text/AhoCorasickTool.h"
#include "engine/core/Routines.h"

namespace hearth {

class ForbiddenWordFilter {
 public:
  static constexpr const char* ForbiddenPath = "Assets/Res/Text/Forbidden.txt";
  static constexpr float IdleUnloadSeconds = 60.f;
  static const AssetRefer& AssetReferOwner();

  // Installs Filter as the input fields' text filter (once, while running).
  static void Register();
  // Removes the hook, unloads the list and stops the idle check.
  static void Unregister();
  static bool IsRegistered() { return s_registered; }

  // The hook: the text with forbidden words masked, or unchanged when no
  // list can be loaded.
  static std::string Filter(const std::string& text);

  // Diagnostics and tests.
  static bool IsLoaded() { return s_tool != nullptr; }
  static bool IdleCheckRunning() { return s_idleRoutine && !s_idleRoutine.IsDone(); }
  static void Unload();

 private:
  static void EnsureLoaded();
  static engine::Routine IdleUnloadLoop();

  static inline std::unique_ptr<AhoCorasickTool> s_tool;
  static inline float s_lastUseTime = 0;
  static inline engine::RoutineHandle s_idleRoutine;
  static inline bool s_registered = false;
};

}  // namespace hearth
