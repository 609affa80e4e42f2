#pragma once
// Owner of the process's one Lua state: creates it with the built-in C
// modules, serves `require` from the in-memory script cache, runs the main
// script "Main" and forwards the frame loop and application events to its
// global functions; runs chunks safely, forgets modules, dispatches native
// events to the script dispatcher and restarts the script world.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "client/script/ScriptPrecompiler.h"
#include "client/script/Singleton.h"
#include "lib/luabind/State.h"

namespace hearth {

// A script error raised again to the caller of LoadMain.
class LuaScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class LuaManager : public SingletonMono<LuaManager> {
 public:
  const char* TypeName() const override { return "LuaManager"; }

  luabind::State* LuaEnv() const { return m_pLuaEnv.get(); }

  void LoadAllLua(std::function<void()> endCall);
  void LoadMain();
  void InitLuaEnv();
  void SafeDoString(const std::string& scriptContent);
  void UnloadModule(const std::string& module);
  void SetDispathcLuaEventFunc(luabind::FunctionRef action);
  void DispathcLuaEvent(std::span<const luabind::Value> args);
  template <class... A>
  void DispathcLuaEvent(A&&... args) {
    if (!m_pDispatcher.IsValid()) return;
    ReportDispatch(m_pDispatcher.Call(std::forward<A>(args)...));
  }
  void Reset();
  void Dispose();
  void ReStartGame();
  bool InitCompleted() const { return m_initCompleted; }

  // Module loader: the cache key is the part after the last "."; the name is
  // rewritten to its slash form for chunk naming.
  static std::optional<std::string> CustomLoader(std::string& filepath);
  // The state's loader: CustomLoader's answer, as text only, with the bytecode
  // compiled ahead for it while LoadAllLua's completion runs.
  std::optional<luabind::State::Chunk> ServeChunk(std::string& filepath);
  // Worker threads compile the cache between these two calls (LoadAllLua's
  // completion runs between them); Stop joins them and drops the bytecode.
  void StartPrecompile();
  void StopPrecompile();
  static std::map<std::string, std::string>& luaCacheBytesDic();

  // "Lua exception : {message}\n {traceback}"
  static std::string RuntimeErrorLine(const std::string& message, const std::string& traceback);
  static std::string ErrorLineOf(const std::string& chunkError);

 protected:
  void Start() override;
  void Update() override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationFocus(bool focused) override;
  void OnApplicationQuit() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  void StartFirstFrameRoutine();
  void ReportDispatch(const luabind::CallResult& result);
  static void ReportCall(const luabind::CallResult& result);

  std::unique_ptr<ScriptPrecompiler> m_precompiler;  // only while LoadAllLua's completion runs
  std::unique_ptr<luabind::State> m_pLuaEnv;
  luabind::FunctionRef m_pInit;
  luabind::FunctionRef m_pUpdate;
  luabind::FunctionRef m_pQuit;
  luabind::FunctionRef m_pDestory;
  luabind::FunctionRef m_pPause;
  luabind::FunctionRef m_pFocus;
  luabind::FunctionRef m_pDispatcher;
  bool m_initCompleted = false;
};

}  // namespace hearth
