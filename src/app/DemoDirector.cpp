#include "DemoDirector.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/DemoHost.h"
#include "app/HumanDriver.h"
#include "game/GameManager.h"
#include "platform/DrawList.h"
#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/Random.h"
#include "platform/SceneObject.h"
#include "platform/Ui.h"
#include "players/Player.h"
#include "scenes/BotsKnewPanel.h"
#include "scenes/DailyPanel.h"
#include "scenes/TableLayout.h"
#include "shell/BackendAccount.h"
#include "shell/DailyBonus.h"
#include "shell/SceneNames.h"
#include "shell/MatchHistory.h"
#include "shell/MatchJournal.h"
#include "shell/OnlineSession.h"
#include "shell/StatsPanel.h"

namespace {
constexpr uint64_t kPolicySalt = 0x9E3779B97F4A7C15ull;  // as the headless runner

// The online steps: 0 PLAY ONLINE, 1 the chooser, 10 the code pad, 2 seated, 3 the
// waiting room, kOnlineDone once the creator pressed START (the match opens by itself).
constexpr int kOnlineDone = 4;

BotsKnewPanel* FindBotsKnew() {
    SceneObject* body = Engine::FindObject("BotsKnewPanelContent");
    return body ? body->GetComponent<BotsKnewPanel>() : nullptr;
}
}  // namespace

DemoDirector::DemoDirector(DemoHost& h, uint64_t s, std::filesystem::path shots, double idleProbeSeconds)
    : host(h), driver(std::make_unique<HumanDriver>(HumanPolicy::Random, s ^ kPolicySalt)), folder(std::move(shots)),
      seed(s), idleProbe(idleProbeSeconds) {
    if (!folder.empty()) std::filesystem::create_directories(folder);
    driver->playAgain = false;
    previousSink = Log::SetSink([this](LogLevel level, const std::string& text) { OnLog(level, text); });
    Subscribe();
    host.SetBeforeFrame([this] { BeforeFrame(); });
    host.SetAfterDraw([this] { AfterDraw(); });
    Want("lobby", 1.0, true, true);
}

DemoDirector::~DemoDirector() {
    host.SetBeforeFrame(nullptr);
    host.SetAfterDraw(nullptr);
    Log::SetSink(previousSink);
}

void DemoDirector::PlayDailyDeal() {
    daily = true;
    driver->daily = true;
}

void DemoDirector::Subscribe() {
    connections.push_back(GameManager::MatchStartedEvent.Connect([this](GameManager*) {
        // Each match replays from its own seed, as in the headless runner; a resumed
        // match keeps the seed of its journal.
        uint64_t matchSeed = seed + static_cast<uint64_t>(matchesStarted);
        if (const auto& resume = MatchJournal::PendingResume(); resume && resume->begun())
            matchSeed = resume->seed;
        Random::Seed(matchSeed);
        driver->Reseed(matchSeed ^ kPolicySalt);
        ++matchesStarted;
    }));
    connections.push_back(GameManager::CardsDealtEvent.Connect([this](GameManager*) {
        if (++dealsDone == 2) {
            host.PushEscape(true);  // the phone's back key opens the quit panel
            Want("quit", 0.6, true, true);
        }
    }));
    connections.push_back(Player::ShowBidPanelEvent.Connect([this] { Want("bid", 0.5, true, true); }));
    connections.push_back(GameManager::TrickDecidedEvent.Connect([this](GameManager*, int) {
        Want("trick", 0, false, false);
        Want("collect", TableLayout::TrickHoldDuration + 0.25, false, false);
    }));
    connections.push_back(GameManager::RoundScoredEvent.Connect([this](GameManager*, const std::vector<float>&) {
        Want("scoreboard", 1.0, true, true);
    }));
    connections.push_back(GameManager::MatchEndedEvent.Connect([this](GameManager*, int) {
        matchOver = true;
        Want("end", 1.5, true, true);
    }));
}

void DemoDirector::OnLog(LogLevel level, const std::string& text) {
    if (previousSink) previousSink(level, text);
    if (text == "Shuffle cards") {
        Want("shuffle", 1.0, false, false);  // the two halves riffling
        if (gatherFrom < 0) gatherFrom = Engine::Time();
    }
    if (text == "Distributing player 3 cards") Want("deal", 0.2, false, false);
}

void DemoDirector::Want(const std::string& name, double delay, bool hold, bool settle) {
    if (taken.count(name)) return;
    for (const Shot& s : wanted)
        if (s.name == name) return;
    wanted.push_back({name, Engine::Time() + delay, hold, settle});
}

bool DemoDirector::Holding() const {
    if (probing) return true;
    for (const Shot& s : wanted)
        if (s.hold) return true;
    return HandReady() && !taken.count("hand");
}

// The human's turn with some cards dimmed: the picture the "hand" stage wants.
bool DemoDirector::HandReady() const {
    SceneObject* seat = Engine::FindObject(TableLayout::HumanSeatName);
    const Player* player = seat ? seat->GetComponent<Player>() : nullptr;
    if (!player || !player->IsSelectingCard()) return false;
    for (const DrawQuad& q : FrameDraw::Build().world)
        if (q.tint.r < 0.9f && q.texture.find('_') == 1) return true;
    return false;
}

void DemoDirector::ForwardInputToHost() {
    // The driver queued engine input; replay it as the host's own input so it takes
    // the real input path (SDL queue or browser pointer events -> the host -> Input).
    Input::BeginFrame();
    const std::vector<Input::PointerEvent> events = Input::FrameEvents();
    const bool escape = Input::GetKeyDown(KeyCode::Escape);
    Input::EndFrame();
    for (const auto& e : events) {
        if (e.kind == Input::PointerEvent::Down) host.PushPointer(true, e.position);
        if (e.kind == Input::PointerEvent::Up) host.PushPointer(false, e.position);
    }
    if (escape) host.PushEscape(false);
}

bool DemoDirector::TapButton(const std::string& name) {
    SceneObject* object = Engine::FindObject(name);
    Button* button = object ? object->GetComponent<Button>() : nullptr;
    if (!button || !button->isActiveAndEnabled()) return false;
    const Vec2 at = UiSystem::ScreenCenter(button);
    if (UiSystem::ButtonAt(at) != button) return false;
    Input::PointerDown(at, true);
    Input::PointerUp(at, true);
    ForwardInputToHost();
    lastMove = Engine::Time();
    return true;
}

bool DemoDirector::DriveOnlineLobby() {
    if (SceneManager::ActiveSceneName() != SceneNames::LobbyScene || onlineStep == kOnlineDone) return false;
    // The start-up's answers and the daily bonus first (collected here: the driver
    // would go on to a match against the computer).
    if (const DailyBonus* bonus = DailyBonus::instance().get(); bonus && bonus->IsShown()) {
        if (Engine::Time() - lastMove >= 1.5) TapButton("DailyBonusCollect");
        return true;
    }
    const BackendAccount* account = BackendAccount::instance().get();
    if (onlineStep == 0 && (!account || !account->IsStartupSettled())) return true;
    if (!taken.count("lobby") || Engine::Time() - lastMove < 1.5) return true;
    const OnlineSession* session = OnlineSession::instance().get();
    switch (onlineStep) {
        case 0:
            if (TapButton("PlayOnlineButton")) {
                onlineStep = 1;
                Want("online", 1.0, true, true);
            }
            break;
        case 1:
            if (!taken.count("online")) break;
            if (onlineJoin.empty() && TapButton("OnlineCreate")) onlineStep = 2;
            if (!onlineJoin.empty() && TapButton("OnlineJoin")) {
                onlineStep = 10;
                Want("code", 1.0, true, true);
            }
            break;
        case 10:  // the code, key by key, then JOIN
            if (!taken.count("code")) break;
            if (keysTyped < onlineJoin.size()) {
                if (TapButton(std::string("OnlineKey") + onlineJoin[keysTyped])) ++keysTyped;
            } else if (TapButton("OnlineCodeJoin")) {
                onlineStep = 2;
            }
            break;
        case 2:
            if (session && session->Table().is_object() && session->Table().value("state", "") == "waiting") {
                std::printf("online table %s\n", session->Table().value("code", "").c_str());
                std::fflush(stdout);
                waitingSince = std::chrono::steady_clock::now();
                onlineStep = 3;
            }
            break;
        case 3: {
            int people = 0;
            for (const auto& seat : session ? session->Table().value("seats", nlohmann::json::array()) : nlohmann::json::array())
                people += seat.value("kind", "") == "human";
            const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - waitingSince).count();
            if (people == 4 || waited > onlineWaitSeconds) Want("waiting", 0.5, true, true);
            // The creator starts; the others wait for the match in the waiting room.
            if (taken.count("waiting") && TapButton("OnlineStart")) onlineStep = kOnlineDone;
            break;
        }
        default: break;
    }
    return true;
}

void DemoDirector::DriveHuman() {
    if ((matchOver && !daily) || Input::HasQueuedEvents() || host.HasPendingInput()) return;
    if (Holding()) {
        // A full-screen ad stops the game's clock, so a picture waiting for its moment
        // under one would wait for ever: the ad is closed first, as a person would.
        if (!probing && driver->CloseInterstitial()) {
            lastMove = Engine::Time();
            ForwardInputToHost();
        }
        return;
    }
    if (online && DriveOnlineLobby()) return;
    if (inputInFlight) {  // the host's input reached the engine in the frame before
        inputInFlight = false;
        driver->InputDelivered();
    }
    if (Engine::Time() - lastMove < moveInterval) return;
    if (driver->Step()) {
        lastMove = Engine::Time();
        ForwardInputToHost();
        inputInFlight = true;
    }
}

void DemoDirector::BeforeFrame() {
    if (Engine::Time() > timeLimit) {
        std::fprintf(stderr, "callbreak: the demo ran out of time (%s)\n", driver->Describe().c_str());
        Engine::RequestQuit();
        return;
    }
    if (probing) CheckIdleProbe();
    DriveHuman();
    if (endAt >= 0 && Engine::Time() >= endAt) Engine::RequestQuit();
}

void DemoDirector::CheckIdleProbe() {
    // The loop waits for events meanwhile, as it does while a person thinks over a call.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - probeWall0).count();
    if (wall < idleProbe) return;
    probing = false;
    idleProbe = 0;
    if (probeCpu0 < 0) return;  // the host measures it from outside
    idleCpu = (host.ProcessCpuSeconds() - probeCpu0) / wall * 100.0;
    std::printf("perf: idle CPU while the bid panel waits %.2f%% of one core over %.1f s\n", idleCpu, wall);
    std::fflush(stdout);
}

// The daily panel once it has slid in: before the match, then on its leaderboard after it.
void DemoDirector::WantDailyShots() {
    if (SceneManager::ActiveSceneName() != SceneNames::LobbyScene) return;
    const SceneObject* body = Engine::FindObject("DailyPanelContent");
    const DailyPanel* panel = body ? body->GetComponent<DailyPanel>() : nullptr;
    if (!panel || !panel->IsShown()) return;
    const SceneObject* board = Engine::FindObject("DailyBoardView");
    const bool onBoard = board && board->activeInHierarchy();
    if (!onBoard && !matchOver) Want("daily", 1.0, true, true);
    if (onBoard && matchOver) Want("daily-board", 2.0, true, true);
}

void DemoDirector::AfterDraw() {
    const bool settled = !Engine::HasVisibleAnimation();
    // The gather: all 52 cards move and turn to the deck spot during its first half second.
    if (gatherFrom >= 0 && Engine::Time() - gatherFrom <= 0.5) {
        gatherWorst = std::max(gatherWorst, host.LastFrameCpuMs());
        ++gatherFrames;
    }
    if (HandReady() && !taken.count("hand")) Want("hand", 0.4, true, true);
    if (daily) WantDailyShots();
    for (size_t i = 0; i < wanted.size(); ++i) {
        const Shot s = wanted[i];
        const double now = Engine::Time();
        if (now < s.notBefore || (s.settle && !settled && now < s.notBefore + 2)) continue;
        if (!folder.empty() && host.SaveScreenshot(s.name, folder / (s.name + ".png"))) saved.push_back(s.name + ".png");
        taken.insert(s.name);
        wanted.erase(wanted.begin() + static_cast<long>(i));
        if (s.name == "bid" && idleProbe > 0) {
            probing = true;
            probeCpu0 = host.ProcessCpuSeconds();
            probeWall0 = std::chrono::steady_clock::now();
        }
        if (s.name == (daily ? "daily-board" : "end")) endAt = now + 0.5;
        // The daily demo looks at what the bots knew before it goes home.
        if (daily && s.name == "end")
            if (BotsKnewPanel* knew = FindBotsKnew()) {
                knew->Show();
                knew->StepTrick(3);
                Want("bots-knew", 1.0, true, true);
            }
        if (s.name == "bots-knew")
            if (BotsKnewPanel* knew = FindBotsKnew()) knew->Hide();
        // With matches in the history, the lobby's Stats panel gets a picture too.
        if (s.name == "lobby") {
            StatsPanel* stats = StatsPanel::instance().get();
            if (stats && std::filesystem::exists(MatchHistory::DefaultFile())) {
                stats->ShowStatsPanel();
                Want("stats", 1.2, true, true);
            }
        }
        if (s.name == "stats")
            if (StatsPanel* stats = StatsPanel::instance().get()) stats->HideStatsPanel();
        break;  // one picture per frame
    }
}
