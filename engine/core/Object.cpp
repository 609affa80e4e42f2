#include "engine/core/Object.h"

#include <atomic>

namespace engine {

namespace {
// Objects such as assets may be created on the loading thread.
std::atomic<int> g_nextInstanceID{1};
}

Object::Object() : m_instanceID(g_nextInstanceID++), m_life(std::make_shared<ObjectLife>()) {
  m_life->object = this;
}

Object::~Object() { MarkDestroyed(); }

void Object::Destroy(Object* object) {
  if (IsNull(object)) return;
  object->OnDestroyRequested(false);
}

void Object::DestroyImmediate(Object* object) {
  if (IsNull(object)) return;
  object->OnDestroyRequested(true);
}

void Object::OnDestroyRequested(bool) { MarkDestroyed(); }

}  // namespace engine
