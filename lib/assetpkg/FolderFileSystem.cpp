#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "lib/assetpkg/Address.h"
#include "lib/assetpkg/CollectRules.h"
#include "lib/assetpkg/FileSystem.h"

namespace fs = std::filesystem;

namespace assetpkg {

namespace {

bool IsHidden(const fs::path& name) {
  std::string text = name.filename().string();
  return !text.empty() && text[0] == '.';
}

// True when `target` (canonical) is `root` (canonical) or lies below it.
bool IsInside(const fs::path& root, const fs::path& target) {
  auto r = root.begin(), t = target.begin();
  for (; r != root.end(); ++r, ++t) {
    if (t == target.end() || *r != *t) return false;
  }
  return true;
}

bool ReadWhole(const fs::path& file, std::vector<uint8_t>* bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

FolderFileSystem::FolderFileSystem(std::string root) : m_root(std::move(root)) {}

std::string FolderFileSystem::Describe() const { return "content folder " + m_root; }

bool FolderFileSystem::Mount(std::string* error) {
  m_catalog.clear();
  std::error_code ec;
  if (m_root.empty()) {
    *error = "no content folder given";
    return false;
  }
  fs::path root = fs::canonical(m_root, ec);
  if (ec || !fs::is_directory(root, ec)) {
    *error = "content folder " + m_root + " does not exist";
    return false;
  }
  m_canonicalRoot = root.string();
  fs::path assets = root / "Assets";
  if (!fs::is_directory(assets, ec)) {
    *error = "content folder " + m_root + " has no Assets folder";
    return false;
  }

  CollectRules rules;
  bool haveRules = false;
  fs::path ruleFile = root / CollectRules::kFileName;
  if (fs::exists(ruleFile, ec)) {
    std::vector<uint8_t> text;
    std::string why;
    if (!ReadWhole(ruleFile, &text)) {
      *error = ruleFile.string() + ": cannot be read";
      return false;
    }
    if (!CollectRules::Parse(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &rules,
                             &why)) {
      *error = ruleFile.string() + ": " + why;
      return false;
    }
    haveRules = true;
  }

  std::vector<std::string> paths;
  fs::recursive_directory_iterator it(assets, fs::directory_options::none, ec), end;
  if (ec) {
    *error = "cannot list " + assets.string() + ": " + ec.message();
    return false;
  }
  for (; it != end; it.increment(ec)) {
    if (ec) {
      *error = "cannot list " + assets.string() + ": " + ec.message();
      return false;
    }
    const fs::directory_entry& entry = *it;
    if (IsHidden(entry.path())) {
      if (entry.is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (entry.is_symlink(ec)) {
      fs::path target = fs::canonical(entry.path(), ec);
      if (ec || !IsInside(root, target)) continue;
    }
    if (!entry.is_regular_file(ec)) continue;
    std::string rel = entry.path().lexically_relative(root).generic_string();
    if (!IsWellFormedAddress(rel)) continue;
    paths.push_back(std::move(rel));
  }
  std::sort(paths.begin(), paths.end());
  for (std::string& path : paths) {
    std::string bundle = haveRules ? rules.BundleOf(path) : DefaultBundleOf(path);
    if (bundle.empty()) continue;  // not collected into the package
    m_catalog.push_back({std::move(path), std::move(bundle)});
  }
  return true;
}

bool FolderFileSystem::ReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) const {
  auto it = std::lower_bound(m_catalog.begin(), m_catalog.end(), path,
                             [](const CatalogEntry& e, const std::string& p) { return e.path < p; });
  if (it == m_catalog.end() || it->path != path) {
    *error = path + " is not in " + Describe();
    return false;
  }
  if (!ReadWhole(fs::path(m_canonicalRoot) / path, bytes)) {
    *error = "cannot read " + path + " from " + Describe();
    return false;
  }
  return true;
}

}  // namespace assetpkg
