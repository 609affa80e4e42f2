// The Lua-table text writer: forms, number and key forms, Sort, conversion of
// script tables, background writes.
#include "client/data/CSharpLuaTable.h"
#include "client/data/SafeFile.h"
#include "client/data/tests/TableDump.h"
#include "client/data/tests/TestUtil.h"
#include "lib/luabind/State.h"
#include "lib/luabind/Value.h"

namespace hearth {
namespace {
using testing::Dump;
using testing::ReadFile;

// Adds no members to the shared fixture. Its tests write trees to files under Path and check them
// as exact text, by reading them back into a dump, or by running them in a Lua interpreter.
class LuaTableWriter : public testing::DataTest {};

TEST_F(LuaTableWriter, EmptyTreeLocalFormIsThreeLines) {
  auto t = std::make_shared<CSharpLuaTable>();
  // The last argument picks the form: true writes a local table with a return line, the same as
  // WriteToLocalFileEx, and false a global assignment without one.
  t->WriteToFileEx(Path("e.lua"), "N", true);
  EXPECT_EQ(ReadFile(Path("e.lua")), "local N = {\n}\nreturn N\n");
  t->WriteToLocalFileEx(Path("l.lua"), "N");
  EXPECT_EQ(ReadFile(Path("l.lua")), "local N = {\n}\nreturn N\n");
  t->WriteToFileEx(Path("g.lua"), "N", false);
  EXPECT_EQ(ReadFile(Path("g.lua")), "N = {\n}\n");
}

// A key and value as the tree stores them, both as text, and the line the writer must make of
// them.
struct ValueCase {
  std::string key, stored, line;
};

TEST_F(LuaTableWriter, KeyAndValueForms) {
  // Text that reads as a number is written without quotes in its short form: 1.50 becomes 1.5, 007
  // becomes 7 and 0.00001 becomes 1E-05. True and false keep their letter case and the spaces
  // around them. The key 9223372036854775808 is one more than a signed 64-bit integer can hold, so
  // it stays a quoted text key.
  const ValueCase cases[] = {
      {"a", "True", "[\"a\"] = True,"},       {"a", "1.50", "[\"a\"] = 1.5,"},
      {"a", "007", "[\"a\"] = 7,"},           {"007", "x", "[7] = \"x\","},
      {"-3", "-12", "[-3] = -12,"},           {"a", "0.0001", "[\"a\"] = 0.0001,"},
      {"a", "0.00001", "[\"a\"] = 1E-05,"},   {"a", "1e15", "[\"a\"] = 1E+15,"},
      {"a", "123456789012345", "[\"a\"] = 123456789012345,"},
      {"a", "0.1", "[\"a\"] = 0.1,"},         {"a", "NaN", "[\"a\"] = NaN,"},
      {"a b", " false ", "[\"a b\"] =  false ,"}, {"a", "two words", "[\"a\"] = \"two words\","},
      {"a", "", "[\"a\"] = \"\","},           {"9223372036854775808", "1", "[\"9223372036854775808\"] = 1,"},
  };
  // A new table for each case, so the output is exactly one line.
  for (auto& c : cases) {
    CSharpLuaTable t;
    t.SetField(c.key, c.stored);
    EXPECT_EQ(t.FormatText(), c.line + "\n") << c.key << " " << c.stored;
  }
}

TEST_F(LuaTableWriter, NestedTablesAtTheTopAndBelow) {
  auto t = CSharpLuaTable::ParseFromString("[5]={a=1,[2]={b=\"x\",},},name={},");
  // In the plain form a top-level table is written as an assignment to a name, and 5 alone cannot
  // be one, so it gets a prefix. The Ex form below puts everything inside one table, where [5]
  // works as a key.
  EXPECT_EQ(t->FormatText(),
            "Unknow_5 = {\n    [\"a\"] = 1,\n    [2] = {\n        [\"b\"] = \"x\",\n    },\n}\nname = {\n}\n");
  EXPECT_EQ(t->FormatTextEx("S", true),
            "local S = {\n    [5] = {\n        [\"a\"] = 1,\n        [2] = {\n            [\"b\"] = \"x\",\n"
            "        },\n    },\n    [\"name\"] = {\n    },\n}\nreturn S\n");
}

TEST_F(LuaTableWriter, WrittenFilesReadBackAndLoadInLua) {
  auto t = CSharpLuaTable::ParseFromString("gold=10,name=\"Ann\",bag={[1]=\"apple\",[2]=3.25,},ok=true,");
  t->WriteToFile(Path("plain.txt"));
  EXPECT_EQ(Dump(*CSharpLuaTable::ParseFromFile(Path("plain.txt"))), Dump(*t));
  t->WriteToFileEx(Path("save.lua"), "Save", true);
  EXPECT_EQ(Dump(*CSharpLuaTable::ParseFromFileEx(Path("save.lua"))), Dump(*t));
  luabind::State lua;
  std::string error;
  // assert turns a file that does not load into an error. The concatenation also raises one if a
  // value is missing, and S.ok needs tostring because Lua does not concatenate booleans.
  ASSERT_TRUE(lua.DoString("local f = assert(loadfile('" + Path("save.lua") + "'))\nS = f()\n"
                           "R = S.gold .. S.name .. S.bag[1] .. S.bag[2] .. tostring(S.ok)",
                           "load", &error))
      << error;
  EXPECT_EQ(lua.GetGlobal("R").AsString(), "10Annapple3.25true");
}

TEST_F(LuaTableWriter, SortPutsIntegerKeysFirstThenText) {
  auto t = CSharpLuaTable::ParseFromString("[10]=1,[2]=1,b=1,A=1,[1]=1,c={[3]=1,[-1]=1,},a={},");
  t->Sort();
  // Integer keys compare as numbers, so 10 comes after 2, and text keys by character code, so A
  // comes before b. Fields and tables are sorted separately, and the order of c's keys shows that
  // child tables are sorted too.
  EXPECT_EQ(t->FieldKeys(), (std::vector<std::string>{"1", "2", "10", "A", "b"}));
  EXPECT_EQ(t->TableKeys(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(t->GetTable("c")->FieldKeys(), (std::vector<std::string>{"-1", "3"}));
  auto big = CSharpLuaTable::ParseFromString("[4294967296]=1,[5]=1,");
  big->Sort();  // a 64-bit key sorts with the text keys
  // 4294967296 is 2^32, too large for a 32-bit integer. Treated as text it comes after the integer
  // key 5, although plain text order would put it first.
  EXPECT_EQ(big->FieldKeys(), (std::vector<std::string>{"5", "4294967296"}));
}

TEST_F(LuaTableWriter, FromLuaTableTurnsScriptValuesIntoText) {
  luabind::State lua;
  ASSERT_TRUE(lua.DoString("T = { s = '0123', f = 2.0000000001, g = 0.1, b = false, i = 42, w = 'hello',"
                           " nested = { deep = { x = 1 } }, [2.5] = 'even', fn = print }"));
  luabind::TableRef ref = lua.GetGlobal("T").AsTable();
  auto t = CSharpLuaTable::FromLuaTable(&ref);
  ASSERT_TRUE(t);
  // A string that reads as a number is stored in number form, so its leading zero is lost.
  EXPECT_EQ(t->GetField("s"), "123");
  EXPECT_EQ(t->GetField("f"), "2");
  EXPECT_EQ(t->GetField("g"), "0.1");
  EXPECT_EQ(t->GetField("b"), "false");
  EXPECT_EQ(t->GetField("i"), "42");
  EXPECT_EQ(t->GetField("w"), "hello");
  EXPECT_EQ(t->GetField("2"), "even");  // 2.5 rounds to the even 2
  // A function has no text form, so its entry is left out and the rest of the table is still
  // converted.
  EXPECT_FALSE(t->HasField("fn"));
  EXPECT_EQ(t->GetTable("nested")->GetTable("deep")->GetField("x"), "1");
  EXPECT_EQ(CSharpLuaTable::FromLuaTable(nullptr), nullptr);

  ASSERT_TRUE(lua.DoString("C = {} C.self = C"));
  luabind::TableRef cyclic = lua.GetGlobal("C").AsTable();
  // A script table can contain itself; the conversion must end with an error instead of following
  // the ring forever.
  EXPECT_THROW(CSharpLuaTable::FromLuaTable(&cyclic), std::runtime_error);
}

TEST_F(LuaTableWriter, FailedWritesRaiseAndKeepTheOldFile) {
  auto t = CSharpLuaTable::ParseFromString("a=1,");
  t->WriteToFile(Path("keep.txt"));
  const std::string old = ReadFile(Path("keep.txt"));
  // The writer does not create missing folders, unlike FileHelper's SafeWriteAllText.
  EXPECT_THROW(t->WriteToFile(Path("no/such/folder/x.txt")), std::runtime_error);
  EXPECT_THROW(t->WriteToFile(m_dir.string()), std::runtime_error);
  EXPECT_THROW(t->WriteToFile(""), std::runtime_error);
  EXPECT_EQ(ReadFile(Path("keep.txt")), old);
  // Only keep.txt may be in the folder: a failed write must remove whatever it created on the way.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 1);  // no temporaries left
}

// ---- background writes ----

TEST_F(LuaTableWriter, AsyncWriteIsDoneOnlyWithTheFileInPlace) {
  luabind::State lua;
  ASSERT_TRUE(lua.DoString("T = { a = 1, sub = { b = 2, c = { d = 3, e = 4 } } }"));
  luabind::TableRef ref = lua.GetGlobal("T").AsTable();
  auto t = CSharpLuaTable::FromLuaTable(&ref);
  for (int round = 0; round < 2; ++round) {  // a second write of the same table finishes too
    auto r = t->WriteToFileExAsync(Path("a.lua"), "T");
    // The four scalars a, b, d and e are counted; the tables sub and c that hold them are not.
    EXPECT_EQ(r->Total(), 4);  // nested entries of converted tables are counted
    ASSERT_TRUE(testing::WaitDone(r));
    EXPECT_EQ(r->Error(), "");
    EXPECT_EQ(r->Progress(), 1.0);
    EXPECT_EQ(r->Current(), 4);
    std::string text = ReadFile(Path("a.lua"));
    // The global form starts with the bare name and, as the next check shows, ends without a
    // return line.
    EXPECT_EQ(text.rfind("T = {\n", 0), 0u);
    EXPECT_EQ(text.find("return"), std::string::npos);
    // The name and outer braces surround the entries, so the text has to be read back with the Ex
    // form.
    EXPECT_EQ(Dump(*CSharpLuaTable::ParseFromStringEx(text)), Dump(*t));
  }
}

TEST_F(LuaTableWriter, AsyncWriteFailureIsReportedAsDone) {
  auto t = CSharpLuaTable::ParseFromString("a=1,");
  auto r = t->WriteToFileAsync(Path("missing/dir/x.txt"));
  // A failure must also make the result done; Failed and Error then tell it apart from success.
  ASSERT_TRUE(testing::WaitDone(r));
  EXPECT_TRUE(r->Failed());
  EXPECT_NE(r->Error().find("cannot write"), std::string::npos);
  // The caller's only pointer to this table is gone when the statement ends, so the write must
  // finish without the caller keeping the table alive.
  auto e = std::make_shared<CSharpLuaTable>()->WriteToFileAsync(Path("empty.txt"));
  ASSERT_TRUE(testing::WaitDone(e));  // a total of 0 still finishes
  EXPECT_FALSE(e->Failed());
}

TEST_F(LuaTableWriter, TheTreeIsGuardedWhileWritten) {
  auto t = CSharpLuaTable::ParseFromString("a=1,sub={b=2,},");
  std::shared_ptr<WriteResult> r;
  {
    // While this turn is held the worker cannot write the file, so the checks in the block run
    // during the write every time and not by luck of timing. The turn must end with the block,
    // before WaitDone, or the write could not finish.
    safefile::PathTurn hold(Path("g.txt"));  // the worker waits for this turn
    hold.Wait();
    r = t->WriteToFileAsync(Path("g.txt"));
    EXPECT_THROW(t->SetField("a", "2"), std::logic_error);
    // The guard covers the whole tree, child tables included, because the worker reads those too.
    EXPECT_THROW(t->GetTable("sub")->SetField("b", "3"), std::logic_error);
    EXPECT_THROW(t->Sort(), std::logic_error);
    EXPECT_EQ(t->GetField("a"), "1");  // reading stays allowed
    EXPECT_FALSE(r->IsDone());
  }
  ASSERT_TRUE(testing::WaitDone(r));
  // Once the write is done the same table can be changed again.
  t->SetField("a", "2");
  EXPECT_EQ(t->GetField("a"), "2");
}

TEST_F(LuaTableWriter, BackgroundWritesOfOneFileLandInStartOrder) {
  std::vector<std::shared_ptr<WriteResult>> results;
  for (int i = 0; i < 20; ++i) {
    auto t = std::make_shared<CSharpLuaTable>();
    // Each table is smaller than the one before, from 4000 fields down to 200. Without a fixed
    // order the later, shorter writes could overtake the earlier ones and an old table could end
    // up in the file.
    for (int k = 0; k < 200 * (20 - i); ++k) t->SetField("k" + std::to_string(k), std::to_string(i));
    results.push_back(t->WriteToFileAsync(Path("order.txt")));
  }
  // A read started after the writes sees the last one.
  auto last = CSharpLuaTable::ParseFromFile(Path("order.txt"));
  EXPECT_EQ(last->GetField("k0"), "19");
  // Exactly the 200 fields of the last table, so nothing of a longer earlier write is left in the
  // file.
  EXPECT_EQ(last->FieldKeys().size(), 200u);
  // The read above shows the order, and this shows that each of the twenty results also becomes
  // done.
  for (auto& r : results) ASSERT_TRUE(testing::WaitDone(r));
}

}  // namespace
}  // namespace hearth
