#include "client/boot/PackagedData.h"

#include <fstream>
#include <sstream>

#include "engine/core/Application.h"

namespace hearth {

namespace {
bool g_initialized = false;
}

bool IsContainedRelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos) return false;
  if (path.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view seg = path.substr(start, end - start);
    if (seg == "..") return false;
    start = end + 1;
  }
  return true;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

void PackagedData::Initialize() { g_initialized = true; }
bool PackagedData::IsInitialized() { return g_initialized; }

std::optional<std::string> PackagedData::FullPath(std::string_view relativePath) {
  if (!IsContainedRelativePath(relativePath)) return std::nullopt;
  return engine::Application::streamingAssetsPath() + "/" + std::string(relativePath);
}

bool PackagedData::FileExists(std::string_view relativePath) {
  auto full = FullPath(relativePath);
  if (!full) return false;
  std::ifstream in(*full, std::ios::binary);
  return static_cast<bool>(in);
}

std::optional<std::string> PackagedData::ReadAllText(std::string_view relativePath) {
  auto full = FullPath(relativePath);
  if (!full) return std::nullopt;
  return ReadWholeFile(*full);
}

}  // namespace hearth
