#pragma once
// Ready-made tweens on engine components. Each targets the component (so
// kill-by-target and safe mode see it) and reads its start value when it
// first moves. Graphic, image, text and canvas-group shortcuts are in
// UiShortcuts.h.
#include <string>
#include <vector>

#include "engine/core/Transform.h"
#include "engine/render/Camera.h"
#include "engine/ui/RectTransform.h"
#include "lib/tween/Effects.h"
#include "lib/tween/Tweens.h"

namespace tween {

using engine::Vector2;
using engine::Vector3;

// Transforms (world values unless "Local").
Tweener<Vector3>& Move(engine::Transform* t, Vector3 end, float duration, bool snapping = false);
Tweener<Vector3>& MoveX(engine::Transform* t, float end, float duration);
Tweener<Vector3>& MoveY(engine::Transform* t, float end, float duration);
Tweener<Vector3>& MoveZ(engine::Transform* t, float end, float duration);
Tweener<Vector3>& LocalMove(engine::Transform* t, Vector3 end, float duration, bool snapping = false);
Tweener<Vector3>& LocalMoveX(engine::Transform* t, float end, float duration);
Tweener<Vector3>& LocalMoveY(engine::Transform* t, float end, float duration);
Tweener<Vector3>& LocalMoveZ(engine::Transform* t, float end, float duration);
RotateTweener& Rotate(engine::Transform* t, Vector3 endEuler, float duration, RotateMode mode = RotateMode::Fast);
RotateTweener& LocalRotate(engine::Transform* t, Vector3 endEuler, float duration, RotateMode mode = RotateMode::Fast);
Tweener<engine::Quaternion>& RotateQuaternion(engine::Transform* t, engine::Quaternion end, float duration);
Tweener<engine::Quaternion>& LocalRotateQuaternion(engine::Transform* t, engine::Quaternion end, float duration);
Tweener<Vector3>& Scale(engine::Transform* t, Vector3 end, float duration);
Tweener<Vector3>& Scale(engine::Transform* t, float end, float duration);
Tweener<Vector3>& ScaleX(engine::Transform* t, float end, float duration);
Tweener<Vector3>& ScaleY(engine::Transform* t, float end, float duration);
Tweener<Vector3>& ScaleZ(engine::Transform* t, float end, float duration);
PathTweener& MovePath(engine::Transform* t, const std::vector<Vector3>& waypoints, float duration,
                      PathType type = PathType::Linear, PathMode mode = PathMode::Full3D, int resolution = 10);
PathTweener& LocalMovePath(engine::Transform* t, const std::vector<Vector3>& waypoints, float duration,
                           PathType type = PathType::Linear, PathMode mode = PathMode::Full3D, int resolution = 10);
ShakeTweener& ShakePosition(engine::Transform* t, float duration, Vector3 strength, int vibrato = 10,
                            float randomness = 90, bool snapping = false, bool fadeOut = true);
ShakeTweener& ShakeRotation(engine::Transform* t, float duration, Vector3 strength, int vibrato = 10,
                            float randomness = 90, bool fadeOut = true);
ShakeTweener& ShakeScale(engine::Transform* t, float duration, Vector3 strength, int vibrato = 10,
                         float randomness = 90, bool fadeOut = true);
ShakeTweener& PunchPosition(engine::Transform* t, Vector3 punch, float duration, int vibrato = 10,
                            float elasticity = 1);
ShakeTweener& PunchRotation(engine::Transform* t, Vector3 punch, float duration, int vibrato = 10,
                            float elasticity = 1);
ShakeTweener& PunchScale(engine::Transform* t, Vector3 punch, float duration, int vibrato = 10, float elasticity = 1);

// UI rectangles.
Tweener<Vector2>& AnchorPos(engine::RectTransform* r, Vector2 end, float duration, bool snapping = false);
Tweener<Vector2>& AnchorPosX(engine::RectTransform* r, float end, float duration);
Tweener<Vector2>& AnchorPosY(engine::RectTransform* r, float end, float duration);
Tweener<Vector2>& SizeDelta(engine::RectTransform* r, Vector2 end, float duration, bool snapping = false);
Tweener<Vector2>& AnchorMin(engine::RectTransform* r, Vector2 end, float duration);
Tweener<Vector2>& AnchorMax(engine::RectTransform* r, Vector2 end, float duration);
Tweener<Vector2>& Pivot(engine::RectTransform* r, Vector2 end, float duration);

// Cameras.
Tweener<float>& OrthoSize(engine::Camera* c, float end, float duration);
Tweener<float>& FieldOfView(engine::Camera* c, float end, float duration);
Tweener<float>& NearClipPlane(engine::Camera* c, float end, float duration);
Tweener<float>& FarClipPlane(engine::Camera* c, float end, float duration);
Tweener<engine::Color>& BackgroundColor(engine::Camera* c, engine::Color end, float duration);
Tweener<engine::Rect>& CameraRect(engine::Camera* c, engine::Rect end, float duration);

// Free-standing forms of the effects, on any getter/setter.
PathTweener& PathTo(PathTweener::Getter g, PathTweener::Setter s, const std::vector<Vector3>& waypoints, float duration,
                    PathType type = PathType::Linear, PathMode mode = PathMode::Full3D, int resolution = 10);
ShakeTweener& Shake(ShakeTweener::Getter g, ShakeTweener::Setter s, float duration, Vector3 strength, int vibrato = 10,
                    float randomness = 90, bool snapping = false, bool fadeOut = true);
ShakeTweener& Punch(ShakeTweener::Getter g, ShakeTweener::Setter s, Vector3 punch, float duration, int vibrato = 10,
                    float elasticity = 1);
TextTweener& RevealText(TextTweener::Setter s, std::string text, float duration, bool richText = true,
                        std::string scramble = "");

}  // namespace tween
