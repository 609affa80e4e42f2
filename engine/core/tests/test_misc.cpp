/*
 * Checks the smaller engine services: time, input, application settings, screen, async operations,
 * text assets and frame hooks. Most are static or belong to the one Engine, so values are set by
 * direct calls and, where a frame matters, read back after Step. Whatever a test installs that
 * refers to its own locals, such as the clock or a frame hook, has to be removed before the test
 * returns.
 */
#include "engine/core/Application.h"
#include "engine/core/AsyncOperation.h"
#include "engine/core/Input.h"
#include "engine/core/Screen.h"
#include "engine/core/TextAsset.h"
#include "TestSupport.h"

using namespace engine;
using enginetest::EngineTest;

namespace {

class MiscTest : public EngineTest {};

TEST_F(MiscTest, TimeFollowsStepsAndScale) {
  double clock = 7.0;
  // Real time is counted from the moment the clock is installed: 7.0 reads as 0, and 9.5 later
  // reads as 2.5.
  Time::SetRealClock([&] { return clock; });
  EXPECT_EQ(Time::realtimeSinceStartup(), 0.0f);
  Time::SetTimeScale(2.0f);
  // A step of 0.5 s at scale 2 gives a deltaTime of 1.0, while the unscaled values stay at 0.5.
  Step(1, 0.5f);
  EXPECT_EQ(Time::frameCount(), 1);
  EXPECT_FLOAT_EQ(Time::deltaTime(), 1.0f);
  EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 0.5f);
  EXPECT_FLOAT_EQ(Time::time(), 1.0f);
  EXPECT_FLOAT_EQ(Time::unscaledTime(), 0.5f);
  clock = 9.5;
  EXPECT_FLOAT_EQ(Time::realtimeSinceStartup(), 2.5f);
  // Negative scales are clamped to zero, so game time can stop but not run backwards.
  Time::SetTimeScale(-1.0f);
  EXPECT_EQ(Time::timeScale(), 0.0f);
  Step(1, -3.0f);  // a bad delta counts as none
  EXPECT_FLOAT_EQ(Time::unscaledTime(), 0.5f);
  // The lambda refers to the local `clock`, so it must not stay installed after the test.
  Time::SetRealClock(nullptr);
}

TEST_F(MiscTest, InputDownAndUpLastOneFrame) {
  Input::SetKey("Space", true);
  Input::SetMouseButton(0, true);
  Input::SetMousePosition({10, 20, 0});
  EXPECT_FALSE(Input::GetKey("space"));  // not before the next frame
  Step();
  EXPECT_TRUE(Input::GetKeyDown("space"));
  EXPECT_TRUE(Input::GetKey("SPACE"));
  EXPECT_TRUE(Input::GetMouseButtonDown(0));
  EXPECT_TRUE(Input::mousePosition() == Vector3(10, 20, 0));
  // With no new input the key stays held, but its Down state ends with this frame.
  Step();
  EXPECT_FALSE(Input::GetKeyDown("space"));
  EXPECT_TRUE(Input::GetKey("space"));
  Input::SetKey("space", false);
  Input::SetMouseButton(0, false);
  Step();
  EXPECT_TRUE(Input::GetKeyUp("space"));
  EXPECT_TRUE(Input::GetMouseButtonUp(0));
  EXPECT_FALSE(Input::GetMouseButton(7));
  EXPECT_FALSE(Input::GetMouseButton(-1));
  Input::SetTouches({Touch{3, {1, 2}, {}, TouchPhase::Began, 1}});
  Input::SetAxis("Horizontal", -1);
  Step();
  EXPECT_EQ(Input::touchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).fingerId, 3);
  // An index past the last touch gives a Touch with fingerId 0 and does not fail.
  EXPECT_EQ(Input::GetTouch(5).fingerId, 0);
  EXPECT_EQ(Input::GetAxis("Horizontal"), -1.0f);
  EXPECT_EQ(Input::GetAxis("Vertical"), 0.0f);
}

// Chinese is split by region, CN against TW and HK. The other names use the language part alone,
// so ".UTF-8@euro" has no influence, and an unlisted code gives "Unknown".
TEST_F(MiscTest, LanguageFromLocale) {
  struct Case {
    const char* locale;
    const char* language;
  } cases[] = {{"zh_CN.UTF-8", "ChineseSimplified"}, {"zh_TW.UTF-8", "ChineseTraditional"},
               {"zh_HK", "ChineseTraditional"},       {"en_US.UTF-8", "English"},
               {"ja_JP", "Japanese"},                 {"C", "English"},
               {"C.UTF-8", "English"},                {"", "English"},
               {"xx_YY", "Unknown"},                  {"pt_BR.UTF-8@euro", "Portuguese"}};
  for (auto& c : cases) EXPECT_EQ(Application::LanguageFromLocale(c.locale), c.language) << c.locale;
  ApplicationOptions o;
  o.systemLanguage = "Korean";
  o.dataPath = "/data";
  Application::Configure(o);
  EXPECT_EQ(Application::systemLanguage(), "Korean");
  EXPECT_EQ(Application::streamingAssetsPath(), "/data/StreamingAssets");
  Application::Configure(ApplicationOptions{});
}

TEST_F(MiscTest, ScreenSafeAreaFollowsResolution) {
  Screen::SetResolution(1080, 1920);
  EXPECT_TRUE(Screen::safeArea() == Rect(0, 0, 1080, 1920));
  Screen::SetSafeArea(Rect(0, 80, 1080, 1760));
  // The area ends at 80 + 1760 = 1840, inside the new height of 2000, so it stays. At 800x600 its
  // width of 1080 no longer fits.
  Screen::SetResolution(1080, 2000);
  EXPECT_TRUE(Screen::safeArea() == Rect(0, 80, 1080, 1760));  // still fits
  Screen::SetResolution(800, 600);
  EXPECT_TRUE(Screen::safeArea() == Rect(0, 0, 800, 600));  // didn't fit: reset
  Screen::SetSleepTimeout(SleepTimeout::NeverSleep);
  EXPECT_EQ(Screen::sleepTimeout(), -1);
}

TEST_F(MiscTest, AsyncOperationCallbacksRunOnce) {
  auto op = std::make_shared<AsyncOperation>();
  int calls = 0, late = 0;
  op->OnCompleted([&](AsyncOperation& o) {
    ++calls;
    EXPECT_EQ(o.progress(), 1.0f);
    o.OnCompleted([&](AsyncOperation&) { ++late; });  // already done: runs at once
  });
  // Progress is clamped to 1, and reaching 1 does not finish the operation. Only SetDone does, and
  // calling it twice runs the callbacks once.
  op->SetProgress(2.0f);
  EXPECT_EQ(op->progress(), 1.0f);
  EXPECT_FALSE(op->isDone());
  op->SetDone();
  op->SetDone();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(late, 1);
}

TEST_F(MiscTest, TextAssetBytesAndText) {
  // The length is given because the data holds a zero byte, where a plain C string would end. The
  // 14 bytes are a 3-byte UTF-8 mark plus 11 of text, and text() leaves the mark out.
  auto asset = std::make_shared<TextAsset>("Forbidden", std::string("\xEF\xBB\xBFhello\0world", 14));
  EXPECT_EQ(asset->bytes().size(), 14u);
  EXPECT_EQ(asset->text(), std::string_view("hello\0world", 11));
  ObjectRef<TextAsset> ref(asset.get());
  // Takes effect without a Step: the reference turns false and the bytes are released. The
  // shared_ptr still holds the C++ object, so calling bytes() afterwards is valid.
  Object::Destroy(asset.get());
  EXPECT_FALSE(ref);
  EXPECT_TRUE(asset->bytes().empty());
}

TEST_F(MiscTest, FrameHooksRunInPhaseOrderAndMayRemoveThemselves) {
  std::vector<std::string> order;
  Engine& e = Engine::Instance();
  // Render is registered before Input on purpose for the check below: the phase decides the order,
  // not the order of registration.
  int render = e.AddFrameHook(FramePhase::Render, [&] { order.push_back("render"); });
  int input = e.AddFrameHook(FramePhase::Input, [&] { order.push_back("input"); });
  int eof = 0;
  eof = e.AddFrameHook(FramePhase::EndOfFrame, [&] {
    order.push_back("eof");
    e.RemoveFrameHook(eof);
  });
  int tweens = e.AddFrameHook(FramePhase::Tweens, [&] {
    order.push_back("tweens");
    // Thrown in both frames. Render still runs after it, and the hook stays registered, as the
    // second "tweens" shows.
    throw std::runtime_error("hook failed");
  });
  Step(2);
  EXPECT_EQ(order, (std::vector<std::string>{"input", "tweens", "render", "eof", "input", "tweens", "render"}));
  EXPECT_TRUE(Logged("hook failed", LogType::Exception));
  // These hooks write to the local `order`. The end-of-frame hook has already removed itself.
  for (int id : {render, input, tweens}) e.RemoveFrameHook(id);
  order.clear();
  Step();
  EXPECT_TRUE(order.empty());
}

}  // namespace
