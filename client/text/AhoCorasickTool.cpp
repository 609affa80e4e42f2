#include "client/text/AhoCorasickTool.h"

#include <algorithm>
#include <cstring>

#include "client/text/Utf16.h"

namespace hearth {

using text_detail::AppendUnits;
using text_detail::DecodeUtf8;

AhoCorasickTool::AhoCorasickTool() { m_trie.emplace_back(); }

void AhoCorasickTool::AddKeywords(const std::vector<std::string>& keywords) {
  std::vector<char16_t> units;
  for (const std::string& k : keywords) {
    units.clear();
    AppendUnits(k, units);
    if (units.empty()) continue;
    Word w;
    // Invalid UTF-8 in a word is kept in its decoded form (U+FFFD), which is
    // what it matches in a text.
    text_detail::AppendUnitsAsUtf8(units.data(), units.size(), w.text);
    w.units = static_cast<uint32_t>(units.size());
    w.bytes = static_cast<uint32_t>(w.text.size());
    w.unitsBegin = static_cast<uint32_t>(m_wordUnits.size());
    w.hasStar = std::find(units.begin(), units.end(), u'*') != units.end();
    w.allStar = std::all_of(units.begin(), units.end(), [](char16_t c) { return c == u'*'; });
    m_wordUnits.insert(m_wordUnits.end(), units.begin(), units.end());
    uint32_t node = 0;
    for (char16_t c : units) {
      auto& kids = m_trie[node].kids;
      auto it = std::lower_bound(kids.begin(), kids.end(), c,
                                 [](const std::pair<char16_t, uint32_t>& e, char16_t u) { return e.first < u; });
      if (it != kids.end() && it->first == c) {
        node = it->second;
      } else {
        uint32_t child = static_cast<uint32_t>(m_trie.size());
        m_trie[node].kids.insert(it, {c, child});
        m_trie.emplace_back();
        node = child;
      }
    }
    m_trie[node].own.push_back(static_cast<uint32_t>(m_words.size()));
    m_maxUnits = std::max(m_maxUnits, w.units);
    m_words.push_back(std::move(w));
  }
  m_linked = false;
}

void AhoCorasickTool::BuildFailureLinks() {
  // Symbols: the code units that occur in some word, numbered in unit order;
  // every other unit maps to one absent symbol that no state has an edge for.
  std::vector<uint8_t> used(65536, 0);
  for (char16_t c : m_wordUnits) used[c] = 1;
  m_symOf.assign(65536, 0);
  uint32_t k = 0;
  m_unitOfSym.clear();
  for (uint32_t c = 0; c < 65536; ++c)
    if (used[c]) m_symOf[c] = static_cast<uint16_t>(k++), m_unitOfSym.push_back(static_cast<char16_t>(c));
  m_absent = k < 65536 ? k : 0;
  m_symCount = k;
  if (k < 65536)
    for (uint32_t c = 0; c < 65536; ++c)
      if (!used[c]) m_symOf[c] = static_cast<uint16_t>(m_absent);

  m_depth1End = 1;  // no signatures until they are built below
  // Numbering: the root, then the depth-one states (so they are ids
  // 1..m_depth1End-1), then each depth-one state's descendants depth first,
  // so the states along one word sit side by side in memory. The build still
  // visits states breadth first (`bfs`), as failure links need.
  const size_t n = m_trie.size();
  std::vector<uint32_t> bfsNodes, nodeDepth(n, 0);
  bfsNodes.reserve(n);
  bfsNodes.push_back(0);
  for (size_t head = 0; head < bfsNodes.size(); ++head)
    for (const auto& [c, kid] : m_trie[bfsNodes[head]].kids) {
      nodeDepth[kid] = nodeDepth[bfsNodes[head]] + 1;
      bfsNodes.push_back(kid);
    }
  std::vector<uint32_t> order;  // id -> trie node
  order.reserve(n);
  order.push_back(0);
  for (const auto& [c, kid] : m_trie[0].kids) order.push_back(kid);
  std::vector<uint32_t> stack;
  for (const auto& [c, top] : m_trie[0].kids) {
    for (auto it = m_trie[top].kids.rbegin(); it != m_trie[top].kids.rend(); ++it) stack.push_back(it->second);
    while (!stack.empty()) {
      const uint32_t node = stack.back();
      stack.pop_back();
      order.push_back(node);
      for (auto it = m_trie[node].kids.rbegin(); it != m_trie[node].kids.rend(); ++it) stack.push_back(it->second);
    }
  }
  std::vector<uint32_t> newId(n, 0);
  for (uint32_t id = 0; id < n; ++id) newId[order[id]] = id;
  std::vector<uint8_t> depth(n, 0);  // capped at 255
  for (uint32_t id = 0; id < n; ++id) depth[id] = static_cast<uint8_t>(std::min<uint32_t>(nodeDepth[order[id]], 255));
  std::vector<uint32_t> bfs(n);
  for (size_t i = 0; i < n; ++i) bfs[i] = newId[bfsNodes[i]];

  m_states.assign(n, State{});
  m_edges.clear();
  m_edges.reserve(n);
  // Build-time tables by state: its own words in m_ownWords, and the nearest
  // state on its failure chain with words of its own.
  std::vector<uint32_t> ownBegin(n, 0), ownCount(n, 0), dictLink(n, kNone);
  m_ownWords.clear();
  std::vector<uint32_t> edgeBegin(n + 1, 0);
  for (uint32_t s = 0; s < n; ++s) {
    const BuildNode& b = m_trie[order[s]];
    State& st = m_states[s];
    edgeBegin[s] = static_cast<uint32_t>(m_edges.size());
    st.countOut = static_cast<uint32_t>(b.kids.size()) << 8;
    for (const auto& [c, kid] : b.kids) m_edges.push_back({static_cast<uint16_t>(m_symOf[c]), newId[kid]});
    // Symbols follow unit order, so the edges stay sorted by symbol.
    if (b.kids.size() == 1) {
      st.edges = m_edges.back().to, st.sym1 = m_edges.back().sym;
    } else {
      st.edges = edgeBegin[s];
    }
    ownBegin[s] = static_cast<uint32_t>(m_ownWords.size());
    ownCount[s] = static_cast<uint32_t>(b.own.size());
    m_ownWords.insert(m_ownWords.end(), b.own.begin(), b.own.end());
  }
  edgeBegin[n] = static_cast<uint32_t>(m_edges.size());
  m_root.assign(static_cast<size_t>(k) + 1, RootEntry{});
  for (uint32_t e = 0; e < m_states[0].EdgeCount(); ++e) m_root[m_edges[e].sym].state = m_edges[e].to;

  // Failure links in BFS order (a state's failure is shallower, so it is
  // linked already), and the output chain: a state's own words, then those of
  // the nearest state on its failure chain that has words of its own.
  m_states[0].fail = 0;
  for (const uint32_t s : bfs) {
    const uint32_t fail = m_states[s].fail;
    for (uint32_t e = edgeBegin[s]; e < edgeBegin[s + 1]; ++e) {
      uint32_t child = m_edges[e].to;
      uint32_t f = 0;
      if (s != 0) f = NextState(fail, m_edges[e].sym);
      m_states[child].fail = f;
      m_states[child].skip = f;
      dictLink[child] = ownCount[f] ? f : dictLink[f];
    }
  }
  m_outLinks.assign(n, OutLink{});
  // A single own word is stored in place of its index into m_ownWords.
  for (uint32_t s = 0; s < n; ++s)
    m_outLinks[s] = {ownCount[s] == 1 ? m_ownWords[ownBegin[s]] : ownBegin[s], ownCount[s], dictLink[s]};
  m_hasOut.assign(n, 0);
  // Bit 0: the output chain is not empty; bit 1: it holds a word with '*'.
  // A dictionary link is shallower, so BFS order has it done already.
  for (const uint32_t s : bfs) {
    if (!ownCount[s] && dictLink[s] == kNone) continue;
    bool star = dictLink[s] != kNone && (m_hasOut[dictLink[s]] & 2);
    for (uint32_t i = 0; i < ownCount[s]; ++i) star |= m_words[m_ownWords[ownBegin[s] + i]].hasStar;
    m_hasOut[s] = star ? 3 : 1;
  }
  for (uint32_t s = 0; s < n; ++s) m_states[s].countOut |= m_hasOut[s];
  BuildRows(edgeBegin, bfs, depth);
  m_depth1Bits.assign(1 + m_states[0].EdgeCount(), 0);
  for (uint32_t e = 0; e < m_states[0].EdgeCount(); ++e) {
    RootEntry& r = m_root[m_edges[e].sym];
    for (uint32_t c = edgeBegin[r.state]; c < edgeBegin[r.state + 1]; ++c) r.childBits |= SymBits(m_edges[c].sym);
    const uint32_t hot = m_states[r.state].hot;
    r.hotOut = m_hasOut[r.state] | (hot == kNoHot ? 0 : (hot + 1) << 2);
    m_depth1Bits[r.state] = r.childBits;
  }
  m_depth1End = 1 + m_states[0].EdgeCount();
  m_depth1Edges.assign(edgeBegin.begin(), edgeBegin.begin() + m_depth1End + 1);
  m_sym3.clear();
  if (k + 1 <= 0xFFFF) {
    m_sym3.assign(m_symOf.begin(), m_symOf.end());
    for (uint32_t c = 0; c < 0x800; ++c) m_sym3[c] = static_cast<uint16_t>(k + 1);
    for (uint32_t c = 0xD800; c < 0xE000; ++c) m_sym3[c] = static_cast<uint16_t>(k + 1);
  }
  std::fill(std::begin(m_asciiStarts), std::end(m_asciiStarts), uint8_t{0});
  for (uint32_t c = 0; c < 128; ++c) m_asciiStarts[c] = m_root[m_symOf[c]].state != 0;

  const size_t words = m_words.size();
  m_runs.assign(words, WordRun{});
  for (size_t w = 0; w < words; ++w) m_runs[w].units = m_words[w].units, m_runs[w].bytes = m_words[w].bytes;
  m_noopGen.assign(words, 0);
  m_lenCount.assign(static_cast<size_t>(m_maxUnits) + 2, 0);
  m_search = 0;
  m_linked = true;
}

// Dense rows, filled in BFS order: a missing child's entry is the transition
// of the failure state, which is shallower and so finished already.
void AhoCorasickTool::BuildRows(const std::vector<uint32_t>& edgeBegin, const std::vector<uint32_t>& bfs,
                                const std::vector<uint8_t>& depth) {
  m_rows.clear();
  m_hotRows.clear();
  m_hotState.clear();
  m_hotSkip.clear();
  // The ASCII symbols form one block (units below 0x80 come first in symbol
  // order). A state whose children are all ASCII gets a row over the whole
  // block, so Latin words walk without failure chains.
  uint32_t asciiEnd = 0;
  while (asciiEnd < m_symCount && asciiEnd < 128 && m_unitOfSym[asciiEnd] < 0x80) ++asciiEnd;
  m_hotWidth = asciiEnd;
  // The packed rows tag state ids in the low three bits.
  const bool packHot = m_states.size() < (size_t{1} << 29);
  std::vector<uint32_t> hotRowAt;  // per hot state: its row in m_rows
  for (const uint32_t s : bfs) {
    if (s == 0) continue;
    State& st = m_states[s];
    const uint32_t cnt = st.EdgeCount();
    if (cnt == 0) continue;
    const Edge* e = m_edges.data() + edgeBegin[s];
    uint32_t lo = e[0].sym, width = e[cnt - 1].sym - lo + 1;
    bool ascii = false;
    if (e[cnt - 1].sym < asciiEnd && depth[s] <= kAsciiRowDepth) {
      lo = 0, width = asciiEnd, ascii = true;
    } else if (cnt < 3 || width > 64) {
      continue;
    }
    const uint32_t begin = static_cast<uint32_t>(m_rows.size());
    for (uint32_t i = 0; i < width; ++i) m_rows.push_back(NextState(st.fail, lo + i));
    for (uint32_t k = 0; k < cnt; ++k) m_rows[begin + e[k].sym - lo] = e[k].to;
    // Skip the failure states whose children all lie inside this row: on a
    // symbol outside it they would only fail further.
    uint32_t skip = st.fail;
    while (skip != 0) {
      const uint32_t c = m_states[skip].EdgeCount();
      const Edge* f = m_edges.data() + edgeBegin[skip];
      if (c && (f[0].sym < lo || f[c - 1].sym >= lo + width)) break;
      skip = m_states[skip].fail;
    }
    st.skip = skip;
    st.rowBegin = begin;
    st.rowLo = static_cast<uint16_t>(lo);
    st.rowLen = static_cast<uint16_t>(width);
    if (ascii && packHot) {
      st.hot = static_cast<uint32_t>(m_hotState.size());
      m_hotState.push_back(s);
      m_hotSkip.push_back(skip);
      hotRowAt.push_back(begin);
    }
  }
  m_hotRows.resize(m_hotState.size() * static_cast<size_t>(asciiEnd));
  for (size_t h = 0; h < m_hotState.size(); ++h)
    for (uint32_t i = 0; i < asciiEnd; ++i) {
      const uint32_t t = m_rows[hotRowAt[h] + i];
      const uint32_t flags = m_hasOut[t];
      m_hotRows[h * asciiEnd + i] = m_states[t].hot != kNoHot ? m_states[t].hot << 3 | 4 | flags : t << 3 | flags;
    }
}

// The goto-with-failure transition from s on sym.
inline uint32_t AhoCorasickTool::NextState(uint32_t s, uint32_t sym) const {
  for (;;) {
    if (s == 0) return m_root[sym].state;
    if (s < m_depth1End) {  // a depth-one state whose signature rules sym out fails to the root
      const uint64_t need = SymBits(sym);
      if ((m_depth1Bits[s] & need) != need) return m_root[sym].state;
    }
    const State& st = m_states[s];
    if (st.rowLen) {
      const uint32_t i = sym - st.rowLo;
      if (i < st.rowLen) return m_rows[st.rowBegin + i];
      s = st.skip;  // every child is inside the row
      continue;
    }
    const uint32_t cnt = st.EdgeCount();
    if (cnt == 1) {
      if (st.sym1 == sym) return st.edges;
    } else if (cnt <= 8) {
      const Edge* e = m_edges.data() + st.edges;
      for (uint32_t i = 0; i < cnt; ++i)
        if (e[i].sym == sym) return e[i].to;
    } else {
      const Edge* e = m_edges.data() + st.edges;
      const Edge* it = std::lower_bound(e, e + cnt, sym, [](const Edge& x, uint32_t v) { return x.sym < v; });
      if (it != e + cnt && it->sym == sym) return it->to;
    }
    s = st.fail;
  }
}

// One pass over the text, recording every match. False (and nothing more)
// when the text is not valid UTF-8.
bool AhoCorasickTool::Walk(std::string_view text) {
  m_matches.clear();
  m_anyStar = false;
  const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
  const auto* p = begin;
  const auto* end = p + text.size();
  const uint16_t* symOf = m_symOf.data();
  const RootEntry* root = m_root.data();
  const State* states = m_states.data();
  const uint32_t* hotRows = m_hotRows.data();
  const uint32_t* hotState = m_hotState.data();
  const uint32_t hotWidth = m_hotWidth;
  const Edge* edges = m_edges.data();
  const uint32_t* depth1Edges = m_depth1Edges.data();
  const uint32_t depth1End = m_depth1End;
  const uint16_t* sym3 = m_sym3.empty() ? nullptr : m_sym3.data();
  const uint32_t badSym = m_symCount + 1;
  const uint8_t* fastEnd = text.size() >= 4 ? end - 3 : begin;  // four readable bytes before it
  // With every code unit in some word there is no absent symbol.
  const uint32_t absent = m_symCount < 65536 ? m_absent : 0x10000;
  uint32_t s = 0, unit = 0;
  uint32_t hot = kNoHot;  // s's index into m_hotRows, while it has one
  uint64_t bits = 0;      // child signature of s while s is the root or a depth-one state

  // Entering s by the generic path: its flags and, for a depth-one state
  // (labelled sym), its signature.
  auto enter = [&](uint32_t sym) __attribute__((always_inline)) -> uint32_t {
    if (s < depth1End) {
      const RootEntry& r = root[sym];
      bits = r.childBits, hot = (r.hotOut >> 2) - 1;
      return r.hotOut & 3;
    }
    const State& st = states[s];
    bits = 0, hot = st.hot;
    return st.countOut & 3;
  };
  auto step = [&](uint32_t c, uint32_t endByte) __attribute__((always_inline)) {
    const uint32_t sym = symOf[c];
    uint32_t out;
    if (hot != kNoHot && sym < hotWidth) {  // ASCII in a state with an ASCII row
      const uint32_t v = hotRows[static_cast<size_t>(hot) * hotWidth + sym];
      out = v & 3;
      if (v & 4) {
        hot = v >> 3, s = hotState[hot];
      } else {
        s = v >> 3, hot = kNoHot;
        bits = s < depth1End ? root[sym].childBits : 0;
      }
    } else if (sym == absent) {  // a unit in no word: back to the root, where nothing ends
      s = 0, bits = 0, out = 0, hot = kNoHot;
    } else {
      if (hot != kNoHot) {
        // Every child of s is ASCII: go on from the nearest failure state
        // that has others (its signature unknown, so take the slow check).
        s = m_hotSkip[hot], hot = kNoHot, bits = ~uint64_t{0};
        if (s == 0) bits = 0;
      }
      if (const uint64_t need = SymBits(sym); s < depth1End && (bits & need) != need) {
        // No child of s on sym: the transition is the root's.
        const RootEntry& r = root[sym];
        s = r.state, bits = r.childBits, out = r.hotOut & 3, hot = (r.hotOut >> 2) - 1;
      } else {
        s = NextState(s, sym);
        out = enter(sym);
      }
    }
    if (out) [[unlikely]] {
      m_anyStar |= (out & 2) != 0;
      EmitAt(s, unit, endByte);
    }
    ++unit;
  };

  while (p < end) {
    if (hot == kNoHot && s < depth1End && sym3) {
      // The common case: at the root or a depth-one state, an ASCII byte or
      // a well-formed three-byte character that continues no word there (or
      // steps to a child of a depth-one state, which ends this loop).
      while (p < fastEnd) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        uint32_t sym, len;
        if (!(w & 0x80u)) {
          sym = symOf[w & 0x7Fu], len = 1;
        } else if ((w & 0xC0C0F0u) == 0x8080E0u) {
          sym = sym3[((w & 0x0Fu) << 12) | ((w >> 2) & 0xFC0u) | ((w >> 16) & 0x3Fu)], len = 3;
          if (sym == badSym) break;
        } else {
          break;
        }
        const RootEntry& r = root[sym];
        if (const uint64_t need = SymBits(sym); (bits & need) == need) [[unlikely]] {
          // Maybe a child of s, a depth-one state: look among its edges. If
          // it is none, the transition is the root's, as below.
          const Edge* e = edges + depth1Edges[s];
          const Edge* eEnd = edges + depth1Edges[s + 1];
          if (eEnd - e > 16) {
            e = std::lower_bound(e, eEnd, sym, [](const Edge& x, uint32_t v) { return x.sym < v; });
          } else {
            while (e != eEnd && e->sym < sym) ++e;
          }
          if (e != eEnd && e->sym == sym) {
            p += len;
            s = e->to, bits = 0;
            const State& st = states[s];
            hot = st.hot;
            if (st.countOut & 3) {
              m_anyStar |= (st.countOut & 2) != 0;
              EmitAt(s, unit, static_cast<uint32_t>(p - begin));
            }
            ++unit;
            break;
          }
        }
        p += len;
        s = r.state, bits = r.childBits;
        if (r.hotOut) {
          if (r.hotOut & 3) {
            m_anyStar |= (r.hotOut & 2) != 0;
            EmitAt(s, unit, static_cast<uint32_t>(p - begin));
          }
          hot = (r.hotOut >> 2) - 1;
          ++unit;
          if (hot != kNoHot) break;
          continue;
        }
        ++unit;
      }
    } else if (hot != kNoHot) {
      // Letters in a state with an ASCII row: one table read each.
      uint32_t h = hot;
      while (p < end && *p < 0x80) {
        const uint32_t sym = symOf[*p];
        if (sym >= hotWidth) {
          if (sym != absent) break;
          ++p, ++unit;  // a unit in no word: back to the root
          s = 0, bits = 0, h = kNoHot;
          break;
        }
        const uint32_t v = hotRows[static_cast<size_t>(h) * hotWidth + sym];
        ++p;
        if (!(v & 4)) {
          s = v >> 3, h = kNoHot;
          bits = s < depth1End ? root[sym].childBits : 0;
          if (v & 3) {
            m_anyStar |= (v & 2) != 0;
            EmitAt(s, unit, static_cast<uint32_t>(p - begin));
          }
          ++unit;
          break;
        }
        h = v >> 3;
        if (v & 3) {
          m_anyStar |= (v & 2) != 0;
          EmitAt(hotState[h], unit, static_cast<uint32_t>(p - begin));
        }
        ++unit;
      }
      hot = h;
      if (h == kNoHot) continue;
      s = hotState[h];  // the next unit is not a letter of the row: the careful path
    }
    if (p == end) break;
    if (s == 0) {
      // At the root, skip ASCII that starts no word.
      while (p < end && *p < 0x80 && !m_asciiStarts[*p]) ++p, ++unit;
      if (p == end) break;
    }
    uint32_t cp;
    uint32_t len;
    if (*p < 0x80) {
      cp = *p, len = 1;
    } else if ((*p & 0xF0) == 0xE0 && p + 2 < end && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 &&
               (*p != 0xE0 || p[1] >= 0xA0) && (*p != 0xED || p[1] < 0xA0)) {
      cp = ((*p & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu), len = 3;
    } else {
      bool valid;
      len = DecodeUtf8(p, end, cp, valid);
      if (!valid) return false;
    }
    p += len;
    const uint32_t endByte = static_cast<uint32_t>(p - begin);
    if (cp >= 0x10000) {
      step(0xD800 + ((cp - 0x10000) >> 10), endByte);
      step(0xDC00 + ((cp - 0x10000) & 0x3FF), endByte);
    } else {
      step(cp, endByte);
    }
  }
  return true;
}

// Records the words of s's output chain as matches ending at `unit`.
void AhoCorasickTool::EmitAt(uint32_t s, uint32_t unit, uint32_t endByte) {
  for (uint32_t t = s; t != kNone;) {
    const OutLink& o = m_outLinks[t];
    if (o.count == 1) {
      m_matches.push_back({o.begin, unit, endByte});
    } else {
      const uint32_t* w = m_ownWords.data() + o.begin;
      for (uint32_t i = 0; i < o.count; ++i) m_matches.push_back({w[i], unit, endByte});
    }
    t = o.next;
  }
}

// Orders the matches longest word first (stable) into m_order, and groups each
// word's matches in position order into m_occ at m_runs[word].off.
void AhoCorasickTool::Group() {
  if (++m_search == 0) {  // stamps wrapped: start them again
    for (WordRun& r : m_runs) r.stamp = r.done = 0;
    m_search = 1;
  }
  const uint32_t cur = m_search;
  const size_t n = m_matches.size();
  m_order.resize(n);
  m_occ.resize(n);
  m_distinct.clear();
  for (const Match& m : m_matches) {
    if (m_runs[m.word].stamp != cur) {
      m_runs[m.word].stamp = cur;
      m_runs[m.word].count = 0;
      m_distinct.push_back(m.word);
    }
    ++m_runs[m.word].count;
    ++m_lenCount[m_runs[m.word].units];
  }
  uint32_t run = 0;
  for (uint32_t w : m_distinct) m_runs[w].off = run, run += m_runs[w].count;
  for (uint32_t j = 0; j < n; ++j) m_occ[m_runs[m_matches[j].word].off++] = j;
  for (uint32_t w : m_distinct) m_runs[w].off -= m_runs[w].count;
  // Counting sort by length, longest first: m_lenCount becomes start offsets.
  run = 0;
  for (size_t len = m_lenCount.size(); len-- > 0;) {
    uint32_t c = m_lenCount[len];
    m_lenCount[len] = run;
    run += c;
  }
  for (uint32_t j = 0; j < n; ++j) m_order[m_lenCount[m_runs[m_matches[j].word].units]++] = j;
  std::fill(m_lenCount.begin(), m_lenCount.end(), 0);
}

// Masking on the UTF-8 bytes when no found word holds '*': such a word's
// current occurrences are exactly its original ones with nothing masked yet.
// The masked bytes are marked in m_mask only while deciding (it is all zero
// between searches), and the taken matches, which never overlap, are written
// out in text order.
void AhoCorasickTool::MaskBytes(std::string_view text) {
  if (m_mask.size() < text.size()) m_mask.resize(text.size(), 0);
  uint8_t* mask = m_mask.data();
  m_taken.assign(m_matches.size(), 0);
  const uint32_t cur = m_search;
  for (uint32_t j : m_order) {
    const uint32_t w = m_matches[j].word;
    if (m_runs[w].done == cur) continue;  // later replacements of a word find nothing
    m_runs[w].done = cur;
    const uint32_t units = m_runs[w].units, bytes = m_runs[w].bytes;
    uint32_t nextFree = 0;  // one replacement pass never overlaps itself
    for (uint32_t k = m_runs[w].off, e = k + m_runs[w].count; k < e; ++k) {
      const Match& m = m_matches[m_occ[k]];
      const uint32_t start = m.endUnit + 1 - units;
      if (start < nextFree) continue;
      const uint32_t b = m.endByte - bytes;
      if (std::memchr(mask + b, 1, bytes)) continue;
      std::memset(mask + b, 1, bytes);
      m_taken[m_occ[k]] = 1;
      nextFree = start + units;
    }
  }
  m_result.clear();
  size_t pos = 0;
  for (size_t j = 0; j < m_matches.size(); ++j) {
    if (!m_taken[j]) continue;
    const Match& m = m_matches[j];
    const WordRun& word = m_runs[m.word];
    const size_t b = m.endByte - word.bytes;
    m_result.append(text.data() + pos, b - pos);
    m_result.append(word.units, '*');  // one per code unit
    std::memset(mask + b, 0, word.bytes);
    pos = m.endByte;
  }
  m_result.append(text.data() + pos, text.size() - pos);
}

// Masking on UTF-16 units: needed once a found word holds '*', since masks
// can then make new occurrences of it.
void AhoCorasickTool::MaskUnits(std::string_view text) {
  m_units.clear();
  AppendUnits(text, m_units);
  char16_t* u = m_units.data();
  const uint32_t n = static_cast<uint32_t>(m_units.size());
  const uint32_t cur = m_search;
  uint32_t gen = 1;  // counts changes of the text
  for (uint32_t j : m_order) {
    const uint32_t w = m_matches[j].word;
    const Word& word = m_words[w];
    const uint32_t units = word.units;
    if (!word.hasStar) {
      if (m_runs[w].done == cur) continue;
      m_runs[w].done = cur;
      uint32_t nextFree = 0;
      for (uint32_t k = m_runs[w].off, e = k + m_runs[w].count; k < e; ++k) {
        const uint32_t start = m_matches[m_occ[k]].endUnit + 1 - units;
        if (start < nextFree || std::find(u + start, u + start + units, u'*') != u + start + units) continue;
        std::fill(u + start, u + start + units, u'*');
        nextFree = start + units;
        ++gen;
      }
      continue;
    }
    if (word.allStar) continue;  // replaces asterisks by themselves
    // Unchanged text since this word last found nothing: it finds nothing again.
    if (m_runs[w].done == cur && m_noopGen[w] == gen) continue;
    const char16_t* pat = m_wordUnits.data() + word.unitsBegin;
    bool changed = false;
    for (uint32_t i = 0; i + units <= n;) {
      if (u[i] == pat[0] && std::equal(pat + 1, pat + units, u + i + 1)) {
        for (uint32_t x = i; x < i + units; ++x) changed |= u[x] != u'*', u[x] = u'*';
        i += units;
      } else {
        ++i;
      }
    }
    if (changed) {
      ++gen;
    } else {
      m_runs[w].done = cur;
      m_noopGen[w] = gen;
    }
  }
  m_result.clear();
  text_detail::AppendUnitsAsUtf8(u, n, m_result);
}

const std::string& AhoCorasickTool::Search(std::string_view text) {
  if (text.empty()) {
    m_result.clear();
    return m_result;
  }
  if (!m_linked) BuildFailureLinks();
  if (text.data() >= m_result.data() && text.data() < m_result.data() + m_result.size()) {
    m_alias.assign(text.data(), text.size());  // searching our own last answer
    text = m_alias;
  }
  if (!Walk(text)) {
    text_detail::SanitizeUtf8(text, m_clean);
    text = m_clean;
    Walk(text);
  }
  if (m_matches.empty()) {
    m_result.assign(text.data(), text.size());
    return m_result;
  }
  Group();
  if (m_anyStar) MaskUnits(text);
  else MaskBytes(text);
  return m_result;
}

std::vector<std::pair<std::string, int32_t>> AhoCorasickTool::Find(std::string_view text) {
  std::vector<std::pair<std::string, int32_t>> found;
  if (text.empty()) return found;
  if (!m_linked) BuildFailureLinks();
  if (!Walk(text)) {
    text_detail::SanitizeUtf8(text, m_clean);
    Walk(m_clean);
  }
  found.reserve(m_matches.size());
  for (const Match& m : m_matches)
    found.emplace_back(m_words[m.word].text, static_cast<int32_t>(m.endUnit + 1 - m_words[m.word].units));
  return found;
}

}  // namespace hearth
