/*
 * Opens and closes the confirmation panel and carries out its Yes. Opening registers a close
 * action with PanelStack, and both ways out, dismissing and Yes, take the panel off that stack
 * again.
 */
#include "GameBackPanel.h"

#include "AdManager.h"
#include "AudioManager.h"
#include "MatchJournal.h"
#include "PanelStack.h"
#include "SceneLoader.h"
#include "SceneNames.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/Ui.h"

void GameBackPanel::Awake() {
    if (!instance()) instance() = this;
}

void GameBackPanel::ShowBackPanel() {
    const std::string scene = SceneManager::ActiveSceneName();
    Log::Info(scene);
    // Only the lobby replaces the title; in other scenes the text it already has stays.
    if (scene == SceneNames::LobbyScene && titleText) titleText->text = "Quit the game?";
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    motion.Open(background, contentHolder, 0.65f, 0.75, 0.5);
    // The stack keeps a Ref instead of a bare pointer, and the callback checks it, so a call after
    // the panel is gone does nothing.
    Ref<GameBackPanel> self(this);
    PanelStack::Opened(this, [self] {
        if (GameBackPanel* p = self.get()) p->HideBackPanel();
    });
}

void GameBackPanel::HideBackPanel() {
    PanelStack::Closed(this);
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    motion.Close(background, contentHolder, 2000, 0.65, 0.5);
}

void GameBackPanel::OnYesButtonClick() {
    PanelStack::Closed(this);
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    if (SceneManager::ActiveSceneName() == SceneNames::LobbyScene) {
        Device::Quit();
        return;
    }
    // Leaving ends the match: nothing to resume.
    LeftMatchEvent.Raise();
    // Must follow the event, whose subscribers run while the journal still exists.
    MatchJournal::Discard();
    if (auto* ads = AdManager::instance().get()) ads->ShowInterstitialAd();
    if (auto* loader = SceneLoader::instance().get()) loader->LoadMainmenu();
}
