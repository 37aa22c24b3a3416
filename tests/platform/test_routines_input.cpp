/*
 * Steps a hosted engine frame by frame and checks when routines, named delayed calls, scene
 * changes and injected input take effect. A component made in the test starts a routine or reads
 * input, the host moves time on, and the test then looks at what the component recorded. The check
 * of page key numbers stands apart: it reads the browser page's script as plain text, compares it
 * with the engine's mapping and needs no engine fixture.
 */
#include <fstream>
#include <iterator>

#include "EngineFixture.h"
#include "platform/Input.h"
#include "platform/Tween.h"

using RoutineTest = EngineTest;

namespace {
class Counter : public Component {
public:
    std::vector<double> ticks;
    Routine Tick(int times, double gap) {
        for (int i = 0; i < times; ++i) {
            // The wait comes before the record, so nothing is noted at the start: 3 ticks with a
            // gap of 0.5 land at 0.5, 1.0 and 1.5.
            co_await Wait{gap};
            ticks.push_back(Engine::Time());
        }
    }
};
}  // namespace

TEST_F(RoutineTest, RoutineWaitsTheGivenSecondsBetweenSteps) {
    auto* c = Engine::CreateObject("c")->AddComponent<Counter>();
    c->StartRoutine(c->Tick(3, 0.5));
    // Runs well past the last tick at 1.5, so a routine that went on after its third step would
    // show up in the size check.
    host.RunFor(5);
    ASSERT_EQ(c->ticks.size(), 3u);
    EXPECT_NEAR(c->ticks[0], 0.5, 1e-6);
    EXPECT_NEAR(c->ticks[2], 1.5, 1e-6);
}

TEST_F(RoutineTest, ShortWaitLastsAtLeastOneFrame) {
    auto* c = Engine::CreateObject("c")->AddComponent<Counter>();
    c->StartRoutine(c->Tick(2, 0.0));
    // A zero wait still gives up the frame. If it resumed at once, both ticks would be there after
    // this first step.
    host.Step();
    EXPECT_EQ(c->ticks.size(), 1u);
    host.Step();
    EXPECT_EQ(c->ticks.size(), 2u);
}

TEST_F(RoutineTest, RoutineStopsWithItsComponent) {
    auto* obj = Engine::CreateObject("c");
    auto* c = obj->AddComponent<Counter>();
    c->StartRoutine(c->Tick(10, 0.5));
    // At 0.6 the routine has ticked once and is suspended in its second wait, so it goes away with
    // work still pending.
    host.RunFor(0.6);
    Engine::Destroy(obj);
    host.RunFor(5);  // under ASan: a resumed routine would touch freed memory
    // An empty next time shows that the pending wait left the schedule together with the
    // component.
    EXPECT_FALSE(Engine::NextScheduledTime().has_value());
}

TEST_F(RoutineTest, DelayedCallByNameFiresOnceAndCanBeCancelled) {
    auto* c = Engine::CreateObject("c")->AddComponent<Counter>();
    int fired = 0;
    c->Invoke("Retry", 5, [&] { ++fired; });
    // Adding 100 instead of 1 tells the two calls apart: a cancelled call that fired anyway would
    // leave 101.
    c->Invoke("Other", 1, [&] { fired += 100; });
    EXPECT_TRUE(c->IsInvoking("Other"));
    c->CancelInvoke("Other");
    host.RunFor(10);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(c->IsInvoking("Retry"));
}

TEST_F(RoutineTest, ScenesLoadedBackAndForthWhileTweensAndRoutinesRunLeaveNothingDangling) {
    // Every scene object starts tweens, timers, routines and delayed calls that
    // outlive the scene; under AddressSanitizer any call into a freed object fails.
    static int callbacks = 0;
    class Busy : public Component {
    public:
        void Start() override {
            StartRoutine(Loop());
            Invoke("Later", 0.3, [this] { gameObject()->name = "later"; });
            Tweens::Move(transform(), {5, 0, 0}, 0.4).OnComplete([this] { ++callbacks, transform()->SetPosition({}); });
            // The sequence animates no object of its own, so SetLink is what ties it to this
            // component; its callback captures this and must not run once the component is gone.
            TweenSequence seq;
            seq.SetDelay(0.35).OnComplete([this] { ++callbacks, gameObject()->SetActive(true); }).SetLink(this);
        }
        Routine Loop() {
            for (;;) {
                co_await Wait{0.1};
                transform()->SetLocalScale(transform()->localScale() * 1.01f);
            }
        }
    };
    SceneManager::Register("One", [] {
        for (int i = 0; i < 20; ++i) Engine::CreateObject("one")->AddComponent<Busy>();
    });
    SceneManager::Register("Two", [] {
        for (int i = 0; i < 20; ++i) Engine::CreateObject("two")->AddComponent<Busy>();
    });
    SceneManager::LoadSceneNow("One");
    for (int round = 0; round < 30; ++round) {
        // The runs cycle through 0.05, 0.07, 0.09, 0.11 and 0.13 s. These are shorter than the
        // 0.3, 0.35 and 0.4 s timers, so scenes change while those are still pending.
        host.RunFor(0.05 + 0.02 * (round % 5));
        SceneManager::LoadScene(round % 2 ? "One" : "Two");
    }
    // Only this longer run lets the last scene's 0.35 and 0.4 s timers finish, which the callback
    // count below relies on.
    host.RunFor(2);
    EXPECT_GT(callbacks, 0);
}

using InputTest = EngineTest;

// The browser page numbers its keys (web/page.js) and the engine reads the numbers
// back: every key the page sends arrives as the key it names, digits and arrows too.
TEST(PageKeys, EveryKeyThePageSendsArrivesAsTheKeyItNames) {
    std::ifstream page(std::string(CB_SOURCE_DIR) + "/web/page.js");
    ASSERT_TRUE(page.good());
    const std::string text((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    const std::vector<std::pair<std::string, KeyCode>> named = {
        {"Escape: 1", KeyCode::Escape},     {"Enter: 2", KeyCode::Return},     {"' ': 3", KeyCode::Space},
        {"Backspace: 4", KeyCode::Backspace}, {"F12: 5", KeyCode::F12},       {"ArrowLeft: 6", KeyCode::Left},
        {"ArrowRight: 7", KeyCode::Right},  {"ArrowUp: 8", KeyCode::Up},       {"ArrowDown: 9", KeyCode::Down},
    };
    for (const auto& [entry, key] : named) {
        EXPECT_NE(text.find(entry), std::string::npos) << "the page sends no " << entry;
        // The number is what follows the last space, so one string serves both checks. In "' ': 3"
        // the first space belongs to the key name, hence the search from the end.
        EXPECT_EQ(KeyOfPageNumber(std::stoi(entry.substr(entry.rfind(' ') + 1))), key) << entry;
    }
    EXPECT_NE(text.find("keys[String(d)] = 10 + d"), std::string::npos) << "the page sends no digits";
    for (int d = 0; d <= 9; ++d)
        EXPECT_EQ(KeyOfPageNumber(10 + d), static_cast<KeyCode>(static_cast<int>(KeyCode::Digit0) + d));
    // Named keys take 1 to 9 and digits 10 to 19, so 0 and 20 are the first numbers outside on
    // either side.
    EXPECT_EQ(KeyOfPageNumber(0), KeyCode::Other);
    EXPECT_EQ(KeyOfPageNumber(20), KeyCode::Other);
}

TEST_F(InputTest, SyntheticEventsBelongToTheNextFrameOnly) {
    Input::PointerDown({100, 200});
    Input::KeyDown(KeyCode::Escape);
    EXPECT_FALSE(Input::GetMouseButtonDown(0));
    bool sawDown = false, sawEscape = false;
    class Probe : public Component {
    public:
        bool* down;
        bool* esc;
        void Update() override {
            *down = *down || Input::GetMouseButtonDown(0);
            *esc = *esc || Input::GetKeyDown(KeyCode::Escape);
        }
    };
    auto* p = Engine::CreateObject("probe")->AddComponent<Probe>();
    // Both pointers must be set before the first step, because Update dereferences them without a
    // check. Update has to do the looking, as the down flags are gone again when Step returns.
    p->down = &sawDown;
    p->esc = &sawEscape;
    host.Step();
    EXPECT_TRUE(sawDown);
    EXPECT_TRUE(sawEscape);
    EXPECT_EQ(Input::mousePosition(), Vec2(100, 200));
    EXPECT_FALSE(Input::GetMouseButtonDown(0));  // cleared after the frame
    // Down lasts one frame, but held lasts until a release, and none was sent.
    EXPECT_TRUE(Input::GetMouseButton(0));
}
