#pragma once
#include <functional>
#include <vector>

#include "game/MatchScoreboard.h"
#include "platform/AppContext.h"
#include "platform/Component.h"
#include "platform/Object.h"
#include "platform/Routine.h"
#include "platform/Tween.h"

class CallbreakPlayerProfile;
class CanvasGroup;
class Image;
class ParticleSystem;
class RectTransform;
class SceneObject;
class Text;

// The scoreboard panel of the table: slides in after every round and out at the
// start of the next; at the end of a match shows the result, pays a human win,
// reports to analytics and offers play-again and home.
class ScoreboardManager : public Component, public MatchScoreboard {
public:
    // The one scoreboard of the table scene.
    static Ref<ScoreboardManager>& instance() { return AppContext::Current().Part<Ref<ScoreboardManager>>(); }

    std::vector<CallbreakPlayerProfile*> playerProfiles;
    // The dimming backdrop: alpha faded, object switched on and off.
    CanvasGroup* background = nullptr;
    // The panel's content, slid by its anchored y (0 shown, 1500 hidden).
    RectTransform* contentHolder = nullptr;
    std::vector<Image*> playerImages;
    std::vector<Text*> playerNames;
    std::vector<ParticleSystem*> winParticles;
    Text* scoreboardTitleText = nullptr;
    SceneObject* nextRoundButton = nullptr;
    SceneObject* playAgainButton = nullptr;
    SceneObject* homeButton = nullptr;
    // An online table: the server pays the prize and deals the next round by itself
    // (no NEXT), and PLAY AGAIN goes back to the lobby, where tables are made.
    bool online = false;
    // False for a match that cannot be played again (the daily deal): the end shows home only.
    bool offerPlayAgain = true;

    // Registers as instance if no live scoreboard is registered.
    void Awake() override;
    // Asks for the banner ad.
    void Start() override;

    // Shows the panel after a round (the match result first when isGameOver).
    void ShowScoreboard(bool isGameOver, int winnerIndex, const std::string& matchId = "") override;
    // Slides the panel out; callback (may be empty) when the slide ends.
    void HideScoreboard(std::function<void()> callback) override;
    // Copies names and avatars from the seats' profiles into the panel.
    void LoadPlayerInfo();
    // Reports the end of a match to analytics for the stored variant.
    void GameEndEvent(bool isWin);
    void OnPlayAgainButtonCLick();
    void OnHomeButtonClick();

private:
    Routine ShowScoreboardRoutine(bool isGameOver, int winnerIndex, std::string matchId);
    void ShowPanel();
    // Kills the running fade and slide of the panel, so show and hide never overlap.
    void StopPanelTweens();
    TweenHandle fadeTween;
    TweenHandle slideTween;
};
