#include "tools/pack/PackTool.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "lib/assetpkg/Manifest.h"
#include "lib/assetpkg/PackageBuilder.h"
#include "lib/assetpkg/PackedFileSystem.h"
#include "settings/BuildSettings.h"

namespace fs = std::filesystem;

namespace hearthpack {

namespace {

constexpr const char* kPublicName = "content_signing.pub";
constexpr const char* kSecretName = "content_signing.key";

const char* kUsage =
    "usage: hearth-pack --content DIR --key FILE (--builtin DIR | --cdn DIR)... [options]\n"
    "       hearth-pack --keygen DIR\n"
    "\n"
    "Builds a signed content package from a content tree (DIR/Assets, optional\n"
    "DIR/collect.json): bundles, manifest and version file.\n"
    "\n"
    "  --content DIR      the content tree to pack\n"
    "  --key FILE         secret signing key (128 hex digits), made by --keygen;\n"
    "                     keep it out of the repository\n"
    "  --builtin DIR      write the built-in package into DIR/yoo/<package>/\n"
    "                     (DIR is the packaged data folder)\n"
    "  --cdn DIR          write the CDN folder DIR/<platform>/<app version>/<folder>/\n"
    "  --package NAME     package name (default skarnPkg)\n"
    "  --version V        package version, a decimal number (default 1)\n"
    "  --platform P       CDN platform folder (default Linux)\n"
    "  --app-version V    CDN app version folder (default: build setting build_version)\n"
    "  --folder NAME      CDN content folder (default: the package name)\n"
    "  --plain            store bundles unscrambled (tests of the package layer)\n"
    "  --quiet            no progress bar\n"
    "  --keygen DIR       make a signing key pair in DIR (content_signing.pub and\n"
    "                     content_signing.key); existing valid keys are kept\n"
    "  --help             this text\n";

std::string Trim(std::string s) {
  const char* space = " \t\r\n";
  size_t b = s.find_first_not_of(space);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(space) - b + 1);
}

bool ReadText(const std::string& file, std::string* text) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  *text = ss.str();
  return !in.bad();
}

bool IsHexOfLength(const std::string& s, size_t n) {
  std::vector<uint8_t> bytes;
  return s.size() == n && assetpkg::DecodeHex(s, &bytes);
}

// Writes through a temporary file and renames; `mode` for the new file.
bool WriteFileAtomically(const fs::path& target, const std::string& text, mode_t mode, std::string* error) {
  fs::path temp = target;
  temp += ".tmp";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    if (!f) {
      *error = "cannot write " + temp.string();
      return false;
    }
    ::chmod(temp.c_str(), mode);
    f << text;
    f.flush();
    if (!f) {
      *error = "cannot write " + temp.string();
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    *error = "cannot rename " + temp.string() + ": " + ec.message();
    return false;
  }
  return true;
}

class ProgressBar {
 public:
  ProgressBar(std::ostream& err, bool on) : m_err(err), m_on(on) {}
  void Show(size_t done, size_t total) {
    if (!m_on || total == 0) return;
    int percent = static_cast<int>(done * 100 / total);
    if (percent == m_last) return;
    m_last = percent;
    constexpr int kWidth = 40;
    int filled = percent * kWidth / 100;
    m_err << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] " << percent << "% (" << done
          << "/" << total << " files)" << std::flush;
    if (done == total) m_err << "\n";
  }

 private:
  std::ostream& m_err;
  bool m_on;
  int m_last = -1;
};

}  // namespace

bool ReadSecretKey(const std::string& file, std::string* hex, std::string* error) {
  std::string text;
  if (!ReadText(file, &text)) {
    *error = "cannot read the signing key " + file;
    return false;
  }
  text = Trim(text);
  if (!IsHexOfLength(text, 128)) {
    *error = "the signing key " + file + " is not 128 hex digits";
    return false;
  }
  *hex = text;
  return true;
}

bool MakeKeys(const std::string& dir, bool* made, std::string* error) {
  *made = false;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    *error = "cannot make folder " + dir + ": " + ec.message();
    return false;
  }
  fs::path pub = fs::path(dir) / kPublicName, sec = fs::path(dir) / kSecretName;
  std::string p, s;
  if (ReadText(pub.string(), &p) && ReadText(sec.string(), &s) && IsHexOfLength(Trim(p), 64) &&
      IsHexOfLength(Trim(s), 128) && Trim(s).substr(64) == Trim(p))
    return true;  // a valid pair is there: keep it, packages signed with it stay valid
  std::string publicHex, secretHex;
  if (!assetpkg::GenerateSigningKeys(&publicHex, &secretHex, error)) return false;
  if (!WriteFileAtomically(sec, secretHex + "\n", 0600, error)) return false;
  if (!WriteFileAtomically(pub, publicHex + "\n", 0644, error)) return false;
  *made = true;
  return true;
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progressBar) {
  std::string content, keyFile, keygen, package = "skarnPkg", version = "1", platform = "Linux", folder;
  std::string appVersion = settings::String("build_version");
  std::vector<std::string> builtins, cdns;
  bool plain = false, quiet = false;
  auto usage = [&](const std::string& why) {
    err << "hearth-pack: " << why << "\n" << kUsage;
    return 2;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string* slot) {
      if (i + 1 >= args.size()) return false;
      *slot = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      out << kUsage;
      return 0;
    } else if (a == "--content") {
      if (!value(&content)) return usage("--content needs a folder");
    } else if (a == "--key") {
      if (!value(&keyFile)) return usage("--key needs a file");
    } else if (a == "--builtin") {
      if (!value(&v)) return usage("--builtin needs a folder");
      builtins.push_back(v);
    } else if (a == "--cdn") {
      if (!value(&v)) return usage("--cdn needs a folder");
      cdns.push_back(v);
    } else if (a == "--package") {
      if (!value(&package)) return usage("--package needs a name");
    } else if (a == "--version") {
      if (!value(&version)) return usage("--version needs a value");
    } else if (a == "--platform") {
      if (!value(&platform)) return usage("--platform needs a name");
    } else if (a == "--app-version") {
      if (!value(&appVersion)) return usage("--app-version needs a value");
    } else if (a == "--folder") {
      if (!value(&folder)) return usage("--folder needs a name");
    } else if (a == "--keygen") {
      if (!value(&keygen)) return usage("--keygen needs a folder");
    } else if (a == "--plain") {
      plain = true;
    } else if (a == "--quiet") {
      quiet = true;
    } else {
      return usage("unknown argument \"" + a + "\"");
    }
  }

  std::string error;
  if (!keygen.empty()) {
    bool made = false;
    if (!MakeKeys(keygen, &made, &error)) {
      err << "hearth-pack: error: " << error << "\n";
      return 1;
    }
    out << (made ? "made signing keys in " : "signing keys in ") << keygen << (made ? "\n" : " kept\n");
    return 0;
  }
  if (content.empty()) return usage("--content is required");
  if (keyFile.empty()) return usage("--key is required");
  if (builtins.empty() && cdns.empty()) return usage("give --builtin or --cdn (or both)");
  if (folder.empty()) folder = package;
  std::string why;
  for (const std::string* part : {&platform, &appVersion, &folder}) {
    if (!assetpkg::IsSafeFileName(*part, &why)) return usage("CDN folder part \"" + *part + "\": " + why);
  }
  for (char c : version) {
    if (c < '0' || c > '9') return usage("--version must be a decimal number, not \"" + version + "\"");
  }

  assetpkg::BuildOptions options;
  options.contentRoot = content;
  options.packageName = package;
  options.version = version;
  if (!ReadSecretKey(keyFile, &options.secretKeyHex, &error)) {
    err << "hearth-pack: error: " << error << "\n";
    return 1;
  }
  if (!plain) {
    options.scrambleKey = settings::Bytes("bundle_key_table");
    if (options.scrambleKey.size() != 16) {
      err << "hearth-pack: error: the build setting bundle_key_table does not hold 16 byte values\n";
      return 1;
    }
  }
  ProgressBar bar(err, progressBar && !quiet);
  options.progress = [&](size_t done, size_t total, const std::string&) { bar.Show(done, total); };
  assetpkg::BuildOutput built;
  if (!assetpkg::BuildPackage(options, &built, &error)) {
    err << "hearth-pack: error: " << error << "\n";
    return 1;
  }
  std::vector<std::string> folders;
  for (const std::string& b : builtins) folders.push_back((fs::path(b) / "yoo" / package).string());
  for (const std::string& c : cdns) folders.push_back((fs::path(c) / platform / appVersion / folder).string());
  for (const std::string& f : folders) {
    if (!assetpkg::WritePackageFolder(built, f, &error)) {
      err << "hearth-pack: error: " << error << "\n";
      return 1;
    }
  }
  size_t assets = 0;
  for (const auto& b : built.manifest.bundles) assets += b.assets.size();
  out << "packed " << package << " version " << version << ": " << assets << " assets in "
      << built.manifest.bundles.size() << " bundles, " << built.manifest.TotalBytes() << " bytes\n";
  for (const std::string& f : folders) out << "  -> " << f << "\n";
  return 0;
}

}  // namespace hearthpack
