#include "app/HumanDriver.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "game/GameLogic.h"
#include "game/GameManager.h"
#include "platform/Camera.h"
#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/Physics.h"
#include "platform/SceneObject.h"
#include "platform/Ui.h"
#include "players/AI.h"
#include "players/BotPlayers.h"
#include "players/CardChoice.h"
#include "players/Player.h"
#include "players/PlayerBidManager.h"
#include "presentation/ScoreboardManager.h"
#include "scenes/TableLayout.h"
#include "shell/GameBackPanel.h"
#include "shell/SceneNames.h"

namespace {

constexpr int kHighestRandomCall = 8;

BotLevel LevelOf(HumanPolicy policy) { return policy == HumanPolicy::Easy ? BotLevel::Easy : BotLevel::Hard; }
constexpr double kSameButtonPause = 1.0;

template <class T>
T* FindComponent(const std::string& objectName) {
    SceneObject* obj = Engine::FindObject(objectName);
    return obj ? obj->GetComponent<T>() : nullptr;
}

Button* FindButton(const std::string& objectName) {
    SceneObject* obj = Engine::FindObject(objectName);
    return obj && obj->activeInHierarchy() ? obj->GetComponent<Button>() : nullptr;
}

bool IsPartOf(const Transform* hit, const SceneObject* card) {
    for (const Transform* t = hit; t; t = t->parent())
        if (t->gameObject() == card) return true;
    return false;
}

}  // namespace

HumanDriver::HumanDriver(HumanPolicy policy, uint64_t seed) : policy(policy), rng(seed) {
    connections.push_back(GameManager::CardsDealtEvent.Connect([this](GameManager*) { Refresh(); }));
    // A resumed match stands where its journal left it: the policy goes on after the
    // human's decisions taken so far.
    connections.push_back(GameManager::MatchResumedEvent.Connect([this](GameManager* m, int) {
        int human = 0;
        for (const auto& decision : m->Journal().decisions) human += decision.seat == 0;
        SkipDecisions(human);
    }));
}

HumanDriver::~HumanDriver() = default;

void HumanDriver::Reseed(uint64_t seed) {
    rng = Rng(seed);
    decisions = 0;
}

// One draw per decision of the random, easy and hard policies: skipping replays the draws.
void HumanDriver::SkipDecisions(int count) {
    for (int i = 0; i < count; ++i, ++decisions)
        if (policy != HumanPolicy::Ai) rng.Next();
}

std::optional<SeatView> HumanDriver::View() {
    Refresh();
    const GameManager* m = manager.get();
    const Match* match = m ? m->CurrentMatch() : nullptr;
    if (!match) return std::nullopt;
    return match->View(0);
}

SceneObject* HumanDriver::CardObject(int id) {
    for (size_t i = 0; i < human->distributedCards.size(); ++i)
        if (Cards::Id(Rules::ValueOf(human->distributedCards[i])) == id) return human->distributedCardsGO[i];
    return nullptr;
}

// True while the seat still thinks over the open call or card.
bool HumanDriver::Thinking() {
    if (thinkSeconds.empty()) return false;
    if (decisionSeenAt < 0) decisionSeenAt = Engine::Time();
    const double think = thinkSeconds[static_cast<size_t>(decisions) % thinkSeconds.size()];
    return Engine::Time() - decisionSeenAt < think;
}

void HumanDriver::Refresh() {
    if (!manager) manager = FindComponent<GameManager>(TableLayout::GameManagerName);
    if (!human) human = FindComponent<Player>(TableLayout::HumanSeatName);
    if (!bidPanel) bidPanel = FindComponent<PlayerBidManager>(TableLayout::BidPanelName);
}

bool HumanDriver::Step() {
    if (Input::HasQueuedEvents()) return false;
    Refresh();
    if (CloseOverlays()) return true;
    if (SceneManager::ActiveSceneName() == SceneNames::LobbyScene) return PlayFromLobby();
    Player* seat = human.get();
    if (!seat) return false;
    if (!seat->IsCallRequestOpen() && chosenCall != 0) {
        chosenCall = 0;
        ++decisions;
        decisionSeenAt = -1;
    }
    // A turn can end and the next begin between two steps (slow frames, a held picture):
    // a chosen card that has left the hand was the turn before's.
    const auto& hand = seat->distributedCardsGO;
    const bool chosenPlayed = chosenCard && std::find(hand.begin(), hand.end(), chosenCard.get()) == hand.end();
    if ((!seat->IsSelectingCard() || chosenPlayed) && chosenCard) {
        chosenCard.reset();
        ++decisions;
        decisionSeenAt = -1;
    }
    if (seat->IsCallRequestOpen()) return !Thinking() && MakeCall();
    if (seat->IsSelectingCard()) return !Thinking() && PlayCard();
    return UseScoreboard();
}

bool HumanDriver::CloseInterstitial() {
    if (Input::HasQueuedEvents()) return false;
    Refresh();
    return TapButton(FindInterstitialClose());
}

// The interstitial's close control, looked up under the kept ad canvas only.
Button* HumanDriver::FindInterstitialClose() {
    if (!adOverlay) adOverlay = Engine::FindObject("AdOverlayCanvas");
    const SceneObject* overlay = adOverlay.get();
    if (!overlay) return nullptr;
    for (int i = 0; i < overlay->transform()->childCount(); ++i) {
        const Transform* ad = overlay->transform()->GetChild(i);
        if (ad->gameObject()->name != "InterstitialAd" || !ad->gameObject()->activeInHierarchy()) continue;
        if (const Transform* close = ad->Find("InterstitialClose")) return close->gameObject()->GetComponent<Button>();
    }
    return nullptr;
}

bool HumanDriver::CloseOverlays() {
    if (TapButton(FindInterstitialClose())) return true;
    // The table's menu and the panels it opens, when a stray touch opened them.
    if (SceneManager::ActiveSceneName() == SceneNames::CallbreakScene)
        for (const char* dismiss : {"TableMenuClose", "SettingsClose", "HowToPlayClose"})
            if (TapButton(FindButton(dismiss))) return true;
    const GameBackPanel* quit = GameBackPanel::instance().get();
    bool quitShown = quit && quit->background && quit->background->gameObject()->activeInHierarchy() &&
                     quit->contentHolder && std::abs(quit->contentHolder->anchoredPosition.y) < 1;
    if (!quit) {
        const SceneObject* backdrop = Engine::FindObject("BackPanelBackground");
        quitShown = backdrop && backdrop->activeInHierarchy();
    }
    return quitShown && TapButton(FindButton("BackPanelNo"));
}

bool HumanDriver::PlayFromLobby() {
    const auto tapped = [this] {
        lobbyBlockedSince = -1;
        return true;
    };
    for (const char* dismiss : {"DailyBonusCollect", "RateUsNo", "SettingsClose", "StatsClose"})
        if (TapButton(FindButton(dismiss))) return tapped();
    // The rules panel, when something opened it, closes with its own button.
    if (const SceneObject* rules = Engine::FindObject("HowToPlayBackground"); rules && rules->activeInHierarchy())
        if (TapButton(FindButton("HowToPlayClose"))) return tapped();
    // An unfinished match is played on, as a person would.
    if (resumeWhenOffered && TapButton(FindButton("ResumeMatchButton"))) return tapped();
    if (daily) {
        const SceneObject* panel = Engine::FindObject("DailyPanelBackground");
        if (!panel || !panel->activeInHierarchy()) return TapButton(FindButton("DailyDealButton")) && tapped();
        return TapButton(FindButton(lobbyVariant == 0 ? "DailyCallBreakPlay" : "DailyCallBridgePlay")) && tapped();
    }
    if (TapButton(FindButton(lobbyVariant == 0 ? "CallBreakButton" : "CallBridgeButton"))) return tapped();
    // Something left over the lobby that no button closes (not a panel that is only
    // sliding in or out): the back key opens the quit panel, whose No then closes it.
    if (lobbyBlockedSince < 0) lobbyBlockedSince = Engine::Time();
    if (Engine::Time() - lobbyBlockedSince > kSameButtonPause * 2 && Engine::Time() - lastEscapeTime > kSameButtonPause * 2) {
        Input::KeyDown(KeyCode::Escape);
        lastEscapeTime = Engine::Time();
        return true;
    }
    return false;
}

int HumanDriver::ChooseCall() {
    if (policy == HumanPolicy::Ai) return NormalCall(Rules::ValuesOf(human->distributedCards));
    if (policy == HumanPolicy::Hard || policy == HumanPolicy::Easy)
        if (const std::optional<SeatView> view = View()) return ::ChooseCall(LevelOf(policy), *view, rng.Next());
    return rng.Range(1, kHighestRandomCall + 1);
}

bool HumanDriver::MakeCall() {
    PlayerBidManager* panel = bidPanel.get();
    if (!panel) return false;
    if (chosenCall == 0) chosenCall = ChooseCall();
    if (panel->CurrentBid() != chosenCall) {
        if (chosenCall < 1 || chosenCall > static_cast<int>(panel->bidButtons.size())) return false;
        return TapButton(panel->bidButtons[static_cast<size_t>(chosenCall - 1)]);
    }
    return TapButton(FindButton(TableLayout::BidOkName));
}

SceneObject* HumanDriver::ChooseCard() {
    if (policy == HumanPolicy::Ai) return ChooseCardWithAi();
    if (policy == HumanPolicy::Hard || policy == HumanPolicy::Easy) return ChooseCardWithLevel(LevelOf(policy));
    const std::vector<int>& legal = human->PlayableCardsIndexes();
    if (legal.empty()) return nullptr;
    const int pick = legal[static_cast<size_t>(rng.Range(0, static_cast<int>(legal.size())))];
    return human->distributedCardsGO[static_cast<size_t>(pick)];
}

SceneObject* HumanDriver::ChooseCardWithAi() {
    const std::optional<SeatView> view = View();
    return view ? CardObject(NormalCardOf(*view)) : nullptr;
}

SceneObject* HumanDriver::ChooseCardWithLevel(BotLevel level) {
    const std::optional<SeatView> view = View();
    return view ? CardObject(::ChooseCard(level, *view, rng.Next())) : nullptr;
}

bool HumanDriver::PlayCard() {
    if (!chosenCard) {
        chosenCard = ChooseCard();
        if (SceneObject* card = chosenCard.get()) lastCardPosition = card->transform()->position();
        return false;
    }
    SceneObject* card = chosenCard.get();
    const Vec3 now = card->transform()->position();
    if (now != lastCardPosition) {
        lastCardPosition = now;
        return false;
    }
    // A press that finds the card covered tries the same card again later: the
    // choice is made once per turn, whatever the moment of the press.
    return TapCard(card);
}

bool HumanDriver::UseScoreboard() {
    const ScoreboardManager* board = ScoreboardManager::instance().get();
    if (!board || !board->contentHolder || std::abs(board->contentHolder->anchoredPosition.y) > 0.5f) return false;
    if (board->nextRoundButton && board->nextRoundButton->activeInHierarchy())
        return TapButton(board->nextRoundButton->GetComponent<Button>());
    if (playAgain && board->playAgainButton && board->playAgainButton->activeInHierarchy())
        return TapButton(board->playAgainButton->GetComponent<Button>());
    if (daily && board->homeButton && board->homeButton->activeInHierarchy())
        return TapButton(board->homeButton->GetComponent<Button>());
    return false;
}

void HumanDriver::InputDelivered() {
    if (lastButton) lastButtonTime = Engine::Time();
}

bool HumanDriver::TapButton(Button* button) {
    if (!button || !button->isActiveAndEnabled() || !button->interactable) return false;
    // A person does not press the same button twice while its panel slides away.
    if (lastButton.get() == button && Engine::Time() - lastButtonTime < kSameButtonPause) return false;
    const Vec2 at = UiSystem::ScreenCenter(button);
    // A panel parked off the screen (the daily bonus when none is due) is not pressed.
    if (at.x < 0 || at.y < 0 || at.x > static_cast<float>(Screen::width) || at.y > static_cast<float>(Screen::height))
        return false;
    if (UiSystem::ButtonAt(at) != button) return false;
    Tap(at);
    lastButton = button;
    lastButtonTime = Engine::Time();
    return true;
}

// True when none of the table's panels is up, so only the scene's fixed, touch-
// transparent labels lie over the hand (saves a walk of the UI per press).
bool HumanDriver::IsHandUncovered() {
    const ScoreboardManager* board = ScoreboardManager::instance().get();
    const GameBackPanel* quit = GameBackPanel::instance().get();
    const PlayerBidManager* bids = bidPanel.get();
    const auto shown = [](const CanvasGroup* g) { return g && g->gameObject()->activeInHierarchy(); };
    return board && quit && bids && !shown(board->background) && !shown(quit->background) &&
           !shown(bids->background) && !FindInterstitialClose();
}

// Presses a visible point of the card: the first of a few points on its face that
// no UI covers and whose ray hits this card first.
bool HumanDriver::TapCard(SceneObject* card) {
    const Camera* camera = Camera::main();
    if (!camera) return false;
    static const std::array<Vec3, 7> points{Vec3{0, 0, 0},     Vec3{0.3f, 0, 0},     Vec3{-0.3f, 0, 0},
                                            Vec3{0.3f, 0.45f, 0}, Vec3{-0.3f, 0.45f, 0}, Vec3{0, 0.5f, 0},
                                            Vec3{0, -0.5f, 0}};
    for (const Vec3& local : points) {
        const Vec3 screen = camera->WorldToScreenPoint(card->transform()->TransformPoint(local));
        if (screen.z <= 0) continue;
        const Vec2 at{screen.x, screen.y};
        RaycastHit hit;
        if (!Physics::Raycast(camera->ScreenPointToRay(at), hit) || !IsPartOf(hit.transform, card)) continue;
        if (!IsHandUncovered() && UiSystem::IsPointerOverUi(at)) continue;
        Tap(at);
        return true;
    }
    return false;
}

void HumanDriver::Tap(Vec2 screen) {
    Input::PointerDown(screen);
    Input::PointerUp(screen);
}


std::string HumanDriver::Describe() {
    Refresh();
    std::string text = "scene " + SceneManager::ActiveSceneName();
    if (const Player* seat = human.get())
        text += seat->IsCallRequestOpen() ? ", call open" : seat->IsSelectingCard() ? ", card awaited" : ", idle seat";
    if (const ScoreboardManager* board = ScoreboardManager::instance().get(); board && board->contentHolder)
        text += ", scoreboard y " + std::to_string(board->contentHolder->anchoredPosition.y);
    if (FindInterstitialClose()) text += ", interstitial shown";
    if (Button* start = FindButton(lobbyVariant == 0 ? "CallBreakButton" : "CallBridgeButton")) {
        const Button* top = UiSystem::ButtonAt(UiSystem::ScreenCenter(start));
        text += std::string(", start button covered by ") + (top ? top->gameObject()->name : "nothing");
    }
    text += Engine::IsQuitRequested() ? ", quit requested" : "";
    if (const GameManager* m = manager.get())
        text += ", round " + std::to_string(m->RoundCount()) + " trick " + std::to_string(m->TrickCount());
    return text;
}
