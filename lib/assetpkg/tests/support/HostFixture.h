#pragma once
// Host-play fixture: content trees written to a temporary folder, built into
// signed packages (a built-in one and CDN versions), a host package over them,
// and frames stepped while the network answers.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/Engine.h"
#include "engine/core/TextAsset.h"
#include "lib/assetpkg/Manifest.h"
#include "lib/assetpkg/PackageBuilder.h"
#include "lib/assetpkg/Services.h"
#include "lib/assetpkg/tests/TestSupport.h"

namespace assetpkg::test {

struct FixedRemote : IRemoteServices {
  std::string main, fallback;
  FixedRemote(std::string m, std::string f) : main(std::move(m)), fallback(std::move(f)) {}
  std::string GetRemoteMainURL(const std::string& name) override { return main + "/" + name; }
  std::string GetRemoteFallbackURL(const std::string& name) override { return fallback + "/" + name; }
};

using Tree = std::map<std::string, std::string>;  // "Assets/..." -> text

class HostTest : public PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    m_dir = std::filesystem::path(::testing::TempDir()) /
            ("hearth_host_" + std::to_string(getpid()) + "_" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    static std::string pub, sec;
    if (pub.empty()) {
      std::string error;
      ASSERT_TRUE(GenerateSigningKeys(&pub, &sec, &error)) << error;
    }
    m_pub = pub;
    m_sec = sec;
  }
  void TearDown() override {
    PackageTest::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }

  std::string Dir(const std::string& sub) const { return (m_dir / sub).string(); }

  // Builds `tree` as `version` of package "pkg" into `folder`.
  BuildOutput Build(const Tree& tree, const std::string& version, const std::string& folder) {
    std::string src = Dir("src_" + version + "_" + std::to_string(m_builds++));
    for (const auto& [path, text] : tree) {
      std::filesystem::create_directories(std::filesystem::path(src + "/" + path).parent_path());
      std::ofstream(src + "/" + path, std::ios::binary) << text;
    }
    BuildOptions o;
    o.contentRoot = src;
    o.packageName = "pkg";
    o.version = version;
    o.secretKeyHex = m_sec;
    BuildOutput out;
    std::string error;
    EXPECT_TRUE(BuildPackage(o, &out, &error)) << error;
    EXPECT_TRUE(WritePackageFolder(out, folder, &error)) << error;
    return out;
  }

  // A host package over the built-in folder and the cache, fetching from `main`.
  std::shared_ptr<InitializationOperation> StartHost(const std::string& main, const std::string& fallback = {}) {
    Package* p = PackageManager::CreatePackage("pkg");
    InitParameters params;
    params.playMode = PlayMode::Host;
    params.buildinFileSystem = FileSystemParameters{};
    params.buildinFileSystem->rootDirectory = Dir("builtin");
    params.buildinFileSystem->signingPublicKey = m_pub;
    params.cacheFileSystem = FileSystemParameters{};
    params.cacheFileSystem->rootDirectory = Dir("cache");
    params.cacheFileSystem->signingPublicKey = m_pub;
    params.cacheFileSystem->remoteServices = std::make_shared<FixedRemote>(main, fallback.empty() ? main : fallback);
    auto op = p->InitializeAsync(std::move(params));
    StepUntil([&] { return op->IsDone(); });
    return op;
  }
  Package* OpenHost(const std::string& main, const std::string& fallback = {}) {
    auto op = StartHost(main, fallback);
    EXPECT_TRUE(op->Succeeded()) << op->Error();
    return op->Succeeded() ? PackageManager::GetPackage("pkg") : nullptr;
  }
  // Drops the package (a restart of the game).
  void Restart() {
    PackageManager::Destroy();
    engine::Engine::Reset();
    PackageManager::Initialize([this](LogLevel, const std::string&) {});
  }

  template <class F>
  bool StepUntil(F done, double seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      engine::Engine::Instance().Step(1.0f / 60.0f);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  template <class Op>
  bool Await(const std::shared_ptr<Op>& op, double seconds = 20) {
    return StepUntil([&] { return op->IsDone(); }, seconds);
  }

  std::string Text(Package* p, const std::string& address) {
    auto h = p->LoadAssetSync(address, "TextAsset");
    auto* t = h->template GetAsset<engine::TextAsset>();
    return t ? std::string(t->text()) : "<" + h->LastError() + ">";
  }

  std::filesystem::path m_dir;
  std::string m_pub, m_sec;
  int m_builds = 0;
};

}  // namespace assetpkg::test
