#pragma once
// Multi-keyword matcher over UTF-16 code units (characters outside the basic
// plane count as two units). Words are added, then linked once into a compact
// automaton: a dense table for the root, states numbered so that a word's
// path is contiguous, their edges sorted side by side, and output chains
// through dictionary links.
//
// `Search` masks found words with one '*' per code unit: the words found in
// the text are taken longest first (discovery order among equal lengths) and
// each replaces every current occurrence of itself in turn, exactly as a
// sequence of whole-text replacements would. Buffers are reused, so a search
// allocates nothing once they have grown to the text's size.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hearth {

namespace text_detail {
inline constexpr uint32_t kSigCount = 1024;
struct SigTable {
  uint64_t bits[kSigCount];
};
constexpr SigTable MakeSigTable() {
  SigTable t{};
  for (uint32_t i = 0; i < kSigCount; ++i) {
    const uint32_t h = i * 0x9E3779B1u;
    t.bits[i] = (uint64_t{1} << (h >> 26)) | (uint64_t{1} << ((h >> 20) & 63)) | (uint64_t{1} << ((h >> 14) & 63));
  }
  return t;
}
inline constexpr SigTable kSymSignatures = MakeSigTable();
}  // namespace text_detail

class AhoCorasickTool {
 public:
  AhoCorasickTool();

  // Inserts each word (UTF-8). Empty words are skipped: they match nowhere.
  // A word listed twice counts twice, as its output is stored twice.
  void AddKeywords(const std::vector<std::string>& keywords);
  // Links the automaton. Searching on an unlinked tool links it first.
  void BuildFailureLinks();

  // The text with every found word masked. The reference stays valid until
  // the next call on this tool. Invalid UTF-8 is read as U+FFFD per bad
  // sequence (and comes back as U+FFFD when anything is masked).
  const std::string& Search(std::string_view text);
  // Every match as (word, start index in code units), in order of the end
  // position; at one end position longer words first, then the words that
  // end there through shorter suffixes.
  std::vector<std::pair<std::string, int32_t>> Find(std::string_view text);

  size_t WordCount() const { return m_words.size(); }
  size_t StateCount() const { return m_states.size(); }
  bool IsLinked() const { return m_linked; }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  static constexpr uint32_t kNoHot = 0xFFFFFFFFu;

  // One 32-byte record per state, so a step in a deep state touches one
  // cache line. A state with several children close together in symbol
  // order, or a shallow state with only ASCII children, also has a dense row
  // over [rowLo, rowLo + rowLen) holding the finished transition, failures
  // already followed; for a symbol outside the row the walk goes on from
  // `skip`, the nearest state on the failure chain with a child outside it.
  struct alignas(32) State {
    uint32_t fail = 0;
    uint32_t skip = 0;
    uint32_t edges = 0;  // one child: that child; else the first of its edges
    uint32_t rowBegin = 0;
    uint32_t hot = kNoHot;   // index into the ASCII rows (see m_hotRows)
    uint32_t countOut = 0;   // edge count << 8 | output flags (as m_hasOut)
    uint16_t sym1 = 0;       // one child: its symbol
    uint16_t rowLo = 0, rowLen = 0;
    uint32_t EdgeCount() const { return countOut >> 8; }
  };
  struct Edge {
    uint16_t sym;
    uint32_t to;
  };
  struct Match {
    uint32_t word;
    uint32_t endUnit;  // index of the match's last code unit
    uint32_t endByte;  // byte offset just past the match
  };
  struct Word {
    std::string text;
    uint32_t units = 0, bytes = 0;
    uint32_t unitsBegin = 0;  // into m_wordUnits
    bool hasStar = false, allStar = false;
  };

  bool Walk(std::string_view text);
  void EmitAt(uint32_t s, uint32_t unit, uint32_t endByte);
  void Group();
  void MaskBytes(std::string_view text);
  void MaskUnits(std::string_view text);
  uint32_t NextState(uint32_t s, uint32_t sym) const;
  void BuildRows(const std::vector<uint32_t>& edgeBegin, const std::vector<uint32_t>& bfs,
                 const std::vector<uint8_t>& depth);
  // A symbol's signature: three hashed bits of 64, from a small table by the
  // symbol's low bits (one load from a table that stays in cache).
  static uint64_t SymBits(uint32_t sym) { return text_detail::kSymSignatures.bits[sym & (text_detail::kSigCount - 1)]; }

  // Words and the build-time trie (kept so words can be added after a link).
  std::vector<Word> m_words;
  std::vector<char16_t> m_wordUnits;
  struct BuildNode {
    std::vector<std::pair<char16_t, uint32_t>> kids;  // sorted by unit
    std::vector<uint32_t> own;
  };
  std::vector<BuildNode> m_trie;
  uint32_t m_maxUnits = 0;
  bool m_linked = false;

  // The compact automaton.
  std::vector<uint16_t> m_symOf;     // code unit -> symbol; m_absent for units in no word
  uint32_t m_absent = 0;
  uint32_t m_symCount = 0;
  // The root's dense table by symbol: the next state, its output flags and
  // (for the depth-one state it is) its child signature, in one entry.
  struct alignas(16) RootEntry {
    uint32_t state = 0;
    uint32_t hotOut = 0;  // (index into m_hotRows + 1) << 2 | output flags
    uint64_t childBits = 0;
  };
  std::vector<RootEntry> m_root;
  std::vector<State> m_states;
  std::vector<Edge> m_edges;
  std::vector<uint32_t> m_rows;
  std::vector<char16_t> m_unitOfSym;
  static constexpr uint32_t kAsciiRowDepth = 3;
  std::vector<uint32_t> m_ownWords;  // the words of states with several, side by side
  // Output chains for matching: a state's own words and the next state on its
  // chain, in one record.
  struct OutLink {
    uint32_t begin, count, next;  // begin: with one own word, that word itself
  };
  std::vector<OutLink> m_outLinks;
  std::vector<uint8_t> m_hasOut;  // per state: some word ends here or on its failure chain
  // The states with an ASCII row, packed: m_hotWidth entries per state, each
  // the next state tagged for the walk: (hot index << 3 | 4 | output flags)
  // when the next state has an ASCII row too, else (state << 3 | flags). A
  // Latin word then walks with one table read per letter.
  std::vector<uint32_t> m_hotRows, m_hotState, m_hotSkip;
  uint32_t m_hotWidth = 0;
  uint8_t m_asciiStarts[128] = {};  // ASCII units that start some word
  // Code point -> symbol for three-byte UTF-8 sequences, with overlong forms
  // and surrogates sent to a symbol past m_root's, which stops the fast path
  // there. Empty when the symbols leave no room for that entry.
  std::vector<uint16_t> m_sym3;
  // The hot path: from a depth-one state (ids 1..m_depth1End-1) most units
  // continue no word. Each such state keeps a 64-bit signature of its
  // children's symbols (three hashed bits each); a unit whose bits are not all
  // set goes straight to the root's dense table without touching the state.
  uint32_t m_depth1End = 1;
  std::vector<uint64_t> m_depth1Bits;  // the same signatures by state, for failure walks
  std::vector<uint32_t> m_depth1Edges;  // by state up to m_depth1End: where its edges begin

  // Per-search buffers, reused.
  std::vector<Match> m_matches;
  std::vector<uint32_t> m_order, m_occ, m_lenCount;
  // Per word, what a search touches, in one record: its lengths and this
  // search's counters (stamp: the search that counted it).
  struct WordRun {
    uint32_t units = 0, bytes = 0;
    uint32_t stamp = 0, count = 0, off = 0, done = 0;
  };
  std::vector<WordRun> m_runs;
  std::vector<uint32_t> m_noopGen;
  std::vector<uint32_t> m_distinct;
  uint32_t m_search = 0;
  bool m_anyStar = false;
  std::vector<uint8_t> m_mask, m_taken;
  std::vector<char16_t> m_units;
  std::string m_clean, m_alias, m_result;
};

}  // namespace hearth
