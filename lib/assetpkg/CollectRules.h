#pragma once
// Collection rules: which files of a content folder belong to the package and
// how they group into bundles. Read from "collect.json" at the content root;
// the packer builds its bundles from the same rules, so a plain folder and a
// packed build agree on bundle names. The format is in docs/formats.md.
#include <string>
#include <string_view>
#include <vector>

namespace assetpkg {

enum class PackRule {
  WholeFolder,   // every file under the folder (recursively) in one bundle
  PerFile,       // one bundle per file
  PerTopFolder,  // one bundle per direct subfolder; direct files in the rule's bundle
};

// The rule file's text for a pack rule ("whole folder", "per file", "per top folder").
const char* PackRuleName(PackRule rule);

struct CollectRule {
  std::string folder;  // project-relative, no trailing slash
  std::string bundle;
  PackRule pack = PackRule::WholeFolder;
};

class CollectRules {
 public:
  static constexpr const char* kFileName = "collect.json";

  // Parses a rule file; false with `error` on malformed JSON, a missing or bad
  // field, an unknown pack rule or key, or a folder named twice.
  static bool Parse(std::string_view text, CollectRules* out, std::string* error);

  // The bundle of `path` under the most specific rule whose folder holds it,
  // or empty when no rule collects the file.
  std::string BundleOf(std::string_view path) const;

  const std::vector<CollectRule>& Rules() const { return m_rules; }

 private:
  std::vector<CollectRule> m_rules;  // longest folder first
};

// The bundle of `path` when the content has no rule file: the folder holding
// the file ("Assets/Res/Text/Forbidden.txt" -> "Assets/Res/Text").
std::string DefaultBundleOf(std::string_view path);

}  // namespace assetpkg
