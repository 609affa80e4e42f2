// CSharpLuaTable: the writer (Lua-table text), background writes and Sort.
#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "client/data/CSharpLuaTable.h"
#include "client/data/SafeFile.h"
#include "client/data/TextRules.h"

namespace hearth {

namespace {
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("[CSharpLuaTable] " + what); }

// The longest int64_t text, "-9223372036854775808", has 20 characters, so the 24-byte buffer
// always fits and the to_chars result needs no error check.
void AppendInt(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Integer rule with a fast answer for the common cases.
std::optional<int64_t> IntegerKey(std::string_view k) {
  if (k.empty()) return std::nullopt;
  char c = k[0];
  // This is only a quick rejection by the first character: "name" returns at once, while "12ab"
  // passes here and is left for ParseInteger to decide.
  if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == ' ' || (c >= '\t' && c <= '\r'))) return std::nullopt;
  return textrules::ParseInteger(k);
}
}  // namespace

// Appends Lua text for a tree to a string owned by the caller. Both the string and the optional
// progress object must outlive the writer. For each table, Values runs before Tables, so plain
// fields come ahead of subtables in the output.
class LuaTableWriter {
 public:
  LuaTableWriter(std::string& out, AsyncResult* progress) : m_out(out), m_progress(progress) {}

  // Integer-like keys are written as numbers and others as quoted text: key 7 gives [7] = and key
  // hp gives ["hp"] =. Each value counts as one step, which is the unit RecountWrite totals.
  void Values(const CSharpLuaTable& t, const std::string& indent) {
    t.Values().ForEach([&](std::string_view key, const CSharpLuaTable::TextRef& ref) {
      std::string_view value = t.ValueText(ref);
      m_out += indent;
      if (auto k = IntegerKey(key)) {
        m_out += '[';
        AppendInt(m_out, *k);
        m_out += "] = ";
      } else {
        m_out += "[\"";
        m_out += key;
        m_out += "\"] = ";
      }
      AppendValue(value);
      m_out += ",\n";
      Step();
    });
  }

  // Depth 0 occurs only at the top of the plain form, where each subtable is a statement of its
  // own: a bare name, and no comma after the brace. Deeper subtables are bracketed entries ending
  // in a comma. Key 5 thus opens as Unknow_5 = { at depth 0 and as [5] = { below it.
  void Tables(const CSharpLuaTable& t, int depth, std::string& indent) {
    if (depth > CSharpLuaTable::kMaxDepth + 1)
      Fail("tables are nested deeper than " + std::to_string(CSharpLuaTable::kMaxDepth) + " levels");
    t.Tables().ForEach([&](std::string_view key, const CSharpLuaTable::Ptr& sub) {
      if (!sub) return;
      auto k = IntegerKey(key);
      m_out += indent;
      if (depth != 0) {
        if (k) {
          m_out += '[';
          AppendInt(m_out, *k);
          m_out += ']';
        } else {
          m_out += "[\"";
          m_out += key;
          m_out += "\"]";
        }
      } else if (k) {
        // A Lua name cannot start with a digit, so an integer key needs this prefix to stand as a
        // variable.
        m_out += "Unknow_";
        AppendInt(m_out, *k);
      } else {
        m_out += key;
      }
      m_out += " = {\n";
      // The difference taken after the recursion covers the subtable and all its descendants: with
      // 3 values of its own and 2 in a child, m_steps may go from 10 to 15, and 5 is stored.
      int64_t before = m_steps;
      indent += "    ";
      Values(*sub, indent);
      Tables(*sub, depth + 1, indent);
      // One indent string is shared by the whole recursion, so the four spaces added above must
      // come off again before the closing brace and the next sibling are written.
      indent.resize(indent.size() - 4);
      sub->m_currentWrite.store(m_steps - before, std::memory_order_relaxed);
      m_out += indent;
      m_out += depth != 0 ? "},\n" : "}\n";
    });
  }

  int64_t Steps() const { return m_steps; }

 private:
  void AppendValue(std::string_view value) {
    // The order of tests matters: whatever ParseInteger accepts is written from an int64_t and
    // never reaches the float format. Only text that is neither a number nor a boolean word gets
    // quotes.
    if (auto i = IntegerKey(value)) {
      AppendInt(m_out, *i);
    } else if (auto f = textrules::ParseFloating(value)) {
      m_out += textrules::FormatGeneral(*f);
    } else if (textrules::IsBooleanWord(value)) {
      m_out += value;
    } else {
      m_out += '"';
      m_out += value;
      m_out += '"';
    }
  }
  void Step() {
    ++m_steps;
    // The mask lets a report through every 1024 steps (1024, 2048 and so on), so up to 1023 final
    // steps are not reported from here.
    if (m_progress && (m_steps & 0x3FF) == 0) m_progress->Report(m_steps);
  }

  std::string& m_out;
  AsyncResult* m_progress;
  int64_t m_steps = 0;
};

// Each table's total is its own value count plus the totals of its subtables: 2 values and a
// subtable holding 3 give 5. Subtables themselves are not counted. The same pass resets the
// current counters, so it belongs before a write starts.
int64_t CSharpLuaTable::RecountWrite(int depth) {
  if (depth > kMaxDepth + 1) Fail("tables are nested deeper than " + std::to_string(kMaxDepth) + " levels");
  int64_t total = static_cast<int64_t>(m_values.Count());
  m_tables.ForEach([&](std::string_view, const Ptr& t) {
    if (t) total += t->RecountWrite(depth + 1);
  });
  m_totalWrite.store(total, std::memory_order_relaxed);
  m_currentWrite.store(0, std::memory_order_relaxed);
  return total;
}

// Adds delta to the writer count of every table reached, so each +1 needs a later -1 over the same
// tree. Past the depth limit it stops descending without throwing; the writers call RecountWrite
// first, which throws for such a tree.
void CSharpLuaTable::MarkWriting(int delta, int depth) {
  m_writers.fetch_add(delta, std::memory_order_acq_rel);
  if (depth > kMaxDepth + 1) return;
  m_tables.ForEach([&](std::string_view, const Ptr& t) {
    if (t) t->MarkWriting(delta, depth + 1);
  });
}

namespace {
enum class Form { Plain, Ex, LocalEx };

// The plain form has no wrapper and starts at depth 0. The other two wrap everything in name = {
// ... } and start at depth 1, so top-level subtables become bracketed entries. LocalEx also ends
// with a return line, because a local would otherwise be invisible to whoever loads the file.
std::string Format(const CSharpLuaTable& root, Form form, const std::string& name, AsyncResult* progress,
                   int64_t* steps) {
  std::string out;
  LuaTableWriter w(out, progress);
  std::string indent = form == Form::Plain ? "" : "    ";
  if (form != Form::Plain) out += (form == Form::LocalEx ? "local " : "") + name + " = {\n";
  w.Values(root, indent);
  w.Tables(root, form == Form::Plain ? 0 : 1, indent);
  if (form != Form::Plain) out += "}\n";
  if (form == Form::LocalEx) out += "return " + name + "\n";
  if (steps) *steps = w.Steps();
  return out;
}

void WriteOrThrow(const std::string& path, const std::string& text) {
  std::string error;
  if (!safefile::WriteAtomic(path, text, &error)) Fail("cannot write " + path + ": " + error);
}
}  // namespace

std::string CSharpLuaTable::FormatText() const {
  CheckReadable();
  return Format(*this, Form::Plain, "", nullptr, nullptr);
}

std::string CSharpLuaTable::FormatTextEx(const std::string& tabName, bool isLocal) const {
  CheckReadable();
  return Format(*this, isLocal ? Form::LocalEx : Form::Ex, tabName, nullptr, nullptr);
}

namespace {
void WriteSync(CSharpLuaTable& t, const std::string& path, Form form, const std::string& name) {
  if (path.empty()) Fail("cannot write an empty path");
  int64_t steps = 0;
  // The text is built before a turn on the path is requested, so formatting does not hold up other
  // writers of that path.
  std::string text = Format(t, form, name, nullptr, &steps);
  safefile::PathTurn turn(path);
  turn.Wait();
  WriteOrThrow(path, text);
}
}  // namespace

void CSharpLuaTable::WriteToFile(const std::string& path) {
  CheckReadable();
  // The recount also throws for a tree that is too deep, before the file is touched.
  RecountWrite();
  WriteSync(*this, path, Form::Plain, "");
  // Reached only when the write did not throw, so a failed write does not show as complete.
  m_currentWrite.store(m_totalWrite.load());
}

void CSharpLuaTable::WriteToFileEx(const std::string& path, const std::string& tabName, bool isLocal) {
  CheckReadable();
  RecountWrite();
  WriteSync(*this, path, isLocal ? Form::LocalEx : Form::Ex, tabName);
  m_currentWrite.store(m_totalWrite.load());
}

void CSharpLuaTable::WriteToLocalFileEx(const std::string& path, const std::string& tabName) {
  WriteToFileEx(path, tabName, true);
}

namespace {
std::shared_ptr<WriteResult> StartAsyncWrite(const CSharpLuaTable::Ptr& self, const std::string& path, Form form,
                                             const std::string& name) {
  auto result = std::make_shared<WriteResult>(self->TotalWrite() > 0 ? static_cast<int64_t>(self->TotalWrite()) : 0);
  // Created on the calling thread, not inside the task; otherwise the order would depend on when
  // background tasks happen to run.
  auto turn = std::make_shared<safefile::PathTurn>(path);  // start order is write order
  // The captured self keeps the tree alive until the task ends, even if the caller drops it.
  safefile::RunInBackground([self, path, form, name, result, turn]() mutable {
    std::string error;
    try {
      if (path.empty()) Fail("cannot write an empty path");
      int64_t steps = 0;
      std::string text = Format(*self, form, name, result.get(), &steps);
      turn->Wait();
      std::string why;
      if (!safefile::WriteAtomic(path, text, &why)) Fail("cannot write " + path + ": " + why);
      self->UpdateWriteCountStore(steps);
    } catch (const std::exception& e) {
      // Failures travel as text in the result, since the caller has already returned and cannot
      // catch them.
      error = e.what();
    }
    turn.reset();
    // Runs after success and failure alike, to match the MarkWriting(1) of the starting method. It
    // comes before Finish, so code that waits for the result finds the writer count already
    // lowered.
    self->MarkWriting(-1);
    result->Finish(error);  // done only after the file is in place (or failed)
  });
  return result;
}
}  // namespace

std::shared_ptr<WriteResult> CSharpLuaTable::WriteToFileAsync(const std::string& path) {
  CheckReadable();
  RecountWrite();
  // Marked only after RecountWrite, which can throw; in the other order the mark would stay on
  // with no task to remove it.
  MarkWriting(1);
  return StartAsyncWrite(shared_from_this(), path, Form::Plain, "");
}

std::shared_ptr<WriteResult> CSharpLuaTable::WriteToFileExAsync(const std::string& path, const std::string& tabName) {
  CheckReadable();
  RecountWrite();
  MarkWriting(1);
  return StartAsyncWrite(shared_from_this(), path, Form::Ex, tabName);
}

// ---- Sort ----

namespace {
// Culture-like text order: letters compared without case first, then lower
// case before upper case, then by bytes.
int CompareText(std::string_view a, std::string_view b) {
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Bytes are compared as unsigned, so non-ASCII text sorts after ASCII. Only A to Z are folded.
    unsigned char x = fold(a[i]), y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) {
      // Here the texts differ only in case, so "apple" goes before "Apple", and both come before
      // "banana".
      bool al = a[i] >= 'a' && a[i] <= 'z', bl = b[i] >= 'a' && b[i] <= 'z';
      if (al != bl) return al ? -1 : 1;
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
    }
  }
  return 0;
}

// Sorts by rebuilding the map in the new order. The copy callback runs once per item in sorted
// order, which Sort relies on to lay out its value text.
template <class V, class Copy>
void SortMap(OrderedTextMap<V>& map, Copy copy) {
  struct Item {
    std::string key;
    std::optional<int32_t> number;
    V value;
  };
  std::vector<Item> items;
  items.reserve(map.Count());
  map.ForEach([&](std::string_view k, const V& v) { items.push_back({std::string(k), textrules::ParseInteger32(k), v}); });
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    // Keys that are 32-bit integers go first, by value, so "2" precedes "10" and both precede "a".
    // The sort is stable, so keys that compare equal keep their earlier order.
    if (a.number && b.number) return *a.number < *b.number;
    if (a.number || b.number) return a.number.has_value();
    return CompareText(a.key, b.key) < 0;
  });
  OrderedTextMap<V> sorted;
  for (auto& it : items) sorted.Add(it.key, copy(it.value));
  map = std::move(sorted);
}
}  // namespace

void CSharpLuaTable::Sort() {
  CheckWritable();
  std::string pool;
  pool.reserve(m_valuePool.size());
  // A TextRef holds an offset into the pool, so refs and pool must be rebuilt together. The offset
  // is taken before the append: texts of 3 and 5 bytes get offsets 0 and 3. The old pool is read
  // throughout and may be swapped out only afterwards.
  SortMap(m_values, [&](const TextRef& r) {
    TextRef n{static_cast<uint32_t>(pool.size()), r.len, r.has};
    pool.append(m_valuePool, r.off, r.len);
    return n;
  });
  m_valuePool.swap(pool);
  // Subtables are shared pointers, so the same objects stay in the tree and are then sorted in
  // place.
  SortMap(m_tables, [](const Ptr& p) { return p; });
  m_tables.ForEach([](std::string_view, const Ptr& t) {
    if (t) t->Sort();
  });
}

}  // namespace hearth
