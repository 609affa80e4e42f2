// Serialization record shapes and their JSON forms (nlohmann-json).
#include <gtest/gtest.h>

#include "client/data/Serialization.h"

namespace hearth {
namespace {
using nlohmann::json;

TEST(Serialization, ListForm) {
  Serialization<std::string> words({"bad", "worse"});
  EXPECT_EQ(json(words).dump(), R"({"target":["bad","worse"]})");
  auto back = json::parse(R"({"target":["a","b","c"]})").get<Serialization<std::string>>();
  EXPECT_EQ(back.ToList(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(json::parse("{}").get<Serialization<int>>().ToList().empty());
}

TEST(Serialization, DictionaryFormKeepsOrderAndDropsExtraKeys) {
  SerializationMap<std::string, int> m({{"z", 1}, {"a", 2}});
  EXPECT_EQ(json(m).dump(), R"({"keys":["z","a"],"values":[1,2]})");
  auto back = json::parse(R"({"keys":["x","y","extra"],"values":[7,8]})").get<SerializationMap<std::string, int>>();
  EXPECT_EQ(back.ToDictionary(), (std::vector<std::pair<std::string, int>>{{"x", 7}, {"y", 8}}));
  EXPECT_THROW((json::parse(R"({"keys":["x","x"],"values":[1,2]})").get<SerializationMap<std::string, int>>()),
               std::invalid_argument);
}

TEST(Serialization, MultiKeyDictionary) {
  MultiKeyDictionary<std::string, int, std::string> d;
  EXPECT_FALSE(d.ContainsKey("a", 1));
  EXPECT_EQ(d.count("a"), 0u);  // ContainsKey leaves nothing behind
  EXPECT_TRUE(d["a"].empty());
  EXPECT_EQ(d.count("a"), 1u);  // the indexer does
  d["a"][1] = "one";
  EXPECT_TRUE(d.ContainsKey("a", 1));
  EXPECT_FALSE(d.ContainsKey("a", 2));
}

TEST(Serialization, ServerData) {
  auto r = json::parse(R"({"code":200,"message":"ok","data":{"target":["w"]}})")
               .get<ServerData<Serialization<std::string>>>();
  EXPECT_EQ(r.code, 200);
  EXPECT_EQ(r.message, "ok");
  EXPECT_EQ(r.data.ToList(), std::vector<std::string>{"w"});
  ServerData<int> s;
  s.code = -1;
  s.message = "no";
  s.data = 3;
  EXPECT_EQ(json(s).dump(), R"({"code":-1,"data":3,"message":"no"})");
  EXPECT_EQ(json::parse(R"({"code":1})").get<ServerData<int>>().data, 0);
}

}  // namespace
}  // namespace hearth
