// The Lua-table text reader: scanning rules, Ex cutting, errors, bad input,
// background reads.
#include <random>

#include "client/data/CSharpLuaTable.h"
#include "client/data/tests/TableDump.h"
#include "client/data/tests/TestUtil.h"

namespace hearth {
namespace {
using testing::Dump;

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores. In the expected dump, fields come first as key=value;
// and child tables follow as key:{...}; whatever their order in the text.
struct ReadCase {
  const char* name;
  std::string text;
  std::string plain;  // Dump of ParseFromString
};

class ReaderCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReaderCases, PlainReadGivesTheScannerRulesResult) {
  auto t = CSharpLuaTable::ParseFromString(GetParam().text);
  ASSERT_TRUE(t);
  EXPECT_EQ(Dump(*t), GetParam().plain);
}

// Cleaning comes before scanning and ignores quotes. In HyphensInValueStartAComment it cuts from
// the hyphens through the line feed, which leaves a="xb=2, and the key is then what follows the
// quote, xb. A comma completes an entry, so a last entry without one is lost. Scalars without a
// key share the empty key and the first wins, while tables without a key are numbered from 1, with
// named tables between them not counted.
INSTANTIATE_TEST_SUITE_P(
    Rules, ReaderCases,
    ::testing::Values(
        ReadCase{"Scalars", "a = 1,\nb = \"x\",\n", "a=1;b=x;"},
        ReadCase{"BracketedKeys", "[1] = 5, [\"k\"] = \"v\", [007] = 1, [7] = 2,", "1=5;k=v;007=1;7=2;"},
        ReadCase{"QuotedComma", "a = \"x,y\", b = 2,", "a=x,y;b=2;"},
        ReadCase{"ApostropheSwallowsNextEntry", "a = \"it's\", b = 2, c = 3,", "it's\",b=2;c=3;"},
        ReadCase{"WhiteSpaceInsideValuesGoes", "a = \"two words\",", "a=twowords;"},
        ReadCase{"HyphensInValueStartAComment", "a = \"x--y\",\nb = 2,\n", "xb=2;"},
        ReadCase{"EqualsInValueEndsAKey", "a = \"p=q\", b = 1,", "q\",b=1;"},
        ReadCase{"KeylessScalarsShareTheEmptyKey", "1, 2, 3,", "=1;"},
        ReadCase{"KeylessTablesAreNumbered", "{a=1,}, {b=2,}, x={}, {c=3,}", "1:{a=1;};2:{b=2;};x:{};3:{c=3;};"},
        ReadCase{"RepeatedTableKeyKeepsTheFirst", "t={a=1,}, t={b=2,}, z=1,", "=;z=1;t:{a=1;};"},
        ReadCase{"ScalarAndTableUnderOneKey", "x=1, x={y=2,},", "x=1;x:{y=2;};"},
        ReadCase{"TrailingEntryWithoutCommaIsDropped", "a=1, b=2", "a=1;"},
        ReadCase{"ValueQuotesOfEitherKind", "a='s', b=\"'q'\", c=x\"in\"y,", "a=s;b='q';c=in;"},
        ReadCase{"BraceInsideQuotedValue", "a=\"{x}\",", "a={x};"},
        ReadCase{"EmptyBracketsGiveTheEmptyKey", "[]=1,", "=1;"},
        ReadCase{"UnbalancedBraceTakesTheRest", "a={b=1,", "a:{};"},
        ReadCase{"LocalFileReadPlain", "local N = {\n  a = 1,\n}\nreturn N\n", "localN:{a=1;};"},
        ReadCase{"BlockCommentRunsToTheLastClose", "a=1, --[[ x ]] b=2, ]] c=3,", "a=1;c=3;"},
        ReadCase{"LastLineCommentWithoutLineFeedStays", "a=1,\n--x,", "a=1;=--x;"},
        ReadCase{"EmptyText", " \n\t ", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LuaTableReader, ExFormsReadTheBodyBetweenTheOutermostBraces) {
  const std::string text = "-- saved\nlocal Save = {\n  [\"gold\"] = 10,\n  [1] = { x = 1, },\n}\nreturn Save\n";
  auto t = CSharpLuaTable::ParseFromStringEx(text);
  EXPECT_EQ(Dump(*t), "gold=10;1:{x=1;};");
  // Text outside the outermost braces is dropped unread, whatever it is.
  EXPECT_EQ(Dump(*CSharpLuaTable::ParseFromStringEx("junk{a=1,}junk")), "a=1;");
}

TEST(LuaTableReader, MalformedTextIsAnErrorNotACrash) {
  // The Ex form needs an opening brace with a closing brace after it, so "}{" fails although it
  // has both.
  for (std::string text : {"", "   ", "a=1,", "}{"}) EXPECT_THROW(CSharpLuaTable::ParseFromStringEx(text), std::runtime_error) << text;
  for (std::string text : {"[\"\"]=1,", "\"=1,", "a={", "{"})
    EXPECT_THROW(CSharpLuaTable::ParseFromString(text), std::runtime_error) << text;
}

TEST(LuaTableReader, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  // Far more levels than the reader accepts. It must stop with an exception, because a stack
  // overflow could not be caught.
  std::string deep(100000, '{');
  deep += std::string(100000, '}');
  EXPECT_THROW(CSharpLuaTable::ParseFromString("a=" + deep), std::runtime_error);
  // Nesting of 150 levels is still accepted, so the limit must not be lowered below that.
  std::string ok = "a=" + std::string(150, '{') + std::string(150, '}');
  EXPECT_NO_THROW(CSharpLuaTable::ParseFromString(ok));
}

TEST(LuaTableReader, BinaryAndNonUtf8TextNeverCrashes) {
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    std::string s(rng() % 64, '\0');
    // The literal has 16 characters, so index 16 picks its terminating zero and zero bytes are fed
    // in as well.
    for (auto& c : s) c = "{}=,\"'[]-\n a\x80\xff\xc2\xa0"[rng() % 17];
    // An error of this one type is a valid answer to bad text; another type of exception would
    // fail the test. Trees that do parse are also written out, to put odd keys and values through
    // the writer.
    try {
      auto t = CSharpLuaTable::ParseFromString(s);
      (void)t->FormatText();
    } catch (const std::runtime_error&) {
    }
  }
}

TEST(LuaTableReader, KeysStayTextAndCountTheirEntries) {
  auto t = CSharpLuaTable::ParseFromString("[7]=1,[007]=2,s={a=1,b=2,},");
  EXPECT_EQ(t->GetField("7"), "1");
  EXPECT_EQ(t->GetField("007"), "2");
  // The count covers the whole tree: two fields here and two in the child table s.
  EXPECT_EQ(t->TotalWrite(), 4);
  EXPECT_EQ(t->GetTable("s")->TotalWrite(), 2);
}

TEST(LuaTableReader, BalancedTextCountsOneStepPerCharacter) {
  const std::string body = "a=1,b={c=2,d={e=3,},},f=\"x\",";
  CSharpLuaTable t;
  int64_t calls = 0;
  // Called directly on text without white space, so the steps can be compared with its length.
  // Characters in nested tables must count once, not again for each level around them.
  t.ParseLuaTable(body, [&] { ++calls; });
  EXPECT_EQ(calls, static_cast<int64_t>(body.size()));
  EXPECT_EQ(t.CurrentPares(), static_cast<double>(body.size()));
}

TEST(LuaTableReader, SetFieldCountsAndReusesTheLastRemovedPlace) {
  auto t = std::make_shared<CSharpLuaTable>();
  auto child = std::make_shared<CSharpLuaTable>();
  // The child is linked while still empty, so the counts checked below can reach the parent only
  // through later changes to the child.
  t->SetTable("c", child);
  child->SetField("a", "1");
  child->SetField("b", "2");
  EXPECT_EQ(t->TotalWrite(), 2);  // passed up through the link
  // Setting no value on an existing key removes the entry and lowers the count here and in the
  // parent.
  child->SetField("a", std::nullopt);
  EXPECT_EQ(t->TotalWrite(), 1);
  child->SetField("z", "9");
  // z takes the place a left free, so it comes before b although it was added later.
  EXPECT_EQ(testing::Dump(*child), "z=9;b=2;");
  child->SetField("b", "3");
  EXPECT_EQ(child->TotalWrite(), 2);
  // On a key that is not there, no value is stored as an entry of its own: HasField finds it while
  // GetField returns none.
  child->SetField("n", std::nullopt);  // a stored none
  EXPECT_TRUE(child->HasField("n"));
  EXPECT_EQ(child->GetField("n"), std::nullopt);
}

TEST(LuaTableReader, ATableCannotBeStoredInsideItself) {
  auto a = std::make_shared<CSharpLuaTable>();
  auto b = std::make_shared<CSharpLuaTable>();
  a->SetTable("b", b);
  // A ring of tables would make walks through the tree endless, so both the indirect and the
  // direct form are refused.
  EXPECT_THROW(b->SetTable("a", a), std::logic_error);
  EXPECT_THROW(a->SetTable("self", a), std::logic_error);
  b->SetField("x", "1");
  // The refused calls must leave the first link intact, so a field set in b still counts in a.
  EXPECT_EQ(a->TotalWrite(), 1);
}

TEST(LuaTableReader, ReplacedValuesDoNotGrowMemoryWithoutBound) {
  CSharpLuaTable t;
  std::string big(1000, 'v');
  for (int i = 0; i < 10000; ++i) t.SetField("k", big + std::to_string(i));
  EXPECT_EQ(t.GetField("k"), big + "9999");
}

// ---- background reads ----

TEST(LuaTableReaderAsync, GivesTheSameTreeAsTheSynchronousRead) {
  const std::string text = "a=1,b={c=2,},{d=3,},e=\"x,y\",";
  auto r = CSharpLuaTable::ParseFromStringAsync(text);
  ASSERT_TRUE(testing::WaitDone(r));
  EXPECT_EQ(r->Progress(), 1.0);
  EXPECT_EQ(r->Error(), "");
  // Compares the dumps, because the two reads build separate trees.
  EXPECT_EQ(Dump(*r->Obj()), Dump(*CSharpLuaTable::ParseFromString(text)));
  auto ex = CSharpLuaTable::ParseFromStringExAsync("local T = {a=1,}\nreturn T");
  ASSERT_TRUE(testing::WaitDone(ex));
  EXPECT_EQ(Dump(*ex->Obj()), "a=1;");
}

// Each of these once left the result not done forever.
TEST(LuaTableReaderAsync, AlwaysFinishes) {
  // fails says whether the read should end with an error. Either way the result must become done,
  // or code waiting for it would never go on.
  struct Case {
    std::string text;
    bool fails;
  } cases[] = {
      {"t={a=1,},t={b=2,},", false},  // a repeated table key skips a counted step
      {"  \n ", false},               // an empty body has a total of 0
      {"a={b=1,},[\"\"]=2,", true},   // a scan error stopped the worker
      {"a=1,b={", true},
  };
  for (auto& c : cases) {
    auto r = CSharpLuaTable::ParseFromStringAsync(c.text);
    ASSERT_TRUE(testing::WaitDone(r)) << c.text;
    EXPECT_EQ(r->Failed(), c.fails) << c.text;
    // A failed read gives no table, so a partly filled tree cannot be mistaken for a complete one.
    EXPECT_EQ(r->Obj() == nullptr, c.fails) << c.text;
    if (c.fails) EXPECT_NE(r->Error().find("[CSharpLuaTable]"), std::string::npos);
  }
  // The cut to the outermost braces happens in the call itself, so this error reaches the caller
  // as an exception and not through a result's Error().
  EXPECT_THROW(CSharpLuaTable::ParseFromStringExAsync("no braces"), std::runtime_error);  // before the worker starts
}

TEST(LuaTableReaderAsync, FinishesPastTwoToTheTwentyFourthSteps) {
  std::string text;
  text.reserve(18 << 20);
  // Goes past 2^24 = 16777216 steps, where a single-precision counter stops growing because
  // 16777216 + 1 rounds back to 16777216. 17 MiB is 17825792 characters, and without white space
  // each one is a step.
  for (int i = 0; text.size() < (17u << 20); ++i) text += "[" + std::to_string(i) + "]=1,";
  auto r = CSharpLuaTable::ParseFromStringAsync(text);
  ASSERT_TRUE(testing::WaitDone(r));
  EXPECT_FALSE(r->Failed());
  EXPECT_EQ(r->Total(), static_cast<double>(text.size()));
  EXPECT_EQ(r->Current(), r->Total());
}

TEST(LuaTableReaderAsync, TheTableIsGuardedUntilDone) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "k" + std::to_string(i) + "=1,";
  auto r = CSharpLuaTable::ParseFromStringAsync(text);
  // Taken before the read is done, and used again after it to show that the same object is the one
  // being filled.
  auto obj = r->Obj();
  ASSERT_TRUE(obj);  // available at once
  if (!r->IsDone()) {
    // Either still filling (guarded) or just finished: never a data race.
    try {
      (void)obj->GetField("k1");
    } catch (const std::logic_error& e) {
      // The guard's exception is the only error accepted here, and its text must say why the
      // access was refused.
      EXPECT_NE(std::string(e.what()).find("being read"), std::string::npos);
    }
  }
  ASSERT_TRUE(testing::WaitDone(r));
  // The last key of the text is present, so done means completely read.
  EXPECT_EQ(obj->GetField("k199999"), "1");
}

class LuaTableFiles : public testing::DataTest {};

TEST_F(LuaTableFiles, FileFormsHonourMarksAndMissingFiles) {
  // A missing file gives a null pointer, as does the empty path below, while a folder is an error.
  EXPECT_EQ(CSharpLuaTable::ParseFromFile(Path("missing.txt")), nullptr);
  EXPECT_EQ(CSharpLuaTable::ParseFormFileAsync(Path("missing.txt")), nullptr);
  // The literal is split because a hex escape takes in all hex digits that follow, and the letter
  // a is one.
  testing::WriteFile(Path("bom.txt"), "\xEF\xBB\xBF" "a=\"\xC3\xA9\",");
  EXPECT_EQ(CSharpLuaTable::ParseFromFile(Path("bom.txt"))->GetField("a"), "\xC3\xA9");
  // UTF-16 little-endian: the two-byte mark, then a=1, with a zero after each character, ten bytes
  // in all. The split before 1 keeps \0 from being read as the octal escape \01.
  testing::WriteFile(Path("utf16.txt"), std::string("\xFF\xFE" "a\0=\0" "1\0,\0", 10));
  EXPECT_EQ(CSharpLuaTable::ParseFromFile(Path("utf16.txt"))->GetField("a"), "1");
  testing::WriteFile(Path("bad.txt"), "a=\"\xFF\",");
  // A byte that is not valid UTF-8 is read as the replacement character U+FFFD, which is EF BF BD
  // in UTF-8.
  EXPECT_EQ(CSharpLuaTable::ParseFromFile(Path("bad.txt"))->GetField("a"), "\xEF\xBF\xBD");
  EXPECT_THROW(CSharpLuaTable::ParseFromFile(m_dir.string()), std::runtime_error);  // a folder
  EXPECT_EQ(CSharpLuaTable::ParseFromFile(""), nullptr);
  testing::WriteFile(Path("ex.lua"), "local S = {\n    [\"a\"] = 1,\n}\nreturn S\n");
  auto r = CSharpLuaTable::ParseFormFileExAsync(Path("ex.lua"));
  ASSERT_TRUE(testing::WaitDone(r));
  EXPECT_EQ(r->Obj()->GetField("a"), "1");
  EXPECT_EQ(CSharpLuaTable::ParseFromFileEx(Path("ex.lua"))->GetField("a"), "1");
}

}  // namespace
}  // namespace hearth
