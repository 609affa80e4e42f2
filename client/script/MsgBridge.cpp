/*
 * Builds JSON text piece by piece: a value is encoded once into a shared buffer, and a small
 * record remembers where its run lies. Adding to an object writes the key through NewMember, then
 * the value, then fixes the run's length. Del only drops a record, and Mod points a record at a
 * fresh run. Json() joins the runs in record order and lets nested builders write themselves at
 * that moment, so their later changes still appear.
 */
#include "client/script/MsgBridge.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace hearth {

namespace {
// Lets make_shared reach the private constructor: one allocation per builder.
struct MakeableBridge : MsgBridge {
  explicit MakeableBridge(bool isList) : MsgBridge(isList) {}
};
}  // namespace

std::shared_ptr<MsgBridge> MsgBridge::Builder() { return std::make_shared<MakeableBridge>(false); }
std::shared_ptr<MsgBridge> MsgBridge::ListBuilder() { return std::make_shared<MakeableBridge>(true); }

void MsgBridge::Reserve(size_t members) {
  m_members.reserve(members);
  m_buffer.reserve(members * 48);
}

namespace {
// Works on unsigned bytes and lets the product wrap. Different keys can share a hash, so a match
// still needs KeyEquals.
uint32_t HashKey(std::string_view key) {
  uint32_t h = 2166136261u;
  for (unsigned char c : key) h = (h ^ c) * 16777619u;
  return h;
}
}  // namespace

bool MsgBridge::KeyEquals(const Member& m, std::string_view key) const {
  std::string_view text(m_buffer.data() + m.offset, m.keyLength);  // "key":
  // A key without escapes is stored with two quotes and a colon around it: ab takes five
  // characters, two plus three. Comparing in place avoids building a string.
  if (text.size() == key.size() + 3 && text.compare(1, key.size(), key) == 0) return true;
  std::string escaped;  // keys that needed escaping
  AppendJsonString(escaped, key);
  escaped.push_back(':');
  return text == escaped;
}

// The pointer is good only until m_members grows or loses an entry.
MsgBridge::Member* MsgBridge::FindMember(std::string_view key, uint32_t hash) {
  for (auto& m : m_members)
    if (m.keyHash == hash && KeyEquals(m, key)) return &m;
  return nullptr;
}

// Expects m.offset to be set and the key, if there is one, to be written already. The length is
// measured to the end of the buffer, so the member's run must be the last one. A nested builder
// writes no bytes here, which leaves its run as the key part alone.
void MsgBridge::EncodeValue(Member& m, MsgValue&& value) {
  if (auto* nested = std::get_if<std::shared_ptr<MsgBridge>>(&value)) m.nested = std::move(*nested);
  else AppendJsonValue(m_buffer, value);
  m.length = static_cast<uint32_t>(m_buffer.size() - m.offset);
}

MsgBridge::Member& MsgBridge::NewMember(std::string_view key) {
  const uint32_t hash = HashKey(key);
  // Checked before anything is written, so a duplicate key throws with the builder unchanged.
  if (FindMember(key, hash))
    throw std::logic_error("MsgBridge.Add: an item with the same key has already been added. Key: " + std::string(key));
  Member& m = m_members.emplace_back();
  m.keyHash = hash;
  m.offset = static_cast<uint32_t>(m_buffer.size());
  AppendJsonString(m_buffer, key);
  m_buffer.push_back(':');
  m.keyLength = static_cast<uint32_t>(m_buffer.size() - m.offset);
  return m;
}

MsgBridge& MsgBridge::Add(std::string_view key, std::optional<MsgValue> value) {
  // Returns before the duplicate check, so adding an existing key with no value does not throw.
  if (!value) return *this;
  Member& m = NewMember(key);
  EncodeValue(m, std::move(*value));
  return *this;
}

template <class F>
MsgBridge& MsgBridge::AddEncoded(std::string_view key, F&& encode) {
  Member& m = NewMember(key);
  // The encoder may only append, because the length is taken from the new end of the buffer.
  encode(m_buffer);
  m.length = static_cast<uint32_t>(m_buffer.size() - m.offset);
  return *this;
}

MsgBridge& MsgBridge::Add(std::string_view key, std::string_view text) {
  return AddEncoded(key, [text](std::string& out) { AppendJsonString(out, text); });
}

MsgBridge& MsgBridge::Add(std::string_view key, bool value) {
  return AddEncoded(key, [value](std::string& out) { out.append(value ? "true" : "false"); });
}

MsgBridge& MsgBridge::Add(std::string_view key, double value) {
  return AddEncoded(key, [value](std::string& out) { AppendJsonValue(out, MsgValue(value)); });
}

MsgBridge& MsgBridge::AddInteger(std::string_view key, int64_t value) {
  return AddEncoded(key, [value](std::string& out) {
    // An int64_t needs at most 20 characters. to_chars writes no terminator, so the length comes
    // from res.ptr.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr - buf);
  });
}

MsgBridge& MsgBridge::Add(std::optional<MsgValue> value) {
  if (!value) return *this;
  // List elements keep keyLength and keyHash at 0; their run is the value alone.
  Member& m = m_members.emplace_back();
  m.offset = static_cast<uint32_t>(m_buffer.size());
  EncodeValue(m, std::move(*value));
  return *this;
}

MsgBridge& MsgBridge::Del(std::string_view key) {
  const uint32_t hash = HashKey(key);
  for (auto it = m_members.begin(); it != m_members.end(); ++it) {
    // Only the record goes; its text stays unused in the buffer. NewMember refuses duplicates, so
    // the first match is the only one, and an absent key changes nothing.
    if (it->keyHash == hash && KeyEquals(*it, key)) {
      m_members.erase(it);
      break;
    }
  }
  return *this;
}

MsgBridge& MsgBridge::Mod(std::string_view key, std::optional<MsgValue> value) {
  // No value leaves an existing member as it was; it does not delete it.
  if (!value) return *this;
  Member* m = FindMember(key, HashKey(key));
  if (!m) return Add(key, std::move(value));
  // The member gets a new run at the end of the buffer, keeping its place in
  // the order; the old run stays unused (builders are short-lived).
  const std::string keyText = m_buffer.substr(m->offset, m->keyLength);
  // For {"b":1}, setting b to 1.5 appends "b":1.5 after the old five-character run: offset goes
  // from 0 to 5, keyLength stays 4 and length becomes 7.
  m->offset = static_cast<uint32_t>(m_buffer.size());
  m_buffer.append(keyText);
  // Without this, a builder held before would still be written after the new value.
  m->nested.reset();
  EncodeValue(*m, std::move(*value));
  return *this;
}

size_t MsgBridge::EstimateJsonSize() const {
  // Two brackets plus a comma for each member: {"b":1} gives 2 + 1 + 5 = 8 for 7 characters. A
  // nested builder counts as a flat 64 and is not walked.
  size_t n = 2 + m_members.size();
  for (const auto& m : m_members) n += m.length + (m.nested ? 64 : 0);
  return n;
}

std::string MsgBridge::Json() const {
  std::string out;
  out.reserve(EstimateJsonSize() + 16);
  AppendJson(out);
  return out;
}

void MsgBridge::AppendJson(std::string& out) const { AppendJson(out, 0); }

void MsgBridge::AppendJson(std::string& out, int depth) const {
  // A builder nested in itself (directly or not) would never end: cut it off.
  if (depth > kMaxNesting) {
    // Depths 0 to 64 are written in full; depth 65 becomes null, which keeps the text valid JSON.
    out.append("null");
    return;
  }
  out.push_back(m_isList ? '[' : '{');
  bool first = true;
  for (const auto& m : m_members) {
    if (!first) out.push_back(',');
    first = false;
    // With a nested builder this run ends at the key's colon, so the builder's own text must
    // follow at once.
    out.append(m_buffer, m.offset, m.length);
    if (m.nested) m.nested->AppendJson(out, depth + 1);
  }
  out.push_back(m_isList ? ']' : '}');
}

nlohmann::ordered_json MsgBridge::Dec() const { return nlohmann::ordered_json::parse(Json()); }

// Copies unescaped stretches in one piece and breaks only at a quote, a backslash or a control
// character. Bytes from 0x80 up pass through unchanged, so UTF-8 text is kept as it is.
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
  // to_chars gives the shortest text that reads back to the same value, so 2.0 comes out as 2. The
  // added .0 keeps it a float when parsed again; 1e+30 already has an e and stays.
  if (s.find_first_of(".eE") == std::string_view::npos) out.append(".0");
}
}  // namespace

void AppendJsonValue(std::string& out, const MsgValue& value) {
  // The case numbers follow the order of alternatives in MsgValue, so the two must change
  // together.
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
    }  // (builders held by a builder are written by AppendJson itself)
    case 5: out.append(std::get<nlohmann::ordered_json>(value).dump()); break;
  }
}

std::optional<nlohmann::ordered_json> MsgBridge::Dic(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // With exceptions turned off, bad text comes back as a discarded value, which the next line
  // turns into an empty result.
  auto parsed = nlohmann::ordered_json::parse(*text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

}  // namespace hearth
