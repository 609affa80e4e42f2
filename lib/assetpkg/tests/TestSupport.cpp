#include "lib/assetpkg/tests/TestSupport.h"

#include <stdexcept>

#include "engine/core/Engine.h"

namespace assetpkg::test {

void PackageTest::SetUp() {
  PackageManager::Destroy();
  engine::Engine::Reset();
  PackageManager::Initialize([this](LogLevel level, const std::string& text) { m_log.push_back({level, text}); });
}

void PackageTest::TearDown() {
  PackageManager::Destroy();
  engine::Engine::Reset();
}

void PackageTest::Step(int count) {
  for (int i = 0; i < count; ++i) engine::Engine::Instance().Step(1.0f / 60.0f);
}

Package* PackageTest::Open(const char* folder, PlayMode mode, const std::string& name) {
  Package* package = PackageManager::CreatePackage(name);
  InitParameters params =
      mode == PlayMode::Offline ? InitParameters::Offline(folder) : InitParameters::EditorSimulation(folder);
  auto op = package->InitializeAsync(params);
  Step();
  // GoogleTest reports the exception as this test's failure and goes on.
  if (!op->Succeeded()) throw std::runtime_error("cannot open " + std::string(folder) + ": " + op->Error());
  return package;
}

int PackageTest::CountLogged(const std::string& part) const {
  int count = 0;
  for (const LogLine& line : m_log)
    if (line.text.find(part) != std::string::npos) ++count;
  return count;
}

}  // namespace assetpkg::test
