#pragma once
// A plain model of the masking rules, written step by step for clarity rather
// than speed: a node-per-unit trie with failure links, results sorted longest
// first, and whole-text replacements one word after another. Tests and the
// fuzz target check the matcher against it. Texts must be valid UTF-8.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace hearth::model {

std::u16string ToU16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    uint32_t cp, n;
    if (b < 0x80) cp = b, n = 1;
    else if (b < 0xE0) cp = b & 0x1F, n = 2;
    else if (b < 0xF0) cp = b & 0x0F, n = 3;
    else cp = b & 0x07, n = 4;
    for (uint32_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string ToU8(const std::u16string& u) {
  std::string out;
  for (size_t i = 0; i < u.size(); ++i) {
    uint32_t c = u[i];
    if (c >= 0xD800 && c <= 0xDBFF) c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

class ModelMatcher {
 public:
  explicit ModelMatcher(const std::vector<std::string>& words) : m_root(std::make_unique<Node>()) {
    for (const std::string& w8 : words) {
      std::u16string w = ToU16(w8);
      if (w.empty()) continue;
      Node* n = m_root.get();
      for (char16_t c : w) {
        auto& kid = n->kids[c];
        if (!kid) kid = std::make_unique<Node>();
        n = kid.get();
      }
      n->output.push_back(w);
    }
    std::deque<Node*> queue;
    for (auto& [c, kid] : m_root->kids) kid->failure = m_root.get(), queue.push_back(kid.get());
    while (!queue.empty()) {
      Node* node = queue.front();
      queue.pop_front();
      for (auto& [c, n] : node->kids) {
        queue.push_back(n.get());
        Node* f = node->failure;
        while (f != m_root.get() && !f->kids.count(c)) f = f->failure;
        n->failure = f->kids.count(c) ? f->kids[c].get() : m_root.get();
        n->output.insert(n->output.end(), n->failure->output.begin(), n->failure->output.end());
      }
    }
  }

  std::string Search(const std::string& text8) {
    std::u16string text = ToU16(text8);
    std::vector<std::u16string> results;
    Node* cur = m_root.get();
    for (char16_t c : text) {
      while (cur != m_root.get() && !cur->kids.count(c)) cur = cur->failure;
      if (cur->kids.count(c)) cur = cur->kids[c].get();
      results.insert(results.end(), cur->output.begin(), cur->output.end());
    }
    std::stable_sort(results.begin(), results.end(),
                     [](const std::u16string& a, const std::u16string& b) { return a.size() > b.size(); });
    for (const std::u16string& w : results) {
      std::u16string out;
      size_t i = 0;
      for (size_t p; (p = text.find(w, i)) != std::u16string::npos; i = p + w.size())
        out += text.substr(i, p - i) + std::u16string(w.size(), u'*');
      text = out + text.substr(i);
    }
    return ToU8(text);
  }

  std::vector<std::pair<std::string, int32_t>> Find(const std::string& text8) {
    std::vector<std::pair<std::string, int32_t>> found;
    std::u16string text = ToU16(text8);
    Node* cur = m_root.get();
    for (size_t i = 0; i < text.size(); ++i) {
      char16_t c = text[i];
      while (cur != m_root.get() && !cur->kids.count(c)) cur = cur->failure;
      if (cur->kids.count(c)) cur = cur->kids[c].get();
      for (const auto& w : cur->output) found.emplace_back(ToU8(w), static_cast<int32_t>(i - w.size() + 1));
    }
    return found;
  }

 private:
  struct Node {
    std::map<char16_t, std::unique_ptr<Node>> kids;
    std::vector<std::u16string> output;
    Node* failure = nullptr;
  };
  std::unique_ptr<Node> m_root;
};

}  // namespace hearth::model
