#pragma once
#include <string>

#include "platform/AppContext.h"
#include "platform/Component.h"

// Switches scenes. One live instance per run.
class SceneLoader : public Component {
public:
    static Ref<SceneLoader>& instance() { return AppContext::Current().Part<Ref<SceneLoader>>(); }

    void Awake() override;
    // Replaces the current scene with the named one (at the end of the frame).
    void LoadGameScene(const std::string& sceneName);
    // Replaces the current scene with the lobby.
    void LoadMainmenu();
};
