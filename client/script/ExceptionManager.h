#pragma once
// Forwards every error, assertion and exception the engine logs to the scripts
// as the event (command, text, stack trace), while enabled and once a command
// is set.
#include <optional>
#include <string>

#include "client/script/Singleton.h"
#include "engine/core/Log.h"

namespace hearth {

class ExceptionManager : public SingletonMono<ExceptionManager> {
 public:
  const char* TypeName() const override { return "ExceptionManager"; }
  void SetExceptionCallback(std::string ac) { m_exceptionToLuaCmd = std::move(ac); }
  const std::optional<std::string>& ExceptionToLuaCmd() const { return m_exceptionToLuaCmd; }

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  void OnLog(std::string_view text, std::string_view stack, engine::LogType type);

  std::optional<std::string> m_exceptionToLuaCmd;
  int m_listener = 0;
  // Set while a captured log is being dispatched: a handler that fails on
  // the event logs again, and that log must not be dispatched once more.
  bool m_dispatching = false;
};

}  // namespace hearth
