#include <gtest/gtest.h>

#include "SimTestSupport.h"
#include "app/MatchRecorder.h"
#include "game/GameManager.h"
#include "platform/AppContext.h"
#include "platform/Engine.h"
#include "platform/HeadlessHost.h"
#include "platform/Input.h"
#include "platform/Prefs.h"
#include "scenes/AppServices.h"
#include "scenes/CallbreakScene.h"
#include "scenes/LobbyScene.h"
#include "shell/GameBackPanel.h"
#include "shell/SceneNames.h"

namespace {

// Random presses, touches anywhere and back keys arrive besides the policy's moves.
class Monkey : public ::testing::TestWithParam<const char*> {};

TEST_P(Monkey, TenThousandRandomEventsNeitherCrashNorStallNorPlayAnIllegalCard) {
    ScratchRecord record("monkey.jsonl");
    SimOptions options = Matches(2, GetParam(), 77, "random", record.file);
    options.monkeyEvents = 10000;
    options.stallSeconds = 300;
    const SimResult result = RunSim(options);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_GE(result.matches, 2);
    RecordValidator validator;
    validator.allowAbandoned = true;
    const RecordReport report = validator.ValidateFile(record.file);
    EXPECT_TRUE(report.ok()) << (report.errors.empty() ? "" : report.errors.front());
    EXPECT_GT(report.plays, 0);
    EXPECT_GE(report.completeMatches, 2);
}

INSTANTIATE_TEST_SUITE_P(BothVariants, Monkey, ::testing::Values("callbreak", "callbridge"));

// The table left at awkward moments (mid shuffle, mid trick, with the scoreboard
// up) must not call into destroyed objects; sanitizer builds check the memory.
class LeavingTheTable : public ::testing::TestWithParam<double> {
protected:
    void SetUp() override {
        Engine::Reset();
        AppContext::InstallFresh();
        AppServiceOptions services;
        services.backend = "offline";
        services.openData = false;
        BuildAppServices(services);
        RegisterLobbyScene();
        RegisterCallbreakScene();
        Prefs::SetInt("IsCallBreak", 0);
    }
    void TearDown() override {
        Engine::Reset();
        AppContext::InstallFresh();
    }
    HeadlessHost host;
};

// ... and the record of the match left ends with a "left" line the checker accepts.
TEST_P(LeavingTheTable, ThroughTheQuitPanelCallsIntoNothingDestroyed) {
    std::stringstream record;
    auto recorder = std::make_unique<MatchRecorder>(record, [] { return uint64_t{1}; }, "human");
    SceneManager::LoadSceneNow(SceneNames::CallbreakScene);
    host.RunFor(GetParam());
    Input::KeyDown(KeyCode::Escape);
    host.Step();
    ASSERT_TRUE(GameBackPanel::instance());
    GameBackPanel::instance()->OnYesButtonClick();
    host.RunFor(30);
    EXPECT_EQ(SceneManager::ActiveSceneName(), SceneNames::LobbyScene);
    recorder.reset();
    const std::string text = record.str();
    const size_t last = text.rfind('\n', text.size() - 2);
    EXPECT_EQ(text.substr(last == std::string::npos ? 0 : last + 1), "{\"type\":\"left\",\"round\":1,\"seat\":0}\n");
    std::stringstream again(text);
    const RecordReport report = RecordValidator().Validate(again);
    EXPECT_TRUE(report.ok()) << (report.errors.empty() ? "" : report.errors.front());
    EXPECT_EQ(report.leftMatches, 1);
    SceneManager::LoadSceneNow(SceneNames::CallbreakScene);
    host.RunFor(8);
    EXPECT_EQ(SceneManager::ActiveSceneName(), SceneNames::CallbreakScene);
}

// Mid gather, mid riffle, while dealing, during the first tricks.
INSTANTIATE_TEST_SUITE_P(AtSeveralMoments, LeavingTheTable, ::testing::Values(1.2, 2.5, 4.6, 5.3, 9.0, 14.0));

}  // namespace
