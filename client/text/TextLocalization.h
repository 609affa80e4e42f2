#pragma once
// The UI text of the views: shows the text of its text ID in the current
// language (a random variant for a variant list), or plain text after Format;
// types its text out character by character with a sound; becomes a
// clickable link through SetHyperlink.
#include <optional>
#include <string>

#include "client/scene/PlayingAudioClip.h"
#include "engine/core/Routines.h"
#include "engine/text/Text.h"

namespace hearth {

class TextLocalization : public engine::Text {
 public:
  static constexpr const char* DEFAULT_SFX = "Sfx_dialog";
  const char* TypeName() const override { return "TextLocalization"; }

  void Localize();
  void ChangeTextID(const std::string& id);
  void Format(const std::string& formatString);
  void StartPrinterEffect(float speed, const std::string& cmd, const std::string& sfx);
  bool PrintingInProgress() const { return cmd.has_value(); }
  void PrintingCompleteImmediately();
  void SetHyperlink(const std::string& eventKey);

  // Reveal effect: every laid-out character made transparent, or back to its colours.
  void HideAllCharacters();
  void RevealAllCharacters();

  static void RegisterType();

  std::string textID;
  bool isLocalizationEnabled = true;

  // Diagnostics and tests.
  const std::optional<std::string>& Cmd() const { return cmd; }
  const std::string& Sfx() const { return sfx; }
  float Speed() const { return speed; }
  float Duration() const { return duration; }
  PlayingAudioClip* AudioClip() const { return audioClip.Get(); }
  bool AudioOpen() const { return m_isAudioOpen; }

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  engine::Routine Printer(float speed);
  void FinishPrinting();

  std::optional<std::string> cmd;
  std::string sfx = DEFAULT_SFX;
  float speed = 0;
  engine::RoutineHandle printerRoutine;
  engine::ObjectRef<PlayingAudioClip> audioClip;
  bool m_isAudioOpen = false;
  float duration = 0;
  int32_t m_localizer = 0;
};

}  // namespace hearth
