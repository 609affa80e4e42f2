#pragma once
// The hearth-pack command line, callable in-process (the tests run it so).
#include <ostream>
#include <string>
#include <vector>

namespace hearthpack {

// Runs one command line (without the program name). Returns the exit status:
// 0 done, 1 the pack or key generation failed, 2 bad usage. Messages go to
// `out` and `err`; the progress bar goes to `err` when `progressBar` is set.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progressBar);

// Makes a key pair in `dir` (content_signing.pub, content_signing.key) unless
// both are there and valid already. False with `error` otherwise.
bool MakeKeys(const std::string& dir, bool* made, std::string* error);

// Reads a secret key file (128 hex digits, whitespace around allowed).
bool ReadSecretKey(const std::string& file, std::string* hex, std::string* error);

}  // namespace hearthpack
