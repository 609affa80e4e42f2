#include "client/script/ExceptionManager.h"

#include "client/script/LuaManager.h"

namespace hearth {

void ExceptionManager::OnEnable() {
  if (m_listener) return;
  m_listener = engine::Log::AddListener(
      [this](std::string_view text, std::string_view stack, engine::LogType type) { OnLog(text, stack, type); });
}

void ExceptionManager::OnDisable() {
  if (m_listener) engine::Log::RemoveListener(m_listener);
  m_listener = 0;
}

void ExceptionManager::OnLog(std::string_view text, std::string_view stack, engine::LogType type) {
  if (type == engine::LogType::Log || type == engine::LogType::Warning) return;
  if (!m_exceptionToLuaCmd || LuaManager::IsNull() || m_dispatching) return;
  m_dispatching = true;
  LuaManager::Instance()->DispathcLuaEvent(*m_exceptionToLuaCmd, std::string(text), std::string(stack));
  m_dispatching = false;
}

}  // namespace hearth
