#include "client/script/LuaManager.h"

#include "client/assets/AssetManager.h"
#include "client/script/BuiltinModules.h"
#include "engine/core/Log.h"
#include "engine/core/Routines.h"
#include "engine/core/TextAsset.h"
#include "engine/core/Time.h"

namespace hearth {

std::map<std::string, std::string>& LuaManager::luaCacheBytesDic() {
  static std::map<std::string, std::string> cache;
  return cache;
}

std::string LuaManager::RuntimeErrorLine(const std::string& message, const std::string& traceback) {
  return "Lua exception : " + message + "\n " + traceback;
}

// The runtime error line of a chunk error ("message\nstack traceback:...").
std::string LuaManager::ErrorLineOf(const std::string& chunkError) {
  const size_t split = chunkError.find("\nstack traceback:");
  if (split == std::string::npos) return RuntimeErrorLine(chunkError, "");
  return RuntimeErrorLine(chunkError.substr(0, split), chunkError.substr(split + 1));
}

namespace {
// The cache key of a module name (the part after its last "."); the name
// becomes its slash form, which names the chunk.
std::string ModuleKey(std::string& filepath) {
  const size_t dot = filepath.rfind('.');
  std::string key = dot == std::string::npos ? filepath : filepath.substr(dot + 1);
  for (auto& c : filepath)
    if (c == '.') c = '/';
  return key;
}
}  // namespace

std::optional<std::string> LuaManager::CustomLoader(std::string& filepath) {
  const std::string key = ModuleKey(filepath);
  if (filepath.find("emmy_core") != std::string::npos) return std::nullopt;
  auto& cache = luaCacheBytesDic();
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  return std::string("return 'null'");
}

std::optional<luabind::State::Chunk> LuaManager::ServeChunk(std::string& filepath) {
  if (m_precompiler) {
    std::string name = filepath;
    const std::string key = ModuleKey(name);
    if (name.find("emmy_core") == std::string::npos && luaCacheBytesDic().count(key)) {
      if (auto compiled = m_precompiler->Take(key)) {
        filepath = std::move(name);
        return luabind::State::Chunk{std::string(), std::move(compiled)};
      }
    }
  }
  std::optional<std::string> bytes = CustomLoader(filepath);
  if (!bytes) return std::nullopt;
  // Package scripts load as Lua itself would load them (text or binary), as before.
  return luabind::State::Chunk{std::move(*bytes), nullptr, false};
}

void LuaManager::InitLuaEnv() {
  if (m_pLuaEnv) return;
  m_pLuaEnv = std::make_unique<luabind::State>();
  m_pLuaEnv->AddChunkLoader([this](std::string& filepath) { return ServeChunk(filepath); });
  RegisterBuiltinModules(*m_pLuaEnv);
}

void LuaManager::LoadAllLua(std::function<void()> endCall) {
  AssetManager* assets = AssetManager::Instance();
  if (!assets) {
    engine::Log::Error("[LuaManager] LoadAllLua: no asset manager while the application is not running");
    return;
  }
  assets->LoadAllAssetsAsync<engine::TextAsset>(
      "Assets/Lua/Main",
      [](const std::string& name, engine::TextAsset* asset) {
        auto& cache = luaCacheBytesDic();
        if (cache.count(name)) {
          engine::Log::Error("重复lua脚本名:" + name);
          return;
        }
        cache.emplace(name, asset ? asset->bytes() : std::string());
      },
      [endCall = std::move(endCall)]() {
        // Workers compile the scripts while the completion (the main script's
        // start) requires them; stopped however the completion ends.
        struct Precompile {
          Precompile() {
            if (LuaManager* self = LuaManager::Instance()) self->StartPrecompile();
          }
          ~Precompile() {
            if (LuaManager* self = LuaManager::Instance()) self->StopPrecompile();
          }
        } precompile;
        if (endCall) endCall();
      });
}

void LuaManager::StartPrecompile() {
  m_precompiler = std::make_unique<ScriptPrecompiler>(luaCacheBytesDic(), ScriptPrecompiler::DefaultWorkers());
}

void LuaManager::StopPrecompile() { m_precompiler.reset(); }

void LuaManager::LoadMain() {
  if (!m_pLuaEnv) InitLuaEnv();
  std::string error;
  if (!m_pLuaEnv->DoString("require 'Main'", "chunk", &error)) {
    const std::string line = ErrorLineOf(error);
    engine::Log::Error(line);
    throw LuaScriptError(line);
  }
  luabind::FunctionRef awake = m_pLuaEnv->GetGlobalFunction("Awake");
  m_pInit = m_pLuaEnv->GetGlobalFunction("Init");
  m_pUpdate = m_pLuaEnv->GetGlobalFunction("Update");
  m_pQuit = m_pLuaEnv->GetGlobalFunction("Quit");
  m_pDestory = m_pLuaEnv->GetGlobalFunction("Destory");
  m_pPause = m_pLuaEnv->GetGlobalFunction("Pause");
  m_pFocus = m_pLuaEnv->GetGlobalFunction("Focus");
  if (awake.IsValid()) {
    luabind::CallResult r = awake.Call();
    if (!r.ok) {
      const std::string line = RuntimeErrorLine(r.error, r.traceback);
      engine::Log::Error(line);
      throw LuaScriptError(line);
    }
  }
  m_initCompleted = true;
}

void LuaManager::SafeDoString(const std::string& scriptContent) {
  engine::Log::Info("Check Lua Txt :  " + scriptContent);
  if (!m_pLuaEnv) InitLuaEnv();
  std::string error;
  if (!m_pLuaEnv->DoString(scriptContent, "chunk", &error)) engine::Log::Error(ErrorLineOf(error));
}

void LuaManager::UnloadModule(const std::string& module) {
  // Clears package.loaded[module] through the table API rather than splicing
  // the name into source text, so any name (quotes included) is safe.
  if (!m_pLuaEnv || m_pLuaEnv->IsClosed()) return;
  luabind::TableRef package = m_pLuaEnv->GetGlobalTable("package");
  if (!package.IsValid()) return;
  luabind::TableRef loaded = package.Get("loaded").AsTable();
  if (loaded.IsValid()) loaded.Set(module, luabind::Value());
}

void LuaManager::SetDispathcLuaEventFunc(luabind::FunctionRef action) { m_pDispatcher = std::move(action); }

void LuaManager::DispathcLuaEvent(std::span<const luabind::Value> args) {
  // A dispatcher of a disposed state is inert: events raised before the new
  // main script sets its own dispatcher do nothing.
  if (!m_pDispatcher.IsValid()) return;
  ReportDispatch(m_pDispatcher.Call(args));
}

void LuaManager::ReportDispatch(const luabind::CallResult& result) {
  if (result.ok || !m_pDispatcher.IsValid()) return;
  engine::Log::Exception(RuntimeErrorLine(result.error, result.traceback), result.traceback);
}

void LuaManager::ReportCall(const luabind::CallResult& result) {
  if (!result.ok) engine::Log::Error(RuntimeErrorLine(result.error, result.traceback));
}

void LuaManager::Reset() {
  m_pInit.Reset();
  m_pUpdate.Reset();
  m_pQuit.Reset();
  m_pDestory.Reset();
  m_pPause.Reset();
  m_pFocus.Reset();
}

void LuaManager::Dispose() {
  if (!m_pLuaEnv) return;
  try {
    m_pLuaEnv->Close();
  } catch (const std::exception& e) {
    engine::Log::Error(RuntimeErrorLine(e.what(), ""));
  }
}

void LuaManager::ReStartGame() {
  Reset();
  Dispose();
  m_pLuaEnv.reset();
  try {
    LoadMain();
  } catch (const LuaScriptError&) {
    // Logged by LoadMain; the first-frame routine keeps waiting.
  }
  StartFirstFrameRoutine();
}

void LuaManager::StartFirstFrameRoutine() {
  StartCoroutine([](LuaManager* self) -> engine::Routine {
    do {
      co_await engine::NextFrame{};
    } while (!self->m_initCompleted);
    if (self->m_pInit.IsValid()) ReportCall(self->m_pInit.Call());
  }(this));
}

void LuaManager::Start() { StartFirstFrameRoutine(); }

void LuaManager::Update() {
  if (m_pUpdate.IsValid()) ReportCall(m_pUpdate.Call(engine::Time::deltaTime()));
  if (m_pLuaEnv && !m_pLuaEnv->IsClosed()) m_pLuaEnv->Tick();
}

void LuaManager::OnApplicationPause(bool paused) {
  if (m_pPause.IsValid()) ReportCall(m_pPause.Call(paused));
}

void LuaManager::OnApplicationFocus(bool focused) {
  if (m_pFocus.IsValid()) ReportCall(m_pFocus.Call(focused));
}

void LuaManager::OnApplicationQuit() {
  if (m_pQuit.IsValid()) ReportCall(m_pQuit.Call());
  SingletonMono<LuaManager>::OnApplicationQuit();
}

void LuaManager::OnDisable() {
  if (m_pDestory.IsValid()) ReportCall(m_pDestory.Call());
}

void LuaManager::OnDestroy() {
  Reset();
  if (m_pLuaEnv && !m_pLuaEnv->IsClosed()) m_pLuaEnv->FullGC();
}

}  // namespace hearth
