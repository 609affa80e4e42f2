#include "lib/tween/Shortcuts.h"

namespace tween {

using engine::Camera;
using engine::Quaternion;
using engine::RectTransform;
using engine::Transform;

namespace {
template <class T, class Tw>
Tw& Targeted(Tw& tw, engine::Object* target) {
  tw.SetTarget(target);
  return tw;
}
Tweener<Vector3>& V3(Transform* t, Vector3 (Transform::*get)() const, void (Transform::*set)(Vector3), Vector3 end,
                     float d) {
  auto& tw = Tweens::To<Vector3>([t, get] { return (t->*get)(); }, [t, set](Vector3 v) { (t->*set)(v); }, end, d);
  tw.SetTarget(t);
  return tw;
}
Tweener<Vector2>& R2(RectTransform* r, Vector2 (RectTransform::*get)() const, void (RectTransform::*set)(Vector2),
                     Vector2 end, float d) {
  auto& tw = Tweens::To<Vector2>([r, get] { return (r->*get)(); }, [r, set](Vector2 v) { (r->*set)(v); }, end, d);
  tw.SetTarget(r);
  return tw;
}
Tweener<float>& CamF(Camera* c, float (Camera::*get)() const, void (Camera::*set)(float), float end, float d) {
  auto& tw = Tweens::To<float>([c, get] { return (c->*get)(); }, [c, set](float v) { (c->*set)(v); }, end, d);
  tw.SetTarget(c);
  return tw;
}
}  // namespace

Tweener<Vector3>& Move(Transform* t, Vector3 end, float d, bool snap) {
  auto& tw = V3(t, &Transform::position, &Transform::SetPosition, end, d);
  tw.SetFastSink(detail::HotKind::Position, t);
  return tw.SetSnapping(snap);
}
Tweener<Vector3>& MoveX(Transform* t, float end, float d) {
  return V3(t, &Transform::position, &Transform::SetPosition, {end, 0, 0}, d).SetAxisConstraint(AxisX);
}
Tweener<Vector3>& MoveY(Transform* t, float end, float d) {
  return V3(t, &Transform::position, &Transform::SetPosition, {0, end, 0}, d).SetAxisConstraint(AxisY);
}
Tweener<Vector3>& MoveZ(Transform* t, float end, float d) {
  return V3(t, &Transform::position, &Transform::SetPosition, {0, 0, end}, d).SetAxisConstraint(AxisZ);
}
Tweener<Vector3>& LocalMove(Transform* t, Vector3 end, float d, bool snap) {
  auto& tw = V3(t, &Transform::localPosition, &Transform::SetLocalPosition, end, d);
  tw.SetFastSink(detail::HotKind::LocalPosition, t);
  return tw.SetSnapping(snap);
}
Tweener<Vector3>& LocalMoveX(Transform* t, float end, float d) {
  return V3(t, &Transform::localPosition, &Transform::SetLocalPosition, {end, 0, 0}, d).SetAxisConstraint(AxisX);
}
Tweener<Vector3>& LocalMoveY(Transform* t, float end, float d) {
  return V3(t, &Transform::localPosition, &Transform::SetLocalPosition, {0, end, 0}, d).SetAxisConstraint(AxisY);
}
Tweener<Vector3>& LocalMoveZ(Transform* t, float end, float d) {
  return V3(t, &Transform::localPosition, &Transform::SetLocalPosition, {0, 0, end}, d).SetAxisConstraint(AxisZ);
}
RotateTweener& Rotate(Transform* t, Vector3 end, float d, RotateMode mode) {
  auto& tw = Tweens::ToRotation([t] { return t->rotation(); }, [t](Quaternion q) { t->SetRotation(q); }, end, d, mode);
  tw.SetTarget(t);
  return tw;
}
RotateTweener& LocalRotate(Transform* t, Vector3 end, float d, RotateMode mode) {
  auto& tw = Tweens::ToRotation([t] { return t->localRotation(); }, [t](Quaternion q) { t->SetLocalRotation(q); }, end,
                                d, mode);
  tw.SetTarget(t);
  return tw;
}
Tweener<Quaternion>& RotateQuaternion(Transform* t, Quaternion end, float d) {
  auto& tw = Tweens::To<Quaternion>([t] { return t->rotation(); }, [t](Quaternion q) { t->SetRotation(q); }, end, d);
  tw.SetTarget(t);
  return tw;
}
Tweener<Quaternion>& LocalRotateQuaternion(Transform* t, Quaternion end, float d) {
  auto& tw =
      Tweens::To<Quaternion>([t] { return t->localRotation(); }, [t](Quaternion q) { t->SetLocalRotation(q); }, end, d);
  tw.SetTarget(t);
  return tw;
}
Tweener<Vector3>& Scale(Transform* t, Vector3 end, float d) {
  return V3(t, &Transform::localScale, &Transform::SetLocalScale, end, d);
}
Tweener<Vector3>& Scale(Transform* t, float end, float d) { return Scale(t, Vector3{end, end, end}, d); }
Tweener<Vector3>& ScaleX(Transform* t, float end, float d) {
  return V3(t, &Transform::localScale, &Transform::SetLocalScale, {end, 0, 0}, d).SetAxisConstraint(AxisX);
}
Tweener<Vector3>& ScaleY(Transform* t, float end, float d) {
  return V3(t, &Transform::localScale, &Transform::SetLocalScale, {0, end, 0}, d).SetAxisConstraint(AxisY);
}
Tweener<Vector3>& ScaleZ(Transform* t, float end, float d) {
  return V3(t, &Transform::localScale, &Transform::SetLocalScale, {0, 0, end}, d).SetAxisConstraint(AxisZ);
}

PathTweener& PathTo(PathTweener::Getter g, PathTweener::Setter s, const std::vector<Vector3>& w, float d,
                    PathType type, PathMode mode, int res) {
  auto& tw = TweenManager::Instance().Create<PathTweener>();
  tw.Init(std::move(g), std::move(s), w, d, type, mode, res);
  return tw;
}
PathTweener& MovePath(Transform* t, const std::vector<Vector3>& w, float d, PathType type, PathMode mode, int res) {
  auto& tw = PathTo([t] { return t->position(); }, [t](Vector3 p) { t->SetPosition(p); }, w, d, type, mode, res);
  tw.SetTarget(t);
  return tw;
}
PathTweener& LocalMovePath(Transform* t, const std::vector<Vector3>& w, float d, PathType type, PathMode mode,
                           int res) {
  auto& tw =
      PathTo([t] { return t->localPosition(); }, [t](Vector3 p) { t->SetLocalPosition(p); }, w, d, type, mode, res);
  tw.SetTarget(t);
  return tw;
}

ShakeTweener& Shake(ShakeTweener::Getter g, ShakeTweener::Setter s, float d, Vector3 strength, int vibrato,
                    float randomness, bool snapping, bool fadeOut) {
  auto& tw = TweenManager::Instance().Create<ShakeTweener>();
  tw.InitShake(std::move(g), std::move(s), d, strength, vibrato, randomness, snapping, fadeOut);
  return tw;
}
ShakeTweener& Punch(ShakeTweener::Getter g, ShakeTweener::Setter s, Vector3 punch, float d, int vibrato,
                    float elasticity) {
  auto& tw = TweenManager::Instance().Create<ShakeTweener>();
  tw.InitPunch(std::move(g), std::move(s), punch, d, vibrato, elasticity);
  return tw;
}
ShakeTweener& ShakePosition(Transform* t, float d, Vector3 strength, int vibrato, float randomness, bool snapping,
                            bool fadeOut) {
  auto& tw = Shake([t] { return t->localPosition(); }, [t](Vector3 v) { t->SetLocalPosition(v); }, d, strength,
                   vibrato, randomness, snapping, fadeOut);
  tw.SetTarget(t);
  return tw;
}
ShakeTweener& ShakeRotation(Transform* t, float d, Vector3 strength, int vibrato, float randomness, bool fadeOut) {
  auto& tw = Shake([t] { return t->localEulerAngles(); }, [t](Vector3 v) { t->SetLocalEulerAngles(v); }, d, strength,
                   vibrato, randomness, false, fadeOut);
  tw.SetTarget(t);
  return tw;
}
ShakeTweener& ShakeScale(Transform* t, float d, Vector3 strength, int vibrato, float randomness, bool fadeOut) {
  auto& tw = Shake([t] { return t->localScale(); }, [t](Vector3 v) { t->SetLocalScale(v); }, d, strength, vibrato,
                   randomness, false, fadeOut);
  tw.SetTarget(t);
  return tw;
}
ShakeTweener& PunchPosition(Transform* t, Vector3 punch, float d, int vibrato, float elasticity) {
  auto& tw = Punch([t] { return t->localPosition(); }, [t](Vector3 v) { t->SetLocalPosition(v); }, punch, d, vibrato,
                   elasticity);
  tw.SetTarget(t);
  return tw;
}
ShakeTweener& PunchRotation(Transform* t, Vector3 punch, float d, int vibrato, float elasticity) {
  auto& tw = Punch([t] { return t->localEulerAngles(); }, [t](Vector3 v) { t->SetLocalEulerAngles(v); }, punch, d,
                   vibrato, elasticity);
  tw.SetTarget(t);
  return tw;
}
ShakeTweener& PunchScale(Transform* t, Vector3 punch, float d, int vibrato, float elasticity) {
  auto& tw = Punch([t] { return t->localScale(); }, [t](Vector3 v) { t->SetLocalScale(v); }, punch, d, vibrato,
                   elasticity);
  tw.SetTarget(t);
  return tw;
}

Tweener<Vector2>& AnchorPos(RectTransform* r, Vector2 end, float d, bool snap) {
  return R2(r, &RectTransform::anchoredPosition, &RectTransform::SetAnchoredPosition, end, d).SetSnapping(snap);
}
Tweener<Vector2>& AnchorPosX(RectTransform* r, float end, float d) {
  return R2(r, &RectTransform::anchoredPosition, &RectTransform::SetAnchoredPosition, {end, 0}, d)
      .SetAxisConstraint(AxisX);
}
Tweener<Vector2>& AnchorPosY(RectTransform* r, float end, float d) {
  return R2(r, &RectTransform::anchoredPosition, &RectTransform::SetAnchoredPosition, {0, end}, d)
      .SetAxisConstraint(AxisY);
}
Tweener<Vector2>& SizeDelta(RectTransform* r, Vector2 end, float d, bool snap) {
  return R2(r, &RectTransform::sizeDelta, &RectTransform::SetSizeDelta, end, d).SetSnapping(snap);
}
Tweener<Vector2>& AnchorMin(RectTransform* r, Vector2 end, float d) {
  return R2(r, &RectTransform::anchorMin, &RectTransform::SetAnchorMin, end, d);
}
Tweener<Vector2>& AnchorMax(RectTransform* r, Vector2 end, float d) {
  return R2(r, &RectTransform::anchorMax, &RectTransform::SetAnchorMax, end, d);
}
Tweener<Vector2>& Pivot(RectTransform* r, Vector2 end, float d) {
  return R2(r, &RectTransform::pivot, &RectTransform::SetPivot, end, d);
}

Tweener<float>& OrthoSize(Camera* c, float end, float d) {
  return CamF(c, &Camera::orthographicSize, &Camera::SetOrthographicSize, end, d);
}
Tweener<float>& FieldOfView(Camera* c, float end, float d) {
  return CamF(c, &Camera::fieldOfView, &Camera::SetFieldOfView, end, d);
}
Tweener<float>& NearClipPlane(Camera* c, float end, float d) {
  return CamF(c, &Camera::nearClipPlane, &Camera::SetNearClipPlane, end, d);
}
Tweener<float>& FarClipPlane(Camera* c, float end, float d) {
  return CamF(c, &Camera::farClipPlane, &Camera::SetFarClipPlane, end, d);
}
Tweener<engine::Color>& BackgroundColor(Camera* c, engine::Color end, float d) {
  auto& tw = Tweens::To<engine::Color>([c] { return c->backgroundColor(); },
                                       [c](engine::Color v) { c->SetBackgroundColor(v); }, end, d);
  tw.SetTarget(c);
  return tw;
}
Tweener<engine::Rect>& CameraRect(Camera* c, engine::Rect end, float d) {
  auto& tw = Tweens::To<engine::Rect>([c] { return c->rect(); }, [c](engine::Rect v) { c->SetRect(v); }, end, d);
  tw.SetTarget(c);
  return tw;
}

TextTweener& RevealText(TextTweener::Setter s, std::string text, float d, bool richText, std::string scramble) {
  auto& tw = TweenManager::Instance().Create<TextTweener>();
  tw.Init(std::move(s), std::move(text), d, richText, std::move(scramble));
  tw.SetEase(Ease::Linear);
  return tw;
}

}  // namespace tween
