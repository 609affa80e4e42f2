#pragma once
// CSharpLuaTable: the tree of text entries behind saved data files in
// Lua-table text. It is read by a fixed character scanner (never by running
// Lua) and written back as Lua-table text; both can run on a worker thread,
// polled through a ParseResult or WriteResult.
//
// Threads: a background read marks its root busy until done, a background
// write marks every table of its tree as being written; changing a busy table
// (or reading one that is being filled) throws std::logic_error instead of
// racing with the worker.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/data/OrderedTextMap.h"

namespace luabind {
class TableRef;
}

namespace hearth {

class AsyncResult;
class ParseResult;
class WriteResult;

class CSharpLuaTable : public std::enable_shared_from_this<CSharpLuaTable> {
 public:
  using Ptr = std::shared_ptr<CSharpLuaTable>;
  // The cleaning pattern; the reader applies it in one equivalent pass.
  static constexpr const char* StrReg = "--.*\\[\\[[\\S\\s]+\\]\\]|--.*\\n|[\\n\\r\\t\\s]";
  // Nesting deeper than this is refused (reading, writing, converting).
  static constexpr int kMaxDepth = 200;

  CSharpLuaTable() = default;
  CSharpLuaTable(const CSharpLuaTable&) = delete;
  CSharpLuaTable& operator=(const CSharpLuaTable&) = delete;

  // Reading. File forms answer none for a missing file; malformed text
  // throws std::runtime_error with a "[CSharpLuaTable]" message.
  static Ptr ParseFromFile(const std::string& path);
  static Ptr ParseFromFileEx(const std::string& path);
  static std::shared_ptr<ParseResult> ParseFormFileAsync(const std::string& path);
  static std::shared_ptr<ParseResult> ParseFormFileExAsync(const std::string& path);
  static Ptr ParseFromString(std::string_view text);
  static Ptr ParseFromStringEx(std::string_view text);
  static std::shared_ptr<ParseResult> ParseFromStringAsync(std::string_view text);
  static std::shared_ptr<ParseResult> ParseFromStringExAsync(std::string_view text);
  // Scans an already cleaned body into this table; `parser` is called per step.
  void ParseLuaTable(std::string_view body, const std::function<void()>& parser = {});

  // Entries.
  std::optional<std::string> GetField(std::string_view key) const;
  bool HasField(std::string_view key) const;
  bool SetField(std::string_view key, std::optional<std::string_view> value);
  Ptr GetTable(std::string_view key) const;
  // Stores or replaces a nested table and links it to this table's write count.
  // Storing a table into itself or into one of its own descendants throws.
  void SetTable(std::string_view key, Ptr table);
  void UpdateWriteCount(int32_t offset);
  std::vector<std::string> FieldKeys() const;
  std::vector<std::string> TableKeys() const;

  double TotalParse() const { return static_cast<double>(m_totalParse.load()); }
  double CurrentPares() const { return static_cast<double>(m_currentParse.load()); }
  double TotalWrite() const { return static_cast<double>(m_totalWrite.load()); }
  double CurrentWrite() const { return static_cast<double>(m_currentWrite.load()); }

  // Writing (CSharpLuaTableWriter.cpp). Files are replaced atomically; a
  // failure throws std::runtime_error and leaves the old file untouched.
  void WriteToFile(const std::string& path);
  void WriteToFileEx(const std::string& path, const std::string& tabName, bool isLocal);
  void WriteToLocalFileEx(const std::string& path, const std::string& tabName);
  std::shared_ptr<WriteResult> WriteToFileAsync(const std::string& path);
  std::shared_ptr<WriteResult> WriteToFileExAsync(const std::string& path, const std::string& tabName);
  // The text the file forms write (no header for the plain form).
  std::string FormatText() const;
  std::string FormatTextEx(const std::string& tabName, bool isLocal) const;
  // Orders keys: 32-bit integers ascending, then text keys; the whole tree.
  void Sort();

  // Converting a script table (CSharpLuaTableConvert.cpp); none for none.
  static Ptr FromLuaTable(const luabind::TableRef* luaTable);

  bool IsBeingRead() const { return m_reading.load(std::memory_order_acquire); }
  bool IsBeingWritten() const { return m_writers.load(std::memory_order_acquire) > 0; }

  // Internal to the reader and writer.
  struct TextRef {
    uint32_t off = 0, len = 0;
    bool has = false;  // a stored none
  };
  const OrderedTextMap<TextRef>& Values() const { return m_values; }
  const OrderedTextMap<Ptr>& Tables() const { return m_tables; }
  std::string_view ValueText(const TextRef& r) const { return std::string_view(m_valuePool).substr(r.off, r.len); }
  void BeginBackgroundRead(int64_t total);
  void ScanInBackground(std::string_view body, AsyncResult* progress);
  void EndBackgroundRead();
  void MarkWriting(int delta, int depth = 0);
  void UpdateWriteCountStore(int64_t written) { m_currentWrite.store(written, std::memory_order_relaxed); }

 private:
  friend class LuaTableScanner;
  friend class LuaTableWriter;
  void CheckReadable() const;
  void CheckWritable() const;
  TextRef StoreValue(std::string_view value);
  // Adds a scanned value whose text goes to `pool`, which joins m_valuePool at `base`.
  bool AddScannedValue(std::string_view key, std::string_view value, std::string& pool, size_t base);
  int64_t RecountWrite(int depth = 0);

  OrderedTextMap<TextRef> m_values;
  OrderedTextMap<Ptr> m_tables;
  std::string m_valuePool;
  std::weak_ptr<CSharpLuaTable> m_updater;  // parent linked through SetTable
  std::atomic<int64_t> m_totalParse{0}, m_currentParse{0}, m_totalWrite{0}, m_currentWrite{0};
  std::atomic<bool> m_reading{false};
  std::atomic<int> m_writers{0};
};

// Progress of a background read or write. Counts are integers; the result
// always ends done: with the table (reads), or with an error text.
class AsyncResult {
 public:
  bool IsDone() const { return m_done.load(std::memory_order_acquire); }
  double Total() const { return static_cast<double>(m_total.load(std::memory_order_relaxed)); }
  double Current() const { return static_cast<double>(m_current.load(std::memory_order_relaxed)); }
  // 0 to 1; 1 only once done.
  double Progress() const;
  // Empty while running and after success.
  std::string Error() const { return IsDone() ? m_error : std::string(); }
  bool Failed() const { return IsDone() && !m_error.empty(); }

  // Internal: the worker's side.
  void Report(int64_t current) { m_current.store(current, std::memory_order_relaxed); }
  void Finish(std::string error);
  explicit AsyncResult(int64_t total) : m_total(total) {}

 private:
  std::atomic<int64_t> m_total, m_current{0};
  std::atomic<bool> m_done{false};
  std::string m_error;
};

class ParseResult : public AsyncResult {
 public:
  ParseResult(int64_t total, CSharpLuaTable::Ptr obj) : AsyncResult(total), m_obj(std::move(obj)) {}
  // The table being filled (usable once done); none after a failed read.
  CSharpLuaTable::Ptr Obj() const { return Failed() ? nullptr : m_obj; }

 private:
  const CSharpLuaTable::Ptr m_obj;
};

class WriteResult : public AsyncResult {
 public:
  using AsyncResult::AsyncResult;
};

}  // namespace hearth
