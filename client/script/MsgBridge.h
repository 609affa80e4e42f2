#pragma once
// JSON builder for the payloads of script events: an object builder keeps its
// members in the order they were added; a list builder keeps its elements.
// Members with no value are never stored. The text is compact JSON.
#include <cstdint>
#include <memory>
#include <optional>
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
  using Member = std::pair<std::string, MsgValue>;
  using MemberMap = std::vector<Member>;

  static std::shared_ptr<MsgBridge> Builder();
  static std::shared_ptr<MsgBridge> ListBuilder();

  bool IsList() const { return m_isList; }

  // Object form: adds a member when `value` is set. A key that is already
  // present is a programming error and throws std::logic_error (use Mod).
  MsgBridge& Add(std::string_view key, std::optional<MsgValue> value);
  // List form: appends `value` when set; a builder is appended as its member map.
  MsgBridge& Add(std::optional<MsgValue> value);
  MsgBridge& Del(std::string_view key);
  MsgBridge& Mod(std::string_view key, std::optional<MsgValue> value);

  // The list as a JSON array for a list builder, else the members as an object.
  std::string Json() const;
  void AppendJson(std::string& out) const;
  const MemberMap& Dec() const { return m_dic; }
  const std::vector<MsgValue>& List() const { return m_list; }
  void Reserve(size_t members);

  // Parses JSON object text into a string-keyed map; null text or text that is
  // not a JSON object gives nothing.
  static std::optional<nlohmann::ordered_json> Dic(const std::optional<std::string>& text);

 private:
  explicit MsgBridge(bool isList) : m_isList(isList) {}
  Member* FindMember(std::string_view key);

  bool m_isList;
  MemberMap m_dic;
  std::vector<MsgValue> m_list;
};

// Writes `text` as a JSON string literal (quotes included) onto `out`.
void AppendJsonString(std::string& out, std::string_view text);
void AppendJsonValue(std::string& out, const MsgValue& value);

}  // namespace hearth
