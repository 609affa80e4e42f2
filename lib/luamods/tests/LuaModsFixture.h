// Runs Lua test scripts from tests/data/: each script returns a table of
// named case functions; a failing case reports its name and Lua error.
#pragma once

#include <string>
#include <vector>

struct lua_State;

namespace luamods::test {

struct CaseResult {
  std::string name;
  std::string error;  // empty when the case passed
};

// A fresh state with the standard libraries, every built module preloaded
// under its name, the global DATA (tests/data/) and TMP (a scratch folder).
lua_State* NewState();

// Runs `script` (relative to tests/data/) and every case it returns.
std::vector<CaseResult> RunScript(const std::string& script);

}  // namespace luamods::test
