#pragma once
// Test servers: any Python test server started on 127.0.0.1 (a free port) for
// one test binary and stopped when destroyed, and the web module's own.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Engine.h"

namespace engine::testing {

// A Python test server on 127.0.0.1: runs `script` with `args`, reads the
// "PORT <n>" line it prints, and stops it when destroyed (closing its standard
// input ends it; it also ends with the test binary).
class ScriptServer {
 public:
  ScriptServer(std::string script, std::vector<std::string> args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::vector<char*> argv{const_cast<char*>("python3"), script.data()};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("python3", argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    m_stdin = in[1];
    FILE* f = fdopen(out[0], "r");
    char line[64] = {};
    if (f && std::fgets(line, sizeof line, f)) std::sscanf(line, "PORT %d", &m_port);
    if (f) std::fclose(f);
  }
  ~ScriptServer() {
    if (m_stdin >= 0) close(m_stdin);
    if (m_pid > 0) {
      int status = 0;
      for (int i = 0; i < 200 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (waitpid(m_pid, &status, WNOHANG) == 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
      }
    }
  }
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  int port() const { return m_port; }
  bool ready() const { return m_port > 0; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

 private:
  pid_t m_pid = -1;
  int m_stdin = -1;
  int m_port = 0;
};

// The web module's own test server, tests/web_test_server.py.
class TestServer : public ScriptServer {
 public:
  explicit TestServer(std::vector<std::string> extraArgs = {})
      : ScriptServer(std::string(HEARTH_SOURCE_DIR) + "/engine/web/tests/web_test_server.py", std::move(extraArgs)) {}
};

// Steps engine frames (with a short real pause so the network can answer)
// until `done` holds or `seconds` of wall time pass.
template <class F>
bool StepUntil(F done, double seconds = 5, float dt = 0.016f) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Engine::Instance().Step(dt);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

// A port on 127.0.0.1 with nothing listening.
inline int ClosedPort() { return 9; }

}  // namespace engine::testing
