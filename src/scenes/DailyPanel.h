#pragma once
#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/AppContext.h"
#include "platform/Component.h"
#include "scenes/DailyDeal.h"
#include "shell/PanelMotion.h"

class Button;
class CanvasGroup;
class RectTransform;
class Text;
class Transform;

// The lobby's DAILY DEAL panel: today's deal of each variant (not played, started,
// or the result beside the Hard bot's on the same deals), the streak, PLAY and
// LEADERBOARD. It also keeps the device in step with the server: it fetches the
// day's seeds once logged in and sends finished ranked matches, oldest first, until
// the server has them (every RetrySeconds after a failure; a result the server
// already holds counts as sent). After a daily match the lobby opens it on that
// variant's leaderboard.
class DailyPanel : public Component {
    struct BoardOnReturn {
        std::string variant;
    };

public:
    static constexpr double RetrySeconds = 5;
    static constexpr int BoardLines = 8;
    static constexpr float HiddenY = 2000;
    // The variant whose leaderboard the next lobby opens with (set when a daily match ends).
    static std::string& ShowBoardOnReturn() { return AppContext::Current().Part<BoardOnReturn>().variant; }

    CanvasGroup* background = nullptr;
    RectTransform* contentHolder = nullptr;
    Text* dayText = nullptr;
    Text* noteText = nullptr;
    std::array<Text*, 2> statusTexts{};
    std::array<Button*, 2> playButtons{};
    std::array<Button*, 2> boardButtons{};
    // The leaderboard view: its title, the lines (your result, then the top 100 a page
    // at a time) and the paging and back buttons.
    Text* boardTitle = nullptr;
    std::vector<Text*> boardLines;
    Button* moreButton = nullptr;
    Button* backButton = nullptr;

    void Start() override;
    void Update() override;

    void Show();
    void Hide();
    bool IsShown() const { return shown; }
    // variant 0: Call Break, 1: Call Bridge.
    void OnPlay(int variant);
    void ShowBoard(int variant);
    void ShowDay();
    void NextBoardPage();
    // The board view's lines as shown (for tests).
    std::vector<std::string> BoardText() const;
    bool IsSending() const { return sending; }
    // The last leaderboard answer of a variant ("callbreak"), null when none came.
    const nlohmann::json& Board(const std::string& variant) const;

private:
    void Refresh();
    void RefreshBoard();
    void FetchSeeds();
    void SendNext();
    void FetchBoard(const std::string& variant);
    void WorkOutHardSeats();
    void StartMatch(const MatchJournalData& journal);
    bool LoggedIn() const;

    DailyDeal::State state;
    std::map<std::string, nlohmann::json> boards;
    std::map<std::string, std::string> boardErrors;  // why the last leaderboard request failed
    bool shown = false;
    int boardVariant = -1;  // -1: the day view
    int boardPage = 0;
    bool sending = false;
    bool fetchingSeeds = false;
    bool workingOutHard = false;
    bool wasLoggedIn = false;
    double retryAt = 0;
    PanelMotion motion;
};

// Builds the lobby's DAILY DEAL button and panel into the canvas.
DailyPanel* BuildDailyDeal(Transform* canvas);

struct MatchEvent;
class GameManager;
class ScoreboardManager;

// At the table of a daily match: takes the result when the match ends (or notes that
// the player left it), and has the next lobby open the variant's leaderboard.
class DailyMatchWatch : public Component {
public:
    void OnEnable() override;
    void OnDisable() override;

private:
    void Ended(GameManager* manager);
    void Event(GameManager* manager, const MatchEvent& e);
};

// True when the table about to be built plays the day's deal (its pending journal's).
bool TableIsDailyDeal();
// Sets the table up for a daily match, when it is one: no PLAY AGAIN, the watch.
void FitTableToDailyDeal(SceneObject* canvas, ScoreboardManager* board);
