#include "EngineFixture.h"
#include "platform/Tween.h"
#include "platform/Ui.h"

using TweenTest = EngineTest;

TEST_F(TweenTest, MoveReachesItsTargetWithTheDefaultOutQuadEase) {
    auto* obj = Engine::CreateObject("obj");
    Tweens::Move(obj->transform(), {10, 0, 0}, 1.0);
    host.Step(0.0);  // the creation frame does not count
    host.Step(0.5);
    EXPECT_NEAR(obj->transform()->position().x, 7.5f, 1e-4f);  // 1 - (1 - 0.5)^2
    host.Step(0.5);
    EXPECT_NEAR(obj->transform()->position().x, 10.0f, 1e-6f);
}

TEST_F(TweenTest, DelayedTweenCallsStartWhenItStartsPlayingAndCompletesExactlyOnce) {
    auto* obj = Engine::CreateObject("obj");
    int starts = 0, completes = 0;
    double startedAt = -1;
    Tweens::Scale(obj->transform(), {2, 2, 2}, 0.5)
        .SetDelay(1.0)
        .OnStart([&] { ++starts, startedAt = Engine::Time(); })
        .OnComplete([&] { ++completes; });
    host.RunFor(3.0);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(completes, 1);
    EXPECT_NEAR(startedAt, 1.0, 1e-6);
    EXPECT_EQ(obj->transform()->localScale(), Vec3(2, 2, 2));
}

TEST_F(TweenTest, SettingTheCompletionAgainReplacesTheFirst) {
    auto* obj = Engine::CreateObject("obj");
    std::vector<int> calls;
    auto h = Tweens::LocalMove(obj->transform(), {1, 1, 1}, 0.2);
    h.OnComplete([&] { calls.push_back(1); });
    h.OnComplete([&] { calls.push_back(2); });
    host.RunFor(1.0);
    EXPECT_EQ(calls, std::vector<int>{2});
}

TEST_F(TweenTest, RotationTakesTheShortestWayOnEachAxis) {
    auto* obj = Engine::CreateObject("obj");
    obj->transform()->SetEulerAngles({0, 350, 0});
    Tweens::Rotate(obj->transform(), {0, 10, 0}, 1.0).SetEase(Ease::Linear);
    host.Step(0.0);
    host.Step(0.5);
    EXPECT_NEAR(obj->transform()->eulerAngles().y, 0.0f, 0.01f);  // through 0, not back through 180
    host.Step(0.5);
    EXPECT_NEAR(obj->transform()->eulerAngles().y, 10.0f, 0.01f);
}

TEST_F(TweenTest, InfiniteLoopsNeverComplete) {
    auto* obj = Engine::CreateObject("obj");
    int completes = 0;
    auto h = Tweens::Scale(obj->transform(), {3, 3, 3}, 0.25).SetLoops(-1).OnComplete([&] { ++completes; });
    host.RunFor(5.0);
    EXPECT_TRUE(h.IsActive());
    EXPECT_EQ(completes, 0);
}

TEST_F(TweenTest, SequencePlaysAppendedTweensInOrderAfterItsDelay) {
    auto* obj = Engine::CreateObject("obj");
    std::vector<std::string> log;
    TweenSequence seq;
    auto up = Tweens::LocalMove(obj->transform(), {0, 1, 0}, 0.5).OnComplete([&] { log.push_back("up"); });
    auto right = Tweens::LocalMove(obj->transform(), {1, 1, 0}, 0.5).OnComplete([&] { log.push_back("right"); });
    seq.Append(up).Append(right).SetDelay(1.0).OnComplete([&] { log.push_back("done@" + std::to_string(Engine::Time())); });
    host.RunFor(1.0);
    EXPECT_EQ(obj->transform()->localPosition(), Vec3(0, 0, 0));  // appended tweens wait for the sequence
    host.RunFor(3.0);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "up");
    EXPECT_EQ(log[1], "right");
    EXPECT_EQ(log[2].substr(0, 9), "done@2.00");
    EXPECT_EQ(obj->transform()->localPosition(), Vec3(1, 1, 0));
}

TEST_F(TweenTest, EmptySequenceWithADelayIsATimer) {
    double firedAt = -1;
    TweenSequence seq;
    seq.SetDelay(0.75).OnComplete([&] { firedAt = Engine::Time(); });
    host.RunFor(2.0);
    EXPECT_NEAR(firedAt, 0.75, 1e-6);
}

TEST_F(TweenTest, TweenOfADestroyedTargetIsKilledWithoutCallingBack) {
    auto* obj = Engine::CreateObject("obj");
    bool called = false;
    auto h = Tweens::Move(obj->transform(), {1, 0, 0}, 1.0).OnComplete([&] { called = true; });
    host.Step(0.2);
    Engine::Destroy(obj);
    host.RunFor(2.0);
    EXPECT_FALSE(called);
    EXPECT_FALSE(h.IsActive());
}

TEST_F(TweenTest, LinkedTimerDiesQuietlyWithItsOwner) {
    auto* owner = Engine::CreateObject("owner");
    bool called = false;
    Tweens::Delay(1.0, [&] { called = true; }, owner);
    host.Step(0.5);
    Engine::Destroy(owner);
    host.RunFor(2.0);
    EXPECT_FALSE(called);
}

TEST_F(TweenTest, FadeAndAnchoredYTweensMoveUiValues) {
    auto* obj = Engine::CreateObject("panel");
    auto* group = obj->AddComponent<CanvasGroup>();
    auto* rect = obj->AddComponent<RectTransform>();
    group->alpha = 0;
    rect->anchoredPosition.y = 1500;
    Tweens::Fade(group, 0.65f, 0.75);
    Tweens::AnchorPosY(rect, 0, 0.5);
    host.RunFor(1.0);
    EXPECT_FLOAT_EQ(group->alpha, 0.65f);
    EXPECT_FLOAT_EQ(rect->anchoredPosition.y, 0.0f);
}

TEST_F(TweenTest, FastForwardJumpsFromBoundaryToBoundary) {
    auto* obj = Engine::CreateObject("obj");
    std::vector<double> times;
    for (int i = 1; i <= 3; ++i)
        Tweens::Move(obj->transform(), {0, 0, 0}, 0.25 * i).OnComplete([&] { times.push_back(Engine::Time()); });
    while (host.FastForward()) {
    }
    ASSERT_EQ(times.size(), 3u);
    EXPECT_NEAR(times[0], 0.25, 1e-6);
    EXPECT_NEAR(times[2], 0.75, 1e-6);
    EXPECT_LE(host.Frames(), 5);
}
