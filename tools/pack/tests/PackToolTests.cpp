// The hearth-pack command line: key generation, both output layouts, and its
// answers to bad usage and bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "lib/assetpkg/Manifest.h"
#include "lib/assetpkg/PackedFileSystem.h"
#include "lib/assetpkg/Scramble.h"
#include "settings/BuildSettings.h"
#include "tools/pack/PackTool.h"

namespace fs = std::filesystem;

namespace {

struct Result {
  int status;
  std::string out, err;
};

Result RunPack(std::vector<std::string> args) {
  std::ostringstream out, err;
  int status = hearthpack::Run(args, out, err, false);
  return {status, out.str(), err.str()};
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class PackToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/hearth-packtool-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    Result r = RunPack({"--keygen", m_dir + "/keys"});
    ASSERT_EQ(r.status, 0) << r.err;
    m_key = m_dir + "/keys/content_signing.key";
    m_public = ReadText(m_dir + "/keys/content_signing.pub");
    m_public.resize(64);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  std::string m_dir, m_key, m_public;
  const std::string m_demo = std::string(HEARTH_SOURCE_DIR) + "/content/demo";
};

TEST_F(PackToolTest, KeygenMakesAPrivatePairOnceAndKeepsIt) {
  struct stat st {};
  ASSERT_EQ(stat(m_key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string secret = ReadText(m_key);
  EXPECT_EQ(secret.size(), 129u);
  EXPECT_EQ(secret.substr(64, 64), m_public);  // the secret key ends with its public half

  Result again = RunPack({"--keygen", m_dir + "/keys"});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("kept"), std::string::npos);
  EXPECT_EQ(ReadText(m_key), secret);

  std::ofstream(m_dir + "/keys/content_signing.pub") << "broken";
  Result remade = RunPack({"--keygen", m_dir + "/keys"});
  EXPECT_EQ(remade.status, 0);
  EXPECT_NE(ReadText(m_key), secret);  // a broken pair is replaced as a whole
}

TEST_F(PackToolTest, PacksTheDemoIntoBuiltinAndCdnLayouts) {
  Result r = RunPack({"--content", m_demo, "--key", m_key, "--builtin", m_dir + "/data", "--cdn", m_dir + "/cdn",
                      "--version", "12", "--app-version", "2.1.0"});
  ASSERT_EQ(r.status, 0) << r.err;
  fs::path builtin = fs::path(m_dir) / "data/yoo/skarnPkg";
  fs::path cdn = fs::path(m_dir) / "cdn/Linux/2.1.0/skarnPkg";
  EXPECT_EQ(ReadText(builtin / "PackageManifest_skarnPkg.version"), "12");

  std::vector<uint8_t> file;
  ASSERT_TRUE(assetpkg::ReadWholeFile((builtin / "PackageManifest_skarnPkg_12.bytes").string(), &file));
  assetpkg::Manifest m;
  std::string error;
  ASSERT_TRUE(assetpkg::ParseManifest(file, m_public, &m, &error)) << error;
  EXPECT_EQ(m.packageName, "skarnPkg");
  ASSERT_GE(m.FindBundle("lua"), 0);
  int files = 0;
  for (const auto& entry : fs::directory_iterator(builtin)) {
    ++files;
    EXPECT_EQ(ReadText(entry.path()), ReadText(cdn / entry.path().filename())) << entry.path();
  }
  EXPECT_EQ(files, static_cast<int>(m.bundles.size()) + 2);
  for (const auto& b : m.bundles) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(assetpkg::ReadWholeFile((builtin / b.fileName).string(), &bytes));
    EXPECT_EQ(assetpkg::Sha256Hex(bytes), b.sha256);
    // Stored scrambled with the build's key table: the header shows only once undone.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_NE(std::string(bytes.begin(), bytes.begin() + 8), "HBUNDLE1");
    assetpkg::ScrambleMask(settings::Bytes("bundle_key_table")).Apply(bytes.data(), 8, 0);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "HBUNDLE1");
  }
  // The secret key never lands in the output.
  std::string secret = ReadText(m_key).substr(0, 64);
  for (const auto& entry : fs::recursive_directory_iterator(m_dir + "/data"))
    if (entry.is_regular_file()) {
      EXPECT_EQ(ReadText(entry.path()).find(secret), std::string::npos);
    }
}

TEST_F(PackToolTest, BadUsageAndBadInputAreReported) {
  fs::create_directories(m_dir + "/dup/Assets/Lua/A");
  fs::create_directories(m_dir + "/dup/Assets/Lua/B");
  std::ofstream(m_dir + "/dup/Assets/Lua/A/Util.lua") << "a";
  std::ofstream(m_dir + "/dup/Assets/Lua/B/Util.lua") << "b";
  std::ofstream(m_dir + "/garbage.key") << "not a key";
  const std::string out = m_dir + "/out";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* expected;
  } cases[] = {
      {"nothing", {}, 2, "--content is required"},
      {"unknown", {"--frobnicate"}, 2, "unknown argument"},
      {"value missing", {"--content"}, 2, "--content needs"},
      {"no key", {"--content", m_demo, "--builtin", out}, 2, "--key is required"},
      {"no output", {"--content", m_demo, "--key", m_key}, 2, "--builtin or --cdn"},
      {"version", {"--content", m_demo, "--key", m_key, "--cdn", out, "--version", "1a"}, 2, "decimal"},
      {"platform leaves", {"--content", m_demo, "--key", m_key, "--cdn", out, "--platform", "../x"}, 2, "CDN folder"},
      {"missing key file", {"--content", m_demo, "--key", m_dir + "/none.key", "--cdn", out}, 1, "cannot read"},
      {"garbage key", {"--content", m_demo, "--key", m_dir + "/garbage.key", "--cdn", out}, 1, "128 hex"},
      {"missing tree", {"--content", m_dir + "/none", "--key", m_key, "--cdn", out}, 1, "does not exist"},
      {"duplicate scripts", {"--content", m_dir + "/dup", "--key", m_key, "--cdn", out}, 1, "duplicate script name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = RunPack(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(out));  // nothing half-written
  Result help = RunPack({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--keygen DIR"), std::string::npos);
}

TEST_F(PackToolTest, BinaryRunsWithAProgressBarOnATerminalOnly) {
  // Through a pipe (not a terminal) the binary prints no progress bar.
  std::string command =
      std::string(HEARTH_PACK_BINARY) + " --content " + m_demo + " --key " + m_key + " --cdn " + m_dir + "/cdn 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
  int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_NE(text.find("packed skarnPkg version 1"), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // In-process with the bar on: it ends at 100% on its own line.
  std::ostringstream out, err;
  ASSERT_EQ(hearthpack::Run({"--content", m_demo, "--key", m_key, "--cdn", m_dir + "/cdn2"}, out, err, true), 0);
  EXPECT_NE(err.str().find("100%"), std::string::npos) << err.str();
  EXPECT_EQ(err.str().back(), '\n');
}

}  // namespace
