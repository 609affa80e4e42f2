// CS.Engine.Vector2 / Vector3 / Quaternion / Rect / Color: value types copied into Lua.
#include <cstdio>
#include <string>

#include "engine/math/Color.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/math/Vector4.h"
#include "lib/luabind/Class.h"

namespace {
using engine::Color;
using engine::Quaternion;
using engine::Rect;
using engine::Vector2;
using engine::Vector3;
using engine::Vector4;

template <class V>
std::string Text(const V& v);
template <>
std::string Text(const Vector2& v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "(%.2f, %.2f)", v.x, v.y);
  return buf;
}
template <>
std::string Text(const Vector3& v) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%.2f, %.2f, %.2f)", v.x, v.y, v.z);
  return buf;
}
template <>
std::string Text(const Vector4& v) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "(%.2f, %.2f, %.2f, %.2f)", v.x, v.y, v.z, v.w);
  return buf;
}
template <>
std::string Text(const Rect& r) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "(x:%.2f, y:%.2f, width:%.2f, height:%.2f)", r.x, r.y, r.width, r.height);
  return buf;
}
template <>
std::string Text(const Color& c) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "RGBA(%.3f, %.3f, %.3f, %.3f)", c.r, c.g, c.b, c.a);
  return buf;
}
Quaternion Identity() { return Quaternion(); }
Rect RectZero() { return Rect(); }
}  // namespace

LUABIND_REGISTER(EngineVector2) {
  luabind::Class<Vector2>("Engine.Vector2")
      .Constructor<>()
      .Constructor<float, float>()
      .Field<&Vector2::x>("x")
      .Field<&Vector2::y>("y")
      .Property("magnitude", [](const Vector2& v) { return v.magnitude(); })
      .Property("sqrMagnitude", [](const Vector2& v) { return v.sqrMagnitude(); })
      .Property("normalized", [](const Vector2& v) { return v.normalized(); })
      .Meta("__add", +[](Vector2 a, Vector2 b) { return a + b; })
      .Meta("__sub", +[](Vector2 a, Vector2 b) { return a - b; })
      .Meta("__mul", +[](Vector2 a, float s) { return a * s; })
      .Meta("__mul", +[](float s, Vector2 a) { return a * s; })
      .Meta("__div", +[](Vector2 a, float s) { return a / s; })
      .Meta("__unm", +[](Vector2 a, luabind::Value) { return -a; })
      .Meta("__eq", +[](Vector2 a, Vector2 b) { return a == b; })
      .Meta("__tostring", +[](const Vector2& v) { return Text(v); })
      .StaticProperty<&Vector2::zero>("zero")
      .StaticProperty<&Vector2::one>("one")
      .StaticProperty<&Vector2::up>("up")
      .StaticProperty<&Vector2::right>("right")
      .StaticMethod("Distance", +[](Vector2 a, Vector2 b) { return (a - b).magnitude(); })
      .StaticMethod("Dot", +[](Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; })
      .StaticMethod("Lerp", +[](Vector2 a, Vector2 b, float t) {
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        return a + (b - a) * t;
      });
}

LUABIND_REGISTER(EngineVector3) {
  luabind::Class<Vector3>("Engine.Vector3")
      .Constructor<>()
      .Constructor<float, float>()
      .Constructor<float, float, float>()
      .Field<&Vector3::x>("x")
      .Field<&Vector3::y>("y")
      .Field<&Vector3::z>("z")
      .Property("magnitude", [](const Vector3& v) { return v.magnitude(); })
      .Property("sqrMagnitude", [](const Vector3& v) { return v.sqrMagnitude(); })
      .Property("normalized", [](const Vector3& v) { return v.normalized(); })
      .Meta("__add", +[](Vector3 a, Vector3 b) { return a + b; })
      .Meta("__sub", +[](Vector3 a, Vector3 b) { return a - b; })
      .Meta("__mul", +[](Vector3 a, float s) { return a * s; })
      .Meta("__mul", +[](float s, Vector3 a) { return a * s; })
      .Meta("__div", +[](Vector3 a, float s) { return a / s; })
      .Meta("__unm", +[](Vector3 a, luabind::Value) { return -a; })
      .Meta("__eq", +[](Vector3 a, Vector3 b) { return a == b; })
      .Meta("__tostring", +[](const Vector3& v) { return Text(v); })
      .StaticProperty<&Vector3::zero>("zero")
      .StaticProperty<&Vector3::one>("one")
      .StaticProperty<&Vector3::up>("up")
      .StaticProperty<&Vector3::down>("down")
      .StaticProperty<&Vector3::left>("left")
      .StaticProperty<&Vector3::right>("right")
      .StaticProperty<&Vector3::forward>("forward")
      .StaticProperty<&Vector3::back>("back")
      .StaticMethod<&Vector3::Distance>("Distance")
      .StaticMethod<&Vector3::Dot>("Dot")
      .StaticMethod<&Vector3::Cross>("Cross")
      .StaticMethod<&Vector3::Lerp>("Lerp")
      .StaticMethod<&Vector3::LerpUnclamped>("LerpUnclamped")
      .StaticMethod<&Vector3::Scale>("Scale")
      .StaticMethod<&Vector3::Min>("Min")
      .StaticMethod<&Vector3::Max>("Max")
      .StaticMethod<&Vector3::MoveTowards>("MoveTowards")
      .StaticMethod<&Vector3::ClampMagnitude>("ClampMagnitude")
      .StaticMethod<&Vector3::Angle>("Angle")
      .StaticMethod<&Vector3::Project>("Project");
}

LUABIND_REGISTER(EngineQuaternion) {
  luabind::Class<Quaternion>("Engine.Quaternion")
      .Constructor<>()
      .Constructor<float, float, float, float>()
      .Field<&Quaternion::x>("x")
      .Field<&Quaternion::y>("y")
      .Field<&Quaternion::z>("z")
      .Field<&Quaternion::w>("w")
      .Property("eulerAngles", [](const Quaternion& q) { return q.eulerAngles(); })
      .Meta("__mul", +[](Quaternion a, Quaternion b) { return a * b; })
      .Meta("__mul", +[](Quaternion a, Vector3 v) { return a * v; })
      .StaticProperty<&Identity>("identity")
      .StaticMethod("Euler", +[](float x, float y, float z) { return Quaternion::Euler(Vector3(x, y, z)); })
      .StaticMethod("Euler", +[](Vector3 e) { return Quaternion::Euler(e); })
      .StaticMethod<&Quaternion::Inverse>("Inverse");
}

LUABIND_REGISTER(EngineRect) {
  luabind::Class<Rect>("Engine.Rect")
      .Constructor<>()
      .Constructor<float, float, float, float>()
      .Constructor<Vector2, Vector2>()
      .Field<&Rect::x>("x")
      .Field<&Rect::y>("y")
      .Field<&Rect::width>("width")
      .Field<&Rect::height>("height")
      .Property<&Rect::xMin>("xMin")
      .Property<&Rect::yMin>("yMin")
      .Property<&Rect::xMax>("xMax")
      .Property<&Rect::yMax>("yMax")
      .Property<&Rect::position>("position")
      .Property<&Rect::size>("size")
      .Property<&Rect::center>("center")
      .Property<&Rect::min>("min")
      .Property<&Rect::max>("max")
      .Method<&Rect::Contains>("Contains")
      .Method<&Rect::Overlaps>("Overlaps")
      .Meta("__eq", +[](const Rect& a, const Rect& b) { return a == b; })
      .Meta("__tostring", +[](const Rect& r) { return Text(r); })
      .StaticProperty<&RectZero>("zero")
      .StaticMethod<&Rect::MinMaxRect>("MinMaxRect");
}

LUABIND_REGISTER(EngineColor) {
  luabind::Class<Color>("Engine.Color")
      .Constructor<>()
      .Constructor<float, float, float>()
      .Constructor<float, float, float, float>()
      .Field<&Color::r>("r")
      .Field<&Color::g>("g")
      .Field<&Color::b>("b")
      .Field<&Color::a>("a")
      .Property<&Color::grayscale>("grayscale")
      .Property<&Color::maxColorComponent>("maxColorComponent")
      .Meta("__add", +[](Color a, Color b) { return a + b; })
      .Meta("__sub", +[](Color a, Color b) { return a - b; })
      .Meta("__mul", +[](Color a, Color b) { return a * b; })
      .Meta("__mul", +[](Color a, float s) { return a * s; })
      .Meta("__mul", +[](float s, Color a) { return a * s; })
      .Meta("__div", +[](Color a, float s) { return a / s; })
      .Meta("__eq", +[](Color a, Color b) { return a == b; })
      .Meta("__tostring", +[](const Color& c) { return Text(c); })
      .StaticProperty<&Color::white>("white")
      .StaticProperty<&Color::black>("black")
      .StaticProperty<&Color::clear>("clear")
      .StaticProperty<&Color::red>("red")
      .StaticProperty<&Color::green>("green")
      .StaticProperty<&Color::blue>("blue")
      .StaticProperty<&Color::yellow>("yellow")
      .StaticProperty<&Color::gray>("gray")
      .StaticProperty<&Color::gray>("grey")
      .StaticMethod<&Color::Lerp>("Lerp")
      .StaticMethod<&Color::LerpUnclamped>("LerpUnclamped");
}

LUABIND_REGISTER(EngineVector4) {
  luabind::Class<Vector4>("Engine.Vector4")
      .Constructor<>()
      .Constructor<float, float>()
      .Constructor<float, float, float>()
      .Constructor<float, float, float, float>()
      .Field<&Vector4::x>("x")
      .Field<&Vector4::y>("y")
      .Field<&Vector4::z>("z")
      .Field<&Vector4::w>("w")
      .Property("magnitude", [](const Vector4& v) { return v.magnitude(); })
      .Property("sqrMagnitude", [](const Vector4& v) { return v.sqrMagnitude(); })
      .Property("normalized", [](const Vector4& v) { return v.normalized(); })
      .Meta("__add", +[](Vector4 a, Vector4 b) { return a + b; })
      .Meta("__sub", +[](Vector4 a, Vector4 b) { return a - b; })
      .Meta("__mul", +[](Vector4 a, float s) { return a * s; })
      .Meta("__mul", +[](float s, Vector4 a) { return a * s; })
      .Meta("__div", +[](Vector4 a, float s) { return a / s; })
      .Meta("__unm", +[](Vector4 a, luabind::Value) { return -a; })
      .Meta("__eq", +[](Vector4 a, Vector4 b) { return a == b; })
      .Meta("__tostring", +[](const Vector4& v) { return Text(v); })
      .StaticProperty<&Vector4::zero>("zero")
      .StaticProperty<&Vector4::one>("one")
      .StaticMethod<&Vector4::Dot>("Dot")
      .StaticMethod<&Vector4::Distance>("Distance")
      .StaticMethod<&Vector4::Lerp>("Lerp");
}
