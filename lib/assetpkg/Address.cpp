#include "lib/assetpkg/Address.h"

#include <algorithm>

namespace assetpkg {

namespace {

std::string_view LastSegment(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool Fail(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

}  // namespace

bool IsWellFormedAddress(std::string_view address, std::string* why) {
  if (address.empty()) return Fail(why, "the address is empty");
  if (address.find('\\') != std::string_view::npos) return Fail(why, "the address contains a backslash");
  if (address.find('\0') != std::string_view::npos) return Fail(why, "the address contains a NUL character");
  if (address.front() == '/') return Fail(why, "the address is an absolute path");
  if (address.size() >= 2 && address[1] == ':' &&
      ((address[0] >= 'A' && address[0] <= 'Z') || (address[0] >= 'a' && address[0] <= 'z')))
    return Fail(why, "the address starts with a drive letter");
  size_t start = 0;
  while (start <= address.size()) {
    size_t end = address.find('/', start);
    if (end == std::string_view::npos) end = address.size();
    std::string_view segment = address.substr(start, end - start);
    if (segment == "..") return Fail(why, "the address contains a '..' segment");
    if (segment.empty() || segment == ".") return Fail(why, "the address contains an empty or '.' segment");
    start = end + 1;
  }
  return true;
}

std::string_view LastExtension(std::string_view path) {
  std::string_view name = LastSegment(path);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot);
}

bool HasExtension(std::string_view path) {
  std::string_view name = LastSegment(path);
  return name.size() > 1 && name.find('.', 1) != std::string_view::npos;
}

void AddressIndex::Build(const std::vector<std::string>& paths) {
  m_exact.clear();
  m_stems.clear();
  for (const std::string& path : paths) {
    m_exact.insert(path);
    size_t nameStart = path.rfind('/');
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    size_t dot = path.find('.', nameStart + 1);
    if (dot == std::string::npos) continue;
    m_stems[path.substr(0, dot)].push_back(path);
  }
  for (auto& [stem, files] : m_stems) std::sort(files.begin(), files.end());
}

Resolution AddressIndex::Find(std::string_view address) const {
  Resolution r;
  std::string why;
  if (!IsWellFormedAddress(address, &why)) {
    r.result = Resolve::Malformed;
    r.error = "invalid address \"" + std::string(address) + "\": " + why;
    return r;
  }
  std::string key(address);
  if (m_exact.count(key)) {
    r.result = Resolve::Found;
    r.path = std::move(key);
    return r;
  }
  if (!HasExtension(address)) {
    auto it = m_stems.find(address);
    if (it != m_stems.end() && it->second.size() == 1) {
      r.result = Resolve::Found;
      r.path = it->second.front();
      return r;
    }
    if (it != m_stems.end()) {
      r.result = Resolve::Ambiguous;
      r.error = "address \"" + key + "\" is ambiguous: it matches";
      for (const std::string& file : it->second) r.error += " " + file;
      return r;
    }
  }
  r.result = Resolve::Missing;
  r.error = "no asset at address \"" + key + "\"";
  return r;
}

}  // namespace assetpkg
