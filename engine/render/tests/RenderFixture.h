#pragma once
// Shared fixture: one headless device for the test binary, a clean scene per
// test, and golden-image comparison.
//
// Golden images live in tests/data/golden/NAME.png. A pixel matches when every
// channel is within kGoldenTolerance of the stored one: llvmpipe is
// deterministic run to run, but a different Mesa build or a real GPU may round
// blending and texture filtering by a step or two, so a small tolerance keeps
// the test about the picture rather than the rasteriser's last bit.
// HEARTH_UPDATE_GOLDEN=1 rewrites the stored image instead of comparing;
// a mismatch writes the rendered image to build/golden-out/NAME.png.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/GameObject.h"
#include "engine/render/Camera.h"
#include "engine/render/Image.h"

namespace rendertest {

constexpr int kGoldenTolerance = 3;

// Opens the test binary's one headless device (width x height) unless it is
// already up; keeps Mesa's driver mapped after it closes, so leak reports at
// exit can still name it (and the suppressions match it).
void EnsureHeadlessDevice(int width, int height);

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A back buffer of w x h and an orthographic base camera showing
  // orthoSize world units above and below the centre.
  engine::Camera* MakeCamera(const std::string& name, int w, int h, float orthoSize,
                             engine::Color background = {0, 0, 0, 1});
  // Steps one frame (which renders) and reads the screen back.
  engine::Image RenderFrame();
};

// Compares with (or with HEARTH_UPDATE_GOLDEN=1 writes) tests/data/golden/NAME.png.
::testing::AssertionResult MatchesGolden(const std::string& name, const engine::Image& image,
                                         int tolerance = kGoldenTolerance);
// A pixel as 0xRRGGBBAA, from the bottom-left.
uint32_t Pixel(const engine::Image& image, int x, int y);
// True when every channel differs by at most `tol`.
bool Near(uint32_t a, uint32_t b, int tol = kGoldenTolerance);

}  // namespace rendertest
