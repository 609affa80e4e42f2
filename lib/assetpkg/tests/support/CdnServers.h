#pragma once
// Servers of the host-play tests, each started on 127.0.0.1 (a free port) and
// stopped when destroyed: nginx serving a CDN folder with a configuration
// written to a temporary folder, and our fault-injecting CDN server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/web/tests/TestServer.h"

namespace assetpkg::test {

inline int FreePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

inline bool PortAnswers(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

class NginxServer {
 public:
  // Serves `root` at http://127.0.0.1:<port>/.
  explicit NginxServer(const std::string& root, const std::string& workDir) {
    namespace fs = std::filesystem;
    fs::create_directories(workDir + "/logs");
    m_port = FreePort();
    std::string conf = workDir + "/nginx.conf";
    std::ofstream(conf) << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                        << "pid " << workDir << "/nginx.pid;\nerror_log " << workDir << "/logs/error.log warn;\n"
                        << "events { worker_connections 256; }\n"
                        << "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n  keepalive_requests 10000;\n"
                        << "  client_body_temp_path " << workDir << "/tmp;\n  proxy_temp_path " << workDir << "/tmp;\n"
                        << "  fastcgi_temp_path " << workDir << "/tmp;\n  uwsgi_temp_path " << workDir << "/tmp;\n"
                        << "  scgi_temp_path " << workDir << "/tmp;\n"
                        << "  types { application/octet-stream bytes bundle; text/plain version; }\n"
                        << "  server {\n    listen 127.0.0.1:" << m_port << ";\n    root " << root << ";\n  }\n}\n";
    fs::create_directories(workDir + "/tmp");
    m_pid = fork();
    if (m_pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives a test that crashed
      execlp("nginx", "nginx", "-c", conf.c_str(), "-p", workDir.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 400 && !PortAnswers(m_port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    m_ready = PortAnswers(m_port);
  }
  ~NginxServer() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      int status = 0;
      waitpid(m_pid, &status, 0);
    }
  }
  bool ready() const { return m_ready; }
  std::string Url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

 private:
  pid_t m_pid = -1;
  int m_port = 0;
  bool m_ready = false;
};

class FaultServer : public engine::testing::ScriptServer {
 public:
  explicit FaultServer(const std::string& root)
      : ScriptServer(std::string(HEARTH_SOURCE_DIR) + "/lib/assetpkg/tests/support/cdn_fault_server.py",
                     {"--root", root}) {}
  // The base address of one behaviour ("ok", "drop-1", ...).
  std::string Base(const std::string& mode) const { return Url("/" + mode); }
};

}  // namespace assetpkg::test
