#pragma once
// Views that native code shows before the scripts run. A view's scene object
// is found on the UI canvas by name or made from its built-in template.
#include <string>

#include "engine/core/GameObject.h"
#include "engine/core/Object.h"

namespace hearth {

class BaseView {
 public:
  virtual ~BaseView() = default;

  template <class T>
  static std::unique_ptr<T> CreateView() {
    auto view = std::make_unique<T>();
    view->Init();
    return view;
  }

  virtual std::string Path() const { return {}; }
  virtual std::string Name() const { return {}; }
  // Found under the UI canvas by Name, else instantiated from Path and put on
  // the canvas at local position zero, scale one, rotation zero.
  virtual engine::GameObject* UIObj();
  virtual void Init() {}
  virtual void Show();
  virtual void Hide();
  virtual void Close();
  virtual bool IsActive();

 protected:
  engine::ObjectRef<engine::GameObject> m_UIObj;
  std::string m_uiPrefabAsset;  // the template it was made from, when instantiated
};

}  // namespace hearth
