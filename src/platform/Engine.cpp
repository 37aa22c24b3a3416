/*
 * Owns the scene objects, takes their components through their life from Awake to OnDestroy, and
 * switches scenes. Attached components are entered in per-phase lists that Frame walks in a fixed
 * order; during a build their Awake is held back until the outermost EndBuild. Destroy and
 * LoadScene only leave a request, which Frame carries out after its last component phase, whereas
 * DestroyNow and LoadSceneNow act at once. Everything works on two shared records, the world in
 * W() and the scene table in S().
 */
#include "Engine.h"

#include <algorithm>
#include <map>
#include <memory>

#include "Audio.h"
#include "Component.h"
#include "EngineInternal.h"
#include "Input.h"
#include "Log.h"
#include "MainThread.h"
#include "SceneObject.h"
#include "Tween.h"
#include "Ui.h"
#include "WorldReset.h"

int Screen::width = 1280;
int Screen::height = 720;
float Screen::pixelRatio = 1;

namespace {
struct World {
    std::vector<std::unique_ptr<SceneObject>> objects;
    // Components that take frame calls, in creation order; null once destroyed:
    // those not started yet, those with an Update and those with a LateUpdate.
    std::vector<Component*> unstarted;
    std::vector<Component*> updaters;
    std::vector<Component*> lateUpdaters;
    // Components attached while buildDepth is above zero, waiting for EndBuild to wake them.
    std::vector<Component*> pendingAwake;
    std::vector<SceneObject*> destroyQueue;
    // The root objects in creation order, while rootsKnown.
    std::vector<SceneObject*> roots;
    bool rootsKnown = false;
    // Number of open BeginBuild calls; builds nest when a scene builder instantiates a template.
    int buildDepth = 0;
    double time = 0;
    double dt = 0;
    int frame = 0;
    double timeScale = 1;
    bool paused = false;
    bool quit = false;
    bool inFrame = false;
};

// Never destroyed: a process that ends with exit() while objects live (a library
// may call it, as Xlib does when the display goes) must not run their components'
// destructors against a world already half torn down. Engine::Reset tears down.
World& W() {
    static World& world = *new World;
    return world;
}

struct Scenes {
    std::map<std::string, std::function<void()>> builders;
    std::string active;
    std::string pending;
    bool hasPending = false;
};

Scenes& S() {
    static Scenes scenes;
    return scenes;
}

// Lists a parent before its children, depth first, so handlers run from the top of the tree
// downwards.
void CollectSubtree(SceneObject* root, std::vector<SceneObject*>& out) {
    out.push_back(root);
    for (int i = 0; i < root->transform()->childCount(); ++i)
        CollectSubtree(root->transform()->GetChild(i)->gameObject(), out);
}

// Brings one component's enabled state in line with its object's state.
void RefreshComponent(Component* c, bool objectActive);
}  // namespace

// Engine is a friend of Component and SceneObject; these helpers need that access.
struct EngineAccess {
    static bool FrameCalls(const Component* c) { return c->receivesFrameCalls; }
    // Component::isActiveAndEnabled, inlined for the frame loop.
    static bool ActiveAndEnabled(const Component* c) {
        return c->enabledFlag && !c->destroyed && c->owner && c->owner->activeInHierarchy();
    }
    // Brings one component to the wanted state. Awake runs once, the first time the component is
    // both enabled and on an active object; enableCalled then keeps OnEnable and OnDisable
    // strictly paired, so repeated calls do nothing more.
    static void Refresh(Component* c, bool objectActive) {
        if (c->destroyed) return;
        const bool wanted = objectActive && c->enabledFlag;
        if (wanted) {
            if (!c->awoken) {
                // Set before the call, so that an Awake that changes activation and comes back
                // here does not run twice.
                c->awoken = true;
                c->Awake();
            }
            // Awake may have disabled or destroyed the component or deactivated its object, so the
            // state is checked afresh rather than taken from `wanted`.
            if (!c->enableCalled && c->enabledFlag && !c->destroyed && c->owner->activeInHierarchy()) {
                c->enableCalled = true;
                c->OnEnable();
            }
        } else if (c->enableCalled) {
            c->enableCalled = false;
            c->OnDisable();
        }
        // Routines stop when the object goes inactive; disabling just the component lets them run
        // on.
        if (!objectActive) Routines::StopOwner(c);
    }
};

namespace {
void RefreshComponent(Component* c, bool objectActive) { EngineAccess::Refresh(c, objectActive); }

bool IsPendingAwake(Component* c) {
    auto& p = W().pendingAwake;
    return std::find(p.begin(), p.end(), c) != p.end();
}
}  // namespace

void Engine::Reset() {
    auto& w = W();
    w.destroyQueue.clear();
    // Destroy roots last-created first; components see a normal disable/destroy.
    std::vector<SceneObject*> roots;
    for (auto& o : w.objects)
        if (o && !o->transform()->parent()) roots.push_back(o.get());
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) DestroyNow(*it);
    w.objects.clear();
    RootsChanged();
    w.unstarted.clear();
    w.updaters.clear();
    w.lateUpdaters.clear();
    w.pendingAwake.clear();
    w.buildDepth = 0;
    w.time = 0;
    w.dt = 0;
    w.frame = 0;
    w.timeScale = 1;
    w.paused = false;
    w.quit = false;
    // These are cleared after the objects are gone because OnDisable and OnDestroy handlers may
    // have added tweens, routines or calls on the way out.
    Tweens::KillAll();
    Routines::Clear();
    Invokes::Clear();
    Input::Reset();
    UiSystem::Reset();
    MainThread::Clear();
    SceneManager::Clear();
    AudioLog::Reset();
    WorldReset::ClearAll();
}

double Engine::Time() { return W().time; }
int Engine::FrameCount() { return W().frame; }

SceneObject* Engine::CreateObject(const std::string& name, Transform* parent) {
    auto& w = W();
    // The world owns the object. The vector holds pointers, so the returned address stays valid as
    // the list grows, until DestroyNow frees the object.
    w.objects.push_back(std::make_unique<SceneObject>(name));
    RootsChanged();
    SceneObject* obj = w.objects.back().get();
    if (parent) obj->transform()->SetParent(parent, false);
    return obj;
}

SceneObject* Engine::Instantiate(const ObjectTemplate& prefab, Vec3 position, Quat rotation, Transform* parent) {
    // The build bracket delays Awake until position, rotation and parent are set, so components
    // wake in their final place. A template that returns null still reaches EndBuild.
    BeginBuild();
    SceneObject* root = prefab();
    if (root) {
        root->transform()->SetPosition(position);
        root->transform()->SetRotation(rotation);
        if (parent) root->transform()->SetParent(parent, true);
    }
    EndBuild();
    return root;
}

void Engine::BeginBuild() { ++W().buildDepth; }

void Engine::EndBuild() {
    auto& w = W();
    // Only the outermost call goes on. A scene builder that instantiates a template takes the
    // depth from 1 to 2 and back to 1, and nothing wakes until the builder itself is done.
    if (--w.buildDepth > 0) return;
    w.buildDepth = 0;
    // Moved into a local list because an Awake may start a build of its own, which fills and
    // empties pendingAwake during this loop.
    auto pending = std::move(w.pendingAwake);
    w.pendingAwake.clear();
    for (Component* c : pending) {
        if (c->destroyed || !c->owner) continue;
        RefreshComponent(c, c->owner->activeInHierarchy());
    }
}

// Enters the component in the frame lists at once, even during a build; only its waking is put off
// then.
void Engine::OnComponentAttached(Component* c) {
    auto& w = W();
    if (EngineAccess::FrameCalls(c)) {
        w.unstarted.push_back(c);
        if (c->takesUpdate) w.updaters.push_back(c);
        if (c->takesLateUpdate) w.lateUpdaters.push_back(c);
    }
    if (w.buildDepth > 0) {
        w.pendingAwake.push_back(c);
        return;
    }
    RefreshComponent(c, c->owner->activeInHierarchy());
}

void Engine::ActivationChanged(SceneObject* object) {
    // A handler may change activation again: each nesting level has its own list.
    static std::vector<std::unique_ptr<std::vector<SceneObject*>>> lists;
    // The number of ActivationChanged calls now running, used as the index of this call's list.
    // The lists are kept for reuse, and each sits behind a pointer so that `subtree` stays valid
    // when a nested call grows the outer vector.
    static size_t depth = 0;
    if (lists.size() <= depth) lists.push_back(std::make_unique<std::vector<SceneObject*>>());
    std::vector<SceneObject*>& subtree = *lists[depth];
    subtree.clear();
    CollectSubtree(object, subtree);
    ++depth;
    struct Leave {
        ~Leave() { --depth; }
    } leave;
    for (SceneObject* o : subtree) {
        const bool active = o->activeInHierarchy();
        // Index loop: a handler may add components.
        for (size_t i = 0; i < o->components.size(); ++i) {
            Component* c = o->components[i].get();
            // EndBuild will wake this component, and doing it here would run Awake before the
            // build is complete.
            if (W().buildDepth > 0 && !c->awoken && IsPendingAwake(c)) continue;
            RefreshComponent(c, active);
        }
    }
}

void Engine::Destroy(SceneObject* object) {
    if (!object || object->destroyPending) return;
    // The flag keeps an object from being queued twice and hides it from FindObject at once,
    // though it lives on until the queue is emptied.
    object->destroyPending = true;
    W().destroyQueue.push_back(object);
}

void Engine::DontDestroyOnLoad(SceneObject* object) {
    if (!object) return;
    // UnloadSceneObjects looks at the flag on roots only, so a child would still go down with its
    // parent unless it is detached first.
    if (object->transform()->parent()) object->transform()->SetParent(nullptr, true);
    object->keepAcrossScenes = true;
}

void Engine::DestroyNow(SceneObject* object) {
    auto& w = W();
    std::vector<SceneObject*> subtree;
    CollectSubtree(object, subtree);
    // Marking the whole tree first makes a Destroy call from one of the handlers below do nothing
    // for these objects.
    for (SceneObject* o : subtree) o->destroyPending = true;
    // Disable everything first, then destroy, as a whole tree.
    for (SceneObject* o : subtree)
        for (size_t i = 0; i < o->components.size(); ++i) {
            Component* c = o->components[i].get();
            // Only components that had OnEnable get OnDisable, and below only those that were
            // awoken get OnDestroy.
            if (c->enableCalled && !c->destroyed) {
                c->enableCalled = false;
                c->OnDisable();
            }
        }
    for (SceneObject* o : subtree)
        for (size_t i = 0; i < o->components.size(); ++i) {
            Component* c = o->components[i].get();
            if (c->destroyed) continue;
            Routines::StopOwner(c);
            Invokes::RemoveOwner(c);
            if (c->awoken) c->OnDestroy();
            c->destroyed = true;
        }
    if (auto* parent = object->transform()->parent()) {
        auto& siblings = parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), object->transform()), siblings.end());
        object->transform()->parentTransform = nullptr;
    }
    for (SceneObject* o : subtree) {
        for (auto& c : o->components) {
            // Entries are set to null, not erased, because a frame phase may be walking the list
            // by index. Frame removes the nulls once the phases are over.
            if (EngineAccess::FrameCalls(c.get()))
                for (auto* list : {&w.unstarted, &w.updaters, &w.lateUpdaters})
                    std::replace(list->begin(), list->end(), c.get(), static_cast<Component*>(nullptr));
            if (!w.pendingAwake.empty()) std::erase(w.pendingAwake, c.get());
        }
    }
    for (SceneObject* o : subtree) {
        // Covers the object itself and any queued descendants, which would otherwise be destroyed
        // again after being freed. The queue loop in Frame relies on it to move forward.
        if (!w.destroyQueue.empty()) std::erase(w.destroyQueue, o);
        o->transform()->children.clear();
        o->destroyed = true;
    }
    // Frees the objects with their components; pointers to either are invalid from here on.
    std::erase_if(w.objects, [](const std::unique_ptr<SceneObject>& o) { return o->destroyed; });
    RootsChanged();
}

void Engine::UnloadSceneObjects() {
    // Collected first because DestroyNow erases from the list that is being searched.
    std::vector<SceneObject*> roots;
    for (auto& o : W().objects)
        if (!o->transform()->parent() && !o->keepAcrossScenes) roots.push_back(o.get());
    for (SceneObject* r : roots) DestroyNow(r);
}

std::vector<SceneObject*> Engine::RootObjects() {
    std::vector<SceneObject*> roots;
    RootObjects(roots);
    return roots;
}

void Engine::RootObjects(std::vector<SceneObject*>& out) {
    auto& w = W();
    if (!w.rootsKnown) {
        w.roots.clear();
        for (auto& o : w.objects)
            if (!o->transform()->parent()) w.roots.push_back(o.get());
        w.rootsKnown = true;
    }
    // The caller gets a copy, which creating or destroying objects does not alter; it reuses the
    // capacity `out` already has.
    out = w.roots;
}

// Whatever creates, destroys or reparents an object must end up here, or RootObjects keeps handing
// out the old list.
void Engine::RootsChanged() { W().rootsKnown = false; }

// Searches in creation order, so the oldest object wins among equal names. Inactive objects are
// found too.
SceneObject* Engine::FindObject(const std::string& name) {
    for (auto& o : W().objects)
        if (o->name == name && !o->destroyPending) return o.get();
    return nullptr;
}

namespace {
// `wanted` is asked first: it is cheaper than the walk up the parents.
template <class Wanted, class Fn>
void ForEachLiveComponent(std::vector<Component*>& list, Wanted wanted, Fn fn) {
    // The count is fixed at the start, so components added by a handler wait for a later frame:
    // with 3 entries and a fourth attached meanwhile, only 3 are visited. Entries are read by
    // index because such an addition may move the vector's storage.
    const size_t count = list.size();
    for (size_t i = 0; i < count && i < list.size(); ++i) {
        Component* c = list[i];
        if (c && EngineAccess::FrameCalls(c) && wanted(c) && EngineAccess::ActiveAndEnabled(c)) fn(c);
    }
}
}  // namespace

struct EngineFrame {
    static void StartPhase() {
        auto& unstarted = W().unstarted;
        ForEachLiveComponent(unstarted, [](const Component* c) { return !c->started; },
                             [](Component* c) {
                                 c->started = true;
                                 c->Start();
                             });
        // Disabled or inactive components stay in the list and get their Start in the first frame
        // that finds them live.
        std::erase_if(unstarted, [](const Component* c) { return !c || c->started; });
    }
    static void UpdatePhase() {
        // Asking for `started` keeps Update from running before Start, for instance on a component
        // enabled during this very phase.
        ForEachLiveComponent(W().updaters, [](const Component* c) { return c->started; },
                             [](Component* c) { c->Update(); });
    }
    static void LateUpdatePhase() {
        ForEachLiveComponent(W().lateUpdaters, [](const Component* c) { return c->started; },
                             [](Component* c) { c->LateUpdate(); });
    }
    static bool HasPendingStart() {
        // A disabled component does not count; otherwise NextScheduledTime would ask for a frame
        // at once for as long as it stayed disabled.
        for (Component* c : W().unstarted)
            if (c && c->receivesFrameCalls && !c->started && c->isActiveAndEnabled()) return true;
        return false;
    }
};

// Zero, negative and NaN scales fall back to 1; stopping the clock is the job of SetPaused.
void Engine::SetTimeScale(double scale) { W().timeScale = scale > 0 ? scale : 1; }
double Engine::TimeScale() { return W().timeScale; }
void Engine::SetPaused(bool paused) { W().paused = paused; }
bool Engine::IsPaused() { return W().paused; }

void Engine::Frame(double hostDt) {
    auto& w = W();
    w.inFrame = true;
    // A pause only makes the step zero: input, handlers and the frame count carry on. At scale 2 a
    // host step of 0.016 becomes 0.032.
    const double dt = w.paused ? 0.0 : (w.timeScale == 1 ? hostDt : hostDt * w.timeScale);
    w.dt = dt;
    w.time += dt;
    w.frame += 1;
    // Input and queued main-thread work come before the start phase, so components they create can
    // still start in this frame.
    Input::BeginFrame();
    MainThread::Drain();
    UiSystem::ProcessInput();
    EngineFrame::StartPhase();
    EngineFrame::UpdatePhase();
    Invokes::Update(w.time);
    Tweens::Update(dt);
    Routines::Update(w.time, w.frame);
    EngineFrame::LateUpdatePhase();
    while (!w.destroyQueue.empty()) DestroyNow(w.destroyQueue.front());
    // Loading comes after the phases and the destroy queue, so no component loop is running when
    // the old scene is torn down.
    SceneManager::ProcessPendingLoad();
    for (auto* list : {&w.unstarted, &w.updaters, &w.lateUpdaters}) std::erase(*list, static_cast<Component*>(nullptr));
    Input::EndFrame();
    w.inFrame = false;
}

// Tells the host when a frame is next needed: now if work is already waiting, otherwise the
// earliest of the tween, routine and invoke times, or nothing if none is due. With times 12 and
// 10.5 the answer is 10.5. It is on the scaled clock of Time(), so at scale 2 one second ahead
// passes in half a second for the host.
std::optional<double> Engine::NextScheduledTime() {
    const double now = W().time;
    if (S().hasPending || !W().destroyQueue.empty() || MainThread::HasPending() || Input::HasQueuedEvents() ||
        EngineFrame::HasPendingStart())
        return now;
    std::optional<double> next;
    auto consider = [&](std::optional<double> t) {
        if (t && (!next || *t < *next)) next = t;
    };
    const double tween = Tweens::NextBoundary(now);
    if (tween < 1e300) consider(tween);
    consider(Routines::NextWake());
    consider(Invokes::Next());
    return next;
}

bool Engine::HasVisibleAnimation() { return Tweens::AnyVisible(); }

void Engine::RequestQuit() { W().quit = true; }
bool Engine::IsQuitRequested() { return W().quit; }

void SceneManager::Register(const std::string& name, std::function<void()> builder) {
    S().builders[name] = std::move(builder);
}

bool SceneManager::IsRegistered(const std::string& name) { return S().builders.count(name) > 0; }

void SceneManager::LoadScene(const std::string& name) {
    if (!IsRegistered(name)) {
        Log::Error("Scene not registered: " + name);
        return;
    }
    // A second request before the load replaces the first; an unregistered name leaves an earlier
    // request standing.
    S().pending = name;
    S().hasPending = true;
}

void SceneManager::LoadSceneNow(const std::string& name) {
    auto it = S().builders.find(name);
    if (it == S().builders.end()) {
        Log::Error("Scene not registered: " + name);
        return;
    }
    // Cleared before the teardown and the builder run, so a LoadScene call made by either survives
    // and is carried out by a later ProcessPendingLoad.
    S().hasPending = false;
    Engine::UnloadSceneObjects();
    S().active = name;
    // Runs a copy, since a builder that registers its own name again would replace the function
    // while it is executing.
    auto builder = it->second;
    Engine::BeginBuild();
    builder();
    Engine::EndBuild();
}

std::string SceneManager::ActiveSceneName() { return S().active; }

void SceneManager::ProcessPendingLoad() {
    if (!S().hasPending) return;
    // A copy, because a handler that calls LoadScene during the teardown would change `pending`
    // while LoadSceneNow still refers to the name.
    const std::string name = S().pending;
    LoadSceneNow(name);
}

// The registered builders are kept, so scenes can be loaded again after Engine::Reset without a
// new Register.
void SceneManager::Clear() {
    S().active.clear();
    S().pending.clear();
    S().hasPending = false;
}
