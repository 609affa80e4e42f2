#include "app/HostOptions.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "settings/BuildSettings.h"

namespace hearth {

namespace {
std::optional<int> ParseInt(const std::string& s) {
  int v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string SourceRoot() {
#ifdef HEARTH_SOURCE_DIR
  return HEARTH_SOURCE_DIR;
#else
  return ".";
#endif
}
}  // namespace

std::string HostUsage() {
  return "usage: hearth [options]\n"
         "  --help              this text\n"
         "  --data DIR          packaged data folder (default: content/data)\n"
         "  --writable DIR      writable data folder (default: build/writable)\n"
         "  --content DIR       content folder read in editor simulation (default: none)\n"
         "  --builtin DIR       built-in templates (default: content/builtin)\n"
         "  --frames N          run N frames and exit (default: until the scripts quit)\n"
         "  --exec FILE.lua     create the Lua state with every binding, run FILE and exit\n"
         "  --language NAME     system language (English, ChineseSimplified, ...; default from LANG)\n"
         "  --screen WxH        screen size in pixels (default 1080x1920)\n"
         "  --window            show frames in a window (default: headless, rendered offscreen)\n"
         "  --audio             play through the sound device when one exists (on with --window)\n"
         "  --screenshot FILE   write the last frame to FILE (.png or .jpg) on exit\n"
         "  --input FILE        scripted input events (JSON list, see docs/scripting.md)\n"
         "  --scene NAME        show the built-in scene template NAME instead of starting the game\n"
         "                      (the render demo: --scene Scenes/RenderDemo)\n"
         "  --report-memory N   after frame N print resident, Lua, texture and audio bytes\n";
}

std::optional<HostOptions> ParseHostOptions(int argc, char** argv, std::string* error) {
  HostOptions o;
  const std::string root = SourceRoot();
  o.dataFolder = root + "/content/data";
  o.writableFolder = root + "/build/writable";
  o.builtinFolder = root + "/content/builtin";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& out) -> bool {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--data") {
      if (!value(o.dataFolder)) return std::nullopt;
    } else if (arg == "--writable") {
      if (!value(o.writableFolder)) return std::nullopt;
    } else if (arg == "--content") {
      if (!value(o.contentFolder)) return std::nullopt;
    } else if (arg == "--builtin") {
      if (!value(o.builtinFolder)) return std::nullopt;
    } else if (arg == "--exec") {
      if (!value(o.execFile)) return std::nullopt;
    } else if (arg == "--window") {
      o.window = true;
    } else if (arg == "--audio") {
      o.audio = true;
    } else if (arg == "--screenshot") {
      if (!value(o.screenshotFile)) return std::nullopt;
    } else if (arg == "--input") {
      if (!value(o.inputFile)) return std::nullopt;
    } else if (arg == "--scene") {
      if (!value(o.scene)) return std::nullopt;
    } else if (arg == "--language") {
      if (!value(o.language)) return std::nullopt;
    } else if (arg == "--frames") {
      if (!value(v)) return std::nullopt;
      auto n = ParseInt(v);
      if (!n || *n < 0) {
        *error = "--frames needs a whole number >= 0, got " + v;
        return std::nullopt;
      }
      o.frames = *n;
    } else if (arg == "--report-memory") {
      if (!value(v)) return std::nullopt;
      auto n = ParseInt(v);
      if (!n || *n < 0) {
        *error = "--report-memory needs a frame number >= 0, got " + v;
        return std::nullopt;
      }
      o.reportMemoryFrame = *n;
    } else if (arg == "--screen") {
      if (!value(v)) return std::nullopt;
      auto x = v.find('x');
      auto w = x == std::string::npos ? std::nullopt : ParseInt(v.substr(0, x));
      auto h = x == std::string::npos ? std::nullopt : ParseInt(v.substr(x + 1));
      if (!w || !h || *w <= 0 || *h <= 0) {
        *error = "--screen needs WIDTHxHEIGHT, got " + v;
        return std::nullopt;
      }
      o.width = *w;
      o.height = *h;
    } else {
      *error = "unknown option " + arg;
      return std::nullopt;
    }
  }
  if (!o.screenshotFile.empty()) {
    std::string ext = std::filesystem::path(o.screenshotFile).extension().string();
    if (ext != ".png" && ext != ".PNG" && ext != ".jpg" && ext != ".jpeg" && ext != ".JPG") {
      *error = "--screenshot needs a .png or .jpg file name, got " + o.screenshotFile;
      return std::nullopt;
    }
  }
  return o;
}

std::string BuildGuid() {
  // Stable per build: derived from the build identity, so caches can tell a
  // new install from the same one.
  const std::string identity = settings::String("product_name") + "|" + settings::String("build_version") + "|" +
                               __DATE__ + " " + __TIME__;
  uint64_t a = std::hash<std::string>{}(identity);
  uint64_t b = std::hash<std::string>{}(identity + "#");
  char buf[33];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
  return buf;
}

}  // namespace hearth
