// CS.Tweens (making and controlling tweens) and CS.Tween (a tween handle).
// Script callbacks are guarded: an error in one is logged as an exception and
// never stops the tween or reaches the library.
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "lib/luabind/Class.h"
#include "engine/text/Text.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "lib/tween/Shortcuts.h"
#include "lib/tween/UiShortcuts.h"

namespace {
using luabind::FunctionRef;
using luabind::Value;
using tween::Tween;
using tween::TweenHandle;
using tween::Tweens;
using engine::Vector3;

struct ScriptTweens {};  // CS.Tweens: statics only

Tween::Callback Guard(FunctionRef fn, const char* what) {
  if (fn.IsEmpty()) return nullptr;
  return [fn = std::move(fn), what] {
    luabind::CallResult r = fn.Call();
    if (!r) engine::Log::Exception(std::string("[Tween] ") + what + " callback failed: " + r.error, r.traceback);
  };
}

// Runs `f` on the live tween; a dead handle is ignored. Returns the handle for chaining.
template <class F>
TweenHandle With(const TweenHandle& h, F f) {
  if (Tween* t = h.Get()) f(*t);
  return h;
}

tween::Sequence* AsSequence(const TweenHandle& h) { return dynamic_cast<tween::Sequence*>(h.Get()); }

// Target, integer id or text id, as scripts pass them.
template <class Act>
int ByKey(const Value& key, Act act) {
  if (auto* o = key.AsObject<engine::Object>()) return act(static_cast<const engine::Object*>(o));
  if (auto i = key.ToInteger()) return act(int64_t{*i});
  if (key.GetType() == Value::Type::String) return act(std::string_view(key.AsString()));
  return 0;
}

TweenHandle From(const TweenHandle& h) {
  Tween* t = h.Get();
  if (!t) return h;
  if (auto* f = dynamic_cast<tween::Tweener<float>*>(t)) f->From();
  else if (auto* v3 = dynamic_cast<tween::Tweener<Vector3>*>(t)) v3->From();
  else if (auto* v2 = dynamic_cast<tween::Tweener<engine::Vector2>*>(t)) v2->From();
  else if (auto* c = dynamic_cast<tween::Tweener<engine::Color>*>(t)) c->From();
  else if (auto* q = dynamic_cast<tween::Tweener<engine::Quaternion>*>(t)) q->From();
  else if (auto* r = dynamic_cast<tween::RotateTweener*>(t)) r->From();
  return h;
}

tween::Ease EaseArg(int64_t e) {
  if (e < 0 || e >= static_cast<int64_t>(tween::Ease::Count))
    throw luabind::Error("[Tween] unknown ease code " + std::to_string(e));
  return static_cast<tween::Ease>(e);
}
}  // namespace

LUABIND_REGISTER(TweenEnums) {
  luabind::Enum<tween::Ease> ease("Tween.Ease");
  for (int i = 0; i < static_cast<int>(tween::Ease::Count); ++i)
    ease.Value(tween::EaseName(static_cast<tween::Ease>(i)), static_cast<tween::Ease>(i));
  luabind::Enum<tween::LoopType>("Tween.LoopType")
      .Value("Restart", tween::LoopType::Restart)
      .Value("Yoyo", tween::LoopType::Yoyo)
      .Value("Incremental", tween::LoopType::Incremental);
  luabind::Enum<tween::RotateMode>("Tween.RotateMode")
      .Value("Fast", tween::RotateMode::Fast)
      .Value("FastBeyond360", tween::RotateMode::FastBeyond360)
      .Value("WorldAxisAdd", tween::RotateMode::WorldAxisAdd)
      .Value("LocalAxisAdd", tween::RotateMode::LocalAxisAdd);
  luabind::Enum<tween::PathType>("Tween.PathType")
      .Value("Linear", tween::PathType::Linear)
      .Value("CatmullRom", tween::PathType::CatmullRom)
      .Value("CubicBezier", tween::PathType::CubicBezier);
  luabind::Enum<tween::PathMode>("Tween.PathMode")
      .Value("Full3D", tween::PathMode::Full3D)
      .Value("TopDown2D", tween::PathMode::TopDown2D)
      .Value("SideView2D", tween::PathMode::SideView2D);
}

LUABIND_REGISTER(TweenHandle) {
  luabind::Class<TweenHandle>("Tween.Handle")
      .Method("IsActive", +[](const TweenHandle& h) { return h.IsActive(); })
      .Method("IsPlaying", +[](const TweenHandle& h) { return h.IsActive() && h->IsPlaying(); })
      .Method("IsComplete", +[](const TweenHandle& h) { return h.IsActive() && h->IsComplete(); })
      .Method("Duration", +[](const TweenHandle& h) { return h.IsActive() ? h->Duration(true) : 0.0f; })
      .Method("Elapsed", +[](const TweenHandle& h) { return h.IsActive() ? h->Elapsed(true) : 0.0f; })
      .Method("CompletedLoops", +[](const TweenHandle& h) { return h.IsActive() ? h->CompletedLoops() : 0; })
      .Method("SetEase", +[](const TweenHandle& h, int64_t e) { return With(h, [&](Tween& t) { t.SetEase(EaseArg(e)); }); })
      .Method("SetEase", +[](const TweenHandle& h, int64_t e, float a) {
        return With(h, [&](Tween& t) { t.SetEase(EaseArg(e), a); });
      })
      .Method("SetEase", +[](const TweenHandle& h, int64_t e, float a, float p) {
        return With(h, [&](Tween& t) { t.SetEase(EaseArg(e), a, p); });
      })
      .Method("SetLoops", +[](const TweenHandle& h, int loops) { return With(h, [&](Tween& t) { t.SetLoops(loops); }); })
      .Method("SetLoops", +[](const TweenHandle& h, int loops, int type) {
        if (type < 0 || type > 2) throw luabind::Error("[Tween] loop type must be 0, 1 or 2");
        return With(h, [&](Tween& t) { t.SetLoops(loops, static_cast<tween::LoopType>(type)); });
      })
      .Method("SetDelay", +[](const TweenHandle& h, float d) { return With(h, [&](Tween& t) { t.SetDelay(d); }); })
      .Method("SetUpdate", +[](const TweenHandle& h, bool u) { return With(h, [&](Tween& t) { t.SetUpdate(u); }); })
      .Method("SetTimeScale", +[](const TweenHandle& h, float s) { return With(h, [&](Tween& t) { t.SetTimeScale(s); }); })
      .Method("SetAutoKill", +[](const TweenHandle& h, bool k) { return With(h, [&](Tween& t) { t.SetAutoKill(k); }); })
      .Method("SetRelative", +[](const TweenHandle& h) { return With(h, [&](Tween& t) { t.SetRelative(); }); })
      .Method("SetSpeedBased", +[](const TweenHandle& h) { return With(h, [&](Tween& t) { t.SetSpeedBased(); }); })
      .Method("SetId", +[](const TweenHandle& h, Value id) {
        return With(h, [&](Tween& t) {
          if (auto i = id.ToInteger()) t.SetId(*i);
          else t.SetId(id.AsString());
        });
      })
      .Method("SetTarget", +[](const TweenHandle& h, engine::Object* o) { return With(h, [&](Tween& t) { t.SetTarget(o); }); })
      .Method("SetLink", +[](const TweenHandle& h, engine::GameObject* go) { return With(h, [&](Tween& t) { t.SetLink(go); }); })
      .Method("From", &From)
      .Method("OnStart", +[](const TweenHandle& h, FunctionRef f) { return With(h, [&](Tween& t) { t.OnStart(Guard(f, "start")); }); })
      .Method("OnPlay", +[](const TweenHandle& h, FunctionRef f) { return With(h, [&](Tween& t) { t.OnPlay(Guard(f, "play")); }); })
      .Method("OnUpdate", +[](const TweenHandle& h, FunctionRef f) { return With(h, [&](Tween& t) { t.OnUpdate(Guard(f, "update")); }); })
      .Method("OnStepComplete", +[](const TweenHandle& h, FunctionRef f) {
        return With(h, [&](Tween& t) { t.OnStepComplete(Guard(f, "step complete")); });
      })
      .Method("OnComplete", +[](const TweenHandle& h, FunctionRef f) {
        return With(h, [&](Tween& t) { t.OnComplete(Guard(f, "complete")); });
      })
      .Method("OnKill", +[](const TweenHandle& h, FunctionRef f) { return With(h, [&](Tween& t) { t.OnKill(Guard(f, "kill")); }); })
      .Method("OnWaypointChange", +[](const TweenHandle& h, FunctionRef f) {
        if (auto* p = dynamic_cast<tween::PathTweener*>(h.Get()))
          p->OnWaypointChange([f](int i) {
            luabind::CallResult r = f.Call(i);
            if (!r) engine::Log::Exception("[Tween] waypoint callback failed: " + r.error, r.traceback);
          });
        return h;
      })
      .Method("Kill", +[](const TweenHandle& h) { With(h, [](Tween& t) { t.Kill(); }); })
      .Method("Kill", +[](const TweenHandle& h, bool complete) { With(h, [&](Tween& t) { t.Kill(complete); }); })
      .Method("Complete", +[](const TweenHandle& h) { With(h, [](Tween& t) { t.Complete(); }); })
      .Method("Pause", +[](const TweenHandle& h) { return With(h, [](Tween& t) { t.Pause(); }); })
      .Method("Play", +[](const TweenHandle& h) { return With(h, [](Tween& t) { t.Play(); }); })
      .Method("Restart", +[](const TweenHandle& h) { return With(h, [](Tween& t) { t.Restart(); }); })
      .Method("Goto", +[](const TweenHandle& h, float s, bool play) { return With(h, [&](Tween& t) { t.Goto(s, play); }); })
      // Sequences.
      .Method("Append", +[](const TweenHandle& h, const TweenHandle& t) {
        if (auto* s = AsSequence(h); s && t.Get()) s->Append(*t.Get());
        return h;
      })
      .Method("Join", +[](const TweenHandle& h, const TweenHandle& t) {
        if (auto* s = AsSequence(h); s && t.Get()) s->Join(*t.Get());
        return h;
      })
      .Method("Insert", +[](const TweenHandle& h, float at, const TweenHandle& t) {
        if (auto* s = AsSequence(h); s && t.Get()) s->Insert(at, *t.Get());
        return h;
      })
      .Method("Prepend", +[](const TweenHandle& h, const TweenHandle& t) {
        if (auto* s = AsSequence(h); s && t.Get()) s->Prepend(*t.Get());
        return h;
      })
      .Method("AppendCallback", +[](const TweenHandle& h, FunctionRef f) {
        if (auto* s = AsSequence(h)) s->AppendCallback(Guard(f, "sequence"));
        return h;
      })
      .Method("InsertCallback", +[](const TweenHandle& h, float at, FunctionRef f) {
        if (auto* s = AsSequence(h)) s->InsertCallback(at, Guard(f, "sequence"));
        return h;
      })
      .Method("AppendInterval", +[](const TweenHandle& h, float d) {
        if (auto* s = AsSequence(h)) s->AppendInterval(d);
        return h;
      })
      .Method("PrependInterval", +[](const TweenHandle& h, float d) {
        if (auto* s = AsSequence(h)) s->PrependInterval(d);
        return h;
      });
}

LUABIND_REGISTER(Tweens) {
  using engine::Camera;
  using engine::RectTransform;
  using engine::Transform;
  using engine::Vector2;
  luabind::Class<ScriptTweens>("Tweens")
      // Free values through script getter/setter functions.
      .StaticMethod("To", +[](FunctionRef get, FunctionRef set, float end, float d) -> TweenHandle {
        return Tweens::To<float>([get] { return get.Invoke<float>().value_or(0.0f); },
                                 [set](float v) { set.Call(v); }, end, d);
      })
      .StaticMethod("ToVector3", +[](FunctionRef get, FunctionRef set, Vector3 end, float d) -> TweenHandle {
        return Tweens::To<Vector3>([get] { return get.Invoke<Vector3>().value_or(Vector3{}); },
                                   [set](Vector3 v) { set.Call(v); }, end, d);
      })
      .StaticMethod("DelayedCall", +[](float s, FunctionRef f) -> TweenHandle { return Tweens::DelayedCall(s, Guard(f, "delayed call")); })
      .StaticMethod("Sequence", +[]() -> TweenHandle { return Tweens::MakeSequence(); })
      // Transforms.
      .StaticMethod("Move", +[](Transform* t, Vector3 e, float d) -> TweenHandle { return t ? TweenHandle(tween::Move(t, e, d)) : TweenHandle(); })
      .StaticMethod("MoveX", +[](Transform* t, float e, float d) -> TweenHandle { return t ? TweenHandle(tween::MoveX(t, e, d)) : TweenHandle(); })
      .StaticMethod("MoveY", +[](Transform* t, float e, float d) -> TweenHandle { return t ? TweenHandle(tween::MoveY(t, e, d)) : TweenHandle(); })
      .StaticMethod("LocalMove", +[](Transform* t, Vector3 e, float d) -> TweenHandle { return t ? TweenHandle(tween::LocalMove(t, e, d)) : TweenHandle(); })
      .StaticMethod("Rotate", +[](Transform* t, Vector3 e, float d, int mode) -> TweenHandle {
        if (mode < 0 || mode > 3) throw luabind::Error("[Tween] rotate mode must be 0..3");
        return t ? TweenHandle(tween::Rotate(t, e, d, static_cast<tween::RotateMode>(mode))) : TweenHandle();
      })
      .StaticMethod("LocalRotate", +[](Transform* t, Vector3 e, float d, int mode) -> TweenHandle {
        if (mode < 0 || mode > 3) throw luabind::Error("[Tween] rotate mode must be 0..3");
        return t ? TweenHandle(tween::LocalRotate(t, e, d, static_cast<tween::RotateMode>(mode))) : TweenHandle();
      })
      .StaticMethod("RotateQuaternion", +[](Transform* t, engine::Quaternion q, float d) -> TweenHandle {
        return t ? TweenHandle(tween::RotateQuaternion(t, q, d)) : TweenHandle();
      })
      .StaticMethod("Scale", +[](Transform* t, Vector3 e, float d) -> TweenHandle { return t ? TweenHandle(tween::Scale(t, e, d)) : TweenHandle(); })
      .StaticMethod("Scale", +[](Transform* t, float e, float d) -> TweenHandle { return t ? TweenHandle(tween::Scale(t, e, d)) : TweenHandle(); })
      .StaticMethod("MovePath", +[](Transform* t, std::vector<Vector3> pts, float d, int type, int mode, int res) -> TweenHandle {
        if (type < 0 || type > 2 || mode < 0 || mode > 2) throw luabind::Error("[Tween] bad path type or mode");
        return t ? TweenHandle(tween::MovePath(t, pts, d, static_cast<tween::PathType>(type),
                                               static_cast<tween::PathMode>(mode), res))
                 : TweenHandle();
      })
      .StaticMethod("ShakePosition", +[](Transform* t, float d, Vector3 s, int vib, float rnd) -> TweenHandle {
        return t ? TweenHandle(tween::ShakePosition(t, d, s, vib, rnd)) : TweenHandle();
      })
      .StaticMethod("ShakeRotation", +[](Transform* t, float d, Vector3 s, int vib, float rnd) -> TweenHandle {
        return t ? TweenHandle(tween::ShakeRotation(t, d, s, vib, rnd)) : TweenHandle();
      })
      .StaticMethod("ShakeScale", +[](Transform* t, float d, Vector3 s, int vib, float rnd) -> TweenHandle {
        return t ? TweenHandle(tween::ShakeScale(t, d, s, vib, rnd)) : TweenHandle();
      })
      .StaticMethod("PunchPosition", +[](Transform* t, Vector3 p, float d, int vib, float el) -> TweenHandle {
        return t ? TweenHandle(tween::PunchPosition(t, p, d, vib, el)) : TweenHandle();
      })
      .StaticMethod("PunchRotation", +[](Transform* t, Vector3 p, float d, int vib, float el) -> TweenHandle {
        return t ? TweenHandle(tween::PunchRotation(t, p, d, vib, el)) : TweenHandle();
      })
      .StaticMethod("PunchScale", +[](Transform* t, Vector3 p, float d, int vib, float el) -> TweenHandle {
        return t ? TweenHandle(tween::PunchScale(t, p, d, vib, el)) : TweenHandle();
      })
      // UI rectangles and cameras.
      .StaticMethod("AnchorPos", +[](RectTransform* r, Vector2 e, float d) -> TweenHandle { return r ? TweenHandle(tween::AnchorPos(r, e, d)) : TweenHandle(); })
      .StaticMethod("SizeDelta", +[](RectTransform* r, Vector2 e, float d) -> TweenHandle { return r ? TweenHandle(tween::SizeDelta(r, e, d)) : TweenHandle(); })
      .StaticMethod("OrthoSize", +[](Camera* c, float e, float d) -> TweenHandle { return c ? TweenHandle(tween::OrthoSize(c, e, d)) : TweenHandle(); })
      .StaticMethod("FieldOfView", +[](Camera* c, float e, float d) -> TweenHandle { return c ? TweenHandle(tween::FieldOfView(c, e, d)) : TweenHandle(); })
      .StaticMethod("BackgroundColor", +[](Camera* c, engine::Color e, float d) -> TweenHandle {
        return c ? TweenHandle(tween::BackgroundColor(c, e, d)) : TweenHandle();
      })
      // Graphics, canvas groups, images and texts.
      .StaticMethod("Color", +[](engine::Graphic* g, engine::Color e, float d) -> TweenHandle {
        return g ? TweenHandle(tween::GraphicColor(g, e, d)) : TweenHandle();
      })
      .StaticMethod("Fade", +[](engine::Graphic* g, float e, float d) -> TweenHandle { return g ? TweenHandle(tween::Fade(g, e, d)) : TweenHandle(); })
      .StaticMethod("Fade", +[](engine::CanvasGroup* c, float e, float d) -> TweenHandle { return c ? TweenHandle(tween::Fade(c, e, d)) : TweenHandle(); })
      .StaticMethod("FillAmount", +[](engine::ui::Image* i, float e, float d) -> TweenHandle {
        return i ? TweenHandle(tween::FillAmount(i, e, d)) : TweenHandle();
      })
      .StaticMethod("FontSize", +[](engine::Text* t, float e, float d) -> TweenHandle { return t ? TweenHandle(tween::FontSize(t, e, d)) : TweenHandle(); })
      .StaticMethod("MaxVisibleCharacters", +[](engine::Text* t, int e, float d) -> TweenHandle {
        return t ? TweenHandle(tween::MaxVisibleCharacters(t, e, d)) : TweenHandle();
      })
      .StaticMethod("TextReveal", +[](engine::Text* t, std::string text, float d, std::optional<bool> rich,
                                      std::optional<std::string> scramble) -> TweenHandle {
        return t ? TweenHandle(tween::TextReveal(t, std::move(text), d, rich.value_or(true), scramble.value_or("")))
                 : TweenHandle();
      })
      .StaticMethod("RevealText", +[](FunctionRef set, std::string text, float d, bool rich, std::string scramble) -> TweenHandle {
        return tween::RevealText([set](const std::string& s) { set.Call(s); }, std::move(text), d, rich, std::move(scramble));
      })
      // Control by target, integer id or text id.
      .StaticMethod("Kill", +[](Value key) { return ByKey(key, [](auto k) { return Tweens::Kill(k); }); })
      .StaticMethod("Kill", +[](Value key, bool complete) { return ByKey(key, [&](auto k) { return Tweens::Kill(k, complete); }); })
      .StaticMethod("KillAll", +[]() { return Tweens::KillAll(); })
      .StaticMethod("Complete", +[](Value key) { return ByKey(key, [](auto k) { return Tweens::Complete(k); }); })
      .StaticMethod("Pause", +[](Value key) { return ByKey(key, [](auto k) { return Tweens::Pause(k); }); })
      .StaticMethod("Play", +[](Value key) { return ByKey(key, [](auto k) { return Tweens::Play(k); }); })
      .StaticMethod("Restart", +[](Value key) { return ByKey(key, [](auto k) { return Tweens::Restart(k); }); })
      .StaticMethod("Goto", +[](Value key, float s, bool play) { return ByKey(key, [&](auto k) { return Tweens::Goto(k, s, play); }); })
      .StaticMethod("IsTweening", +[](engine::Object* o) { return Tweens::IsTweening(o); })
      .StaticMethod("TotalPlaying", +[]() { return Tweens::TotalPlaying(); })
      .StaticMethod("Evaluate", +[](int64_t e, float t, float d) { return tween::Evaluate(EaseArg(e), t, d); });
}
