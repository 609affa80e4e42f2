// Runs a Lua test script whose chunk returns a table of named case functions;
// shared by the tests of every built-in module.
#pragma once

#include <string>
#include <vector>

struct lua_State;

namespace luamods::test {

struct CaseResult {
  std::string name;
  std::string error;  // empty when the case passed
};

// Runs `script` (relative to the test's working folder) in `L`, then every
// case it returns in name order, each in its own protected call with a
// traceback and a full collection after it (so one case's finalizers run
// before the next). Closes `L`.
std::vector<CaseResult> RunCases(lua_State* L, const std::string& script);

// RunCases with a test expectation per case.
void ExpectAllCasesPass(lua_State* L, const std::string& script);

}  // namespace luamods::test
