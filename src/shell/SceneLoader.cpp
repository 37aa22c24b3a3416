#include "SceneLoader.h"

#include "SceneNames.h"
#include "platform/Engine.h"

void SceneLoader::Awake() {
    if (instance && instance.get() != this) {
        Engine::Destroy(gameObject());
        return;
    }
    instance = this;
    Engine::DontDestroyOnLoad(gameObject());
}

void SceneLoader::LoadGameScene(const std::string& sceneName) { SceneManager::LoadScene(sceneName); }

void SceneLoader::LoadMainmenu() { SceneManager::LoadScene(SceneNames::LobbyScene); }
