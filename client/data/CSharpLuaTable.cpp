// CSharpLuaTable: entries and the reader (cleaning, cutting, scanning).
#include "client/data/CSharpLuaTable.h"

#include <charconv>
#include <stdexcept>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "client/data/SafeFile.h"
#include "client/data/TextRules.h"

namespace hearth {

namespace {
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("[CSharpLuaTable] " + what); }

// Bytes the scanner acts on; everything else is passed over in runs.
struct ScanTable {
  bool special[256] = {};
  ScanTable() {
    for (unsigned char c : {',', '=', '{', '\'', '"'}) special[c] = true;
  }
};
const ScanTable kScan;

// First position from i on holding one of , = { ' ".
size_t SkipPassedOver(const char* b, size_t i, size_t n) {
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(','), eq = _mm_set1_epi8('='), brace = _mm_set1_epi8('{'),
                apos = _mm_set1_epi8('\''), quote = _mm_set1_epi8('"');
  while (i + 16 <= n) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, comma), _mm_cmpeq_epi8(x, eq)),
                               _mm_or_si128(_mm_cmpeq_epi8(x, brace),
                                            _mm_or_si128(_mm_cmpeq_epi8(x, apos), _mm_cmpeq_epi8(x, quote))));
    int mask = _mm_movemask_epi8(hit);
    if (mask) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    i += 16;
  }
#endif
  while (i < n && !kScan.special[static_cast<unsigned char>(b[i])]) ++i;
  return i;
}

// The text between the first opening brace and the last closing brace.
std::string_view CutBody(std::string_view cleaned) {
  size_t close = cleaned.rfind('}');
  if (close == std::string_view::npos) Fail("the text has no closing brace");
  size_t open = cleaned.find('{');
  size_t start = open == std::string_view::npos ? 0 : open + 1;
  if (start > close) Fail("the first opening brace comes after the last closing brace");
  return cleaned.substr(start, close - start);
}
}  // namespace

// The single-pass scanner. Steps are counted as integers; the progress
// object (background reads) sees the count every 64 Ki steps.
class LuaTableScanner {
 public:
  LuaTableScanner(AsyncResult* progress, const std::function<void()>* callback)
      : m_progress(progress), m_callback(callback && *callback ? callback : nullptr) {}

  int64_t Steps() const { return m_steps; }

  // Values of a level gather in that level's reused buffer and join the
  // table's pool in one exact append when the level ends (or fails).
  void Scan(CSharpLuaTable& t, const char* b, size_t n, int depth) {
    if (depth > CSharpLuaTable::kMaxDepth)
      Fail("tables are nested deeper than " + std::to_string(CSharpLuaTable::kMaxDepth) + " levels");
    std::string& pool = m_pools[static_cast<size_t>(depth)];
    pool.clear();
    const size_t base = t.m_valuePool.size();
    try {
      ScanLevel(t, b, n, depth, pool, base);
    } catch (...) {
      t.m_valuePool.append(pool);
      pool.clear();
      throw;
    }
    t.m_valuePool.append(pool);
    pool.clear();
    t.m_values.ShrinkToFit();
  }

 private:
  void ScanLevel(CSharpLuaTable& t, const char* b, size_t n, int depth, std::string& pool, size_t base) {
    const int64_t startSteps = m_steps;
    size_t s = 0;             // segment start
    std::string_view key;     // pending key
    std::string numberedKey;  // storage of generated keys
    int64_t unnamed = 0;
    size_t quotes = 0, firstQuote = 0, lastQuote = 0;  // quote characters of the segment
    size_t p = 0;
    while (p < n) {
      if (!kScan.special[static_cast<unsigned char>(b[p])]) {
        size_t run = SkipPassedOver(b, p + 1, n);
        Steps(run - p);
        p = run;
        continue;
      }
      Steps(1);
      const char ch = b[p];
      if (ch == '\'' || ch == '"') {
        if (quotes++ == 0) firstQuote = p;
        lastQuote = p;
      } else if (ch == ',') {
        if (quotes % 2 == 0) {
          std::string_view value = quotes == 0 ? std::string_view(b + s, p - s)
                                               : std::string_view(b + firstQuote + 1, lastQuote - firstQuote - 1);
          t.AddScannedValue(key, value, pool, base);
          key = {};
          s = p + 1;
          quotes = 0;
        }
      } else if (ch == '=') {
        key = KeyRule(std::string_view(b + s, p - s));
        s = p + 1;
        quotes = 0;
      } else if (ch == '{' && b[s] != '"') {
        if (p == n - 1) Fail("an opening brace ends a table body");
        size_t entries = 0;
        size_t q = MatchBrace(b, n, p, &entries);
        auto sub = std::make_shared<CSharpLuaTable>();
        // Entries and key text sized from the body up front, trimmed when the table is full.
        sub->m_values.Reserve(entries, q - p - 1);
        Scan(*sub, b + p + 1, q - p - 1, depth + 1);
        p = q;
        if (key.empty()) {
          numberedKey = std::to_string(++unnamed);
          key = numberedKey;
        }
        if (t.m_tables.Add(key, sub)) {
          Steps(1);
          t.m_totalWrite.fetch_add(sub->m_totalWrite.load(std::memory_order_relaxed), std::memory_order_relaxed);
          if (p + 1 < n && b[p + 1] == ',') {
            Steps(1);
            ++p;
          }
        }
        key = {};
        s = p + 1;
        quotes = 0;
      }
      ++p;
    }
    t.m_currentParse.fetch_add(m_steps - startSteps, std::memory_order_relaxed);
  }

  void Steps(size_t count) {
    if (m_callback) {
      for (size_t i = 0; i < count; ++i) (*m_callback)();
    }
    int64_t before = m_steps;
    m_steps += static_cast<int64_t>(count);
    if (m_progress && (before >> 16) != (m_steps >> 16)) m_progress->Report(m_steps);
  }

  // Drops leading '[' and '"' and trailing ']' and '"'; overlapping drops are malformed.
  static std::string_view KeyRule(std::string_view seg) {
    size_t i = 0;
    while (i < seg.size() && (seg[i] == '[' || seg[i] == '"')) ++i;
    ptrdiff_t j = static_cast<ptrdiff_t>(seg.size()) - 1;
    while (j >= 0 && (seg[j] == ']' || seg[j] == '"')) --j;
    ptrdiff_t len = j - static_cast<ptrdiff_t>(i) + 1;
    if (len < 0) Fail("malformed key " + std::string(seg));
    return seg.substr(i, static_cast<size_t>(len));
  }

  // The closing brace that balances the one at p; the body's last position
  // when none does. `entries` gets the number of '=' one level down, which
  // sizes the nested table before it is filled.
  static size_t MatchBrace(const char* b, size_t n, size_t p, size_t* entries) {
    int64_t depth = 0;
    size_t eq = 0;
    size_t i = p;
#if defined(__SSE2__)
    const __m128i open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}'), equal = _mm_set1_epi8('=');
#endif
    while (i < n) {
#if defined(__SSE2__)
      if (i + 16 <= n) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        int braces = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, open), _mm_cmpeq_epi8(x, close)));
        if (!braces) {
          if (depth == 1)
            for (unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, equal))); m; m &= m - 1) ++eq;
          i += 16;
          continue;
        }
      }
#endif
      char c = b[i];
      if (c == '{') {
        ++depth;
      } else if (c == '}') {
        if (--depth == 0) {
          *entries = eq;
          return i;
        }
      } else if (c == '=' && depth == 1) {
        ++eq;
      }
      ++i;
    }
    *entries = eq;
    return n - 1;
  }

  AsyncResult* m_progress;
  const std::function<void()>* m_callback;
  int64_t m_steps = 0;
  std::vector<std::string> m_pools = std::vector<std::string>(CSharpLuaTable::kMaxDepth + 1);
};

// ---- entries ----

void CSharpLuaTable::CheckReadable() const {
  if (IsBeingRead()) throw std::logic_error("[CSharpLuaTable] the table is still being read in the background");
}

void CSharpLuaTable::CheckWritable() const {
  CheckReadable();
  if (IsBeingWritten()) throw std::logic_error("[CSharpLuaTable] the table is being written in the background");
}

CSharpLuaTable::TextRef CSharpLuaTable::StoreValue(std::string_view value) {
  if (m_valuePool.size() + value.size() > UINT32_MAX) Fail("values exceed 4 GiB");
  TextRef r{static_cast<uint32_t>(m_valuePool.size()), static_cast<uint32_t>(value.size()), true};
  m_valuePool.append(value);
  return r;
}

bool CSharpLuaTable::AddScannedValue(std::string_view key, std::string_view value, std::string& pool,
                                     size_t base) {
  TextRef* slot = m_values.TryAdd(key);
  if (!slot) return false;  // an existing entry keeps its first value
  if (base + pool.size() + value.size() > UINT32_MAX) Fail("values exceed 4 GiB");
  *slot = TextRef{static_cast<uint32_t>(base + pool.size()), static_cast<uint32_t>(value.size()), true};
  pool.append(value);
  m_totalWrite.fetch_add(1, std::memory_order_relaxed);
  return true;
}

std::optional<std::string> CSharpLuaTable::GetField(std::string_view key) const {
  CheckReadable();
  const TextRef* r = m_values.Find(key);
  if (!r || !r->has) return std::nullopt;
  return std::string(ValueText(*r));
}

bool CSharpLuaTable::HasField(std::string_view key) const {
  CheckReadable();
  return m_values.Contains(key);
}

bool CSharpLuaTable::SetField(std::string_view key, std::optional<std::string_view> value) {
  CheckWritable();
  if (TextRef* r = m_values.Find(key)) {
    if (value) {
      *r = StoreValue(*value);
    } else {
      m_values.Remove(key);
      UpdateWriteCount(-1);
    }
  } else {
    TextRef* slot = m_values.TryAdd(key);
    if (value) *slot = StoreValue(*value);
    UpdateWriteCount(1);
  }
  // Replaced values leave dead bytes behind; rebuild the pool when they dominate.
  size_t live = 0;
  if (m_valuePool.size() > 4096) {
    m_values.ForEach([&](std::string_view, const TextRef& r) { live += r.len; });
    if (live * 2 < m_valuePool.size()) {
      std::string pool;
      pool.reserve(live);
      m_values.ForEachMutable([&](std::string_view, TextRef& r) {
        uint32_t off = static_cast<uint32_t>(pool.size());
        pool.append(m_valuePool, r.off, r.len);
        r.off = off;
      });
      m_valuePool.swap(pool);
    }
  }
  return true;
}

CSharpLuaTable::Ptr CSharpLuaTable::GetTable(std::string_view key) const {
  CheckReadable();
  const Ptr* t = m_tables.Find(key);
  return t ? *t : nullptr;
}

namespace {
bool Reaches(const CSharpLuaTable& from, const CSharpLuaTable* target, int depth) {
  if (&from == target) return true;
  if (depth > CSharpLuaTable::kMaxDepth) return true;  // too deep to store anyway
  bool found = false;
  from.Tables().ForEach([&](std::string_view, const CSharpLuaTable::Ptr& t) {
    if (!found && t) found = Reaches(*t, target, depth + 1);
  });
  return found;
}
}  // namespace

void CSharpLuaTable::SetTable(std::string_view key, Ptr table) {
  CheckWritable();
  if (!table) {
    m_tables.Remove(key);
    return;
  }
  if (Reaches(*table, this, 0))
    throw std::logic_error("[CSharpLuaTable] a table cannot be stored inside itself or nested too deep");
  table->m_updater = weak_from_this();
  if (Ptr* slot = m_tables.Find(key)) {
    *slot = std::move(table);
  } else {
    m_tables.Add(key, std::move(table));
  }
}

void CSharpLuaTable::UpdateWriteCount(int32_t offset) {
  // Iterative and bounded, so a linked chain can never loop.
  CSharpLuaTable* t = this;
  Ptr hold;
  for (int hops = 0; t && hops <= kMaxDepth; ++hops) {
    t->m_totalWrite.fetch_add(offset, std::memory_order_relaxed);
    hold = t->m_updater.lock();
    t = hold.get();
  }
}

std::vector<std::string> CSharpLuaTable::FieldKeys() const {
  CheckReadable();
  std::vector<std::string> keys;
  keys.reserve(m_values.Count());
  m_values.ForEach([&](std::string_view k, const TextRef&) { keys.emplace_back(k); });
  return keys;
}

std::vector<std::string> CSharpLuaTable::TableKeys() const {
  CheckReadable();
  std::vector<std::string> keys;
  m_tables.ForEach([&](std::string_view k, const Ptr&) { keys.emplace_back(k); });
  return keys;
}

// ---- reading ----

void CSharpLuaTable::ParseLuaTable(std::string_view body, const std::function<void()>& parser) {
  CheckWritable();
  LuaTableScanner scanner(nullptr, &parser);
  scanner.Scan(*this, body.data(), body.size(), 0);
}

namespace {
CSharpLuaTable::Ptr ScanRoot(std::string_view body) {
  auto root = std::make_shared<CSharpLuaTable>();
  root->ParseLuaTable(body);
  return root;
}

std::optional<std::string> ReadTextFile(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::string error;
  bool missing = false;
  std::optional<std::string> bytes;
  {
    safefile::PathTurn turn(path);
    turn.Wait();  // after every earlier background write of this file
    bytes = safefile::ReadAll(path, &error, &missing);
  }
  if (!bytes) {
    if (missing) return std::nullopt;
    Fail("cannot read " + path + ": " + error);
  }
  return textrules::DecodeTextBytes(*bytes);
}
}  // namespace

CSharpLuaTable::Ptr CSharpLuaTable::ParseFromString(std::string_view text) {
  std::unique_ptr<char[]> buffer(new char[text.size() + 1]);
  std::string_view cleaned(buffer.get(), textrules::CleanLuaTextInto(text, buffer.get()));
  auto root = ScanRoot(cleaned);
  root->m_totalParse = static_cast<int64_t>(cleaned.size());
  return root;
}

CSharpLuaTable::Ptr CSharpLuaTable::ParseFromStringEx(std::string_view text) {
  std::unique_ptr<char[]> buffer(new char[text.size() + 1]);
  std::string_view cleaned(buffer.get(), textrules::CleanLuaTextInto(text, buffer.get()));
  std::string_view body = CutBody(cleaned);
  auto root = ScanRoot(body);
  root->m_totalParse = static_cast<int64_t>(body.size());
  return root;
}

namespace {
std::shared_ptr<ParseResult> StartAsyncScan(std::string cleaned, bool cut) {
  std::string_view body = cut ? CutBody(cleaned) : std::string_view(cleaned);
  size_t offset = body.data() - cleaned.data(), length = body.size();
  auto root = std::make_shared<CSharpLuaTable>();
  auto result = std::make_shared<ParseResult>(static_cast<int64_t>(length), root);
  root->BeginBackgroundRead(static_cast<int64_t>(length));
  auto text = std::make_shared<std::string>(std::move(cleaned));
  safefile::RunInBackground([text, offset, length, root, result] {
    std::string error;
    try {
      root->ScanInBackground(std::string_view(*text).substr(offset, length), result.get());
    } catch (const std::exception& e) {
      error = e.what();
    }
    root->EndBackgroundRead();
    result->Finish(error);
  });
  return result;
}
}  // namespace

void CSharpLuaTable::BeginBackgroundRead(int64_t total) {
  m_totalParse = total;
  m_reading.store(true, std::memory_order_release);
}

void CSharpLuaTable::ScanInBackground(std::string_view body, AsyncResult* progress) {
  LuaTableScanner scanner(progress, nullptr);
  scanner.Scan(*this, body.data(), body.size(), 0);
  progress->Report(scanner.Steps());
}

void CSharpLuaTable::EndBackgroundRead() { m_reading.store(false, std::memory_order_release); }

std::shared_ptr<ParseResult> CSharpLuaTable::ParseFromStringAsync(std::string_view text) {
  return StartAsyncScan(textrules::CleanLuaText(text), false);
}

std::shared_ptr<ParseResult> CSharpLuaTable::ParseFromStringExAsync(std::string_view text) {
  return StartAsyncScan(textrules::CleanLuaText(text), true);
}

CSharpLuaTable::Ptr CSharpLuaTable::ParseFromFile(const std::string& path) {
  auto text = ReadTextFile(path);
  return text ? ParseFromString(*text) : nullptr;
}

CSharpLuaTable::Ptr CSharpLuaTable::ParseFromFileEx(const std::string& path) {
  auto text = ReadTextFile(path);
  return text ? ParseFromStringEx(*text) : nullptr;
}

std::shared_ptr<ParseResult> CSharpLuaTable::ParseFormFileAsync(const std::string& path) {
  auto text = ReadTextFile(path);
  return text ? ParseFromStringAsync(*text) : nullptr;
}

std::shared_ptr<ParseResult> CSharpLuaTable::ParseFormFileExAsync(const std::string& path) {
  auto text = ReadTextFile(path);
  return text ? ParseFromStringExAsync(*text) : nullptr;
}

// ---- results ----

double AsyncResult::Progress() const {
  if (IsDone()) return 1.0;
  int64_t total = m_total.load(std::memory_order_relaxed);
  if (total <= 0) return 0.0;
  double p = static_cast<double>(m_current.load(std::memory_order_relaxed)) / static_cast<double>(total);
  return p >= 1.0 ? 0.999999 : p;  // 1 is kept for done
}

void AsyncResult::Finish(std::string error) {
  m_error = std::move(error);
  if (m_error.empty()) m_current.store(m_total.load(std::memory_order_relaxed), std::memory_order_relaxed);
  m_done.store(true, std::memory_order_release);
}

}  // namespace hearth
