/*
 * Buzzes when the turn reaches seat 0 and when the bid panel is shown; OnDisable drops both
 * subscriptions by the same key, this.
 */
#include "scenes/TurnBuzz.h"

#include "game/GameManager.h"
#include "players/Player.h"
#include "shell/TurnVibration.h"

void TurnBuzz::OnEnable() {
    GameManager::SeatTurnEvent.Subscribe(this, [](GameManager*, int seat) {
        if (seat == 0) TurnVibration::Buzz();
    });
    Player::ShowBidPanelEvent.Subscribe(this, [] { TurnVibration::Buzz(); });
}

void TurnBuzz::OnDisable() {
    GameManager::SeatTurnEvent.Unsubscribe(this);
    Player::ShowBidPanelEvent.Unsubscribe(this);
}
