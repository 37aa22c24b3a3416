/*
 * Checks the timing, callbacks and lifetime of tweens and sequences on a clock that moves only
 * when the host steps, runs or fast-forwards. A test starts tweens, moves the clock and reads the
 * object's values or a log filled by callbacks. Tests that look at a value halfway take a
 * zero-length step first, so that the next step counts in full. Sequences are put together before
 * the first step, because nothing can be appended to one that has started.
 */
#include "EngineFixture.h"
#include "platform/Tween.h"
#include "platform/Ui.h"

using TweenTest = EngineTest;

TEST_F(TweenTest, MoveReachesItsTargetWithTheDefaultOutQuadEase) {
    auto* obj = Engine::CreateObject("obj");
    Tweens::Move(obj->transform(), {10, 0, 0}, 1.0);
    host.Step(0.0);  // the creation frame does not count
    host.Step(0.5);
    // A linear ease would be at 5 here, so the value also tells which ease is the default.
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
    // The tween plays from 1.0 to 1.5. The rest of the run leaves room for a second start or
    // completion to show up in the counts.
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
    // The plain difference from 350 to 10 is -340, which wraps to +20. Halfway that gives 360,
    // read as 0, while the long way round would be at 180. The linear ease makes half the time
    // half the angle.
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
    // Long enough for 20 rounds of 0.25 s, and none of them may count as a completion.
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
    // With no steps the sequence has no length of its own, so it completes as soon as the delay is
    // over.
    seq.SetDelay(0.75).OnComplete([&] { firedAt = Engine::Time(); });
    host.RunFor(2.0);
    EXPECT_NEAR(firedAt, 0.75, 1e-6);
}

TEST_F(TweenTest, TweenOfADestroyedTargetIsKilledWithoutCallingBack) {
    auto* obj = Engine::CreateObject("obj");
    bool called = false;
    auto h = Tweens::Move(obj->transform(), {1, 0, 0}, 1.0).OnComplete([&] { called = true; });
    // Only 0.2 of the 1.0 s has passed when the target goes, so the completion is still ahead. The
    // handle can be asked about the tween even after the target is gone.
    host.Step(0.2);
    Engine::Destroy(obj);
    host.RunFor(2.0);
    EXPECT_FALSE(called);
    EXPECT_FALSE(h.IsActive());
}

TEST_F(TweenTest, LinkedTimerDiesQuietlyWithItsOwner) {
    auto* owner = Engine::CreateObject("owner");
    bool called = false;
    // A plain delay has no target whose end could stop it, so the owner is passed in for that.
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
    // Both tweens, of 0.75 and 0.5 s, are over by now, so the values must equal their ends.
    host.RunFor(1.0);
    EXPECT_FLOAT_EQ(group->alpha, 0.65f);
    EXPECT_FLOAT_EQ(rect->anchoredPosition.y, 0.0f);
}

TEST_F(TweenTest, FastForwardJumpsFromBoundaryToBoundary) {
    auto* obj = Engine::CreateObject("obj");
    std::vector<double> times;
    for (int i = 1; i <= 3; ++i)
        Tweens::Move(obj->transform(), {0, 0, 0}, 0.25 * i).OnComplete([&] { times.push_back(Engine::Time()); });
    // The work is done in the condition: each call jumps ahead, and false means there is nothing
    // left to jump to.
    while (host.FastForward()) {
    }
    ASSERT_EQ(times.size(), 3u);
    EXPECT_NEAR(times[0], 0.25, 1e-6);
    EXPECT_NEAR(times[2], 0.75, 1e-6);
    // Three completions and at most two frames more. Playing 0.75 s at 60 frames a second would
    // take 45.
    EXPECT_LE(host.Frames(), 5);
}

TEST_F(TweenTest, SequenceStepsJoinCallBackAndCarryLeftOverTimeAcrossUnevenFrames) {
    auto* a = Engine::CreateObject("a");
    auto* b = Engine::CreateObject("b");
    std::vector<std::string> log;
    TweenSequence seq;
    // Join runs the scale beside the move, so this first step lasts as long as its longer member,
    // 1.0 s. The callback follows at 1.0 and the move of b runs from 1.0 to 1.25.
    seq.Append(Tweens::LocalMove(a->transform(), {1, 0, 0}, 0.5).SetEase(Ease::Linear))
        .Join(Tweens::Scale(a->transform(), {2, 2, 2}, 1.0).SetEase(Ease::Linear))
        .AppendCallback([&] { log.push_back("joined"); })
        .Append(Tweens::LocalMove(b->transform(), {1, 0, 0}, 0.25).SetEase(Ease::Linear))
        .OnComplete([&] { log.push_back("done"); });
    host.Step(0.0);  // the creation frame does not count
    host.Step(0.3);
    host.Step(0.3);
    EXPECT_NEAR(a->transform()->localPosition().x, 1.0f, 1e-6f);  // the short member ended, the group goes on
    // At t = 0.6 the 1.0 s scale from 1 to 2 has reached 1 + 0.6 = 1.6.
    EXPECT_NEAR(a->transform()->localScale().x, 1.6f, 1e-5f);
    EXPECT_TRUE(log.empty());
    host.Step(0.3);
    host.Step(0.3);  // t = 1.2: the group ended at 1.0, its 0.2 s left over went to the next step
    EXPECT_EQ(log, std::vector<std::string>{"joined"});
    // The 0.2 s carried over are 0.8 of this 0.25 s move. If the move began only on the next
    // frame, x would still be 0.
    EXPECT_NEAR(b->transform()->localPosition().x, 0.8f, 1e-5f);
    host.Step(0.3);
    EXPECT_EQ(log, (std::vector<std::string>{"joined", "done"}));
}

TEST_F(TweenTest, ALoopingSequenceCallsItsCallbackStepEveryRound) {
    int calls = 0;
    TweenSequence seq;
    seq.AppendInterval(0.5).AppendCallback([&] { ++calls; }).SetLoops(3);
    // The callback is due at 0.5, 1.0 and 1.5. Running on to 5.0 shows that a fourth round does
    // not come.
    host.RunFor(5.0);
    EXPECT_EQ(calls, 3);
}

TEST_F(TweenTest, ASequenceBoundToAnOwnerEndsQuietlyWithIt) {
    auto* owner = Engine::CreateObject("owner");
    bool called = false;
    TweenSequence(owner).AppendInterval(1.0).AppendCallback([&] { called = true; });
    host.Step(0.5);
    Engine::Destroy(owner);
    host.RunFor(2.0);
    EXPECT_FALSE(called);
    // A count of 0 shows that the sequence was removed, not merely kept from calling back.
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST_F(TweenTest, AppendingAStartedTweenOrToAPlayedSequenceFailsLoudlyInDebugBuilds) {
    auto* obj = Engine::CreateObject("obj");
    auto started = Tweens::Move(obj->transform(), {1, 0, 0}, 5.0);
    TweenSequence played;
    played.AppendInterval(0.1);
    // The 0.1 s sequence is over after this run while the 5 s tween is still moving; the two
    // asserts confirm this before the appends are tried.
    host.RunFor(1.0);
    ASSERT_TRUE(started.IsPlaying());
    ASSERT_FALSE(played.IsActive());
    TweenSequence fresh;
    // In debug builds the statement runs in a child process, so its death leaves the objects here
    // untouched. In release builds it runs in place, and the checks at the end hold either way.
    EXPECT_DEBUG_DEATH(fresh.Append(started), "can't append a tween that has started");
    EXPECT_DEBUG_DEATH(played.AppendInterval(1.0), "can't append to a sequence that has started or played");
    // Release builds ignore the step: the fresh sequence ends at once, the tween plays on.
    host.RunFor(1.0);
    EXPECT_FALSE(fresh.IsActive());
    EXPECT_TRUE(started.IsPlaying());
}

TEST_F(TweenTest, SpotAndRelativeTweensReadTheirEndsWhenTheirStepStarts) {
    auto* card = Engine::CreateObject("card");
    auto* spot = Engine::CreateObject("spot");
    spot->transform()->SetPosition({1, 0, 0});
    spot->transform()->SetEulerAngles({0, 90, 0});
    TweenSequence seq;
    // The steps end at 0.5, 0.75, 1.0 and 1.25. MoveTo adds its offset to the spot, giving (5, 2,
    // 0). ScaleBy adds 0.5 to the 2 left by the step before; had it read the scale when the
    // sequence was built, it would end at 1.5.
    seq.AppendInterval(0.5)
        .Append(Tweens::MoveTo(card->transform(), spot->transform(), {0, 2, 0}, 0.25))
        .Join(Tweens::RotateTo(card->transform(), spot->transform(), 0.25))
        .Append(Tweens::Scale(card->transform(), {2, 2, 2}, 0.25))
        .Append(Tweens::ScaleBy(card->transform(), {0.5f, 0.5f, 0.5f}, 0.25));
    // Still inside the opening interval, so neither MoveTo nor RotateTo has read the spot yet.
    host.Step(0.25);
    spot->transform()->SetPosition({5, 0, 0});  // moved before the step starts: followed
    spot->transform()->SetEulerAngles({0, 45, 0});
    host.RunFor(2.0);
    EXPECT_LT(glm::length(card->transform()->position() - Vec3{5, 2, 0}), 1e-4f);
    EXPECT_GT(std::abs(glm::dot(card->transform()->rotation(), EulerToQuat({0, 45, 0}))), 0.9999f);
    EXPECT_LT(glm::length(card->transform()->localScale() - Vec3{2.5f, 2.5f, 2.5f}), 1e-4f);
}
