#include "engine/text/Text.h"

#include <algorithm>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/ui/RectTransform.h"
#include "engine/text/TextResources.h"

namespace engine {
namespace {

std::vector<Text*>& Live() {
  static auto* v = new std::vector<Text*>();
  return *v;
}

text::TextLayout& SharedLayout() {
  static auto* l = new text::TextLayout();
  return *l;
}

}  // namespace

Text::Text() {
  m_material = text::TextResources::DefaultMaterial();
  m_raycastTarget = false;
  m_slot = static_cast<int>(Live().size());
  Live().push_back(this);
}

Text::~Text() {
  auto& live = Live();
  if (m_slot >= 0 && m_slot < static_cast<int>(live.size()) && live[static_cast<size_t>(m_slot)] == this) {
    live[static_cast<size_t>(m_slot)] = live.back();
    live[static_cast<size_t>(m_slot)]->m_slot = m_slot;
    live.pop_back();
  }
}

void Text::MarkAllDirty() {
  for (Text* t : Live()) {
    t->m_layoutDirty = true;
    t->SetAllDirty();
  }
}

void Text::OnEnable() {
  Graphic::OnEnable();
  LayoutChanged();
}

void Text::OnDestroy() {
  Graphic::OnDestroy();
  m_fontHold.reset();
}

void Text::LayoutChanged() {
  m_layoutDirty = true;
  SetVerticesDirty();
  SetLayoutDirty();
}

void Text::SetText(std::string value) {
  if (value == m_text) return;
  m_text = std::move(value);
  LayoutChanged();
}

void Text::SetFont(text::FontAsset* font) {
  m_fontHold.reset();
  m_font = font;
  LayoutChanged();
}

void Text::SetFont(std::shared_ptr<text::FontAsset> font) {
  m_font = font.get();
  m_fontHold = std::move(font);
  LayoutChanged();
}

text::FontAsset* Text::EffectiveFont() const {
  if (text::FontAsset* f = m_font.Get()) return f;
  return text::TextResources::DefaultFont();
}

void Text::SetSpriteAsset(text::SpriteAsset* sprites) {
  m_sprites = sprites;
  LayoutChanged();
}

#define HEARTH_TEXT_SETTER(Name, member, Type) \
  void Text::Set##Name(Type v) {               \
    if (member == v) return;                   \
    member = v;                                \
    LayoutChanged();                           \
  }
HEARTH_TEXT_SETTER(FontSize, m_fontSize, float)
HEARTH_TEXT_SETTER(RichText, m_richText, bool)
HEARTH_TEXT_SETTER(EnableWordWrapping, m_wrap, bool)
HEARTH_TEXT_SETTER(OverflowMode, m_overflow, OverflowMode)
HEARTH_TEXT_SETTER(HorizontalAlignment, m_hAlign, HorizontalAlign)
HEARTH_TEXT_SETTER(VerticalAlignment, m_vAlign, VerticalAlign)
HEARTH_TEXT_SETTER(LineSpacing, m_lineSpacing, float)
HEARTH_TEXT_SETTER(CharacterSpacing, m_charSpacing, float)
HEARTH_TEXT_SETTER(EnableAutoSizing, m_autoSize, bool)
HEARTH_TEXT_SETTER(FontSizeMin, m_sizeMin, float)
HEARTH_TEXT_SETTER(FontSizeMax, m_sizeMax, float)
HEARTH_TEXT_SETTER(MaxVisibleCharacters, m_maxVisible, int)
#undef HEARTH_TEXT_SETTER

void Text::SetOutlineWidth(float v) { m_outlineWidth = std::clamp(v, 0.0f, 1.0f), MaterialChanged(); }
void Text::SetOutlineColor(Color c) { m_outlineColor = c, MaterialChanged(); }
void Text::SetUnderlayColor(Color c) { m_underlayColor = c, MaterialChanged(); }
void Text::SetUnderlayOffset(Vector2 v) { m_underlayOffset = v, MaterialChanged(); }
void Text::SetUnderlaySoftness(float v) { m_underlaySoftness = std::clamp(v, 0.0f, 1.0f), MaterialChanged(); }
void Text::SetFaceDilate(float v) { m_faceDilate = std::clamp(v, -1.0f, 1.0f), MaterialChanged(); }

void Text::SetMaterialPreset(std::string name) {
  m_materialPreset = std::move(name);
  m_presetMaterial = m_materialPreset.empty() ? nullptr : text::TextResources::RequestMaterial(m_materialPreset, this);
  if (!m_materialPreset.empty() && !m_presetMaterial)
    Log::Warning("[Text] no material preset named " + m_materialPreset + " (" + GetName() + ")");
  MaterialChanged();
}

void Text::MaterialChanged() {
  const bool effects = m_outlineWidth > 0 || m_underlayColor.a > 0 || m_faceDilate != 0;
  if (Material* preset = m_presetMaterial.Get()) {
    // A preset is shared as it is: a non-owning share keeps the asset's owner in charge of it.
    m_material = std::shared_ptr<Material>(std::shared_ptr<Material>{}, preset);
  } else if (!effects) {
    m_material = text::TextResources::DefaultMaterial();
  } else {
    if (!m_material || m_material == text::TextResources::DefaultMaterial() || m_material->shader() != text::TextResources::TextShader())
      m_material = std::make_shared<Material>(text::TextResources::TextShader());
    Material& m = *m_material;
    m.SetFloat("_OutlineWidth", m_outlineWidth);
    m.SetColor("_OutlineColor", m_outlineColor);
    m.SetColor("_UnderlayColor", m_underlayColor);
    m.SetVector("_UnderlayOffset", {m_underlayOffset.x, m_underlayOffset.y, 0, 0});
    m.SetFloat("_UnderlaySoftness", m_underlaySoftness);
    m.SetFloat("_FaceDilate", m_faceDilate);
  }
  SetMaterialDirty();
}

text::SpriteAsset* Text::ResolveSprites(const std::string& name) {
  return text::TextResources::RequestSpriteAsset(name, this);
}

void Text::Generate() {
  text::TextLayoutSettings s;
  s.font = EffectiveFont();
  s.fontSize = m_fontSize;
  s.color = Color32(m_color);
  s.rect = GetPixelAdjustedRect();
  s.richText = m_richText;
  s.wrap = m_wrap;
  s.overflow = m_overflow;
  s.horizontal = m_hAlign;
  s.vertical = m_vAlign;
  s.lineSpacing = m_lineSpacing;
  s.characterSpacing = m_charSpacing;
  s.autoSize = m_autoSize;
  s.fontSizeMin = m_sizeMin;
  s.fontSizeMax = m_sizeMax;
  s.maxVisibleCharacters = m_maxVisible;
  s.defaultSprites = m_sprites.Get() ? m_sprites.Get() : text::TextResources::DefaultSpriteAsset();
  s.resolveSprites = [this](const std::string& n) { return ResolveSprites(n); };
  text::GlyphAtlas& atlas = text::GlyphAtlas::Get();
  const uint32_t before = atlas.version();
  SharedLayout().Generate(m_text, s, m_info);
  if (atlas.version() != before) {
    // The atlas grew while glyphs were added: coordinates written before that are stale.
    SharedLayout().Generate(m_text, s, m_info);
    for (Text* t : Live())
      if (t != this) t->m_layoutDirty = true, t->SetAllDirty();
    SetMaterialDirty();
  }
  m_atlasVersion = atlas.version();
  m_laidOutRect = s.rect;
  m_layoutDirty = false;
  if (m_info.utf8.count > 0 && m_lastBadUtf8 != m_text) {
    m_lastBadUtf8 = m_text;
    const GameObject* go = gameObject();
    Log::Error("[Text] invalid UTF-8 in the text of " + (go ? go->GetName() : std::string("a text")) + ": " +
               std::to_string(m_info.utf8.count) + " bad sequence(s), the first at byte " +
               std::to_string(m_info.utf8.firstOffset) + "; shown as U+FFFD");
  }
}

void Text::ForceMeshUpdate() {
  if (m_layoutDirty || m_laidOutRect != GetPixelAdjustedRect() || m_atlasVersion != text::GlyphAtlas::Get().version())
    Generate();
  SetVerticesDirty();
}

const text::TextInfo& Text::textInfo() {
  if (m_layoutDirty || m_atlasVersion != text::GlyphAtlas::Get().version()) Generate();
  return m_info;
}

text::TextInfo& Text::mutableTextInfo() {
  textInfo();
  return m_info;
}

void Text::SetCharacterColor(int index, Color32 c) {
  if (index < 0 || index >= m_info.characterCount) return;
  const int v = m_info.characterInfo[static_cast<size_t>(index)].vertexIndex;
  if (v < 0 || v + 4 > static_cast<int>(m_info.vertices.size())) return;
  for (int k = 0; k < 4; ++k) m_info.vertices[static_cast<size_t>(v + k)].color = c;
}

void Text::RestoreCharacterColor(int index) {
  if (index < 0 || index >= m_info.characterCount) return;
  SetCharacterColor(index, m_info.characterInfo[static_cast<size_t>(index)].color);
}

void Text::UpdateVertexData() { SetVerticesDirty(); }

int Text::FindIntersectingLink(Vector3 screen, Camera* camera) {
  Vector2 local;
  if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(rectTransform(), {screen.x, screen.y}, camera, &local))
    return -1;
  return textInfo().FindLinkAt(local);
}

int Text::FindIntersectingCharacter(Vector3 screen, Camera* camera) {
  Vector2 local;
  if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(rectTransform(), {screen.x, screen.y}, camera, &local))
    return -1;
  return textInfo().FindCharacterAt(local);
}

Texture* Text::mainTexture() const { return text::GlyphAtlas::Get().texture().get(); }

void Text::OnRectTransformDimensionsChange() {
  m_layoutDirty = true;
  Graphic::OnRectTransformDimensionsChange();
}

void Text::OnPopulateMesh(VertexHelper& vh) {
  vh.Clear();
  if (m_layoutDirty || m_laidOutRect != GetPixelAdjustedRect() || m_atlasVersion != text::GlyphAtlas::Get().version())
    Generate();
  const auto& tv = m_info.vertices;
  for (size_t q = 0; q + 3 < tv.size(); q += 4) {
    UIVertex quad[4];
    for (int k = 0; k < 4; ++k)
      quad[k] = UIVertex::Make({tv[q + k].position.x, tv[q + k].position.y, 0}, tv[q + k].color, tv[q + k].uv);
    vh.AddQuad(quad);
  }
  for (size_t i = 0; i + 3 < m_overlay.size(); i += 4) {
    UIVertex quad[4] = {m_overlay[i], m_overlay[i + 1], m_overlay[i + 2], m_overlay[i + 3]};
    vh.AddQuad(quad);
  }
}

float Text::preferredWidth() const {
  static text::TextInfo scratch;
  text::TextLayoutSettings s;
  s.font = EffectiveFont();
  s.fontSize = m_fontSize;
  s.rect = {0, 0, 1e6f, 1e6f};
  s.richText = m_richText;
  s.wrap = false;
  s.characterSpacing = m_charSpacing;
  s.defaultSprites = m_sprites.Get() ? m_sprites.Get() : text::TextResources::DefaultSpriteAsset();
  SharedLayout().Generate(m_text, s, scratch);
  return scratch.preferredWidth;
}

float Text::preferredHeight() const { return const_cast<Text*>(this)->textInfo().preferredHeight; }

}  // namespace engine
