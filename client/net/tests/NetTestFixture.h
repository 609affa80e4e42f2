/*
 * Gives the network tests a running client, a local server and a way to look into Lua from C++.
 * Keys() makes the key pair once, NetServer() starts the server with it once, and SetUp then
 * rebuilds client and script state for each test. Nothing advances by itself: a test steps frames
 * through StepUntil or WaitEvents, then reads the recorded events with Eval. Keys must exist
 * before the server starts, and the client must be up before the Lua environment.
 */
#pragma once
// A clean client (engine, log capture, application playing) with the script
// runtime up and a dispatcher that records every script event in `events`,
// plus one local test server (with an RSA key pair made at start) per binary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/boot/GameDefine.h"
#include "client/net/HTTPManager.h"
#include "client/script/LuaManager.h"
#include "client/testing/ClientTestEnv.h"
#include "engine/web/tests/TestServer.h"

namespace hearth::testing {

// The two fields differ in kind: privatePem is the path of a file, publicPemBase64 is the key text
// itself, Base64-encoded once more.
struct NetKeys {
  std::string privatePem, publicPemBase64;
};

inline const NetKeys& Keys() {
  static NetKeys keys = [] {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(::testing::TempDir()) / "net_keys";
    fs::create_directories(dir);
    std::string priv = (dir / "private.pem").string(), pub = (dir / "public.pem").string();
    std::string cmd = "openssl genrsa -out " + priv + " 2048 2>/dev/null && openssl rsa -in " + priv +
                      " -pubout -out " + pub + " 2>/dev/null";
    NetKeys k;
    // On failure both fields stay empty. SetUp turns that into a failed assertion, so tests do not
    // run without keys.
    if (std::system(cmd.c_str()) != 0) return k;
    std::ifstream in(pub);
    std::stringstream text;
    text << in.rdbuf();
    k.privatePem = priv;
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s = text.str(), out;
    for (size_t i = 0; i < s.size(); i += 3) {  // Base64 of the PEM text, as scripts hand it over
      // Packs three bytes into 24 bits and cuts them into four 6-bit indexes. The leading --- of
      // the PEM is 2D2D2D, giving 11, 18, 52, 45 and so LS0t.
      uint32_t v = static_cast<uint8_t>(s[i]) << 16;
      if (i + 1 < s.size()) v |= static_cast<uint8_t>(s[i + 1]) << 8;
      if (i + 2 < s.size()) v |= static_cast<uint8_t>(s[i + 2]);
      out += a[(v >> 18) & 63];
      out += a[(v >> 12) & 63];
      // One leftover byte ends in two = signs, two leftover bytes in one.
      out += i + 1 < s.size() ? a[(v >> 6) & 63] : '=';
      out += i + 2 < s.size() ? a[v & 63] : '=';
    }
    k.publicPemBase64 = out;
    return k;
  }();
  return keys;
}

inline engine::testing::TestServer& NetServer() {
  static engine::testing::TestServer server({"--key", Keys().privatePem});
  return server;
}

class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Keys().privatePem.empty()) << "openssl could not make a key pair";
    ASSERT_GT(NetServer().port(), 0);
    m_env.Start(::testing::TempDir(), ::testing::TempDir() + "net_writable");
    std::filesystem::create_directories(::testing::TempDir() + "net_writable");
    GameDefine::VersionInfo::ResetForTests();
    LuaManager::luaCacheBytesDic().clear();
    LuaManager::Instance()->InitLuaEnv();
    // table.pack keeps nil arguments in place, so events[n][1] can be nil while later values keep
    // their index. The key is stored as a named field beside them.
    Lua(R"(events = {}
      CS.LuaManager.Instance:SetDispathcLuaEventFunc(function(key, ...)
        local e = table.pack(...)
        e.key = key
        events[#events + 1] = e
      end))");
    // Baseline for leak checks: tests compare the later count with this value instead of zero.
    m_live = engine::WebRequest::LiveCount();
  }
  void TearDown() override {
    for (int i = 0; i < 3; ++i) m_env.Step(0.016f);
    m_env.Stop();
    GameDefine::VersionInfo::ResetForTests();
  }
  void DebugMode() {
    GameDefine::VersionInfo::ResetForTests();
    // Set after the reset, so that the reset cannot wipe it.
    GameDefine::VersionInfo::m_localCfgStr = R"({"quon":"hrth"})";
  }
  void Lua(const std::string& code) { LuaManager::Instance()->SafeDoString(code); }
  // tostring(expr) evaluated in the manager's state.
  std::string Eval(const std::string& expr) {
    // Takes a single Lua expression. The result comes back as text through a global, so a nil
    // reads as the string nil.
    Lua("__eval = tostring(" + expr + ")");
    luabind::Value v = LuaManager::Instance()->LuaEnv()->GetGlobal("__eval");
    return v.GetType() == luabind::Value::Type::String ? v.AsString() : "<error>";
  }
  int Events() { return std::stoi(Eval("#events")); }
  // The limit is real time, while each step moves the client by 16 ms after a sleep of just half a
  // millisecond. Client time therefore can run well ahead of the clock. The condition is tested
  // before the first step, so one that already holds costs no frame.
  template <class F>
  bool StepUntil(F done, double seconds = 8) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      m_env.Step(0.016f);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
  }
  bool WaitEvents(int n, double seconds = 8) { return StepUntil([&] { return Events() >= n; }, seconds); }
  std::string Url(const std::string& path) { return NetServer().Url(path); }
  int Logs(std::string_view needle) const { return m_env.Count(needle); }
  int Logs(std::string_view needle, engine::LogType t) const { return m_env.Count(needle, t); }
  bool LogsContain(std::string_view needle) const { return Logs(needle) > 0; }

  ClientTestEnv m_env;
  int m_live = 0;
};

}  // namespace hearth::testing
