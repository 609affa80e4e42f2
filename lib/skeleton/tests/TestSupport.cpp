/*
 * Loads test fixtures by paths relative to the working directory, keeping one atlas for the whole
 * process and recording load errors as test failures.
 */
#include "lib/skeleton/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "lib/skeleton/SkeletonJson.h"

namespace skeleton::test {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const Atlas& RigAtlas() {
  static std::unique_ptr<Atlas> atlas = [] {
    std::string error;
    auto a = Atlas::Load("tests/data/rig.atlas", &error);
    if (!a) ADD_FAILURE() << error;
    return a;
  }();
  return *atlas;
}

std::unique_ptr<SkeletonData> LoadFixture(const std::string& name, bool withAtlas) {
  SkeletonJson reader;
  if (withAtlas) reader.AddAtlas(&RigAtlas());
  auto data = reader.ReadFile("tests/data/" + name);
  // ADD_FAILURE is non-fatal, so the test runs on and the caller receives a null pointer after a
  // failed read.
  if (!data) ADD_FAILURE() << name << ": " << reader.Error();
  return data;
}

}  // namespace skeleton::test
