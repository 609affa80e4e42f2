// Scripts reach every data operation through CS.*: runs tests/data/data_demo.lua.
#include "client/data/tests/TestUtil.h"
#include "lib/luabind/State.h"

namespace hearth {
namespace {

class DataScripts : public testing::DataTest {};

TEST_F(DataScripts, DemoScriptUsesEveryOperation) {
  luabind::State lua;
  std::string error;
  ASSERT_TRUE(lua.DoString("DIR = '" + Path("demo") + "'", "dir", &error)) << error;
  ASSERT_TRUE(lua.DoString(testing::ReadFile("tests/data/data_demo.lua"), "@data_demo.lua", &error)) << error;
  EXPECT_EQ(lua.GetGlobal("RESULT").AsString(), "ok");
}

TEST_F(DataScripts, BadCallsRaiseScriptErrorsThatNameTheProblem) {
  luabind::State lua;
  std::string error;
  EXPECT_FALSE(lua.DoString("CS.CSharpLuaTable.ParseFromString('a={b=1,},[\"\"]=2,')", "bad", &error));
  EXPECT_NE(error.find("malformed key"), std::string::npos) << error;
  EXPECT_FALSE(lua.DoString("CS.LZMASDK.DecompressMemoryZMA('\\93\\0\\0\\64\\0\\255\\255\\255\\255\\255\\255\\255\\127', false)",
                            "lzma", &error));
  EXPECT_NE(error.find("[LZMASDK]"), std::string::npos) << error;
  EXPECT_FALSE(lua.DoString("local t = CS.CSharpLuaTable() t:SetTable('self', t)", "cycle", &error));
  EXPECT_NE(error.find("inside itself"), std::string::npos) << error;
  EXPECT_FALSE(lua.DoString("CS.CSharpLuaTable.FromLuaTable(5)", "arg", &error));
  EXPECT_NE(error.find("table expected"), std::string::npos) << error;
}

}  // namespace
}  // namespace hearth
