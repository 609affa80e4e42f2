// hearth-pack: builds a signed, scrambled content package from a content tree.
#include <unistd.h>

#include <iostream>

#include "tools/pack/PackTool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return hearthpack::Run(args, std::cout, std::cerr, ::isatty(2) != 0);
}
