#pragma once
// The file systems a package reads from. A file system mounts its content and
// produces the catalog (every asset with its bundle) that addresses resolve
// against; the package never touches files except through it. Kinds: a plain
// content folder (below; editor simulation, and offline play of a tree), a
// built package (PackedFileSystem.h; offline play of packed content) and the
// host play's cache over a CDN.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace assetpkg {

struct CatalogEntry {
  std::string path;    // project-relative ("Assets/Lua/Main.lua")
  std::string bundle;  // the bundle that holds it
};

class IFileSystem {
 public:
  virtual ~IFileSystem() = default;

  // A short label for messages ("content folder /x/content/demo").
  virtual std::string Describe() const = 0;
  // Reads the content's index; false with `error` when it cannot be used.
  virtual bool Mount(std::string* error) = 0;
  // The package's assets sorted by path; valid after a successful Mount.
  virtual const std::vector<CatalogEntry>& Catalog() const = 0;
  // The bytes of one catalog file; false with `error` for any other path or a
  // failed read.
  virtual bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) const = 0;
  // The package version the content carries; empty when it is unversioned.
  virtual std::string ContentVersion() const { return {}; }
};

// A content tree on disk: files under <root>/Assets/ are the assets, and an
// optional <root>/collect.json groups them into bundles (without it, each folder
// is one bundle). Hidden files and folders (name starting with '.') are skipped,
// as are symbolic links that lead outside the root.
class FolderFileSystem : public IFileSystem {
 public:
  explicit FolderFileSystem(std::string root);

  std::string Describe() const override;
  bool Mount(std::string* error) override;
  const std::vector<CatalogEntry>& Catalog() const override { return m_catalog; }
  bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) const override;

 private:
  std::string m_root;
  std::string m_canonicalRoot;
  std::vector<CatalogEntry> m_catalog;
};

}  // namespace assetpkg
