/*
 * Runs the panel shown after a round and at the end of a match. Showing is a routine: a match end
 * first sets the buttons and reports the result, and a win by seat 0 also plays its effects with
 * waits between them before the panel slides in. The other cases reach the panel without a wait.
 * Show and hide share two tween handles, and each kills what is running before it starts its own.
 */
#include "presentation/ScoreboardManager.h"

#include "platform/ParticleSystem.h"
#include "platform/SceneObject.h"
#include "platform/Tween.h"
#include "platform/Ui.h"
#include "platform/VariantPref.h"
#include "presentation/CallbreakPlayerProfile.h"
#include "shell/AdManager.h"
#include "shell/AnalyticManager.h"
#include "shell/AudioManager.h"
#include "shell/CoinLedger.h"
#include "shell/CoinSystem.h"
#include "shell/EventNames.h"
#include "shell/SceneLoader.h"
#include "shell/SceneNames.h"
#include "shell/UiAudioClips.h"

namespace {
constexpr double kEffectGap = 0.5;
}  // namespace

void ScoreboardManager::Awake() {
    if (!instance()) instance() = this;
}

void ScoreboardManager::Start() {
    if (AdManager* ads = AdManager::instance().get()) ads->RequestBanner();
}

void ScoreboardManager::ShowScoreboard(bool isGameOver, int winnerIndex, const std::string& matchId) {
    StartRoutine(ShowScoreboardRoutine(isGameOver, winnerIndex, matchId));
}

// matchId is taken by value because the routine can outlive the caller's string across its waits.
Routine ScoreboardManager::ShowScoreboardRoutine(bool isGameOver, int winnerIndex, std::string matchId) {
    if (isGameOver) {
        if (nextRoundButton) nextRoundButton->SetActive(false);
        if (playAgainButton) playAgainButton->SetActive(offerPlayAgain);
        if (homeButton) homeButton->SetActive(true);
        if (winnerIndex == 0) {
            // The report and the prize come before the first wait, so neither depends on the
            // routine lasting through the effects.
            GameEndEvent(true);
            if (CoinSystem* wallet = CoinSystem::instance().get(); wallet && !online)
                wallet->AddCoin(CoinSystem::MatchWinPrize, true, CoinLedger::Prize, matchId);
            if (scoreboardTitleText) scoreboardTitleText->text = "YOU WIN";
            // With three entries the sounds come at 0.5, 1.0 and 1.5, and the panel follows at
            // 2.0. A null entry still takes its gap and plays its sound.
            for (ParticleSystem* effect : winParticles) {
                co_await Wait{kEffectGap};
                AudioManager::PlayShared(&UiAudioClips::GAME_WIN);
                if (!effect) continue;
                if (effect->isPlaying()) effect->Stop();
                effect->Play();
            }
            co_await Wait{kEffectGap};
        } else {
            GameEndEvent(false);
            AudioManager::PlayShared(&UiAudioClips::GAME_LOSE);
            if (scoreboardTitleText) scoreboardTitleText->text = "YOU LOSE";
        }
    } else if (online && nextRoundButton) {
        nextRoundButton->SetActive(false);
    }
    ShowPanel();
}

void ScoreboardManager::StopPanelTweens() {
    fadeTween.Kill();
    slideTween.Kill();
}

void ScoreboardManager::ShowPanel() {
    // Names and pictures are copied again on every show, so the panel follows changes in the
    // profiles.
    LoadPlayerInfo();
    StopPanelTweens();  // a hide still running must not slide the board away again
    if (background) {
        // A finished hide leaves the object inactive, so it must be switched on again for the fade
        // to be seen.
        background->gameObject()->SetActive(true);
        fadeTween = Tweens::Fade(background, 0.5f, 0.5);
    }
    if (contentHolder) slideTween = Tweens::AnchorPosY(contentHolder, 0, 0.75);
}

void ScoreboardManager::HideScoreboard(std::function<void()> callback) {
    StopPanelTweens();  // a show still sliding in must not bring the board back
    if (background) {
        CanvasGroup* backdrop = background;
        fadeTween = Tweens::Fade(backdrop, 0, 0.4)
                        .OnComplete([backdrop] { backdrop->gameObject()->SetActive(false); })
                        .SetLink(this);
    }
    if (contentHolder) {
        // The callback hangs on the slide, so it needs contentHolder to be set. It comes after the
        // slide's 0.5, not after the shorter fade of 0.4.
        slideTween = Tweens::AnchorPosY(contentHolder, 1500, 0.5)
                         .OnComplete([callback = std::move(callback)] {
                             if (callback) callback();
                         })
                         .SetLink(this);
    }
}

void ScoreboardManager::LoadPlayerInfo() {
    // The three lists are matched by seat index and may differ in length; a missing or null entry
    // is skipped. Seat 0 reads "You" because its profile draws no name at the start.
    for (size_t a = 0; a < playerProfiles.size(); ++a) {
        const CallbreakPlayerProfile* profile = playerProfiles[a];
        if (!profile) continue;
        if (a < playerNames.size() && playerNames[a]) playerNames[a]->text = a == 0 ? "You" : profile->playerName;
        if (a < playerImages.size() && playerImages[a]) playerImages[a]->sprite = profile->GetImage();
    }
}

void ScoreboardManager::GameEndEvent(bool isWin) {
    // Without a stored variant nothing is reported. Otherwise a match gives two events, one for
    // its end and one for its result.
    if (!VariantPref::IsSet()) return;
    AnalyticManager* analytics = AnalyticManager::instance().get();
    if (!analytics) return;
    if (VariantPref::IsCallBridge()) {
        analytics->LogEvent(EventNames::CallbridgeMatchEnd);
        analytics->LogEvent(isWin ? EventNames::CallbridgeMatchWin : EventNames::CallbridgeMatchLose);
    } else {
        analytics->LogEvent(EventNames::CallbreakMatchEnd);
        analytics->LogEvent(isWin ? EventNames::CallbreakMatchWin : EventNames::CallbreakMatchLose);
    }
}

void ScoreboardManager::OnPlayAgainButtonCLick() {
    if (AdManager* ads = AdManager::instance().get()) ads->ShowInterstitialAd();
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    // Without a loader the click still asks for the ad and sounds, but the scene stays.
    if (SceneLoader* loader = SceneLoader::instance().get())
        loader->LoadGameScene(online ? SceneNames::LobbyScene : SceneNames::CallbreakScene);
}

void ScoreboardManager::OnHomeButtonClick() {
    if (AdManager* ads = AdManager::instance().get()) ads->ShowInterstitialAd();
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    if (SceneLoader* loader = SceneLoader::instance().get()) loader->LoadMainmenu();
}
