#include "client/script/MsgBridge.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace hearth {

std::shared_ptr<MsgBridge> MsgBridge::Builder() { return std::shared_ptr<MsgBridge>(new MsgBridge(false)); }
std::shared_ptr<MsgBridge> MsgBridge::ListBuilder() { return std::shared_ptr<MsgBridge>(new MsgBridge(true)); }

void MsgBridge::Reserve(size_t members) {
  if (m_isList) m_list.reserve(members); else m_dic.reserve(members);
}

MsgBridge::Member* MsgBridge::FindMember(std::string_view key) {
  for (auto& m : m_dic)
    if (m.first == key) return &m;
  return nullptr;
}

MsgBridge& MsgBridge::Add(std::string_view key, std::optional<MsgValue> value) {
  if (!value) return *this;
  if (FindMember(key)) throw std::logic_error("MsgBridge.Add: an item with the same key has already been added. Key: " + std::string(key));
  m_dic.emplace_back(std::string(key), std::move(*value));
  return *this;
}

MsgBridge& MsgBridge::Add(std::optional<MsgValue> value) {
  if (!value) return *this;
  m_list.push_back(std::move(*value));
  return *this;
}

MsgBridge& MsgBridge::Del(std::string_view key) {
  for (auto it = m_dic.begin(); it != m_dic.end(); ++it) {
    if (it->first == key) {
      m_dic.erase(it);
      break;
    }
  }
  return *this;
}

MsgBridge& MsgBridge::Mod(std::string_view key, std::optional<MsgValue> value) {
  if (!value) return *this;
  if (Member* m = FindMember(key)) m->second = std::move(*value);
  else m_dic.emplace_back(std::string(key), std::move(*value));
  return *this;
}

std::string MsgBridge::Json() const {
  std::string out;
  out.reserve(256);
  AppendJson(out);
  return out;
}

void MsgBridge::AppendJson(std::string& out) const {
  if (m_isList) {
    out.push_back('[');
    bool first = true;
    for (const auto& v : m_list) {
      if (!first) out.push_back(',');
      first = false;
      AppendJsonValue(out, v);
    }
    out.push_back(']');
    return;
  }
  out.push_back('{');
  bool first = true;
  for (const auto& [k, v] : m_dic) {
    if (!first) out.push_back(',');
    first = false;
    AppendJsonString(out, k);
    out.push_back(':');
    AppendJsonValue(out, v);
  }
  out.push_back('}');
}

void AppendJsonString(std::string& out, std::string_view text) {
  static const char* const kHex = "0123456789abcdef";
  out.push_back('"');
  size_t runStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + runStart, i - runStart);
    runStart = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
  }
  out.append(text.data() + runStart, text.size() - runStart);
  out.push_back('"');
}

namespace {
void AppendDouble(std::string& out, double d) {
  if (!std::isfinite(d)) {  // JSON has no NaN or infinity; scripts read them as null
    out.append("null");
    return;
  }
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  std::string_view s(buf, res.ptr - buf);
  out.append(s);
  if (s.find_first_of(".eE") == std::string_view::npos) out.append(".0");
}
}  // namespace

void AppendJsonValue(std::string& out, const MsgValue& value) {
  switch (value.index()) {
    case 0: out.append(std::get<bool>(value) ? "true" : "false"); break;
    case 1: {
      char buf[24];
      auto res = std::to_chars(buf, buf + sizeof buf, std::get<int64_t>(value));
      out.append(buf, res.ptr - buf);
      break;
    }
    case 2: AppendDouble(out, std::get<double>(value)); break;
    case 3: AppendJsonString(out, std::get<std::string>(value)); break;
    case 4: {
      const auto& b = std::get<std::shared_ptr<MsgBridge>>(value);
      if (b) b->AppendJson(out); else out.append("null");
      break;
    }
    case 5: out.append(std::get<nlohmann::ordered_json>(value).dump()); break;
  }
}

std::optional<nlohmann::ordered_json> MsgBridge::Dic(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto parsed = nlohmann::ordered_json::parse(*text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

}  // namespace hearth
