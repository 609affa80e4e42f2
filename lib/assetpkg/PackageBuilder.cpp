#include "lib/assetpkg/PackageBuilder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "lib/assetpkg/Address.h"
#include "lib/assetpkg/AssetTypes.h"
#include "lib/assetpkg/BundleFile.h"
#include "lib/assetpkg/CollectRules.h"
#include "lib/assetpkg/Internal.h"
#include "lib/assetpkg/PackedFileSystem.h"
#include "lib/assetpkg/Scramble.h"

namespace fs = std::filesystem;

namespace assetpkg {

namespace {

bool Fail(std::string* error, std::string text) {
  *error = std::move(text);
  return false;
}

bool IsInside(const fs::path& root, const fs::path& target) {
  auto r = root.begin(), t = target.begin();
  for (; r != root.end(); ++r, ++t) {
    if (t == target.end() || *r != *t) return false;
  }
  return true;
}

void CollectAddresses(const nlohmann::json& node, std::vector<std::string>* out) {
  if (node.is_string()) {
    const std::string& s = node.get_ref<const std::string&>();
    if (s.rfind("Assets/", 0) == 0) out->push_back(s);
  } else if (node.is_structured()) {
    for (const auto& child : node) CollectAddresses(child, out);
  }
}

// Every file under <root>/Assets, project-relative and sorted, or an error for
// anything that cannot be packed as it is.
bool ListTree(const fs::path& root, std::vector<std::string>* paths, std::string* error) {
  std::error_code ec;
  fs::path assets = root / "Assets";
  fs::recursive_directory_iterator it(assets, fs::directory_options::none, ec), end;
  if (ec) return Fail(error, "cannot list " + assets.string() + ": " + ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return Fail(error, "cannot list " + assets.string() + ": " + ec.message());
    const fs::directory_entry& entry = *it;
    std::string leaf = entry.path().filename().string();
    if (!leaf.empty() && leaf[0] == '.') {
      if (entry.is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    std::string rel = entry.path().lexically_relative(root).generic_string();
    if (entry.is_symlink(ec)) {
      fs::path target = fs::canonical(entry.path(), ec);
      if (ec) return Fail(error, rel + ": the symbolic link leads nowhere");
      if (!IsInside(root, target)) return Fail(error, rel + ": the symbolic link leads out of the content folder");
    }
    if (entry.is_directory(ec)) continue;
    if (!entry.is_regular_file(ec)) return Fail(error, rel + ": not a regular file");
    std::string why;
    if (!IsWellFormedAddress(rel, &why)) return Fail(error, "\"" + rel + "\" cannot be an asset path: " + why);
    paths->push_back(std::move(rel));
  }
  std::sort(paths->begin(), paths->end());
  return true;
}

}  // namespace

std::string BundleFileStem(const std::string& bundleName) {
  std::string stem;
  for (char c : bundleName) {
    if (c >= 'A' && c <= 'Z')
      stem += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
      stem += c;
    else
      stem += '_';
  }
  if (stem.size() > 120) stem.resize(120);
  return stem.empty() ? std::string("bundle") : stem;
}

bool BuildPackage(const BuildOptions& options, BuildOutput* out, std::string* error) {
  std::string why;
  if (!IsSafeFileName(options.packageName, &why)) return Fail(error, "bad package name: " + why);
  if (!IsValidVersionText(options.version, &why)) return Fail(error, "bad version: " + why);
  if (!options.scrambleKey.empty() && options.scrambleKey.size() != ScrambleMask::kKeySize)
    return Fail(error, "the bundle key table needs 16 entries");
  std::error_code ec;
  fs::path root = fs::canonical(options.contentRoot, ec);
  if (ec || !fs::is_directory(root, ec))
    return Fail(error, "content folder " + options.contentRoot + " does not exist");
  if (!fs::is_directory(root / "Assets", ec))
    return Fail(error, "content folder " + options.contentRoot + " has no Assets folder");

  CollectRules rules;
  bool haveRules = false;
  fs::path ruleFile = root / CollectRules::kFileName;
  if (fs::exists(ruleFile, ec)) {
    std::vector<uint8_t> text;
    if (!ReadWholeFile(ruleFile.string(), &text)) return Fail(error, ruleFile.string() + ": cannot be read");
    if (!CollectRules::Parse(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &rules, &why))
      return Fail(error, ruleFile.string() + ": " + why);
    haveRules = true;
  }

  std::vector<std::string> all;
  if (!ListTree(root, &all, error)) return false;
  std::map<std::string, std::vector<std::string>> groups;  // bundle -> paths
  std::map<std::string, std::string> bundleOf;
  std::map<std::string, std::string> scripts;  // script name -> path
  for (const std::string& path : all) {
    std::string bundle = haveRules ? rules.BundleOf(path) : DefaultBundleOf(path);
    if (bundle.empty()) continue;
    if (!IsWellFormedAddress(bundle, &why)) return Fail(error, path + ": bad bundle name \"" + bundle + "\": " + why);
    if (path.rfind("Assets/Lua/", 0) == 0) {
      auto [at, fresh] = scripts.emplace(AssetNameOf(path), path);
      if (!fresh) return Fail(error, "duplicate script name \"" + at->first + "\": " + at->second + " and " + path);
    }
    groups[bundle].push_back(path);
    bundleOf[path] = bundle;
  }
  if (groups.empty()) return Fail(error, "content folder " + options.contentRoot + " collects no files");

  std::vector<std::string> collected;
  for (auto& [path, b] : bundleOf) collected.push_back(path);
  AddressIndex index;
  index.Build(collected);
  const AssetType* templates = AssetTypes::Find("GameObject");
  ScrambleMask mask(options.scrambleKey);

  BuildOutput result;
  result.manifest.packageName = options.packageName;
  result.manifest.version = options.version;
  size_t done = 0;
  std::set<std::string> fileNames;
  for (auto& [bundle, paths] : groups) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> payloads;
    ManifestBundle mb;
    mb.name = bundle;
    std::set<std::string> deps;
    for (const std::string& path : paths) {
      if (options.progress) options.progress(done, collected.size(), path);
      std::vector<uint8_t> bytes;
      if (!ReadWholeFile((root / path).string(), &bytes)) return Fail(error, path + ": cannot be read");
      if (templates && templates->Accepts(path)) {
        nlohmann::json tree = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
        std::vector<std::string> used;
        if (!tree.is_discarded()) CollectAddresses(tree, &used);
        for (const std::string& address : used) {
          Resolution r = index.Find(address);
          if (r.result == Resolve::Found && bundleOf[r.path] != bundle) deps.insert(bundleOf[r.path]);
        }
      }
      mb.assets.push_back({path, AssetTypes::TypeOfPath(path)});
      payloads.emplace_back(path, std::move(bytes));
      ++done;
    }
    std::vector<uint8_t> file;
    if (!WriteBundle(std::move(payloads), &file, error)) return false;
    if (mask.Valid()) mask.Apply(file.data(), file.size(), 0);
    mb.size = static_cast<int64_t>(file.size());
    mb.sha256 = Sha256Hex(file);
    mb.fileName = BundleFileStem(bundle) + "_" + mb.sha256.substr(0, 16) + ".bundle";
    if (!fileNames.insert(mb.fileName).second)
      return Fail(error, "bundles " + bundle + " and another one map to the same file " + mb.fileName);
    mb.dependencies.assign(deps.begin(), deps.end());
    result.bundleFiles.emplace_back(mb.fileName, std::move(file));
    result.manifest.bundles.push_back(std::move(mb));
  }
  if (options.progress) options.progress(done, collected.size(), "");
  if (!SignManifest(result.manifest, options.secretKeyHex, &result.manifestFile, error)) return false;
  *out = std::move(result);
  return true;
}

namespace {

bool WriteAtomically(const fs::path& target, const std::vector<uint8_t>& bytes, std::string* error) {
  fs::path temp = target;
  temp += ".tmp";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    if (!f) return Fail(error, "cannot write " + temp.string());
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    f.flush();
    if (!f) return Fail(error, "cannot write " + temp.string() + " (disk full?)");
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    return Fail(error, "cannot rename " + temp.string() + " to " + target.filename().string());
  }
  return true;
}

}  // namespace

bool WritePackageFolder(const BuildOutput& output, const std::string& folder, std::string* error) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Fail(error, "cannot make folder " + folder + ": " + ec.message());
  for (const auto& [name, bytes] : output.bundleFiles) {
    if (!WriteAtomically(fs::path(folder) / name, bytes, error)) return false;
  }
  const Manifest& m = output.manifest;
  if (!WriteAtomically(fs::path(folder) / ManifestFileName(m.packageName, m.version), output.manifestFile, error))
    return false;
  std::vector<uint8_t> version(m.version.begin(), m.version.end());
  return WriteAtomically(fs::path(folder) / VersionFileName(m.packageName), version, error);
}

}  // namespace assetpkg
