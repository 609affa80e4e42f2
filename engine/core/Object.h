#pragma once
// Base of every engine object: an instance identifier, a name, and a life token
// that handles (native or script) share, so a destroyed object reads as null
// through every handle that still points at it.
#include <cstdint>
#include <memory>
#include <string>

namespace engine {

class Object;

// Shared by an object and every weak handle to it; `object` is cleared when the
// object is destroyed, so a handle never dereferences a dead object.
struct ObjectLife {
  Object* object = nullptr;
};

class Object {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  int GetInstanceID() const { return m_instanceID; }
  const std::string& GetName() const { return m_name; }
  void SetName(std::string name) { m_name = std::move(name); }

  // The type's name as scripts and templates see it ("GameObject", "Camera").
  virtual const char* TypeName() const { return "Object"; }

  // True once destruction has begun; handles read the object as null from then on.
  bool IsDestroyed() const { return m_life->object == nullptr; }
  const std::shared_ptr<ObjectLife>& Life() const { return m_life; }
  // Counts objects marked dead: a holder of many life tokens that saw every
  // one alive at some count knows they still are while it stays the same.
  static uint64_t Deaths() { return s_deaths; }

  // Destroys the object at the end of the current frame (scene objects and
  // components) or at once (objects outside the scene). Null is ignored.
  static void Destroy(Object* object);
  // Destroys the object now.
  static void DestroyImmediate(Object* object);

 protected:
  // Called by Destroy/DestroyImmediate; the default deletes nothing, since the
  // owner (scene, game object, asset cache) decides how the memory goes.
  virtual void OnDestroyRequested(bool immediate);
  // Marks the object dead for every handle; owners call it when they free it.
  void MarkDestroyed() {
    m_life->object = nullptr;
    ++s_deaths;
  }

 private:
  int m_instanceID;
  std::string m_name;
  std::shared_ptr<ObjectLife> m_life;
  static inline uint64_t s_deaths = 0;
};

// True for null pointers and for destroyed objects.
inline bool IsNull(const Object* object) { return object == nullptr || object->IsDestroyed(); }

// A weak handle to an engine object: reads as null once the object is destroyed.
template <class T>
class ObjectRef {
 public:
  ObjectRef() = default;
  ObjectRef(T* object) : m_life(object ? object->Life() : nullptr) {}  // NOLINT: implicit by design
  T* Get() const { return m_life && m_life->object ? static_cast<T*>(m_life->object) : nullptr; }
  T* operator->() const { return Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool operator==(const ObjectRef& other) const { return Get() == other.Get(); }
  void Reset() { m_life.reset(); }

 private:
  std::shared_ptr<ObjectLife> m_life;
};

}  // namespace engine
