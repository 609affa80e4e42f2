#include "lib/assetpkg/CollectRules.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "lib/assetpkg/Address.h"

namespace assetpkg {

const char* PackRuleName(PackRule rule) {
  switch (rule) {
    case PackRule::WholeFolder: return "whole folder";
    case PackRule::PerFile: return "per file";
    case PackRule::PerTopFolder: return "per top folder";
  }
  return "?";
}

namespace {

bool ParsePackRule(const std::string& text, PackRule* out) {
  for (PackRule r : {PackRule::WholeFolder, PackRule::PerFile, PackRule::PerTopFolder}) {
    if (text == PackRuleName(r)) {
      *out = r;
      return true;
    }
  }
  return false;
}

bool ReadName(const nlohmann::json& rule, const char* key, size_t index, std::string* out, std::string* error) {
  auto it = rule.find(key);
  if (it == rule.end() || !it->is_string()) {
    *error = "rule " + std::to_string(index) + ": \"" + key + "\" must be a string";
    return false;
  }
  std::string value = it->get<std::string>();
  while (value.size() > 1 && value.back() == '/') value.pop_back();
  std::string why;
  if (!IsWellFormedAddress(value, &why)) {
    *error = "rule " + std::to_string(index) + ": \"" + key + "\" is \"" + value + "\": " + why;
    return false;
  }
  *out = std::move(value);
  return true;
}

}  // namespace

bool CollectRules::Parse(std::string_view text, CollectRules* out, std::string* error) {
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    *error = "not valid JSON";
    return false;
  }
  if (!doc.is_object() || !doc.contains("rules") || !doc["rules"].is_array()) {
    *error = "expected an object with a \"rules\" array";
    return false;
  }
  CollectRules rules;
  std::set<std::string> folders;
  size_t index = 0;
  for (const nlohmann::json& item : doc["rules"]) {
    if (!item.is_object()) {
      *error = "rule " + std::to_string(index) + ": expected an object";
      return false;
    }
    for (const auto& [key, value] : item.items()) {
      if (key != "folder" && key != "bundle" && key != "pack") {
        *error = "rule " + std::to_string(index) + ": unknown key \"" + key + "\"";
        return false;
      }
    }
    CollectRule rule;
    if (!ReadName(item, "folder", index, &rule.folder, error)) return false;
    if (!ReadName(item, "bundle", index, &rule.bundle, error)) return false;
    if (item.contains("pack")) {
      const nlohmann::json& pack = item["pack"];
      if (!pack.is_string() || !ParsePackRule(pack.get<std::string>(), &rule.pack)) {
        *error = "rule " + std::to_string(index) + ": \"pack\" must be \"whole folder\", \"per file\" or \"per top folder\"";
        return false;
      }
    }
    if (!folders.insert(rule.folder).second) {
      *error = "rule " + std::to_string(index) + ": folder \"" + rule.folder + "\" already has a rule";
      return false;
    }
    rules.m_rules.push_back(std::move(rule));
    ++index;
  }
  std::stable_sort(rules.m_rules.begin(), rules.m_rules.end(),
                   [](const CollectRule& a, const CollectRule& b) { return a.folder.size() > b.folder.size(); });
  *out = std::move(rules);
  return true;
}

std::string CollectRules::BundleOf(std::string_view path) const {
  for (const CollectRule& rule : m_rules) {
    if (path.size() <= rule.folder.size() + 1 || path.compare(0, rule.folder.size(), rule.folder) != 0 ||
        path[rule.folder.size()] != '/')
      continue;
    std::string_view rest = path.substr(rule.folder.size() + 1);
    switch (rule.pack) {
      case PackRule::WholeFolder: return rule.bundle;
      case PackRule::PerFile: return rule.bundle + "/" + std::string(rest);
      case PackRule::PerTopFolder: {
        size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return rule.bundle;
        return rule.bundle + "/" + std::string(rest.substr(0, slash));
      }
    }
  }
  return {};
}

std::string DefaultBundleOf(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

}  // namespace assetpkg
