#include "client/boot/AppCfg.h"

#include "BootTestFixture.h"
#include "settings/BuildSettings.h"

namespace hearth::testing {
namespace {

using AppCfgTest = BootTest;

TEST_F(AppCfgTest, ParseKeepsDefaultsForMissingWrongAndUnknownKeys) {
  auto cfg = AppCfg::Parse(R"({"app_ver":"2.3.1","hot_update":"yes","platform":"Android","extra":1})");
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->app_ver, "2.3.1");
  EXPECT_EQ(cfg->app_ver_batch, "0");
  EXPECT_EQ(cfg->res_code, "0");
  EXPECT_FALSE(cfg->hot_update);  // a string is not a boolean: default kept
  EXPECT_EQ(cfg->platform, "Android");
  EXPECT_FALSE(cfg->quon.has_value());
}

TEST_F(AppCfgTest, TextThatIsNotAConfigurationReadsAsNone) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"", false},          {"not json", false},        {"[1,2]", false},          {R"({"res_code":"12a"})", false},
      {R"({"res_code":"99999999999"})", false},          {R"({"res_code":"-3"})", true}, {"{}", true},
      {R"({"res_code":" 7 "})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(AppCfg::Parse(c.text).has_value(), c.valid) << c.text;
}

TEST_F(AppCfgTest, ResCodeIntParsesOnceButLogsOnEveryRead) {
  auto cfg = AppCfg::Parse(R"({"res_code":"42"})");
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->res_code_int(), 42);
  cfg->res_code = "43";  // already parsed: the cache answers
  EXPECT_EQ(cfg->res_code_int(), 42);
  EXPECT_EQ(CountLogs("init AppCfg res_code ->"), 2);
  EXPECT_EQ(FirstLog(), "init AppCfg res_code ->42 res_code_int ->42");

  AppCfg zero;  // "0" parses to 0, so it is parsed again on every read
  EXPECT_EQ(zero.res_code_int(), 0);
  zero.res_code = "5";
  EXPECT_EQ(zero.res_code_int(), 5);
}

TEST_F(AppCfgTest, NoPackagedConfigurationGivesTheDefaults) {
  auto& cfg = VersionInfo::LocalCfg();
  EXPECT_EQ(cfg.app_ver, "1.0.0");
  EXPECT_EQ(cfg.app_ver_batch, "0");
  EXPECT_EQ(cfg.res_code, "0");
  EXPECT_FALSE(VersionInfo::HotUpdate());
  EXPECT_FALSE(VersionInfo::IsCheat());
  EXPECT_FALSE(VersionInfo::Platform().has_value());
  // A file that appears later is found: the missing copy is looked for again.
  WriteLocal(R"({"app_ver":"3.0.0"})");
  EXPECT_EQ(VersionInfo::LocalAppVer(), "3.0.0");
}

TEST_F(AppCfgTest, ServerCopyIsUsedOnlyWhenNotOlderThanTheLocalOne) {
  WriteLocal(R"({"app_ver":"1.0.0","res_code":"10"})");
  WriteServer(R"({"app_ver":"1.0.1","res_code":"10"})");
  EXPECT_EQ(VersionInfo::ServerAppVer(), "1.0.1");

  WriteServer(R"({"app_ver":"1.0.2","res_code":"9"})");
  VersionInfo::ReLoadServerCfg();
  EXPECT_EQ(VersionInfo::ServerAppVer(), "1.0.0");  // lower by one: the local copy
  EXPECT_EQ(VersionInfo::ResCode(), "10");
}

TEST_F(AppCfgTest, MissingServerCopyLogsButAnEmptyOneDoesNot) {
  WriteLocal(R"({"res_code":"3"})");
  EXPECT_EQ(VersionInfo::ResCode(), "3");
  EXPECT_EQ(CountLogs("/yoo/Config.txt  地址文件为空"), 1);
  EXPECT_EQ(CountLogs((m_root / "writable").string() + "/yoo/Config.txt  地址文件为空"), 1);

  ClearLogs();
  WriteServer("");
  EXPECT_EQ(VersionInfo::ResCode(), "3");
  EXPECT_EQ(CountLogs("地址文件为空"), 0);
  // Still nothing parsed: the file is read again on the next access.
  WriteServer(R"({"res_code":"4"})");
  EXPECT_EQ(VersionInfo::ResCode(), "4");
}

TEST_F(AppCfgTest, DebugModeNeedsTheExactCode) {
  const std::string code = settings::String("debug_mode_code");
  ASSERT_FALSE(code.empty());
  std::string upper = code;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  WriteLocal(R"({"quon":")" + upper + R"("})");
  EXPECT_FALSE(VersionInfo::IsCheat());

  VersionInfo::ResetForTests();
  WriteLocal(R"({"quon":")" + code + R"(","debug":"10.0.0.2"})");
  EXPECT_TRUE(VersionInfo::IsCheat());
  EXPECT_EQ(VersionInfo::DebugIP(), "10.0.0.2");
}

}  // namespace
}  // namespace hearth::testing
