#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "MathTypes.h"

class SceneObject;
class Component;
class Transform;

// A template: a builder that makes a new object tree and returns its root.
using ObjectTemplate = std::function<SceneObject*()>;

// The engine's world: every scene object, the frame loop, deferred destruction
// and the scenes. One per process; Reset() gives tests a clean engine.
class Engine {
public:
    // Destroys every object (kept ones too) and clears the engine's state: the
    // clock, tweens, routines, input, UI, scenes and the static events. The app's
    // state (preferences, device, configuration, data folder, services) is the
    // installed AppContext's; a test installs a fresh one beside the reset.
    static void Reset();

    // Advances the clock by dt seconds and runs one frame: main-thread work, UI
    // input, Start, Update, delayed calls, tweens, routines, LateUpdate, then the
    // deferred destroys and a pending scene load.
    static void Frame(double dt);
    // Engine seconds per host second (the game's speed; 1 by default).
    static void SetTimeScale(double scale);
    static double TimeScale();
    // While paused the clock stands still; frames still run (input, UI, the
    // overlay that paused it), so nothing scheduled moves on.
    static void SetPaused(bool paused);
    static bool IsPaused();
    static double Time();
    static int FrameCount();

    static SceneObject* CreateObject(const std::string& name, Transform* parent = nullptr);
    // Builds the template, places its root at the world position and rotation and
    // re-parents it (keeping that placement).
    static SceneObject* Instantiate(const ObjectTemplate& prefab, Vec3 position, Quat rotation,
                                    Transform* parent = nullptr);
    // Marks the object and its children for destruction at the end of the frame.
    static void Destroy(SceneObject* object);
    // Keeps a root object (and its children) across scene changes.
    static void DontDestroyOnLoad(SceneObject* object);
    // Objects created inside begin/end have their components created when the
    // outermost batch ends, after the builder has set their fields.
    static void BeginBuild();
    static void EndBuild();

    // Every live root object, in creation order.
    static std::vector<SceneObject*> RootObjects();
    // The same into out (cleared first), reusing its storage.
    static void RootObjects(std::vector<SceneObject*>& out);
    static SceneObject* FindObject(const std::string& name);

    // The earliest engine time at which something is scheduled (a tween start or
    // end, a routine wake-up, a delayed call); empty when nothing is.
    static std::optional<double> NextScheduledTime();
    // True while a tween moves an object that is visible (active in hierarchy).
    static bool HasVisibleAnimation();

    static void RequestQuit();
    static bool IsQuitRequested();

private:
    friend class SceneObject;
    friend class Component;
    friend class SceneManager;
    friend class Transform;
    // Forgets the list of root objects (an object was made, re-parented or destroyed).
    static void RootsChanged();
    static void OnComponentAttached(Component* c);
    static void ActivationChanged(SceneObject* object);
    static void DestroyNow(SceneObject* object);
    static void UnloadSceneObjects();
};

// Scenes registered by name with a builder; loading replaces the active scene at
// the end of the frame, keeping the objects marked to survive.
class SceneManager {
public:
    static void Register(const std::string& name, std::function<void()> builder);
    static bool IsRegistered(const std::string& name);
    // Loads at the end of the current frame.
    static void LoadScene(const std::string& name);
    // Loads at once (start-up and tests).
    static void LoadSceneNow(const std::string& name);
    static std::string ActiveSceneName();
    // Runs a pending load, if any (called by the frame loop).
    static void ProcessPendingLoad();
    static void Clear();
};

// The size of the screen in pixels (set by the host).
struct Screen {
    static int width;
    static int height;
    // Device pixels per CSS pixel (a page on a phone: 2 or 3; a window: 1).
    static float pixelRatio;
    // The screen's width in CSS pixels.
    static float PointWidth() { return static_cast<float>(width) / (pixelRatio > 0 ? pixelRatio : 1.0f); }
};
