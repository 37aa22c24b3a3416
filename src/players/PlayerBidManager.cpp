/*
 * Drives the human's call panel: it slides in when the seat raises its event, keeps one selected
 * number and hands that number to the seat on OK. Buttons, keys and the hint all change the same
 * currentBid, and each change recolours the old and new button together. The seat's open request
 * decides whether keys count.
 */
#include "players/PlayerBidManager.h"

#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/SceneObject.h"
#include "platform/Transform.h"
#include "platform/Tween.h"
#include "platform/Ui.h"
#include "players/BidButtonSprites.h"
#include "players/Player.h"
#include "shell/AudioManager.h"
#include "shell/UiAudioClips.h"

void PlayerBidManager::OnEnable() { Player::ShowBidPanelEvent.Subscribe(this, &PlayerBidManager::ShowBidPanel); }

void PlayerBidManager::OnDisable() { Player::ShowBidPanelEvent.Unsubscribe(this, &PlayerBidManager::ShowBidPanel); }

void PlayerBidManager::Start() {
    AddBidButtonListeners();
    // The previous index of -1 names no button, as nothing was selected before.
    ChangeButtonSprite(currentBid, -1);
}

void PlayerBidManager::AddBidButtonListeners() {
    for (size_t i = 0; i < bidButtons.size(); ++i) {
        if (!bidButtons[i]) continue;
        const int call = static_cast<int>(i) + 1;
        // The button keeps this listener, so it holds a Ref instead of this and does nothing once
        // the panel is gone.
        Ref<PlayerBidManager> self(this);
        bidButtons[i]->AddListener([self, call] {
            PlayerBidManager* panel = self.get();
            if (!panel) return;
            PlayClick();
            panel->ChangeButtonSprite(call, panel->currentBid);
            panel->currentBid = call;
        });
    }
}

void PlayerBidManager::SelectBid(int call) {
    if (call < 1 || call > static_cast<int>(bidButtons.size()) || call == currentBid) return;
    ChangeButtonSprite(call, currentBid);
    currentBid = call;
}

void PlayerBidManager::Update() {
    // Enter and Space also play cards in the hand, so the panel listens only while a call is
    // asked.
    if (!player || !player->IsCallRequestOpen()) return;
    for (int d = 0; d <= 9; ++d) {
        if (!Input::GetKeyDown(static_cast<KeyCode>(static_cast<int>(KeyCode::Digit0) + d))) continue;
        const bool follows = typedDigit >= 0 && Engine::Time() - typedAt < 1.5;
        // With twelve buttons, 1 then 2 within 1.5 seconds selects 1 and then 12. After 1 then 5,
        // 15 is out of range and 5 is selected. A lone 0 selects nothing but is still remembered
        // as the previous digit.
        const int two = follows ? typedDigit * 10 + d : -1;
        SelectBid(two >= 1 && two <= static_cast<int>(bidButtons.size()) ? two : d);
        typedDigit = d;
        typedAt = Engine::Time();
    }
    // The arrows move over the grid of numbers (rows of six).
    const int steps[][2] = {{static_cast<int>(KeyCode::Left), -1},
                            {static_cast<int>(KeyCode::Right), 1},
                            {static_cast<int>(KeyCode::Up), -ButtonsPerRow},
                            {static_cast<int>(KeyCode::Down), ButtonsPerRow}};
    for (const auto& [key, step] : steps)
        if (Input::GetKeyDown(static_cast<KeyCode>(key))) {
            // An arrow ends the pair, so a digit typed after it starts afresh.
            typedDigit = -1;
            // From 3, Down selects 9, while Up gives -3, which SelectBid ignores. Left and Right
            // run on across the row ends, as from 7 to 6.
            SelectBid(currentBid + step);
        }
    if (Input::GetKeyDown(KeyCode::Return) || Input::GetKeyDown(KeyCode::Space)) {
        typedDigit = -1;
        OnOkClick();
    }
}

void PlayerBidManager::ChangeButtonSprite(int currentButtonIndex, int previousButtonIndex) {
    ChangeBidButtonSprites(bidButtons, currentButtonIndex, previousButtonIndex, greenSprite, redSprite);
}

void PlayerBidManager::ShowBidPanel() {
    if (background) {
        background->gameObject()->SetActive(true);
        background->blocksRaycasts = true;
        Tweens::Fade(background, 0.1f, 0.75).SetLink(background->gameObject());
    }
    if (contentHolder) Tweens::AnchorPosY(contentHolder, 115, 0.75).SetLink(contentHolder->gameObject());
}

void PlayerBidManager::HideBidPanel() {
    if (background) {
        background->blocksRaycasts = false;  // while it fades out, touches reach the hand
        Ref<CanvasGroup> layer(background);
        Tweens::Fade(background, 0, 0.5).SetLink(background->gameObject()).OnComplete([layer] {
            if (CanvasGroup* g = layer.get()) g->gameObject()->SetActive(false);
        });
    }
    if (contentHolder) Tweens::AnchorPosY(contentHolder, hiddenY, 0.5).SetLink(contentHolder->gameObject());
}

void PlayerBidManager::OnOkClick() {
    PlayClick();
    // Hides before answering, because the answer may run the match on at once, and a panel shown
    // from there must not be hidden again by this press.
    HideBidPanel();
    if (player) player->SetPlayerCallCount(currentBid);
    // Reset only after the seat has received currentBid, so the next request starts at 1.
    ChangeButtonSprite(1, currentBid);
    currentBid = 1;
}

void PlayerBidManager::OnHintButtonClick() {
    PlayClick();
    if (!player) return;
    const int hint = player->PlayerHintBidCall();
    // An estimate of 0 has no button, so the lowest call is selected.
    const int bid = hint == 0 ? 1 : hint;
    ChangeButtonSprite(bid, currentBid);
    currentBid = bid;
}

void PlayerBidManager::PlayClick() {
    AudioManager* audio = AudioManager::instance().get();
    UiAudioClips* clips = UiAudioClips::instance().get();
    // Without an audio manager or clips the press is simply silent.
    if (audio && clips) audio->PlayAudioClip(clips->BUTTON_CLICK);
}
