/*
 * Helps a test reach the lobby's daily panel, play a match by key presses alone and hash without
 * the window. PlayTableWithKeys gives its presses to DriveTableWithKeys, which decides when they
 * are due, and learns of scored rounds and the match's end from GameManager's static events. The
 * lookups and the player are free functions, so a fixture that does not derive from DailyTest can
 * call them too.
 */
#pragma once
// Playing the daily deal through the lobby and the table, as a player does.
#include "KeyboardTable.h"
#include "LobbyTestSupport.h"
#include "game/GameManager.h"
#include "players/Player.h"
#include "scenes/CallbreakScene.h"
#include "scenes/DailyDeal.h"
#include "scenes/DailyPanel.h"
#include "scenes/TableLayout.h"
#include "seal/Digest.h"
#include "shell/MatchSealer.h"

// Hashes with OpenSSL, as the window's sealer does (the scenes cannot reach it).
class TestSealer : public MatchSealer {
public:
    std::string NewSalt(uint64_t) override { return ""; }
    // Answers before returning, with an empty string, so a match never waits for a commitment.
    void Commit(uint64_t, const std::string&, std::function<void(std::string)> done) override { done({}); }
    void Sha256(const std::string& bytes, std::function<void(std::string)> done) override { done(Sha256Hex(bytes)); }
};

inline DailyPanel* LobbyDailyPanel() {
    SceneObject* body = Engine::FindObject("DailyPanelContent");
    return body ? body->GetComponent<DailyPanel>() : nullptr;
}

// A missing object counts as inactive, so a test can poll for one its scene has yet to build.
inline bool IsActiveObject(const std::string& name) {
    SceneObject* obj = Engine::FindObject(name);
    return obj && obj->activeInHierarchy();
}

// Plays the table's match from the keyboard until it ends (or until the human has
// played `stopAfterCards` cards); true when it ended.
inline bool PlayTableWithKeys(HeadlessHost& host, int stopAfterCards = -1) {
    // Steps after every key, so two presses in a row fall in different frames.
    const auto press = [&host](KeyCode key) {
        Input::KeyDown(key);
        host.Step();
    };
    bool over = false;
    int cards = 0, rounds = 0;
    // Only its address matters: it is the key of both subscriptions. They must be dropped before
    // returning, as their lambdas write to this function's locals.
    int token = 0;
    GameManager::MatchEndedEvent.Subscribe(&token, [&](GameManager*, int) { over = true; });
    // DriveTableWithKeys holds rounds by reference, so this count is what lets it click the next
    // round's button.
    GameManager::RoundScoredEvent.Subscribe(&token, [&](GameManager*, const std::vector<float>&) { ++rounds; });
    // The table scene must be loaded by now, since the seat is used without a check.
    Player* human = Engine::FindObject(TableLayout::HumanSeatName)->GetComponent<Player>();
    // Engine seconds, not real ones: a match that stalls ends the loop and returns false.
    const double until = Engine::Time() + 3000;
    // cards counts up from 0, so the default -1 never matches and the match runs to its end; with
    // 5 the loop stops after the fifth card.
    DriveTableWithKeys(host, human, rounds,
                       [&] { return !over && Engine::Time() < until && cards != stopAfterCards; },
                       {[&] {
                            press(KeyCode::Digit3);
                            press(KeyCode::Return);
                        },
                        [&] {
                            press(KeyCode::Right);
                            press(KeyCode::Return);
                            ++cards;
                        }});
    GameManager::MatchEndedEvent.Unsubscribe(&token);
    GameManager::RoundScoredEvent.Unsubscribe(&token);
    if (over) host.RunFor(5);  // the scoreboard opens
    return over;
}

class DailyTest : public LobbyTest {
protected:
    // The sealer and the board request are static and would carry over into the next test, so both
    // are reset before the base tears down.
    void TearDown() override {
        MatchSealer::Install(nullptr);
        DailyPanel::ShowBoardOnReturn().clear();
        LobbyTest::TearDown();
    }
    static DailyPanel* Panel() { return LobbyDailyPanel(); }
    static bool Active(const std::string& name) { return IsActiveObject(name); }
    bool PlayTable(int stopAfterCards = -1) { return PlayTableWithKeys(host, stopAfterCards); }
};
