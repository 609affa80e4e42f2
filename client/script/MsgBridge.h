#pragma once
// JSON builder for the payloads of script events: an object builder keeps its
// members in the order they were added; a list builder keeps its elements.
// Members with no value are never stored. The text is compact JSON.
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace hearth {

class MsgBridge;

// One value of a builder. A nested builder is held by reference, as scripts
// expect: appending a builder and changing it afterwards changes the payload.
using MsgValue = std::variant<bool, int64_t, double, std::string, std::shared_ptr<MsgBridge>,
                              nlohmann::ordered_json>;

class MsgBridge : public std::enable_shared_from_this<MsgBridge> {
 public:
  static std::shared_ptr<MsgBridge> Builder();
  static std::shared_ptr<MsgBridge> ListBuilder();

  bool IsList() const { return m_isList; }

  // Object form: adds a member when `value` is set. A key that is already
  // present is a programming error and throws std::logic_error (use Mod).
  MsgBridge& Add(std::string_view key, std::optional<MsgValue> value);
  // Direct forms for native callers: the value is encoded straight into the
  // builder, with no intermediate copy.
  MsgBridge& Add(std::string_view key, std::string_view text);
  MsgBridge& Add(std::string_view key, const std::string& text) { return Add(key, std::string_view(text)); }
  MsgBridge& Add(std::string_view key, const char* text) {
    return text ? Add(key, std::string_view(text)) : *this;
  }
  MsgBridge& Add(std::string_view key, bool value);
  MsgBridge& Add(std::string_view key, double value);
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  MsgBridge& Add(std::string_view key, I value) {
    return AddInteger(key, static_cast<int64_t>(value));
  }
  // List form: appends `value` when set; a builder is appended as its member map.
  MsgBridge& Add(std::optional<MsgValue> value);
  MsgBridge& Del(std::string_view key);
  MsgBridge& Mod(std::string_view key, std::optional<MsgValue> value);

  // The list as a JSON array for a list builder, else the members as an object.
  std::string Json() const;
  void AppendJson(std::string& out) const;
  // The members (or elements) as a JSON value.
  nlohmann::ordered_json Dec() const;
  size_t Count() const { return m_members.size(); }
  void Reserve(size_t members);
  // A close upper bound of the JSON text's size.
  size_t EstimateJsonSize() const;

  // Parses JSON object text into a string-keyed map; null text or text that is
  // not a JSON object gives nothing.
  static std::optional<nlohmann::ordered_json> Dic(const std::optional<std::string>& text);

 protected:
  // Room for a typical event payload, so most builders allocate twice at most.
  explicit MsgBridge(bool isList) : m_isList(isList) {
    m_members.reserve(16);
    m_buffer.reserve(512);
  }

 private:
  // Each member is encoded once, when added, as one run of JSON text in a
  // buffer shared by all members ("key":value, or just value in a list), so
  // Json() is a run of copies. A nested builder stays a reference and is
  // written when the text is made; a replaced member gets a new run.
  struct Member {
    uint32_t offset = 0;     // start of the member's text in the buffer
    uint32_t keyLength = 0;  // length of its "key": part (0 in a list)
    uint32_t length = 0;     // whole text, key part included
    uint32_t keyHash = 0;
    std::shared_ptr<MsgBridge> nested;
  };
  bool KeyEquals(const Member& m, std::string_view key) const;
  Member* FindMember(std::string_view key, uint32_t hash);
  void AppendJson(std::string& out, int depth) const;
  MsgBridge& AddInteger(std::string_view key, int64_t value);
  // Adds a member whose value `encode` writes onto the buffer.
  template <class F>
  MsgBridge& AddEncoded(std::string_view key, F&& encode);
  Member& NewMember(std::string_view key);
  static constexpr int kMaxNesting = 64;
  void EncodeValue(Member& m, MsgValue&& value);

  bool m_isList;
  std::string m_buffer;
  std::vector<Member> m_members;
};

// Writes `text` as a JSON string literal (quotes included) onto `out`.
void AppendJsonString(std::string& out, std::string_view text);
void AppendJsonValue(std::string& out, const MsgValue& value);

}  // namespace hearth
