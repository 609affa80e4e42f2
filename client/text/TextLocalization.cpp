#include "client/text/TextLocalization.h"

#include "client/assets/AssetManager.h"
#include "client/script/LuaManager.h"
#include "client/text/LocalizationManager.h"
#include "client/text/TextHyperlink.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace hearth {

namespace {
void RaiseCmd(const std::string& cmd) {
  if (!cmd.empty() && !LuaManager::IsNull()) LuaManager::Instance()->DispathcLuaEvent(cmd);
}
}  // namespace

void TextLocalization::Localize() {
  if (!isLocalizationEnabled) return;
  SetText(LocalizationManager::Instance().GetRandomLocalizedIfArray(textID));
}

void TextLocalization::ChangeTextID(const std::string& id) {
  if (id.empty() || id == textID) return;
  textID = id;
  Localize();
}

void TextLocalization::Format(const std::string& formatString) {
  if (formatString.empty()) return;
  isLocalizationEnabled = false;
  SetText(formatString);
}

void TextLocalization::HideAllCharacters() {
  const engine::text::TextInfo& info = textInfo();
  for (int i = 0; i < info.characterCount; ++i)
    if (info.characterInfo[i].isVisible) SetCharacterColor(i, engine::Color32(0, 0, 0, 0));
  UpdateVertexData();
}

void TextLocalization::RevealAllCharacters() {
  const engine::text::TextInfo& info = textInfo();
  for (int i = 0; i < info.characterCount; ++i)
    if (info.characterInfo[i].isVisible) RestoreCharacterColor(i);
  UpdateVertexData();
}

void TextLocalization::StartPrinterEffect(float newSpeed, const std::string& newCmd, const std::string& newSfx) {
  if (text().empty()) return;
  if (cmd && printerRoutine) StopCoroutine(printerRoutine);  // replaced silently
  printerRoutine = {};
  PlayingAudioClip* clip = gameObject()->GetComponent<PlayingAudioClip>();
  if (!clip) clip = gameObject()->AddComponent<PlayingAudioClip>();
  if (clip->m_audioName.empty()) clip->m_audioName = DEFAULT_SFX;
  audioClip = clip;
  cmd = newCmd;
  sfx = newSfx;
  SetMaxVisibleCharacters(99999);
  ForceMeshUpdate();
  HideAllCharacters();
  m_isAudioOpen = true;
  printerRoutine = StartCoroutine(Printer(newSpeed));
}

engine::Routine TextLocalization::Printer(float newSpeed) {
  speed = newSpeed;
  if (speed <= 0) {
    engine::Log::Error("Input speed should be larger than 0!!!");
    speed = 1;
  }
  duration = 1.f / speed;
  // Layout is made on demand here, so the first frame already has it.
  ForceMeshUpdate();
  HideAllCharacters();
  float timer = 0;
  int index = 0;
  while (index < textInfo().characterCount) {
    if (timer < duration) {
      co_await engine::NextFrame{};
      timer += engine::Time::deltaTime();
      continue;
    }
    timer -= duration;
    if (textInfo().characterInfo[index].isVisible) {
      RestoreCharacterColor(index);
      UpdateVertexData();
    }
    if (m_isAudioOpen) {
      if (PlayingAudioClip* clip = audioClip.Get()) clip->PlaySound();
    }
    ++index;
  }
  std::string old = cmd.value_or("");
  cmd.reset();
  sfx.clear();
  printerRoutine = {};
  RaiseCmd(old);
}

void TextLocalization::PrintingCompleteImmediately() {
  if (printerRoutine) StopCoroutine(printerRoutine);
  printerRoutine = {};
  speed = 10000;
  duration = 0.0001f;
  sfx.clear();
  m_isAudioOpen = false;
  SetMaxVisibleCharacters(99999);
  ForceMeshUpdate();
  RevealAllCharacters();
  FinishPrinting();
}

void TextLocalization::FinishPrinting() {
  std::string old = cmd.value_or("");
  cmd.reset();
  RaiseCmd(old);
}

void TextLocalization::SetHyperlink(const std::string& eventKey) {
  TextHyperlink* link = gameObject()->GetComponent<TextHyperlink>();
  if (!link) link = gameObject()->AddComponent<TextHyperlink>();
  link->SetLinkEventKey(eventKey);
  SetRaycastTarget(true);
}

void TextLocalization::OnEnable() {
  engine::Text::OnEnable();
  if (!m_localizer) m_localizer = LocalizationManager::AddLocalizer([this] { Localize(); });
  Localize();
}

void TextLocalization::OnDisable() {
  LocalizationManager::RemoveLocalizer(m_localizer);
  m_localizer = 0;
  if (cmd) FinishPrinting();
  engine::Text::OnDisable();
}

void TextLocalization::OnDestroy() {
  LocalizationManager::RemoveLocalizer(m_localizer);
  m_localizer = 0;
  if (PlayingAudioClip* clip = audioClip.Get()) engine::Object::Destroy(clip);
  if (!AssetManager::IsNull()) AssetManager::Instance()->ReleaseReferHandle(AssetRefer::Of(this));
  engine::Text::OnDestroy();
}

void TextLocalization::RegisterType() {
  using T = TextLocalization;
  engine::ComponentRegistry::Register<T>("TextLocalization")
      .Base("Text")
      .Property<std::string>("textID", [](const T& t) { return t.textID; }, [](T& t, std::string v) { t.textID = std::move(v); })
      .Property<bool>("isLocalizationEnabled", [](const T& t) { return t.isLocalizationEnabled; },
                      [](T& t, bool v) { t.isLocalizationEnabled = v; });
}

namespace {
const bool kRegistered = (TextLocalization::RegisterType(), true);
}

}  // namespace hearth
