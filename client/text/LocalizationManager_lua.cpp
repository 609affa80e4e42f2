// Script binding: CS.LocalizationManager. `Localizers` holds one script
// subscriber (assigning nil removes it; reading tells whether one is set);
// AddLocalizer/RemoveLocalizer manage any number more.
#include "client/text/LocalizationManager.h"
#include "lib/luabind/Class.h"

namespace hearth {
namespace {
using Cb = std::function<void()>;
using LM = LocalizationManager;

int32_t g_scriptLocalizer = 0;

LM& Get() { return LM::Instance(); }
void SetScriptLocalizer(Cb fn) {
  LM::RemoveLocalizer(g_scriptLocalizer);
  g_scriptLocalizer = fn ? LM::AddLocalizer(std::move(fn)) : 0;
}
bool HasScriptLocalizer() { return g_scriptLocalizer != 0; }
std::string LuaKey() { return LM::LUA_KEY; }
std::string CurLangKey() { return LM::CUR_LANG_KEY; }
}  // namespace

LUABIND_REGISTER(LocalizationManager) {
  luabind::Class<LM>("LocalizationManager")
      .ByReference()
      .StaticProperty<&Get>("Instance")
      .StaticProperty<&HasScriptLocalizer, &SetScriptLocalizer>("Localizers")
      .StaticProperty<&LuaKey>("LUA_KEY")
      .StaticProperty<&CurLangKey>("CUR_LANG_KEY")
      .StaticMethod<&LM::GetCurLanguage>("GetCurLanguage")
      .StaticMethod<&LM::Event2Lua>("Event2Lua")
      .StaticMethod("AddLocalizer", +[](Cb fn) { return LM::AddLocalizer(std::move(fn)); })
      .StaticMethod<&LM::RemoveLocalizer>("RemoveLocalizer")
      .Method("SaveCurLanguage", +[](LM& m) { m.SaveCurLanguage(); })
      .Method("SaveCurLanguage", +[](LM& m, const std::string& l) { m.SaveCurLanguage(l); })
      .Method("SwitchLanguage", +[](LM& m, const std::string& l) { m.SwitchLanguage(l); })
      .Method("SwitchLanguage", +[](LM& m, const std::string& l, Cb cb) { m.SwitchLanguage(l, std::move(cb)); })
      .Method("SwitchLanguage",
              +[](LM& m, const std::string& l, Cb cb, bool isReload) { m.SwitchLanguage(l, std::move(cb), isReload); })
      .Method("LoadLocalizedText", +[](LM& m) { m.LoadLocalizedText(); })
      .Method("LoadLocalizedText", +[](LM& m, Cb cb) { m.LoadLocalizedText(std::move(cb)); })
      .Method("LoadLocalizedTextCompleted", +[](LM& m, engine::TextAsset* a) { m.LoadLocalizedTextCompleted(a); })
      .Method("LoadLocalizedTextCompleted",
              +[](LM& m, engine::TextAsset* a, Cb cb) { m.LoadLocalizedTextCompleted(a, std::move(cb)); })
      .Method("GetValue", +[](LM& m, std::optional<std::string> id) { return m.GetValue(id); })
      .Method<&LM::TextHasExist>("TextHasExist")
      .Method<&LM::GetRandomLocalizedIfArray>("GetRandomLocalizedIfArray");
}

}  // namespace hearth
