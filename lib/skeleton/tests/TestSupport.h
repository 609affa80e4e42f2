#pragma once
#include <memory>
#include <string>

#include "lib/skeleton/Atlas.h"
#include "lib/skeleton/SkeletonData.h"

namespace skeleton::test {

std::string ReadText(const std::string& path);
// The shared atlas of tests/data/rig.atlas.
const Atlas& RigAtlas();
// Reads tests/data/<name>, failing the test with the reader's error.
std::unique_ptr<SkeletonData> LoadFixture(const std::string& name, bool withAtlas = false);

}  // namespace skeleton::test
