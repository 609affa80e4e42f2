// Image codecs: round trips, bad input, atomic writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/render/Image.h"
#include "engine/render/Sprite.h"

using namespace engine;

namespace {
Image Gradient(int w, int h, int channels) {
  Image img{w, h, channels, {}};
  img.pixels.resize(size_t(w) * h * channels);
  for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = uint8_t(i * 7 + i / 13);
  return img;
}

std::string TempPath(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("hearth_render_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}
}  // namespace

TEST(ImageCodec, PngRoundTripKeepsEveryByteAndRowOrder) {
  for (int channels : {4, 1}) {
    Image src = Gradient(17, 5, channels);
    std::vector<uint8_t> png;
    std::string err;
    ASSERT_TRUE(EncodePNG(src, &png, &err)) << err;
    Image back;
    ASSERT_TRUE(DecodeImage(png.data(), png.size(), &back, &err, channels == 1)) << err;
    EXPECT_EQ(back.width, 17);
    EXPECT_EQ(back.height, 5);
    EXPECT_EQ(back.channels, channels);
    EXPECT_EQ(back.pixels, src.pixels);
  }
}

TEST(ImageCodec, FileRowsAreTopDownInMemoryBottomUp) {
  // atlas.png has red in its top-left quadrant: memory row 0 is the bottom.
  Image img;
  std::string err;
  ASSERT_TRUE(LoadImageFile("tests/data/atlas.png", &img, &err)) << err;
  EXPECT_EQ(img.At(0, 31)[0], 255);  // top-left red
  EXPECT_EQ(img.At(0, 31)[2], 0);
  EXPECT_EQ(img.At(0, 0)[2], 255);   // bottom-left blue
}

TEST(ImageCodec, JpegRoundTripIsClose) {
  Image src{16, 16, 4, std::vector<uint8_t>(16 * 16 * 4, 0)};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      uint8_t* p = src.At(x, y);
      p[0] = uint8_t(x * 16), p[1] = uint8_t(y * 16), p[2] = 128, p[3] = 255;
    }
  std::vector<uint8_t> jpg;
  std::string err;
  ASSERT_TRUE(EncodeJPEG(src, 95, &jpg, &err)) << err;
  Image back;
  ASSERT_TRUE(DecodeImage(jpg.data(), jpg.size(), &back, &err)) << err;
  ASSERT_EQ(back.width, 16);
  int worst = 0;
  for (size_t i = 0; i < back.pixels.size(); ++i)
    worst = std::max(worst, std::abs(int(back.pixels[i]) - int(src.pixels[i])));
  EXPECT_LT(worst, 24);
  EXPECT_EQ(back.At(3, 12)[3], 255);
}

TEST(ImageCodec, BadDataFailsWithAReason) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::ifstream in("tests/data/truncated.png", std::ios::binary);
  std::vector<uint8_t> truncated((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A PNG header claiming 100000 x 1 pixels: refused before allocating.
  std::vector<uint8_t> huge = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                               0, 1, 0x86, 0xa0, 0, 0, 0, 1, 8, 6, 0, 0, 0, 0, 0, 0, 0};
  std::vector<Case> cases = {{"empty", {}},
                             {"text", {'h', 'e', 'l', 'l', 'o'}},
                             {"truncated png", truncated},
                             {"huge png", huge},
                             {"jpeg header only", {0xff, 0xd8, 0xff, 0xe0, 0, 16}}};
  for (auto& c : cases) {
    Image img;
    std::string err;
    EXPECT_FALSE(DecodeImage(c.bytes.data(), c.bytes.size(), &img, &err)) << c.name;
    EXPECT_FALSE(err.empty()) << c.name;
    EXPECT_TRUE(img.empty()) << c.name;
  }
}

TEST(ImageCodec, SaveIsAtomicAndChecksTheExtension) {
  Image img = Gradient(4, 4, 4);
  std::string err;
  std::string path = TempPath("shot.png");
  ASSERT_TRUE(SaveImageFile(img, path, &err)) << err;
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  Image back;
  ASSERT_TRUE(LoadImageFile(path, &back, &err)) << err;
  EXPECT_EQ(back.pixels, img.pixels);
  EXPECT_FALSE(SaveImageFile(img, TempPath("shot.bmp"), &err));
  EXPECT_NE(err.find("unknown image type"), std::string::npos);
  // A failed write leaves the earlier file as it was.
  EXPECT_FALSE(SaveImageFile(img, TempPath("missing-dir/x.png"), &err));
  EXPECT_FALSE(SaveImageFile(Image{}, path, &err));
  ASSERT_TRUE(LoadImageFile(path, &back, &err));
  EXPECT_EQ(back.pixels, img.pixels);
}

TEST(SpriteAtlasFile, BadDescriptionsAreRefused) {
  struct Case {
    const char* json;
    const char* why;
  };
  const Case cases[] = {
      {"[]", "not a JSON object"},
      {R"({"sprites": {}})", "needs \"texture\""},
      {R"({"texture": "atlas.png", "sprites": {"a": {"rect": [0, 0, 64, 8]}}})", "rect outside the texture"},
      {R"({"texture": "atlas.png", "sprites": {"a": {"rect": [0, 0]}}})", "needs \"rect\""},
      {R"({"texture": "atlas.png", "sprites": {"a": {"rect": [0, 0, 4, 4], "pivot": 1}}})", "\"pivot\" must be"},
      {R"({"texture": "../data/atlas.png", "sprites": {}})", "leaves its folder"},
      {R"({"texture": "/etc/passwd", "sprites": {}})", "leaves its folder"},
      {R"({"texture": "nothere.png", "sprites": {}})", "cannot read"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_FALSE(SpriteAtlas::Parse(c.json, "tests/data", &err)) << c.json;
    EXPECT_NE(err.find(c.why), std::string::npos) << c.json << " -> " << err;
  }
}

TEST(SpriteAtlasFile, RectsFromTheTopLeftBecomeTextureRects) {
  std::string err;
  auto a = SpriteAtlas::LoadFile("tests/data/atlas.json", &err);
  ASSERT_TRUE(a) << err;
  auto red = a->GetSprite("red");
  ASSERT_TRUE(red);
  EXPECT_EQ(red->rect().y, 16.0f);  // top-left quadrant is the upper half bottom-up
  EXPECT_EQ(red->size().x, 1.0f);   // 16 px at 16 px per unit
  EXPECT_FALSE(a->GetSprite("nope"));
}
