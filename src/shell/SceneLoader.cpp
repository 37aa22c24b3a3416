/*
 * Passes scene names on to SceneManager; LoadMainmenu is the same call with the lobby's name
 * filled in.
 */
#include "SceneLoader.h"

#include "SceneNames.h"
#include "platform/Engine.h"
#include "platform/KeptInstance.h"

void SceneLoader::Awake() { KeepSingleInstance(instance(), this); }

void SceneLoader::LoadGameScene(const std::string& sceneName) { SceneManager::LoadScene(sceneName); }

void SceneLoader::LoadMainmenu() { SceneManager::LoadScene(SceneNames::LobbyScene); }
