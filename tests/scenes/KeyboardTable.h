#pragma once
// The table played from the keyboard, as a player does: the human's turns answered
// by the caller's keys, the next round started from the scoreboard's button.
#include <functional>

#include "platform/Engine.h"
#include "platform/HeadlessHost.h"
#include "platform/SceneObject.h"
#include "platform/Ui.h"
#include "players/Player.h"
#include "scenes/TableLayout.h"

struct KeyTurns {
    // The call panel is open (it has slid in): press the call's keys.
    std::function<void()> call;
    // The human chooses a card (the hand has settled on its arc): press the card's keys.
    std::function<void()> card;
};

// Steps the table while goOn() holds: each of the human's turns goes to turns, and
// once a round was scored (rounds > 0) the next round's button is clicked when it shows.
inline void DriveTableWithKeys(HeadlessHost& host, Player* human, const int& rounds, const std::function<bool()>& goOn,
                               const KeyTurns& turns) {
    while (goOn()) {
        if (human->IsCallRequestOpen()) {
            host.RunFor(1);
            turns.call();
        } else if (human->IsSelectingCard()) {
            host.RunFor(0.6);
            turns.card();
        } else if (SceneObject* next = Engine::FindObject(TableLayout::NextRoundName);
                   next && next->activeInHierarchy() && rounds > 0 && human->distributedCards.empty()) {
            host.RunFor(1);
            next->GetComponent<Button>()->Click();
            host.Step();
        }
        if (!host.FastForward()) host.Step();
    }
}
