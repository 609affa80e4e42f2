// The loading view's two bar speeds, its status line and the font switch's
// choice of materials, on the real built-in template.
#include "BootTestFixture.h"
#include "client/boot/GameUpdate.h"
#include "client/boot/UpdateView.h"
#include "engine/ui/Slider.h"
#include "lib/tween/Tweens.h"

namespace hearth::testing {
namespace {

class UpdateViewTest : public BootTest {
 protected:
  void SetUp() override {
    BootTest::SetUp();
    view = BaseView::CreateView<UpdateView>();
  }
  void TearDown() override {
    tween::Tweens::KillAll();
    view.reset();
    BootTest::TearDown();
  }
  float Bar() const { return view->progressValue(); }
  std::unique_ptr<UpdateView> view;
};

TEST_F(UpdateViewTest, TemplateGivesTheBarAndTheStatusLineOnTheCanvas) {
  ASSERT_NE(view->sliderProgress(), nullptr);
  ASSERT_NE(view->txtProgress(), nullptr);
  EXPECT_EQ(view->UIObj()->name(), "UpdateLoading");
  EXPECT_EQ(view->UIObj()->transform()->parent(), GameDefine::UICanvas()->transform());
  EXPECT_EQ(Bar(), 0.0f);
  view->SetTxtProgressInfo("检查资源更新");
  EXPECT_EQ(view->txtProgress()->text(), "检查资源更新");
  // A second view takes over the object already on the canvas.
  auto again = BaseView::CreateView<UpdateView>();
  EXPECT_EQ(again->UIObj(), view->UIObj());
}

TEST_F(UpdateViewTest, CreepTakesTwentyFiveSecondsForAFifthOfTheBar) {
  view->SetProgressFake(0.2f);
  m_env.Step(0.5f, 25);  // 12.5 s
  EXPECT_NEAR(Bar(), 0.1f, 1e-3);
  m_env.Step(0.5f, 25);
  EXPECT_NEAR(Bar(), 0.2f, 1e-4);
  view->SetProgressFake(0.1f);  // at or below the bar: nothing
  m_env.Step(0.5f, 4);
  EXPECT_NEAR(Bar(), 0.2f, 1e-4);
}

TEST_F(UpdateViewTest, RealRunStopsTheCreepAndReturnsItsLengthPlusAFrame) {
  view->SetProgressFake(0.2f);
  m_env.Step(0.5f, 10);  // creeping: 0.04
  const float from = Bar();
  EXPECT_NEAR(from, 0.04f, 1e-3);
  const float wait = view->SetProgress(0.4f);
  EXPECT_NEAR(wait, (0.4f - from) / 5.0f + 0.02f, 1e-4);
  EXPECT_NEAR(Bar(), from, 1e-4);  // stopped where it stood, runs from there
  m_env.Step(0.05f, 2);
  EXPECT_GT(Bar(), from);
  m_env.Step(0.05f, 4);
  EXPECT_NEAR(Bar(), 0.4f, 1e-4);
  EXPECT_NEAR(view->SetProgress(0.4f), 0.02f, 1e-6);  // at the bar: nothing
  EXPECT_NEAR(view->SetProgress(0.3f), 0.02f, 1e-6);
}

TEST_F(UpdateViewTest, CreepTargetArrivingDuringARealRunContinuesAfterIt) {
  EXPECT_NEAR(view->SetProgress(0.4f), 0.1f, 1e-5);  // 0.4 / 5 + 0.02
  view->SetProgressFake(0.6f);
  EXPECT_NEAR(view->fakeTargetProcessValue, 0.6f, 1e-6);
  m_env.Step(0.05f, 2);  // the run ends at 0.08 s
  EXPECT_NEAR(Bar(), 0.4f, 1e-4);
  EXPECT_FALSE(view->isInRealProgressChange);
  m_env.Step(0.5f, 25);  // then creeps 0.2 in 25 s
  EXPECT_NEAR(Bar(), 0.5f, 2e-3);
}

TEST_F(UpdateViewTest, NoticeTextsTakeTheGreyMaterial) {
  for (auto [name, grey] : std::vector<std::pair<std::string, bool>>{
           {"LCWarningText", true}, {"LCISBN", true}, {"TxtProgress", false}, {"lcisbn", false}, {"", false}})
    EXPECT_EQ(UpdateView::IsGreyText(name), grey) << name;
  view->ApplyHotUpdateFont(nullptr);  // no font: nothing changes, nothing fails
  engine::ObjectRef<engine::GameObject> obj(view->UIObj());
  view->Close();
  m_env.Step(0.1f);
  EXPECT_EQ(obj.Get(), nullptr);
}

}  // namespace
}  // namespace hearth::testing
