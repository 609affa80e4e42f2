#pragma once
// Client test set-up plus a content folder served through the asset manager,
// and the text services' process-wide state put back between tests.
#include <gtest/gtest.h>

#include <string>

#include "client/assets/AssetManager.h"
#include "client/boot/GameDefine.h"
#include "client/testing/ClientTestEnv.h"
#include "client/text/ForbiddenWordFilter.h"
#include "client/text/LocalizationManager.h"
#include "engine/core/PlayerPrefs.h"

namespace hearth::testing {

class TextTest : public ::testing::Test {
 protected:
  void StartWith(const std::string& contentFolder, bool withAssets = true, const std::string& language = "English") {
    ForbiddenWordFilter::Unregister();
    ForbiddenWordFilter::Unload();
    LocalizationManager::ResetForTests();
    env.Start(::testing::TempDir(), ::testing::TempDir() + "hearth_text_writable", language);
    GameDefine::ResetForTests();
    engine::PlayerPrefs::DeleteAll();
    if (!withAssets) return;
    AssetManager::SetContentFolder(contentFolder, true);
    bool ok = false, done = false;
    AssetManager::Instance()->InitAssets([&](bool r) { ok = r, done = true; });
    for (int i = 0; i < 60 && !done; ++i) env.Step(1.f / 60);
    ASSERT_TRUE(ok);
    env.logs.clear();
  }
  void SetUp() override { StartWith("tests/data/content"); }
  void TearDown() override {
    ForbiddenWordFilter::Unregister();
    ForbiddenWordFilter::Unload();
    LocalizationManager::ResetForTests();
    env.Stop();
  }
  // Steps frames until `done` or the frame budget runs out.
  template <class F>
  bool StepUntil(F done, int frames = 60) {
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      env.Step(1.f / 60);
    }
    return done();
  }

  ClientTestEnv env;
};

}  // namespace hearth::testing
