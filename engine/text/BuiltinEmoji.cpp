// The built-in emoji sprites, drawn here so text shows common emoji in colour
// when the content package brings no sprite asset of its own: ten 32 x 32
// pictures (faces, a heart, a star, a thumb, a party popper).
#include <cmath>

#include "engine/text/TextResources.h"

namespace engine::text {
namespace {

constexpr int kSide = 32;

struct Canvas {
  Image img;
  int ox = 0;
  void Blend(float x, float y, Color32 c, float cover) {
    const int px = ox + static_cast<int>(x), py = static_cast<int>(y);
    if (x < 0 || y < 0 || x >= kSide || y >= kSide || cover <= 0) return;
    uint8_t* p = img.At(px, py);
    const float a = std::min(1.0f, cover) * c.a / 255.0f;
    p[0] = static_cast<uint8_t>(p[0] * (1 - a) + c.r * a);
    p[1] = static_cast<uint8_t>(p[1] * (1 - a) + c.g * a);
    p[2] = static_cast<uint8_t>(p[2] * (1 - a) + c.b * a);
    p[3] = static_cast<uint8_t>(std::min(255.0f, p[3] + a * 255 * (1 - p[3] / 255.0f)));
  }
  // Fills where sdf(x, y) < 0 with a one-pixel soft edge; y runs down from the top.
  template <class F>
  void Fill(Color32 c, F sdf) {
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) Blend(x, y, c, 0.5f - sdf(x + 0.5f, y + 0.5f));
  }
};

float Circle(float x, float y, float cx, float cy, float r) { return std::hypot(x - cx, y - cy) - r; }
float Box(float x, float y, float x0, float y0, float x1, float y1) {
  return std::max(std::max(x0 - x, x - x1), std::max(y0 - y, y - y1));
}

void Face(Canvas& c, int mouth, Color32 skin = {255, 204, 51, 255}) {
  const Color32 dark{90, 50, 20, 255};
  c.Fill(skin, [](float x, float y) { return Circle(x, y, 16, 16, 14.5f); });
  c.Fill(dark, [](float x, float y) { return std::min(Circle(x, y, 11, 12, 2.2f), Circle(x, y, 21, 12, 2.2f)); });
  switch (mouth) {
    case 0:  // smile
      c.Fill(dark, [](float x, float y) { return std::max(std::abs(Circle(x, y, 16, 16, 8)) - 1.3f, 17 - y); });
      break;
    case 1:  // laugh: open mouth
      c.Fill(dark, [](float x, float y) { return std::max(Circle(x, y, 16, 18, 8), 18 - y); });
      break;
    case 2:  // sad
      c.Fill(dark, [](float x, float y) { return std::max(std::abs(Circle(x, y, 16, 30, 8)) - 1.3f, y - 25); });
      c.Fill({80, 160, 255, 255}, [](float x, float y) { return Circle(x, y, 9, 18, 1.8f); });
      break;
    case 3:  // hearts for eyes
      c.Fill({230, 30, 60, 255}, [](float x, float y) { return std::min(Circle(x, y, 11, 12, 3), Circle(x, y, 21, 12, 3)); });
      c.Fill(dark, [](float x, float y) { return std::max(std::abs(Circle(x, y, 16, 16, 8)) - 1.3f, 17 - y); });
      break;
    default:  // angry: flat mouth
      c.Fill(dark, [](float x, float y) { return Box(x, y, 10, 22, 22, 24); });
      break;
  }
}

}  // namespace

std::shared_ptr<SpriteAsset> MakeBuiltinEmoji() {
  struct Item {
    const char* name;
    char32_t unicode;
  };
  static const Item kItems[] = {{"grinning", 0x1F600}, {"joy", 0x1F602}, {"cry", 0x1F622}, {"heart_eyes", 0x1F60D},
                                {"angry", 0x1F620},    {"heart", 0x2764},  {"star", 0x2B50}, {"thumbsup", 0x1F44D},
                                {"tada", 0x1F389},     {"smile", 0x1F60A}};
  constexpr int kCount = sizeof(kItems) / sizeof(kItems[0]);
  Canvas c;
  c.img.width = kSide * kCount, c.img.height = kSide, c.img.channels = 4;
  c.img.pixels.assign(static_cast<size_t>(c.img.width) * kSide * 4, 0);
  std::vector<SpriteGlyph> sprites;
  for (int k = 0; k < kCount; ++k) {
    c.ox = k * kSide;
    switch (k) {
      case 0: Face(c, 0); break;
      case 1: Face(c, 1); break;
      case 2: Face(c, 2); break;
      case 3: Face(c, 3); break;
      case 4: Face(c, 4, {240, 90, 50, 255}); break;
      case 5:
        c.Fill({230, 30, 60, 255}, [](float x, float y) {
          const float lobes = std::min(Circle(x, y, 10.5f, 12, 6.5f), Circle(x, y, 21.5f, 12, 6.5f));
          const float point = std::max(std::abs(x - 16) + (y - 28) * 0.9f, 13 - y);
          return std::min(lobes, point);
        });
        break;
      case 6:
        c.Fill({255, 200, 30, 255}, [](float x, float y) {
          const float a = std::atan2(y - 17, x - 16), r = std::hypot(x - 16, y - 17);
          const float edge = 7 + 7 * std::pow(std::abs(std::cos(2.5f * a + 1.5708f * 0.6f)), 3.0f);
          return r - edge;
        });
        break;
      case 7:
        c.Fill({255, 204, 51, 255}, [](float x, float y) {
          return std::min(Box(x, y, 9, 15, 24, 28), Box(x, y, 13, 4, 18, 16));
        });
        break;
      case 8:
        c.Fill({240, 170, 40, 255}, [](float x, float y) { return std::max(std::abs(x - 10) - (y - 6) * 0.45f, y - 29); });
        c.Fill({230, 30, 60, 255}, [](float x, float y) { return Circle(x, y, 22, 8, 2.5f); });
        c.Fill({60, 170, 240, 255}, [](float x, float y) { return Circle(x, y, 26, 16, 2.5f); });
        c.Fill({120, 200, 60, 255}, [](float x, float y) { return Circle(x, y, 18, 3.5f, 2); });
        break;
      default: Face(c, 0, {255, 214, 90, 255}); break;
    }
    sprites.push_back({kItems[k].name, kItems[k].unicode, k * kSide, 0, kSide, kSide});
  }
  return SpriteAsset::FromImage(std::move(c.img), std::move(sprites), "Builtin Emoji");
}

}  // namespace engine::text
