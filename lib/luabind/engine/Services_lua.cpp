// CS.Engine.Application / Time / Debug / LogType / RuntimePlatform /
// PlayerPrefs / TextAsset.
#include <optional>

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/TextAsset.h"
#include "engine/core/Time.h"
#include "lib/luabind/Class.h"

namespace {
using engine::Application;
using engine::PlayerPrefs;
using engine::TextAsset;
using engine::Time;

// Debug.Log and friends take any value, as scripts pass numbers and tables too.
std::string Text(lua_State*, const luabind::Value& v) {
  switch (v.GetType()) {
    case luabind::Value::Type::Nil: return "nil";
    case luabind::Value::Type::Boolean: return v.AsBool() ? "true" : "false";
    case luabind::Value::Type::Integer: return std::to_string(v.AsInteger());
    case luabind::Value::Type::Number: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.14g", v.AsNumber());
      return buf;
    }
    case luabind::Value::Type::String: return v.AsString();
    default: return v.AsNative() && v.AsNative()->cls ? "object" : "table";
  }
}

struct Debug {};
// Quits as the host does: OnApplicationQuit for every behaviour, then the
// host loop ends after this frame.
void Quit() { engine::Engine::Instance().Quit(); }
std::string Platform() { return engine::RuntimePlatformName(Application::platform()); }
}  // namespace

LUABIND_REGISTER(EngineServices) {
  luabind::Class<Application>("Engine.Application")
      .StaticProperty<&Application::dataPath>("dataPath")
      .StaticProperty<&Application::streamingAssetsPath>("streamingAssetsPath")
      .StaticProperty<&Application::persistentDataPath>("persistentDataPath")
      .StaticProperty<&Application::version>("version")
      .StaticProperty<&Application::buildGUID>("buildGUID")
      .StaticProperty<&Application::productName>("productName")
      .StaticProperty<&Application::companyName>("companyName")
      .StaticProperty<&Application::systemLanguage>("systemLanguage")
      .StaticProperty<&Application::platform>("platform")
      .StaticProperty<&Platform>("platformName")
      .StaticProperty<&Application::isMobilePlatform>("isMobilePlatform")
      .StaticProperty<&Application::isPlaying>("isPlaying")
      .StaticProperty<&Application::targetFrameRate, &Application::SetTargetFrameRate>("targetFrameRate")
      .StaticMethod<&Quit>("Quit");

  luabind::Enum<engine::RuntimePlatform>("Engine.RuntimePlatform")
      .Value("LinuxPlayer", engine::RuntimePlatform::LinuxPlayer)
      .Value("Android", engine::RuntimePlatform::Android)
      .Value("WindowsPlayer", engine::RuntimePlatform::WindowsPlayer)
      .Value("OSXPlayer", engine::RuntimePlatform::OSXPlayer)
      .Value("IPhonePlayer", engine::RuntimePlatform::IPhonePlayer)
      .Value("WebGLPlayer", engine::RuntimePlatform::WebGLPlayer);

  luabind::Class<Time>("Engine.Time")
      .StaticProperty<&Time::deltaTime>("deltaTime")
      .StaticProperty<&Time::unscaledDeltaTime>("unscaledDeltaTime")
      .StaticProperty<&Time::time>("time")
      .StaticProperty<&Time::timeAsDouble>("timeAsDouble")
      .StaticProperty<&Time::unscaledTime>("unscaledTime")
      .StaticProperty<&Time::realtimeSinceStartup>("realtimeSinceStartup")
      .StaticProperty<&Time::realtimeSinceStartupAsDouble>("realtimeSinceStartupAsDouble")
      .StaticProperty<&Time::timeScale, &Time::SetTimeScale>("timeScale")
      .StaticProperty<&Time::frameCount>("frameCount");

  luabind::Enum<engine::LogType>("Engine.LogType")
      .Value("Error", engine::LogType::Error)
      .Value("Assert", engine::LogType::Assert)
      .Value("Warning", engine::LogType::Warning)
      .Value("Log", engine::LogType::Log)
      .Value("Exception", engine::LogType::Exception);

  luabind::Class<Debug>("Engine.Debug")
      .StaticMethod("Log", +[](luabind::Value v) { engine::Log::Info(Text(nullptr, v)); })
      .StaticMethod("LogWarning", +[](luabind::Value v) { engine::Log::Warning(Text(nullptr, v)); })
      .StaticMethod("LogError", +[](luabind::Value v) { engine::Log::Error(Text(nullptr, v)); });
}

LUABIND_REGISTER(EnginePlayerPrefs) {
  luabind::Class<PlayerPrefs>("Engine.PlayerPrefs")
      .StaticMethod<&PlayerPrefs::SetInt>("SetInt")
      .StaticMethod("GetInt", +[](std::string_view key, std::optional<int> defaultValue) {
        return PlayerPrefs::GetInt(key, defaultValue.value_or(0));
      })
      .StaticMethod<&PlayerPrefs::SetFloat>("SetFloat")
      .StaticMethod("GetFloat", +[](std::string_view key, std::optional<float> defaultValue) {
        return PlayerPrefs::GetFloat(key, defaultValue.value_or(0.0f));
      })
      .StaticMethod<&PlayerPrefs::SetString>("SetString")
      .StaticMethod("GetString", +[](std::string_view key, std::optional<std::string> defaultValue) {
        return PlayerPrefs::GetString(key, defaultValue ? std::string_view(*defaultValue) : std::string_view());
      })
      .StaticMethod<&PlayerPrefs::HasKey>("HasKey")
      .StaticMethod<&PlayerPrefs::DeleteKey>("DeleteKey")
      .StaticMethod<&PlayerPrefs::DeleteAll>("DeleteAll")
      .StaticMethod<&PlayerPrefs::Save>("Save");
}

LUABIND_REGISTER(EngineTextAsset) {
  // Both read the loaded bytes: `bytes` exactly (a string of bytes), `text`
  // without a leading byte order mark.
  luabind::Class<TextAsset>("Engine.TextAsset")
      .Base<engine::Object>()
      .Property<&TextAsset::text>("text")
      .Property<&TextAsset::bytes>("bytes");
}
