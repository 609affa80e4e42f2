#include "engine/core/Input.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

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
};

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
  return it == a.end() ? 0.0f : it->second;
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
void Input::SetTouches(std::vector<Touch> touches) { State().fedTouches = std::move(touches); }
void Input::SetAxis(std::string_view name, float value) { State().fedAxes[std::string(name)] = value; }
void Input::SetTouchSupported(bool s) { State().touchSupported = s; }

void Input::BeginFrame() {
  InputState& s = State();
  s.previous = s.current;
  s.current = s.fed;
  s.mouse = s.fedMouse;
  s.scroll = s.fedScroll;
  s.fedScroll = {};  // scrolling is a per-frame delta
  s.touches = s.fedTouches;
  s.axes = s.fedAxes;
}

void Input::Reset() { State() = InputState{}; }

}  // namespace engine
