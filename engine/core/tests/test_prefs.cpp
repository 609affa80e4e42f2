/*
 * Saves preferences to real files and checks that values survive, and that a failed save or a
 * corrupt file loses nothing. Each test works in its own temporary directory, which
 * Application::Configure makes the place for prefs.json. Reload drops the values in memory, so the
 * next read has to come from the file. Save failures are forced through SetPrefsWriteFault, or by
 * blocking a path on disk.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/Application.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/PlayerPrefs_private.h"
#include "TestSupport.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  // Binary mode keeps the bytes as they are, since tests compare contents exactly. A file that
  // can't be opened gives an empty string.
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PrefsTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The process id and test name keep runs in parallel out of each other's directory. It is
    // removed first in case an earlier run left one behind.
    dir = fs::temp_directory_path() / ("hearth_prefs_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    ApplicationOptions o;
    o.persistentDataPath = (dir / "writable").string();
    ASSERT_TRUE(Application::Configure(o));
    file = dir / "writable" / "prefs.json";
  }
  void TearDown() override {
    // The fault is cleared first so it can't reach later saves, and the configuration is reset
    // before the directory it points into is deleted.
    detail::SetPrefsWriteFault(nullptr);
    Application::Configure(ApplicationOptions{});
    fs::remove_all(dir);
    EngineTest::TearDown();
  }
  void Reload() { PlayerPrefs::Unload(); }
  fs::path dir, file;
};

TEST_F(PrefsTest, ValuesRoundTripThroughTheFile) {
  EXPECT_TRUE(fs::is_directory(dir / "writable"));  // created by Configure
  PlayerPrefs::SetInt("coins", 42);
  PlayerPrefs::SetFloat("volume", 0.25f);
  PlayerPrefs::SetString("CUR_LANG", "ChineseSimplified");
  // Quotes and a newline in the key and a zero byte in the value all have to survive the JSON
  // text.
  PlayerPrefs::SetString("weird \"key\"\n", std::string("a\0b", 3));
  ASSERT_TRUE(PlayerPrefs::Save());
  Reload();
  EXPECT_EQ(PlayerPrefs::GetInt("coins"), 42);
  EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("volume"), 0.25f);
  EXPECT_EQ(PlayerPrefs::GetString("CUR_LANG"), "ChineseSimplified");
  EXPECT_EQ(PlayerPrefs::GetString("weird \"key\"\n"), std::string("a\0b", 3));
  // A value read as another kind gives the default, as does a missing key.
  EXPECT_EQ(PlayerPrefs::GetInt("volume", -1), -1);
  EXPECT_EQ(PlayerPrefs::GetString("coins", "none"), "none");
  EXPECT_EQ(PlayerPrefs::GetFloat("missing", 1.5f), 1.5f);
  PlayerPrefs::DeleteKey("coins");
  EXPECT_FALSE(PlayerPrefs::HasKey("coins"));
  PlayerPrefs::DeleteAll();
  EXPECT_FALSE(PlayerPrefs::HasKey("volume"));
  // Deleting counts as a change, so there is something to save even with no values left.
  EXPECT_TRUE(PlayerPrefs::IsDirty());
}

TEST_F(PrefsTest, FailedSaveLeavesThePreviousFileWhole) {
  PlayerPrefs::SetInt("level", 1);
  ASSERT_TRUE(PlayerPrefs::Save());
  std::string before = ReadAll(file);
  for (auto step : {detail::PrefsWriteStep::Open, detail::PrefsWriteStep::Write, detail::PrefsWriteStep::Sync,
                    detail::PrefsWriteStep::Rename}) {
    SCOPED_TRACE(static_cast<int>(step));
    // Returning true makes that one step fail, so each pass breaks the save at a different point.
    detail::SetPrefsWriteFault([step](detail::PrefsWriteStep s) { return s == step; });
    PlayerPrefs::SetInt("level", 2);
    EXPECT_FALSE(PlayerPrefs::Save());
    EXPECT_EQ(ReadAll(file), before);
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    // The value 2 stays in memory as unsaved, which is why the Save after the loop can write it
    // without another SetInt.
    EXPECT_TRUE(PlayerPrefs::IsDirty());
  }
  EXPECT_TRUE(Logged("[PlayerPrefs] Save to", LogType::Error));
  detail::SetPrefsWriteFault(nullptr);
  ASSERT_TRUE(PlayerPrefs::Save());
  Reload();
  EXPECT_EQ(PlayerPrefs::GetInt("level"), 2);
}

TEST_F(PrefsTest, TemporaryPathBlockedByADirectoryFailsCleanly) {
  PlayerPrefs::SetInt("a", 1);
  ASSERT_TRUE(PlayerPrefs::Save());
  // A directory in the place of the temporary file makes the save fail for real, with no fault
  // installed.
  fs::create_directory(file.string() + ".tmp");
  PlayerPrefs::SetInt("a", 2);
  EXPECT_FALSE(PlayerPrefs::Save());
  Reload();
  EXPECT_EQ(PlayerPrefs::GetInt("a"), 1);
}

TEST_F(PrefsTest, CorruptFileIsEmptyUntouchedAndKeptAsBadOnSave) {
  // Covers cut-off JSON, valid JSON that is not an object, and bytes that are not JSON at all.
  for (const char* content : {"{\"a\": 1", "[1,2,3]", "\xff\xfe garbage"}) {
    SCOPED_TRACE(content);
    // Drops the previous row's values so that HasKey below reads the new content. The old .bad
    // file is removed too, or it could satisfy this row's check.
    Reload();
    fs::remove(file.string() + ".bad");
    { std::ofstream(file, std::ios::binary) << content; }
    EXPECT_FALSE(PlayerPrefs::HasKey("a"));
    EXPECT_TRUE(Logged("is corrupt", LogType::Error));
    PlayerPrefs::SetInt("b", 5);
    EXPECT_EQ(ReadAll(file), content);  // not overwritten before Save
    ASSERT_TRUE(PlayerPrefs::Save());
    EXPECT_EQ(ReadAll(file.string() + ".bad"), content);
    Reload();
    EXPECT_EQ(PlayerPrefs::GetInt("b"), 5);
  }
}

TEST_F(PrefsTest, QuitSavesChangesAndUnconfiguredSaveFails) {
  PlayerPrefs::SetString("k", "v");
  Engine::Instance().Quit();
  EXPECT_FALSE(PlayerPrefs::IsDirty());
  Reload();
  EXPECT_EQ(PlayerPrefs::GetString("k"), "v");
  // Default options give no persistent path, so Save has nowhere to write and reports an error.
  Application::Configure(ApplicationOptions{});
  PlayerPrefs::SetInt("x", 1);
  EXPECT_FALSE(PlayerPrefs::Save());
  EXPECT_TRUE(Logged("not configured", LogType::Error));
}

}  // namespace
