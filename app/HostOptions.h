#pragma once
// Command-line options of the desktop host.
#include <optional>
#include <string>

namespace hearth {

struct HostOptions {
  bool help = false;
  std::string dataFolder;      // packaged data folder (local version configuration, built-in package)
  std::string writableFolder;  // saved data
  std::string contentFolder;   // content tree read in editor simulation
  std::string builtinFolder;   // templates shipped with the application
  std::string execFile;        // run one script and exit
  std::string language;        // system language name ("English", "ChineseSimplified")
  int frames = -1;             // frames to run; -1 until the scripts quit (or the window closes)
  int reportMemoryFrame = -1;  // print resident, Lua, texture and audio memory after this frame
  bool audio = false;          // play through the sound device when one exists
  bool window = false;         // present frames in a desktop window instead of headless
  std::string screenshotFile;  // write the last frame here (.png or .jpg)
  std::string inputFile;       // scripted input events (JSON)
  std::string scene;           // show this built-in scene template instead of starting the game
  int width = 1080;
  int height = 1920;
};

// Parses argv; nothing with `error` set on a bad option. Folders default to
// the ones beside the executable's source tree.
std::optional<HostOptions> ParseHostOptions(int argc, char** argv, std::string* error);
std::string HostUsage();
// The build identifier: 32 hex digits, fixed per build.
std::string BuildGuid();

}  // namespace hearth
