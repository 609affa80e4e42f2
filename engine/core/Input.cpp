#include "engine/core/Input.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "engine/core/Time.h"

namespace engine {

namespace {

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

struct Frame {
  std::set<std::string, std::less<>> keys;
  bool mouse[8] = {};
};

struct InputState {
  Frame fed, current, previous;
  Vector3 fedMouse, mouse;
  Vector2 fedScroll, scroll;
  std::vector<Touch> fedTouches, touches;
  std::map<std::string, float, std::less<>> fedAxes, axes;
  bool touchSupported = false;
  std::vector<int> endedTouches;  // fingers to drop at the next frame
  bool touchesFromEvents = false;
  std::vector<Input::TextEvent> fedText, text;
  std::string fedComposition, composition;
};

struct ScriptEvent {
  int frame = -1;      // due at this frame, or
  double time = -1.0;  // at this unscaled time
  enum Kind { Key, MouseButton, MouseMove, Wheel, TouchEvt, Axis, TextEvt, EditKey, Composition } kind = Key;
  std::string name;
  int id = 0;
  bool down = false;
  bool shift = false, control = false;
  Vector2 v;
  int phase = 0;  // touch: 0 down, 1 move, 2 up, 3 cancel
};

std::vector<ScriptEvent>& Script() {
  static std::vector<ScriptEvent> s;
  return s;
}

InputState& State() {
  static InputState s;
  return s;
}

bool Has(const Frame& f, std::string_view name) { return f.keys.count(Lower(name)) > 0; }
bool Mouse(const Frame& f, int b) { return b >= 0 && b < 8 && f.mouse[b]; }

}  // namespace

bool Input::GetKey(std::string_view n) { return Has(State().current, n); }
bool Input::GetKeyDown(std::string_view n) { return Has(State().current, n) && !Has(State().previous, n); }
bool Input::GetKeyUp(std::string_view n) { return !Has(State().current, n) && Has(State().previous, n); }
bool Input::anyKey() {
  const Frame& f = State().current;
  return !f.keys.empty() || std::any_of(std::begin(f.mouse), std::end(f.mouse), [](bool b) { return b; });
}
bool Input::GetMouseButton(int b) { return Mouse(State().current, b); }
bool Input::GetMouseButtonDown(int b) { return Mouse(State().current, b) && !Mouse(State().previous, b); }
bool Input::GetMouseButtonUp(int b) { return !Mouse(State().current, b) && Mouse(State().previous, b); }
Vector3 Input::mousePosition() { return State().mouse; }
Vector2 Input::mouseScrollDelta() { return State().scroll; }
int Input::touchCount() { return static_cast<int>(State().touches.size()); }
Touch Input::GetTouch(int i) {
  auto& t = State().touches;
  return i >= 0 && i < static_cast<int>(t.size()) ? t[i] : Touch{};
}
bool Input::touchSupported() { return State().touchSupported; }
float Input::GetAxis(std::string_view name) {
  auto& a = State().axes;
  auto it = a.find(name);
  if (it != a.end()) return it->second;
  const Frame& f = State().current;
  auto pair = [&](const char* neg1, const char* neg2, const char* pos1, const char* pos2) {
    float v = 0.0f;
    if (f.keys.count(neg1) || f.keys.count(neg2)) v -= 1.0f;
    if (f.keys.count(pos1) || f.keys.count(pos2)) v += 1.0f;
    return v;
  };
  if (name == "Horizontal") return pair("left", "a", "right", "d");
  if (name == "Vertical") return pair("down", "s", "up", "w");
  return 0.0f;
}

void Input::SetKey(std::string_view name, bool down) {
  auto& k = State().fed.keys;
  if (down)
    k.insert(Lower(name));
  else
    k.erase(Lower(name));
}
void Input::SetMouseButton(int b, bool down) {
  if (b >= 0 && b < 8) State().fed.mouse[b] = down;
}
void Input::SetMousePosition(Vector3 p) { State().fedMouse = p; }
void Input::SetMouseScrollDelta(Vector2 d) { State().fedScroll = d; }
void Input::SetTouches(std::vector<Touch> touches) {
  State().fedTouches = std::move(touches);
  State().touchesFromEvents = false;
  State().endedTouches.clear();
}
void Input::SetAxis(std::string_view name, float value) { State().fedAxes[std::string(name)] = value; }
void Input::SetTouchSupported(bool s) { State().touchSupported = s; }

void Input::AddMouseScrollDelta(Vector2 d) {
  State().fedScroll.x += d.x;
  State().fedScroll.y += d.y;
}

namespace {
Touch* FindTouch(int id) {
  for (Touch& t : State().fedTouches)
    if (t.fingerId == id) return &t;
  return nullptr;
}
}  // namespace

void Input::TouchDown(int id, Vector2 p) {
  InputState& s = State();
  s.touchesFromEvents = true;
  std::erase(s.endedTouches, id);
  Touch* t = FindTouch(id);
  if (!t) {
    s.fedTouches.push_back(Touch{});
    t = &s.fedTouches.back();
  }
  *t = Touch{id, p, {}, TouchPhase::Began, 1};
}

void Input::TouchMove(int id, Vector2 p) {
  Touch* t = FindTouch(id);
  if (!t || t->phase == TouchPhase::Ended || t->phase == TouchPhase::Canceled) return;
  t->deltaPosition = {t->deltaPosition.x + p.x - t->position.x, t->deltaPosition.y + p.y - t->position.y};
  t->position = p;
  if (t->phase != TouchPhase::Began) t->phase = TouchPhase::Moved;
}

void Input::TouchUp(int id, Vector2 p, bool canceled) {
  Touch* t = FindTouch(id);
  if (!t) return;
  t->deltaPosition = {t->deltaPosition.x + p.x - t->position.x, t->deltaPosition.y + p.y - t->position.y};
  t->position = p;
  t->phase = canceled ? TouchPhase::Canceled : TouchPhase::Ended;
}

namespace {
bool ParseScriptEvent(const nlohmann::json& e, ScriptEvent& out, std::string* why) {
  if (!e.is_object()) return (*why = "not an object", false);
  auto vec2 = [&](const char* key, Vector2& v) {
    auto it = e.find(key);
    if (it == e.end() || !it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number())
      return false;
    v = {(*it)[0].get<float>(), (*it)[1].get<float>()};
    return true;
  };
  if (auto f = e.find("frame"); f != e.end()) {
    if (!f->is_number_integer() || f->get<long long>() < 0) return (*why = "\"frame\" must be a whole number >= 0", false);
    out.frame = static_cast<int>(std::min<long long>(f->get<long long>(), 1 << 30));
  } else if (auto t = e.find("time"); t != e.end()) {
    if (!t->is_number() || t->get<double>() < 0) return (*why = "\"time\" must be a number >= 0", false);
    out.time = t->get<double>();
  } else {
    return (*why = "needs \"frame\" or \"time\"", false);
  }
  auto down = [&]() -> bool {
    auto d = e.find("down");
    if (d == e.end() || !d->is_boolean()) return (*why = "needs \"down\": true or false", false);
    out.down = d->get<bool>();
    return true;
  };
  if (auto k = e.find("key"); k != e.end()) {
    if (!k->is_string() || k->get<std::string>().empty()) return (*why = "\"key\" must be a key name", false);
    out.kind = ScriptEvent::Key;
    out.name = k->get<std::string>();
    return down();
  }
  if (auto b = e.find("mouseButton"); b != e.end()) {
    if (!b->is_number_integer() || b->get<int>() < 0 || b->get<int>() > 7)
      return (*why = "\"mouseButton\" must be 0..7", false);
    out.kind = ScriptEvent::MouseButton;
    out.id = b->get<int>();
    return down();
  }
  if (e.contains("mouse")) {
    out.kind = ScriptEvent::MouseMove;
    return vec2("mouse", out.v) || (*why = "\"mouse\" must be [x, y]", false);
  }
  if (e.contains("wheel")) {
    out.kind = ScriptEvent::Wheel;
    return vec2("wheel", out.v) || (*why = "\"wheel\" must be [x, y]", false);
  }
  if (auto t = e.find("touch"); t != e.end()) {
    if (!t->is_number_integer()) return (*why = "\"touch\" must be a finger id", false);
    out.kind = ScriptEvent::TouchEvt;
    out.id = t->get<int>();
    static const char* kPhases[] = {"down", "move", "up", "cancel"};
    auto ph = e.find("phase");
    out.phase = -1;
    for (int i = 0; i < 4; ++i)
      if (ph != e.end() && ph->is_string() && *ph == kPhases[i]) out.phase = i;
    if (out.phase < 0) return (*why = "\"phase\" must be down, move, up or cancel", false);
    return vec2("position", out.v) || (*why = "\"position\" must be [x, y]", false);
  }
  if (auto a = e.find("axis"); a != e.end()) {
    auto v = e.find("value");
    if (!a->is_string() || v == e.end() || !v->is_number())
      return (*why = "\"axis\" needs a name and a numeric \"value\"", false);
    out.kind = ScriptEvent::Axis;
    out.name = a->get<std::string>();
    out.v.x = v->get<float>();
    return true;
  }
  if (auto t = e.find("text"); t != e.end()) {
    if (!t->is_string()) return (*why = "\"text\" must be text", false);
    out.kind = ScriptEvent::TextEvt;
    out.name = t->get<std::string>();
    return true;
  }
  if (auto c = e.find("composition"); c != e.end()) {
    if (!c->is_string()) return (*why = "\"composition\" must be text", false);
    out.kind = ScriptEvent::Composition;
    out.name = c->get<std::string>();
    return true;
  }
  if (auto k = e.find("editKey"); k != e.end()) {
    if (!k->is_string() || k->get<std::string>().empty()) return (*why = "\"editKey\" must be a key name", false);
    out.kind = ScriptEvent::EditKey;
    out.name = k->get<std::string>();
    auto flag = [&](const char* name, bool& v) {
      auto f = e.find(name);
      if (f == e.end()) return true;
      if (!f->is_boolean()) return false;
      v = f->get<bool>();
      return true;
    };
    if (!flag("shift", out.shift) || !flag("control", out.control))
      return (*why = "\"shift\" and \"control\" must be true or false", false);
    return true;
  }
  return (*why = "no action (key, mouseButton, mouse, wheel, touch, axis, text, editKey or composition)", false);
}

void Apply(const ScriptEvent& e) {
  switch (e.kind) {
    case ScriptEvent::Key: Input::SetKey(e.name, e.down); break;
    case ScriptEvent::MouseButton: Input::SetMouseButton(e.id, e.down); break;
    case ScriptEvent::MouseMove: Input::SetMousePosition({e.v.x, e.v.y, 0.0f}); break;
    case ScriptEvent::Wheel: Input::AddMouseScrollDelta(e.v); break;
    case ScriptEvent::Axis: Input::SetAxis(e.name, e.v.x); break;
    case ScriptEvent::TextEvt: Input::AddTextInput(e.name); break;
    case ScriptEvent::EditKey: Input::AddEditKey(e.name, e.shift, e.control); break;
    case ScriptEvent::Composition: Input::SetCompositionString(e.name); break;
    case ScriptEvent::TouchEvt:
      if (e.phase == 0) Input::TouchDown(e.id, e.v);
      else if (e.phase == 1) Input::TouchMove(e.id, e.v);
      else Input::TouchUp(e.id, e.v, e.phase == 3);
      break;
  }
}
}  // namespace

bool Input::LoadScript(const std::string& text, std::string* error) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_array()) {
    if (error) *error = "[Input] script is not a JSON array of events";
    return false;
  }
  std::vector<ScriptEvent> events;
  events.reserve(j.size());
  for (size_t i = 0; i < j.size(); ++i) {
    ScriptEvent e;
    std::string why;
    if (!ParseScriptEvent(j[i], e, &why)) {
      if (error) *error = "[Input] script event " + std::to_string(i) + ": " + why;
      return false;
    }
    events.push_back(std::move(e));
  }
  auto& s = Script();
  s.insert(s.end(), events.begin(), events.end());
  return true;
}

bool Input::LoadScriptFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "[Input] cannot read script " + path;
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return LoadScript(ss.str(), error);
}

int Input::pendingScriptEvents() { return static_cast<int>(Script().size()); }
void Input::ClearScript() { Script().clear(); }

void Input::BeginFrame() {
  InputState& s = State();
  // Fingers that ended last frame leave.
  for (int id : s.endedTouches) std::erase_if(s.fedTouches, [id](const Touch& t) { return t.fingerId == id; });
  s.endedTouches.clear();
  // Due scripted events, in file order (Time::BeginFrame ran already this frame).
  auto& script = Script();
  if (!script.empty()) {
    const int frame = Time::frameCount();
    const double now = Time::unscaledTime();
    std::vector<ScriptEvent> later;
    for (const ScriptEvent& e : script) {
      bool due = e.frame >= 0 ? e.frame <= frame : e.time <= now + 1e-6;
      if (due) Apply(e);
      else later.push_back(e);
    }
    script.swap(later);
  }
  s.previous = s.current;
  s.current = s.fed;
  s.mouse = s.fedMouse;
  s.scroll = s.fedScroll;
  s.fedScroll = {};  // scrolling is a per-frame delta
  s.touches = s.fedTouches;
  s.axes = s.fedAxes;
  s.text.swap(s.fedText);
  s.fedText.clear();  // text events last one frame
  s.composition = s.fedComposition;
  // Event-fed touches: what this frame saw as Began/Moved settles next frame,
  // ended fingers leave. Touches set whole with SetTouches stay as given.
  if (s.touchesFromEvents)
  for (Touch& t : s.fedTouches) {
    if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) s.endedTouches.push_back(t.fingerId);
    else t.phase = TouchPhase::Stationary;
    t.deltaPosition = {};
  }
}

const std::vector<Input::TextEvent>& Input::textEvents() { return State().text; }

std::string Input::inputString() {
  std::string out;
  for (const TextEvent& e : State().text) out += e.text;
  return out;
}

const std::string& Input::compositionString() { return State().composition; }

void Input::AddTextInput(std::string_view utf8) {
  if (utf8.empty()) return;
  State().fedText.push_back({std::string(utf8), {}, false, false});
}

void Input::AddEditKey(std::string_view key, bool shift, bool control) {
  if (key.empty()) return;
  State().fedText.push_back({{}, Lower(key), shift, control});
}

void Input::SetCompositionString(std::string_view utf8) { State().fedComposition = std::string(utf8); }

void Input::Reset() {
  State() = InputState{};
  Script().clear();
}

}  // namespace engine
