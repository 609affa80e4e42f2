#pragma once
// Script access to a component's UIEvent: `button.onClick` is a small value
// that names the component and the event, so holding it never outlives the
// component. AddListener(fn) / RemoveListener(fn) / RemoveAllListeners() /
// Invoke(...) / listenerCount; a destroyed owner raises a clear error.
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Log.h"
#include "engine/ui/UIEvent.h"
#include "lib/luabind/Class.h"

namespace luabind::engine_bind {

template <class Ev>
struct UIEventRef {
  engine::ObjectRef<engine::Component> owner;
  Ev* (*resolve)(engine::Component*) = nullptr;
  const char* name = "";

  Ev& Get() const {
    engine::Component* c = owner.Get();
    if (!c || !resolve) throw luabind::Error(std::string("attempt to use ") + name + " of a destroyed component");
    return *resolve(c);
  }
};

// The event that `Member` (an accessor like &Button::onClick) returns, as a script value.
template <auto Member, class C>
auto EventRef(C& c, const char* name) {
  using Ev = std::remove_reference_t<decltype((c.*Member)())>;
  UIEventRef<Ev> r;
  r.owner = &c;
  r.name = name;
  r.resolve = [](engine::Component* comp) -> Ev* { return &(static_cast<C*>(comp)->*Member)(); };
  return r;
}

// Binds UIEventRef<A...> under `className` once.
template <class... A>
void BindUIEvent(const char* className) {
  using R = UIEventRef<engine::UIEvent<A...>>;
  luabind::Class<R>(className)
      .Method("AddListener",
              +[](R& self, luabind::FunctionRef fn) {
                std::string what = self.name;
                self.Get().AddListener(
                    [fn, what](A... args) {
                      luabind::CallResult r = fn.Call(args...);
                      if (!r.ok && r.error != "state closed")
                        engine::Log::Error("[UIEvent] listener of " + what + " failed: " + r.Text());
                    },
                    fn);
              })
      .Method("RemoveListener",
              +[](R& self, luabind::FunctionRef fn) {
                return self.Get().RemoveListenersIf([&fn](const std::any& tag) {
                  auto* f = std::any_cast<luabind::FunctionRef>(&tag);
                  return f && *f == fn;
                }) > 0;
              })
      .Method("RemoveAllListeners", +[](R& self) { self.Get().RemoveAllListeners(); })
      .Method("Invoke", +[](R& self, A... args) { self.Get().Invoke(args...); })
      .Property("listenerCount", [](const R& self) { return self.Get().listenerCount(); });
}

}  // namespace luabind::engine_bind
