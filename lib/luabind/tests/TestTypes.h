#pragma once
// Small classes bound for the tests, one per binding kind.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "lib/luabind/Value.h"

namespace luabind::test {

// Counts live instances, so tests see temporaries destroyed on error paths.
struct Tracked {
  static inline int live = 0;
  Tracked() { ++live; }
  Tracked(const Tracked&) { ++live; }
  ~Tracked() { --live; }
};

// A value type: copied into Lua.
struct Vec {
  double x = 0, y = 0;
  Vec() = default;
  Vec(double x_, double y_) : x(x_), y(y_) {}
  double Length2() const { return x * x + y * y; }
  Tracked tracked;
};

// Overloads, statics, fields.
class Calc {
 public:
  int Add(int a) { return m_total += a; }
  int Add(int a, int b) { return m_total += a + b; }
  std::string Add(const std::string& s) { return m_text += s; }
  double Twice(double x) const { return 2 * x; }
  static int Square(int x) { return x * x; }
  static inline int s_count = 7;
  static inline const int s_fixed = 42;
  int m_total = 0;
  const int m_id = 5;
  std::string m_text;
};

// A singleton handed out by reference.
class Service {
 public:
  static Service* Instance() {
    static Service s;
    return &s;
  }
  void UnloadModule(const std::string& name) { unloaded.push_back(name); }
  void Throw(const std::string& what) {
    Tracked guard;
    throw std::runtime_error(what);
  }
  void ThrowBinding() { throw Error("binding error text"); }
  int TakesTracked(Tracked, int n) { return n; }
  std::vector<std::string> unloaded;
};

// Engine objects: weak handles.
class Node : public engine::Object {
 public:
  const char* TypeName() const override { return "Node"; }
  int Value() const { return m_value; }
  void SetValue(int v) { m_value = v; }
  virtual std::string Kind() const { return "node"; }
  void Kill() { MarkDestroyedForTest(); }
  void MarkDestroyedForTest() { OnDestroyRequested(true); }
  int m_value = 1;
};

class Leaf : public Node {
 public:
  const char* TypeName() const override { return "Leaf"; }
  std::string Kind() const override { return "leaf"; }
  int LeafOnly() const { return 99; }
};

// Shared objects, polymorphic.
struct Shape {
  virtual ~Shape() = default;
  virtual double Area() const { return 0; }
};
struct Circle : Shape {
  explicit Circle(double r) : radius(r) {}
  double Area() const override { return 3 * radius * radius; }
  double radius;
};

struct VersionInfo {
  std::string version = "1.2.3";
};

struct GameDefine {
  static std::string Cdn() { return "cdn.example"; }
};

struct PlatformManager {
  static std::string Name() { return "platform"; }
};

enum class Color { Red = 1, Green = 2, Blue = 40 };

// Shared by tests that need native state visible from scripts.
struct Globals {
  static inline std::function<int(int)> stored;
  static inline FunctionRef storedRef;
  static inline std::vector<std::unique_ptr<Node>> nodes;
  static inline std::weak_ptr<Shape> lastShape;
};

}  // namespace luabind::test
