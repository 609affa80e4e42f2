/*
 * Checks the atlas text parser against a shared fixture atlas and against short inline texts. The
 * fixture covers pages, UVs, rotation and optional region fields, while the inline texts cover
 * errors and default values. A failed parse is expected to return null and to leave a message
 * naming the page, region or entry at fault.
 */
#include <gtest/gtest.h>

#include "lib/skeleton/Atlas.h"
#include "lib/skeleton/tests/TestSupport.h"

namespace skeleton::test {
namespace {

TEST(Atlas, ReadsPagesAndRegionsWithTheirUVs) {
  const Atlas& a = RigAtlas();
  ASSERT_EQ(a.Pages().size(), 2u);
  EXPECT_EQ(a.Pages()[0]->name, "rig.png");
  EXPECT_EQ(a.Pages()[0]->width, 64);
  EXPECT_EQ(a.Pages()[0]->minFilter, "Linear");
  EXPECT_EQ(a.Pages()[1]->uWrap, "Repeat");
  EXPECT_EQ(a.Pages()[1]->vWrap, "Repeat");

  const AtlasRegion* sq = a.FindRegion("square");
  ASSERT_NE(sq, nullptr);
  EXPECT_FLOAT_EQ(sq->u2, 0.25f);
  EXPECT_FLOAT_EQ(sq->v2, 0.5f);

  // Rotated: 8x16 image stored turned, so it covers 16x8 pixels of the page.
  const AtlasRegion* t = a.FindRegion("turned");
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->rotate);
  // The UVs are pixels divided by the page size of 64 by 32: x runs from 16 to 32, giving 0.25 and
  // 0.5, and y ends at 8, giving 0.25.
  EXPECT_FLOAT_EQ(t->u, 0.25f);
  EXPECT_FLOAT_EQ(t->u2, 0.5f);
  EXPECT_FLOAT_EQ(t->v2, 0.25f);
  EXPECT_EQ(t->originalWidth, 10);
  EXPECT_EQ(t->originalHeight, 20);
  EXPECT_FLOAT_EQ(t->offsetX, 1);
  EXPECT_FLOAT_EQ(t->offsetY, 2);

  const AtlasRegion* b = a.FindRegion("button");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->splits, (std::vector<int>{2, 2, 3, 3}));
  EXPECT_EQ(b->pads, (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(b->index, 3);
  EXPECT_EQ(a.FindRegion("other")->page, a.Pages()[1].get());
}

TEST(Atlas, RejectsMalformedTextNamingTheElement) {
  struct Case {
    const char* text;
    const char* expect;
  };
  // Each text breaks one rule. In the bounds case the region starts at 4 and is 8 wide, so it
  // would reach 12 on a page of 8.
  const Case cases[] = {
      {"p.png\nsize: 10\n", "page 'p.png': bad size"},
      {"p.png\nsize: 8,8\nr\n  xy: 1, x\n", "region 'r': bad xy"},
      {"p.png\nsize: 8,8\nr\n  rotate: sideways\n", "region 'r': bad rotate"},
      {"p.png\nsize: 8,8\nr\n  xy: 4, 4\n  size: 8, 8\n", "region 'r' lies outside page 'p.png'"},
      {"p.png\nsize: 8,8\nr\n  split: 1, 2\n", "region 'r': bad split"},
      {"p.png\nr\n  xy: 0, 0\n", "page 'p.png' has no size"},
      {"p.png\nsize: 8,8\nr\n  colour: red\n", "unknown entry 'colour'"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(Atlas::Parse(c.text, &error), nullptr) << c.text;
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
  }
}

// The text uses CRLF line endings, so a carriage return left on a line would also show up here.
TEST(Atlas, RegionWithoutOrigTakesItsSize) {
  std::string error;
  auto a = Atlas::Parse("p.png\r\nsize: 8,8\r\nr\r\n  xy: 0, 0\r\n  size: 4, 2\r\n", &error);
  ASSERT_NE(a, nullptr) << error;
  EXPECT_EQ(a->FindRegion("r")->originalWidth, 4);
  EXPECT_EQ(a->FindRegion("r")->originalHeight, 2);
}

}  // namespace
}  // namespace skeleton::test
