// client_text benchmark: masking a 100 KB chat text against a 20,000-word
// list, against a multi-literal regex engine finding every match of the same
// list in the same UTF-8 text.
#include <benchmark/benchmark.h>
#include <hs/hs.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "client/text/AhoCorasickTool.h"

namespace {

void AppendCp(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

struct Data {
  std::vector<std::string> words;
  std::string text;
};

// 20,000 words: mostly two to four CJK characters from a 3,500-character
// pool, some ASCII words and a few with emoji. The chat text: lines of pool
// characters, ASCII chatter and emoji, with a listed word now and then.
const Data& Inputs() {
  static const Data d = [] {
    Data d;
    std::mt19937 rng(7);
    std::vector<uint32_t> pool;
    for (int i = 0; i < 3500; ++i) pool.push_back(0x4E00 + rng() % (0x9FA5 - 0x4E00));
    auto cjk = [&](std::string& s, int n) {
      for (int i = 0; i < n; ++i) AppendCp(s, pool[rng() % pool.size()]);
    };
    while (d.words.size() < 20000) {
      std::string w;
      int kind = static_cast<int>(rng() % 20);
      if (kind < 16) {
        cjk(w, 2 + static_cast<int>(rng() % 3));
      } else if (kind < 19) {
        for (int i = 0, n = 4 + static_cast<int>(rng() % 5); i < n; ++i) w += static_cast<char>('a' + rng() % 26);
      } else {
        cjk(w, 1);
        AppendCp(w, 0x1F600 + rng() % 64);
      }
      d.words.push_back(w);
    }
    while (d.text.size() < 100 * 1024) {
      int kind = static_cast<int>(rng() % 10);
      if (kind < 6) {
        cjk(d.text, 1 + static_cast<int>(rng() % 12));
      } else if (kind < 8) {
        for (int i = 0, n = 3 + static_cast<int>(rng() % 10); i < n; ++i)
          d.text += static_cast<char>(rng() % 4 ? 'a' + rng() % 26 : ' ');
      } else if (kind < 9) {
        AppendCp(d.text, 0x1F600 + rng() % 80);
      } else {
        d.text += d.words[rng() % d.words.size()];
      }
      if (rng() % 8 == 0) d.text += '\n';
    }
    return d;
  }();
  return d;
}

constexpr double kLimit = 1.0;

void Search_baseline(benchmark::State& st) {
  const Data& d = Inputs();
  std::vector<const char*> exprs;
  std::vector<size_t> lens;
  std::vector<unsigned> flags, ids;
  for (size_t i = 0; i < d.words.size(); ++i) {
    exprs.push_back(d.words[i].data());
    lens.push_back(d.words[i].size());
    flags.push_back(0);
    ids.push_back(static_cast<unsigned>(i));
  }
  hs_database_t* db = nullptr;
  hs_compile_error_t* err = nullptr;
  if (hs_compile_lit_multi(exprs.data(), flags.data(), ids.data(), lens.data(), static_cast<unsigned>(exprs.size()),
                           HS_MODE_BLOCK, nullptr, &db, &err) != HS_SUCCESS) {
    st.SkipWithError(err ? err->message : "compile failed");
    hs_free_compile_error(err);
    return;
  }
  hs_scratch_t* scratch = nullptr;
  hs_alloc_scratch(db, &scratch);
  size_t matches = 0;
  auto onMatch = [](unsigned, unsigned long long, unsigned long long, unsigned, void* ctx) -> int {
    ++*static_cast<size_t*>(ctx);
    return 0;
  };
  for (auto _ : st) {
    matches = 0;
    hs_scan(db, d.text.data(), static_cast<unsigned>(d.text.size()), 0, scratch, onMatch, &matches);
    benchmark::DoNotOptimize(matches);
  }
  st.counters["matches"] = static_cast<double>(matches);
  st.counters["limit"] = kLimit;
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * d.text.size()));
  hs_free_scratch(scratch);
  hs_free_database(db);
}

void Search_hearth(benchmark::State& st) {
  const Data& d = Inputs();
  hearth::AhoCorasickTool tool;
  tool.AddKeywords(d.words);
  tool.BuildFailureLinks();
  size_t masked = 0;
  for (auto _ : st) {
    const std::string& out = tool.Search(d.text);
    benchmark::DoNotOptimize(out.data());
    masked = out.size();
  }
  st.counters["matches"] = static_cast<double>(tool.Find(d.text).size());
  st.counters["limit"] = kLimit;
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * d.text.size()));
  benchmark::DoNotOptimize(masked);
}

BENCHMARK(Search_baseline)->Name("Search100KB20kWords/baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(Search_hearth)->Name("Search100KB20kWords/hearth")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
