#include "lib/tween/UiShortcuts.h"

#include "engine/text/Text.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "lib/tween/Shortcuts.h"

namespace tween {

Tweener<engine::Color>& GraphicColor(engine::Graphic* g, engine::Color end, float d) {
  auto& tw = Tweens::To<engine::Color>([g] { return g->color(); }, [g](engine::Color v) { g->SetColor(v); }, end, d);
  tw.SetTarget(g);
  return tw;
}

Tweener<float>& Fade(engine::Graphic* g, float end, float d) {
  auto& tw = Tweens::To<float>([g] { return g->color().a; },
                               [g](float a) {
                                 engine::Color c = g->color();
                                 c.a = a;
                                 g->SetColor(c);
                               },
                               end, d);
  tw.SetTarget(g);
  return tw;
}

Tweener<float>& Fade(engine::CanvasGroup* group, float end, float d) {
  auto& tw = Tweens::To<float>([group] { return group->alpha(); }, [group](float a) { group->SetAlpha(a); }, end, d);
  tw.SetTarget(group);
  return tw;
}

Tweener<float>& FillAmount(engine::ui::Image* image, float end, float d) {
  auto& tw =
      Tweens::To<float>([image] { return image->fillAmount(); }, [image](float v) { image->SetFillAmount(v); }, end, d);
  tw.SetTarget(image);
  return tw;
}

Tweener<float>& FontSize(engine::Text* text, float end, float d) {
  auto& tw = Tweens::To<float>([text] { return text->fontSize(); }, [text](float v) { text->SetFontSize(v); }, end, d);
  tw.SetTarget(text);
  return tw;
}

Tweener<int>& MaxVisibleCharacters(engine::Text* text, int end, float d) {
  auto& tw = Tweens::To<int>([text] { return text->maxVisibleCharacters(); },
                             [text](int v) { text->SetMaxVisibleCharacters(v); }, end, d);
  tw.SetTarget(text);
  tw.SetEase(Ease::Linear);
  return tw;
}

TextTweener& TextReveal(engine::Text* text, std::string value, float d, bool richText, std::string scramble) {
  auto& tw = RevealText([text](const std::string& shown) { text->SetText(shown); }, std::move(value), d, richText,
                        std::move(scramble));
  tw.SetTarget(text);
  return tw;
}

}  // namespace tween
