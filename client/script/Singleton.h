#pragma once
// Single-instance bases shared by the managers: `Singleton<T>` for plain
// classes, `SingletonMono<T>` for components living on the "Singleton" scene
// object, and `MonoUtils`, the routine host of static helpers.
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "engine/core/Application.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

namespace hearth {

class SingletonException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The full name of a type with "." between namespace parts ("hearth.LuaManager").
template <class T>
std::string TypeFullName() {
  int status = 0;
  char* raw = abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status);
  std::string name = status == 0 && raw ? raw : typeid(T).name();
  std::free(raw);
  for (size_t pos; (pos = name.find("::")) != std::string::npos;) name.replace(pos, 2, ".");
  return name;
}

template <class T>
class Singleton {
 public:
  // Creates the one T on first access and runs its Init() once.
  static T& Instance() {
    if (!s_instance) {
      s_instance.reset(new T());
      s_instance->Init();
    }
    return *s_instance;
  }
  static bool Exists() { return s_instance != nullptr; }
  virtual ~Singleton() = default;

 protected:
  // A second construction of T is an error: Init() must run only once.
  Singleton() {
    if (s_constructed) throw SingletonException("This" + TypeFullName<T>() + "Singleton Instance is not null !!!!!");
    s_constructed = true;
  }
  virtual void Init() {}

 private:
  static inline std::unique_ptr<T> s_instance;
  static inline bool s_constructed = false;
};

// The scene object named "Singleton" that hosts every SingletonMono; looked up
// on every call and created (kept across scene loads) when missing.
engine::GameObject* SingletonMonoObj();

template <class T>
class SingletonMono : public engine::Behaviour {
 public:
  // Nothing while the application is not running; otherwise the live T,
  // adding a new one to the "Singleton" object when there is none.
  static T* Instance() {
    if (!engine::Application::isPlaying()) return nullptr;
    if (T* live = s_instance.Get()) return live;
    engine::GameObject* host = SingletonMonoObj();
    if (!host) return nullptr;
    return host->template AddComponent<T>();
  }
  // True when no live T exists.
  static bool IsNull() { return s_instance.Get() == nullptr; }

 protected:
  void Awake() override {
    s_instance = static_cast<T*>(this);
    Init();
  }
  void OnApplicationQuit() override { s_instance.Reset(); }
  virtual void Init() {}

 private:
  static inline engine::ObjectRef<T> s_instance;
};

// Empty host of the frame-stepped routines that static helpers start.
class MonoUtils : public SingletonMono<MonoUtils> {
 public:
  const char* TypeName() const override { return "MonoUtils"; }
};

}  // namespace hearth
