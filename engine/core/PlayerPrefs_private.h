#pragma once
// Test seam for PlayerPrefs: simulate a failing disk at one step of a save.
#include <functional>

namespace engine::detail {

enum class PrefsWriteStep { Open, Write, Sync, Rename };
// Returns true to make that step fail. Null restores normal writes.
void SetPrefsWriteFault(std::function<bool(PrefsWriteStep)> fault);

}  // namespace engine::detail
