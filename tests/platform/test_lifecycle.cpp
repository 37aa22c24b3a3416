/*
 * Drives the engine frame by frame through host.Step() and compares what the components wrote to
 * the shared journal with an exact expected order. Work done between two steps shows which effects
 * come at once, such as Awake and OnEnable on adding a component, and which wait for the end of
 * the frame, such as destruction and scene loads. Later tests use Ref and StaticEvent to check
 * that nothing keeps pointing at an object that has gone. The EventTest cases need no frames; they
 * raise events directly and read a local log or counter.
 */
#include "EngineFixture.h"
#include "platform/AppContext.h"
#include "platform/Event.h"
#include "platform/KeptInstance.h"
#include "platform/Object.h"

using LifecycleTest = EngineTest;

namespace {
// Keeps the lines of one tag, in order, without their prefix: for tag "a", "a:Start" becomes
// "Start" and "b:Start" is dropped. The search is pinned to position 0 and includes the colon, so
// a tag neither matches later in a line nor as the start of a longer tag.
std::vector<std::string> Only(const std::vector<std::string>& journal, const std::string& tag) {
    std::vector<std::string> out;
    for (const auto& line : journal)
        if (line.rfind(tag + ":", 0) == 0) out.push_back(line.substr(tag.size() + 1));
    return out;
}
}  // namespace

TEST_F(LifecycleTest, ComponentRunsCreatedEnabledStartedUpdateLateUpdateThenDisabledBeforeDestroyed) {
    auto* obj = Engine::CreateObject("obj");
    obj->AddComponent<Journaled>(&journal, "a");
    obj->AddComponent<Journaled>(&journal, "b");
    host.Step();
    // Destroying between frames only marks the object. The check on the next line finds no
    // OnDisable yet, and the following step still gives both components a whole frame before the
    // teardown calls.
    Engine::Destroy(obj);
    EXPECT_EQ(Only(journal, "a"), (std::vector<std::string>{"Awake", "OnEnable", "Start", "Update", "LateUpdate"}));
    host.Step();
    // Adding a component finishes its Awake and OnEnable before the next one is added, but from
    // Start on the calls go phase by phase: a and b both update before either has its LateUpdate,
    // and both are disabled before either is destroyed.
    EXPECT_EQ(journal, (std::vector<std::string>{"a:Awake", "a:OnEnable", "b:Awake", "b:OnEnable", "a:Start",
                                                 "b:Start", "a:Update", "b:Update", "a:LateUpdate", "b:LateUpdate",
                                                 "a:Update", "b:Update", "a:LateUpdate", "b:LateUpdate",
                                                 "a:OnDisable", "b:OnDisable", "a:OnDestroy", "b:OnDestroy"}));
}

TEST_F(LifecycleTest, ComponentsBuiltInABatchAreCreatedAfterTheBuilderSetsTheirFields) {
    Engine::BeginBuild();
    // The component is constructed at once with the tag "early", but its Awake waits for EndBuild.
    // By then the tag is "set", so a journal line with "early" would mean that Awake ran too soon.
    auto* c = Engine::CreateObject("obj")->AddComponent<Journaled>(&journal, "early");
    EXPECT_TRUE(journal.empty());
    c->tag = "set";
    Engine::EndBuild();
    EXPECT_EQ(journal, (std::vector<std::string>{"set:Awake", "set:OnEnable"}));
}

TEST_F(LifecycleTest, InactiveObjectIsCreatedOnlyWhenFirstActivated) {
    auto* obj = Engine::CreateObject("obj");
    // The object must be inactive before the component is added; on an active object, Awake and
    // OnEnable would run inside AddComponent.
    obj->SetActive(false);
    obj->AddComponent<Journaled>(&journal, "c");
    host.Step();
    EXPECT_TRUE(journal.empty());
    obj->SetActive(true);
    host.Step();
    // No step follows, so the OnDisable expected below has to come from SetActive itself and not
    // from the frame loop.
    obj->SetActive(false);
    EXPECT_EQ(Only(journal, "c"),
              (std::vector<std::string>{"Awake", "OnEnable", "Start", "Update", "LateUpdate", "OnDisable"}));
}

namespace {
// Frame calls reach a component through whichever class overrides them; the frame
// loop skips only the types that keep the empty ones.
class OnlyLate : public Component {
public:
    explicit OnlyLate(std::vector<std::string>* journal) : journal(journal) {}
    std::vector<std::string>* journal;
    void LateUpdate() override { journal->push_back("late:LateUpdate"); }
};
// Overrides nothing itself. Its frame calls come from Journaled, so a check that looked only at
// the most derived class would wrongly skip it.
class Inherits : public Journaled {
public:
    using Journaled::Journaled;
};
class StartsOnly : public Component {
public:
    explicit StartsOnly(std::vector<std::string>* journal) : journal(journal) {}
    std::vector<std::string>* journal;
    void Start() override { journal->push_back("start:Start"); }
};
}  // namespace

TEST_F(LifecycleTest, FrameCallsReachInheritedOverridesAndComponentsAddedLater) {
    auto* obj = Engine::CreateObject("obj");
    obj->AddComponent<OnlyLate>(&journal);
    obj->AddComponent<Inherits>(&journal, "sub");
    host.Step();
    // Added after a frame has already run, with a type the loop has not met before. The step while
    // it is hidden adds no Start; the step after activation puts "start:Start" ahead of that
    // frame's Update.
    auto* hidden = Engine::CreateObject("hidden");
    hidden->SetActive(false);
    hidden->AddComponent<StartsOnly>(&journal);
    host.Step();
    hidden->SetActive(true);
    host.Step();
    EXPECT_EQ(journal, (std::vector<std::string>{"sub:Awake", "sub:OnEnable", "sub:Start", "sub:Update",
                                                 "late:LateUpdate", "sub:LateUpdate", "sub:Update", "late:LateUpdate",
                                                 "sub:LateUpdate", "start:Start", "sub:Update", "late:LateUpdate",
                                                 "sub:LateUpdate"}));
}

// Subscribes on enable and unsubscribes on disable; destroys itself if another is live.
StaticEvent<int> balanceEvent;
class SingleService : public Component {
public:
    static Ref<SingleService> instance;
    int received = 0;
    // Awake runs before OnEnable, so the instance is settled first. A duplicate is still enabled
    // and subscribed after this, and relies on its OnDisable to take the subscription back.
    void Awake() override { KeepSingleInstance(instance, this); }
    void OnEnable() override { balanceEvent.Subscribe(this, &SingleService::OnBalance); }
    void OnDisable() override { balanceEvent.Unsubscribe(this, &SingleService::OnBalance); }
    void OnBalance(int v) { received = v; }
};
Ref<SingleService> SingleService::instance;

TEST_F(LifecycleTest, DuplicateServiceDestroysItselfAndLeavesNoSubscriptionBehind) {
    // The instance is static and outlives a single test, so it is cleared here to let the first
    // component created below take the place.
    SingleService::instance.reset();
    auto* first = Engine::CreateObject("first")->AddComponent<SingleService>();
    auto* second = Engine::CreateObject("second")->AddComponent<SingleService>();
    EXPECT_EQ(balanceEvent.SubscriberCount(), 2);  // enabled before the deferred destroy
    // The end of this frame carries out the duplicate's destruction, and its OnDisable brings the
    // count from 2 to 1.
    host.Step();
    EXPECT_EQ(balanceEvent.SubscriberCount(), 1);
    EXPECT_EQ(SingleService::instance.get(), first);
    EXPECT_EQ(Engine::FindObject("second"), nullptr);
    (void)second;
    balanceEvent.Raise(7);
    EXPECT_EQ(first->received, 7);
}

TEST_F(LifecycleTest, ReferencesReadAsAbsentOnceTheTargetIsDestroyed) {
    auto* obj = Engine::CreateObject("obj");
    auto* comp = obj->AddComponent<Journaled>(&journal, "x");
    // After the step the raw pointers obj and comp must not be used any more; the two Refs are the
    // way to ask whether the targets still exist.
    Ref<SceneObject> objRef(obj);
    Ref<Journaled> compRef(comp);
    Engine::Destroy(obj);
    EXPECT_TRUE(objRef);  // deferred to the end of the frame
    host.Step();
    EXPECT_FALSE(objRef);
    EXPECT_EQ(compRef.get(), nullptr);
}

// Destroys the object it shows when it goes, as views owned by a component do.
class ViewOwner : public Component {
public:
    Ref<SceneObject> view;
    // Calls back into the engine from a destructor, which makes the order of teardown matter. The
    // view may have gone before its owner, hence the look through the Ref first.
    ~ViewOwner() override {
        if (auto* v = view.get()) Engine::Destroy(v);
    }
};

// A library may end the process with exit() while the scene is live (Xlib does
// when the display goes away): the world's objects must not be torn down then.
TEST_F(LifecycleTest, ExitWhileObjectsLiveEndsCleanly) {
    // The statement runs in a child process, so exit() does not end the test run. Static
    // destructors still run there, and a crash in one of them would change the exit status from
    // the expected 0.
    EXPECT_EXIT(
        {
            Engine::Destroy(Engine::CreateObject("gone"));
            auto* owner = Engine::CreateObject("owner")->AddComponent<ViewOwner>();
            owner->view = Ref<SceneObject>(Engine::CreateObject("view"));
            host.Step();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LifecycleTest, KeptObjectsSurviveSceneChangesAndOthersGo) {
    SceneManager::Register("A", [] { Engine::CreateObject("in A"); });
    SceneManager::Register("B", [] { Engine::CreateObject("in B"); });
    // This load takes effect at once, so "kept" is created while A is the active scene and would
    // go with it if it were not marked.
    SceneManager::LoadSceneNow("A");
    auto* kept = Engine::CreateObject("kept");
    Engine::DontDestroyOnLoad(kept);
    SceneManager::LoadScene("B");
    EXPECT_EQ(SceneManager::ActiveSceneName(), "A");  // loads at the end of the frame
    EXPECT_NE(Engine::FindObject("in A"), nullptr);
    host.Step();
    EXPECT_EQ(SceneManager::ActiveSceneName(), "B");
    EXPECT_EQ(Engine::FindObject("in A"), nullptr);
    EXPECT_NE(Engine::FindObject("in B"), nullptr);
    // Compares pointers, not just names: the same object must survive, not a new one with the same
    // name.
    EXPECT_EQ(Engine::FindObject("kept"), kept);
}

TEST_F(LifecycleTest, LoadingAnUnknownSceneLogsAndKeepsTheCurrentOne) {
    SceneManager::Register("A", [] { Engine::CreateObject("in A"); });
    SceneManager::LoadSceneNow("A");
    // The request is queued like any other load, so without the step below the check on the active
    // scene would hold even if the failed load had emptied it.
    SceneManager::LoadScene("Nowhere");
    host.Step();
    EXPECT_EQ(SceneManager::ActiveSceneName(), "A");
}

// Handle logs first and then removes a handler: the victim's if one is set, otherwise its own if
// event is set, and with neither it only logs. A victim needs event set as well, since that branch
// uses the pointer unchecked.
struct Listener {
    std::vector<std::string>* log;
    std::string name;
    Event<int>* event = nullptr;
    Listener* victim = nullptr;
    void Handle(int v) {
        log->push_back(name + std::to_string(v));
        if (victim) event->Unsubscribe(victim, &Listener::Handle);
        if (event && !victim) event->Unsubscribe(this, &Listener::Handle);
    }
    // A second method on the same object, to show that Unsubscribe removes one pair of object and
    // method and leaves the object's other handlers alone.
    void Other(int) { log->push_back(name + "other"); }
};

TEST(EventTest, HandlersRunInOrderAndMayUnsubscribeDuringTheRaise) {
    Event<int> ev;
    std::vector<std::string> log;
    Listener a{&log, "a"}, b{&log, "b"}, c{&log, "c"};
    a.event = &ev;
    a.victim = &c;  // a removes c before c runs
    b.event = &ev;  // b removes itself
    ev.Subscribe(&a, &Listener::Handle);
    ev.Subscribe(&b, &Listener::Handle);
    ev.Subscribe(&c, &Listener::Handle);
    ev.Subscribe(&c, &Listener::Other);
    ev.Raise(1);
    // c's Handle was subscribed when the raise began but is removed before its turn, so "c1" is
    // missing. Two removals during the loop must not make it skip c's Other either.
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "b1", "cother"}));
    log.clear();
    // a asks for the removal of c's Handle again, though it went in the first raise; removing an
    // absent handler has to do nothing.
    ev.Raise(2);
    EXPECT_EQ(log, (std::vector<std::string>{"a2", "cother"}));
    ev.Unsubscribe(&c, &Listener::Other);
    ev.Unsubscribe(&a, &Listener::Handle);
    EXPECT_FALSE(ev.HasSubscribers());
}

TEST(EventTest, AConnectionUnsubscribesWhenDroppedMovedOrDisconnectedEvenDuringTheRaise) {
    std::vector<std::string> log;
    Connection kept;
    // Held by pointer so that the event can be destroyed while connections to it still exist.
    auto ev = std::make_unique<Event<int>>();
    {
        Connection scoped = ev->Connect([&](int v) { log.push_back("scoped" + std::to_string(v)); });
        Connection moved = ev->Connect([&](int v) { log.push_back("moved" + std::to_string(v)); });
        // The move hands the subscription over. The end of the block therefore drops only the
        // "scoped" handler, and "moved2" still appears in the second raise.
        kept = std::move(moved);
        EXPECT_FALSE(moved.IsConnected());
        ev->Raise(1);
    }
    Connection late;
    // late is captured by reference and filled on the next line. Connecting in this order makes
    // this handler run first, so "late2" must never be logged.
    Connection first = ev->Connect([&](int) { late.Disconnect(); });  // removes a later handler mid-raise
    late = ev->Connect([&](int v) { log.push_back("late" + std::to_string(v)); });
    ev->Raise(2);
    EXPECT_EQ(log, (std::vector<std::string>{"scoped1", "moved1", "moved2"}));
    // The handlers of kept and first remain; scoped ended with its block and late was disconnected
    // during the raise.
    EXPECT_EQ(ev->SubscriberCount(), 2);
    ev.reset();  // connections that outlive their event end quietly
    kept.Disconnect();
    EXPECT_FALSE(kept.IsConnected());
}

StaticEvent<int> processWideEvent;

TEST(EventTest, StaticEventsLoseTheirSubscribersOnEngineReset) {
    int calls = 0;
    // The address of calls serves as the subscriber's identity here, while the Connection below
    // holds its own subscription. The reset has to clear both kinds.
    processWideEvent.Subscribe(&calls, [&](int) { ++calls; });
    Connection c = processWideEvent.Connect([&](int) { ++calls; });
    processWideEvent.Raise(0);
    EXPECT_EQ(calls, 2);
    Engine::Reset();
    AppContext::InstallFresh();
    EXPECT_FALSE(processWideEvent.HasSubscribers());
    processWideEvent.Raise(0);
    EXPECT_EQ(calls, 2);
}
