#pragma once
// Fonts and sprites shared by the text tests: Debian's DejaVu Sans (Latin)
// and WenQuanYi Micro Hei (CJK), and a generated emoji sprite asset.
#include <memory>

#include "engine/text/FontAsset.h"
#include "engine/text/SpriteAsset.h"

namespace texttest {

engine::text::FontAsset* Latin();                 // DejaVu Sans, no fallback
engine::text::FontAsset* Cjk();                   // WenQuanYi Micro Hei
engine::text::FontAsset* LatinWithCjkFallback();  // DejaVu Sans -> WenQuanYi
engine::text::SpriteAsset* Emoji();               // "smile" U+1F600, "heart" U+2764, "star"

}  // namespace texttest
