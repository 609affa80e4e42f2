#pragma once
// The rich text component of the UI toolkit: a Graphic that lays out its
// text (markup, fallback fonts, emoji sprites, wrapping, overflow, auto-size)
// and draws it with the signed-distance text shader from the shared glyph
// atlas. Outline, underlay (soft shadow) and face dilation are properties of
// its own material; characters, lines and links are described by textInfo().
//
// Reveal effects change the vertex colours of characters (SetCharacterColor)
// and push them with UpdateVertexData(); layout stays as it is until the text
// or a layout property changes.
#include <memory>
#include <string>

#include "engine/core/Object.h"
#include "engine/text/TextLayout.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/ILayout.h"
#include "engine/ui/VertexHelper.h"

namespace engine {

class Camera;

class Text : public Graphic, public ILayoutElement {
 public:
  using OverflowMode = text::OverflowMode;
  using HorizontalAlign = text::HorizontalAlign;
  using VerticalAlign = text::VerticalAlign;

  Text();
  ~Text() override;

  const std::string& text() const { return m_text; }
  // Invalid UTF-8 is shown as U+FFFD and logged once per text.
  void SetText(std::string value);

  // Null means the default font (TextResources::DefaultFont()).
  text::FontAsset* font() const { return m_font.Get(); }
  void SetFont(text::FontAsset* font);
  void SetFont(std::shared_ptr<text::FontAsset> font);
  text::FontAsset* EffectiveFont() const;
  // Null means the default sprite asset.
  text::SpriteAsset* spriteAsset() const { return m_sprites.Get(); }
  void SetSpriteAsset(text::SpriteAsset* sprites);

  float fontSize() const { return m_fontSize; }
  void SetFontSize(float v);
  bool richText() const { return m_richText; }
  void SetRichText(bool v);
  bool enableWordWrapping() const { return m_wrap; }
  void SetEnableWordWrapping(bool v);
  OverflowMode overflowMode() const { return m_overflow; }
  void SetOverflowMode(OverflowMode v);
  HorizontalAlign horizontalAlignment() const { return m_hAlign; }
  void SetHorizontalAlignment(HorizontalAlign v);
  VerticalAlign verticalAlignment() const { return m_vAlign; }
  void SetVerticalAlignment(VerticalAlign v);
  float lineSpacing() const { return m_lineSpacing; }
  void SetLineSpacing(float v);
  float characterSpacing() const { return m_charSpacing; }
  void SetCharacterSpacing(float v);
  bool enableAutoSizing() const { return m_autoSize; }
  void SetEnableAutoSizing(bool v);
  float fontSizeMin() const { return m_sizeMin; }
  void SetFontSizeMin(float v);
  float fontSizeMax() const { return m_sizeMax; }
  void SetFontSizeMax(float v);
  int maxVisibleCharacters() const { return m_maxVisible; }
  void SetMaxVisibleCharacters(int v);

  // Material effects (0 = off). Widths are fractions of the distance field's spread.
  float outlineWidth() const { return m_outlineWidth; }
  void SetOutlineWidth(float v);
  Color outlineColor() const { return m_outlineColor; }
  void SetOutlineColor(Color c);
  Color underlayColor() const { return m_underlayColor; }
  void SetUnderlayColor(Color c);
  Vector2 underlayOffset() const { return m_underlayOffset; }  // atlas pixels
  void SetUnderlayOffset(Vector2 v);
  float underlaySoftness() const { return m_underlaySoftness; }
  void SetUnderlaySoftness(float v);
  float faceDilate() const { return m_faceDilate; }
  void SetFaceDilate(float v);
  // A material preset by name, asked for through the material request.
  const std::string& materialPreset() const { return m_materialPreset; }
  void SetMaterialPreset(std::string name);

  // Layout now when anything changed (normally done when the canvas rebuilds).
  void ForceMeshUpdate();
  const text::TextInfo& textInfo();
  text::TextInfo& mutableTextInfo();
  int characterCount() { return textInfo().characterCount; }
  // Vertex colours of one character's quad (no-op for characters without one).
  void SetCharacterColor(int index, Color32 c);
  void RestoreCharacterColor(int index);
  // Pushes changed vertex colours to the mesh without a new layout.
  void UpdateVertexData();

  // The link under a screen point (pixels from the bottom-left; camera null
  // for screen-space overlay canvases), or -1.
  int FindIntersectingLink(Vector3 screenPosition, Camera* camera);
  // The character under a screen point, or -1.
  int FindIntersectingCharacter(Vector3 screenPosition, Camera* camera);

  // Graphic
  Texture* mainTexture() const override;
  void OnPopulateMesh(VertexHelper& vh) override;
  void OnRectTransformDimensionsChange() override;
  void OnEnable() override;
  void OnDestroy() override;
  // ILayoutElement: the unwrapped width, the height at the current width.
  float preferredWidth() const override;
  float preferredHeight() const override;

  static void RegisterType();
  // Marks every live text for a new mesh (the atlas grew: coordinates changed).
  static void MarkAllDirty();

 private:
  friend class InputField;
  void LayoutChanged();
  void Generate();
  void MaterialChanged();
  text::SpriteAsset* ResolveSprites(const std::string& name);

  std::string m_text;
  ObjectRef<text::FontAsset> m_font;
  std::shared_ptr<text::FontAsset> m_fontHold;
  ObjectRef<text::SpriteAsset> m_sprites;
  float m_fontSize = 36;
  bool m_richText = true;
  bool m_wrap = true;
  OverflowMode m_overflow = OverflowMode::Overflow;
  HorizontalAlign m_hAlign = HorizontalAlign::Left;
  VerticalAlign m_vAlign = VerticalAlign::Top;
  float m_lineSpacing = 0, m_charSpacing = 0;
  bool m_autoSize = false;
  float m_sizeMin = 18, m_sizeMax = 72;
  int m_maxVisible = 99999;
  float m_outlineWidth = 0;
  Color m_outlineColor = Color::black();
  Color m_underlayColor = Color::clear();
  Vector2 m_underlayOffset;
  float m_underlaySoftness = 0;
  float m_faceDilate = 0;
  std::string m_materialPreset;
  ObjectRef<Material> m_presetMaterial;

  bool m_layoutDirty = true;
  Rect m_laidOutRect;
  uint32_t m_atlasVersion = 0;
  std::string m_lastBadUtf8;
  text::TextInfo m_info;
  std::shared_ptr<text::TextLayout> m_layout;
  // Overlay quads the input field adds (caret, selection, composition underline).
  std::vector<UIVertex> m_overlay;
  int m_slot = -1;
};

}  // namespace engine
