#pragma once
// The current language's text table: loaded by address
// "Assets/Res/Text/<language>.txt" (a JSON object of texts) through the asset
// manager, the chosen language kept in the preferences under "CUR_LANG", and
// every subscriber told when a new table is in place. A text of the form
// "[...]" is a JSON array of variants, one shown at random.
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/assets/AssetManager.h"
#include "client/script/Singleton.h"
#include "engine/core/TextAsset.h"

namespace hearth {

class LocalizationManager : public Singleton<LocalizationManager> {
 public:
  using GameVoidDelegate = std::function<void()>;
  static constexpr const char* LUA_KEY = "TEXT_CENTENT_LOADING_COMPLETE";
  static constexpr const char* CUR_LANG_KEY = "CUR_LANG";
  static constexpr const char* NULL_ID_TEXT = "[Text ID IS NULL]";
  static std::string TextAddress(const std::string& language) { return "Assets/Res/Text/" + language + ".txt"; }

  // Subscribers told after each install; the id removes one again.
  static int32_t AddLocalizer(GameVoidDelegate fn);
  static void RemoveLocalizer(int32_t id);
  static size_t LocalizerCount() { return s_localizers.size(); }

  static std::string GetCurLanguage();
  static const std::optional<std::string>& CurLanguage() { return curLanguage; }
  void SaveCurLanguage(const std::string& language = {});
  void SwitchLanguage(const std::string& language, GameVoidDelegate cb = {}, bool isReload = false);
  void LoadLocalizedText(GameVoidDelegate cb = {});
  void LoadLocalizedTextCompleted(engine::TextAsset* textAsset, GameVoidDelegate cb = {});
  std::string GetValue(const std::optional<std::string>& textID);
  bool TextHasExist(const std::string& textID) const;
  static void Event2Lua();

  // The text of `textID`, or one of its variants picked at random.
  std::string GetRandomLocalizedIfArray(const std::string& textID);
  size_t VariantCacheSize() const { return m_arrayCache.size(); }
  size_t TextCount() const { return dic.size(); }
  static const AssetRefer& Refer();

  // Tests: forget the table, the language and the subscribers.
  static void ResetForTests();

 protected:
  void Init() override;

 private:
  friend class Singleton<LocalizationManager>;
  LocalizationManager() = default;
  std::string GetDefaultValue(const std::string&) const { return {}; }

  std::unordered_map<std::string, std::string> dic;
  // Parsed variant lists by text ID; emptied with each new table, so a
  // switch never shows the previous language's variants.
  std::unordered_map<std::string, std::vector<std::string>> m_arrayCache;
  std::unordered_set<std::string> m_reportedMissing;
  std::mt19937 m_random{std::random_device{}()};
  static inline std::optional<std::string> curLanguage;
  static inline std::vector<std::pair<int32_t, GameVoidDelegate>> s_localizers;
  static inline int32_t s_nextLocalizer = 1;
};

}  // namespace hearth
