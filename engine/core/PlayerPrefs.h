#pragma once
// Small typed key-value preferences, saved as "prefs.json" in the writable data
// folder. Loaded on first use; saved atomically (temporary file, flush, fsync,
// rename), so a failed save leaves the previous file whole. A corrupt file is
// logged and read as empty; it stays untouched until the next Save, which
// keeps it as "prefs.json.bad". Main thread only.
#include <string>
#include <string_view>

namespace engine {

class PlayerPrefs {
 public:
  static void SetInt(std::string_view key, int value);
  static int GetInt(std::string_view key, int defaultValue = 0);
  static void SetFloat(std::string_view key, float value);
  static float GetFloat(std::string_view key, float defaultValue = 0.0f);
  static void SetString(std::string_view key, std::string_view value);
  static std::string GetString(std::string_view key, std::string_view defaultValue = {});
  static bool HasKey(std::string_view key);
  static void DeleteKey(std::string_view key);
  static void DeleteAll();
  // Writes the file; false (and logged) when it could not be written.
  static bool Save();
  // True when there are changes not yet saved.
  static bool IsDirty();
  // The file path (empty while the writable folder isn't configured).
  static std::string FilePath();

  // Forgets the loaded state; the next use loads the file again.
  static void Unload();
};

}  // namespace engine
