#pragma once
// Ready-made tweens on UI graphics, canvas groups, images and texts. Like the
// transform shortcuts, each targets its component, so kill-by-target and safe
// mode (a destroyed component kills its tweens) apply.
#include <string>

#include "lib/tween/Effects.h"
#include "lib/tween/Tweens.h"

namespace engine {
class CanvasGroup;
class Graphic;
class Text;
namespace ui {
class Image;
}
}  // namespace engine

namespace tween {

Tweener<engine::Color>& GraphicColor(engine::Graphic* g, engine::Color end, float duration);
// The alpha of the graphic's colour (texts and images included).
Tweener<float>& Fade(engine::Graphic* g, float endAlpha, float duration);
Tweener<float>& Fade(engine::CanvasGroup* group, float endAlpha, float duration);
Tweener<float>& FillAmount(engine::ui::Image* image, float end, float duration);
Tweener<float>& FontSize(engine::Text* text, float end, float duration);
// Characters appear over time: the visible-character count runs from its
// current value to `end` (the layout stays put, as for a typewriter).
Tweener<int>& MaxVisibleCharacters(engine::Text* text, int end, float duration);
// The text itself is rewritten over time (tags kept whole when richText).
TextTweener& TextReveal(engine::Text* text, std::string value, float duration, bool richText = true,
                        std::string scramble = "");

}  // namespace tween
