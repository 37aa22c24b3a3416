/*
 * Runs the human seat: lays the hand out, passes a call request on to the bid panel and turns
 * touches, keys or a referee's decision into one played card. GiveCard opens the selection,
 * LateUpdate reads the input while it is open, and OnPlayingCardSelect closes it for every kind of
 * input. Hand cards, their scene objects, the arc positions and the legal indexes all refer to the
 * same hand positions, so a change to the hand must be followed by a new layout.
 */
#include "players/Player.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "game/GameLogic.h"
#include "game/GameManager.h"
#include "platform/Camera.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/Physics.h"
#include "platform/SceneObject.h"
#include "platform/Transform.h"
#include "platform/Tween.h"
#include "platform/Ui.h"
#include "presentation/CardsAnimation.h"
#include "presentation/PlayingCardMechanics.h"

StaticEvent<> Player::ShowBidPanelEvent;

void Player::Start() {
    if (!turnIndicatorTrans) return;
    turnIndicatorTrans->gameObject()->SetActive(false);
    Transform* indicator = turnIndicatorTrans->transform();
    // The resting scale is read before the loop starts and the second step returns to it, so
    // repeated pops do not drift in size.
    const Vec3 rest = indicator->localScale();
    TweenSequence pop;
    pop.Append(Tweens::Scale(indicator, rest + turnIndicatorSizeOffset, turnIndicatorSizeChangeDur));
    pop.Append(Tweens::Scale(indicator, rest, turnIndicatorSizeChangeDur));
    pop.SetLoops(-1);
    pop.SetLink(indicator->gameObject());
}

void Player::LateUpdate() {
    if (_isPlayerSelectingPlayingCard) {
        HandleKeys();
        // HandleKeys may just have played a card, which closes the selection; hover and click must
        // not act on the shortened hand in the same frame.
        if (!_isPlayerSelectingPlayingCard) return;
        HandleHover();
    }
    if (!_isPlayerSelectingPlayingCard || !Input::GetMouseButtonDown(0) || !camera) return;
    const Vec2 point = Input::mousePosition();
    // A touch that belongs to UI lying over the table never plays a card.
    if (UiSystem::IsPointerOverUi(point)) return;
    RaycastHit hit;
    if (Physics::Raycast(camera->ScreenPointToRay(point), hit) && hit.transform)
        OnPlayingCardSelect(hit.transform->gameObject());
}

// Works on a sorted copy so the arrows follow the hand's order, and stops at the ends. With legal
// positions 2, 5 and 9 and the highlight on 5, k is 1: Right goes to 9, Left to 2. With no legal
// card highlighted k is -1, and Right starts at the first, Left at the last.
void Player::HandleKeys() {
    if (playableCardsIndexes.empty()) return;
    std::vector<int> legal = playableCardsIndexes;
    std::sort(legal.begin(), legal.end());
    const auto at = std::find(legal.begin(), legal.end(), _highlight);
    const int k = at == legal.end() ? -1 : static_cast<int>(at - legal.begin());
    const int last = static_cast<int>(legal.size()) - 1;
    if (Input::GetKeyDown(KeyCode::Right)) SetHighlight(legal[static_cast<size_t>(k < 0 ? 0 : std::min(k + 1, last))]);
    if (Input::GetKeyDown(KeyCode::Left)) SetHighlight(legal[static_cast<size_t>(k < 0 ? last : std::max(k - 1, 0))]);
    if (Input::GetKeyDown(KeyCode::Return) || Input::GetKeyDown(KeyCode::Space)) {
        if (k < 0) {
            SetHighlight(legal[0]);  // the first press shows where the highlight starts
            return;
        }
        OnPlayingCardSelect(distributedCardsGO[static_cast<size_t>(_highlight)]);
    }
}

void Player::HandleHover() {
    if (!Input::IsMouseHovering()) return;  // a touch lifts nothing
    const Vec2 point = Input::mousePosition();
    // A mouse at rest must not act: otherwise it would pull the highlight back to the card under
    // it each frame after an arrow key had moved it.
    if (point == _lastPointer || !camera) return;
    _lastPointer = point;
    if (UiSystem::IsPointerOverUi(point)) return;
    RaycastHit hit;
    if (!Physics::Raycast(camera->ScreenPointToRay(point), hit) || !hit.transform) return;
    const auto found = std::find(distributedCardsGO.begin(), distributedCardsGO.end(), hit.transform->gameObject());
    if (found == distributedCardsGO.end()) return;
    const int position = static_cast<int>(found - distributedCardsGO.begin());
    if (std::find(playableCardsIndexes.begin(), playableCardsIndexes.end(), position) != playableCardsIndexes.end())
        SetHighlight(position);
}

// Lowers the old card, then lifts the new one; -1 only lowers. Hands of one or two cards have no
// arc positions, so there the highlight is recorded and can be played, but the card is not lifted.
void Player::SetHighlight(int position) {
    if (position == _highlight) return;
    auto rest = [this](int p) {
        if (p < 0 || static_cast<size_t>(p) >= distributedCardsGO.size() || !cardsAnimation) return;
        SceneObject* card = distributedCardsGO[static_cast<size_t>(p)];
        const Vec3 at = static_cast<size_t>(p) < _arcPositions.size() ? _arcPositions[static_cast<size_t>(p)]
                                                                      : card->transform()->position();
        cardsAnimation->MoveCardTo(card, at, Vec3(0, -0.001f * static_cast<float>(p), 0), 0.12f, 0, false);
    };
    rest(_highlight);
    _highlight = position;
    if (position < 0 || static_cast<size_t>(position) >= distributedCardsGO.size() || !cardsAnimation) return;
    if (static_cast<size_t>(position) >= _arcPositions.size()) return;
    cardsAnimation->MoveCardTo(distributedCardsGO[static_cast<size_t>(position)],
                               _arcPositions[static_cast<size_t>(position)] + Vec3(HighlightLift, 0.01f, 0),
                               Vec3(0), 0.12f, 0, false);
}

void Player::TakeHintedPosition(int position) {
    if (position == _highlight || position < 0 || static_cast<size_t>(position) >= distributedCardsGO.size()) return;
    SetHighlight(-1);  // another lifted card goes back to the arc; the hint lifts its own
    // Only recorded, since SetHighlight(position) would start a second move on the card the hint
    // is lifting. Legality is not checked here: HandleKeys treats a position outside the legal
    // list as no highlight.
    _highlight = position;
}

void Player::SetCards(const std::vector<CallBreakCard*>& cards, const std::vector<SceneObject*>& cardsGO) {
    PlayerAndAI::SetCards(cards, cardsGO);
    // Set for this one layout only, so that GetCardPositions sends the cards in by the two-step
    // deal path; later layouts move them directly.
    _dealing = true;
    RepositionCards();
    _dealing = false;
}

void Player::SetPlayerCallCount(int index, IndexCallback callback) {
    // Stored before the event is raised, so a subscriber already finds the request open and could
    // answer it at once.
    _callCountCallback = std::move(callback);
    _callCountIndex = index;
    if (ShowBidPanelEvent.HasSubscribers()) ShowBidPanelEvent.Raise();
}

void Player::GiveCard(const std::vector<CallBreakCard*>& playedCards, int index, CardCallback getCardFromPlayers) {
    if (turnIndicatorTrans) turnIndicatorTrans->gameObject()->SetActive(true);
    _giveCardCallback = getCardFromPlayers;
    _playedCardsSeqIndex = index;
    // The first card on the table sets the suit to follow; an empty table means this seat leads.
    // Kept only to word the reason when an illegal card is touched.
    _ledSuit = playedCards.empty() || !playedCards[0] ? Suit::None : playedCards[0]->GetSuit();
    PlayerAndAI::GiveCard(playedCards, index, getCardFromPlayers);
    _isPlayerSelectingPlayingCard = true;
    // Comes after the base call because it reads playableCardsIndexes, which this class itself
    // only reads and clears.
    ColorPlayerCards(false);
}

void Player::SetPlayerCallCount(int count) {
    // When offerCall returns false the request stays open, and CallForced later closes it. With no
    // open request nothing is offered, and TakeCall just logs the answer.
    if (_callCountCallback && offerCall && !offerCall(count)) return;
    TakeCall(count);
}

// Skips offerCall, or the referee's own answer would be offered back to it.
void Player::CallForced(int count) { TakeCall(count); }

void Player::TakeCall(int count) {
    if (!_callCountCallback) {
        Log::Info("Set player call ignored, no call requested: " + std::to_string(count));
        return;
    }
    Log::Info("Set player call " + std::to_string(count));
    calledTricks = count;
    UpdateTrickCountText();
    // The request closes before the match flow hears the call.
    IndexCallback callback = std::move(_callCountCallback);
    // A moved-from std::function has an unspecified value, so this assignment is what makes
    // IsCallRequestOpen false. It must precede the callback, or it would wipe a new request opened
    // from within it.
    _callCountCallback = nullptr;
    callback(_callCountIndex);
}

// Needs gameLogic to be set.
int Player::PlayerHintBidCall() { return gameLogic->BidCall(distributedCards); }

// Finds the card by its id and plays the scene object at the same position, with forced set so
// that offerCard is not asked again. An id that is not in the hand does nothing. The loop ends at
// the match, as playing the card shortens both lists.
void Player::PlayForced(int cardId) {
    if (!_isPlayerSelectingPlayingCard) return;
    for (size_t i = 0; i < distributedCards.size(); ++i)
        if (Cards::Id(Rules::ValueOf(distributedCards[i])) == cardId) return OnPlayingCardSelect(distributedCardsGO[i], true);
}

// The single way a card leaves the hand. An object outside the hand is ignored, an illegal card
// only reports its reason, and a legal one is handed to the callback and then removed.
void Player::OnPlayingCardSelect(SceneObject* hit, bool forced) {
    const auto found = std::find(distributedCardsGO.begin(), distributedCardsGO.end(), hit);
    if (!hit || found == distributedCardsGO.end()) return;
    const int position = static_cast<int>(found - distributedCardsGO.begin());
    if (std::find(playableCardsIndexes.begin(), playableCardsIndexes.end(), position) == playableCardsIndexes.end()) {
        if (illegalCardFeedback) {
            std::vector<const CallBreakCard*> legal;
            for (int p : playableCardsIndexes)
                if (p >= 0 && static_cast<size_t>(p) < distributedCards.size())
                    legal.push_back(distributedCards[static_cast<size_t>(p)]);
            illegalCardFeedback(IllegalCardReason(*distributedCards[static_cast<size_t>(position)], legal, _ledSuit));
        }
        return;
    }
    CallBreakCard* card = distributedCards[static_cast<size_t>(position)];
    // A false answer leaves the selection, the hand and the highlight untouched, so the seat keeps
    // waiting until PlayForced brings the decision.
    if (!forced && offerCard && !offerCard(Cards::Id(Rules::ValueOf(card)))) return;

    if (turnIndicatorTrans) turnIndicatorTrans->gameObject()->SetActive(false);
    SceneObject* cardObject = *found;
    CardCallback callback = _giveCardCallback;
    // Runs while the card is still in the hand. The callback must not ask this seat for another
    // card before it returns, because the lines below would clear that request.
    if (callback) callback(card, cardObject, _playedCardsSeqIndex);

    // Must be emptied before ColorPlayerCards(true), which returns early when the legal and held
    // counts match. With 3 legal cards out of 4, playing one leaves 3 held, and a stale list of 3
    // would leave the dimmed card grey.
    playableCardsIndexes.clear();
    const auto at = static_cast<std::ptrdiff_t>(position);
    // Both lists lose the same position, which keeps each card paired with its scene object.
    distributedCards.erase(distributedCards.begin() + at);
    distributedCardsGO.erase(distributedCardsGO.begin() + at);
    _isPlayerSelectingPlayingCard = false;
    _highlight = -1;
    targetSuit = Suit::None;
    ColorPlayerCards(true);
    RepositionCards();
}

void Player::ColorPlayerCards(bool hasSelectedCard) {
    // When the whole hand is legal there is nothing to dim.
    if (playableCardsIndexes.size() == distributedCards.size() || distributedCards.empty()) return;
    if (!playingCardMechanics) return;
    for (size_t i = 0; i < distributedCardsGO.size(); ++i) {
        if (hasSelectedCard) {
            playingCardMechanics->ColorCard(distributedCardsGO[i], Color::White());
            continue;
        }
        const bool legal = std::find(playableCardsIndexes.begin(), playableCardsIndexes.end(), static_cast<int>(i)) !=
                           playableCardsIndexes.end();
        if (!legal) playingCardMechanics->ColorCard(distributedCardsGO[i], cardDisabledColor);
    }
}

void Player::RepositionCards() {
    Log::Info("Repositioning cards");
    GetCardPositions(static_cast<int>(distributedCards.size()));
}

// Besides computing positions it starts the moves and resets the highlight. The count comes from
// the scene objects, not the parameter. Hands of zero, one or two cards return an empty list.
std::vector<Vec3> Player::GetCardPositions(int /*cardCount*/) {
    std::vector<Vec3> positions;
    const int n = static_cast<int>(distributedCardsGO.size());
    // A deal path still running would go on pulling its card towards the old place while the new
    // move runs.
    for (TweenSequence& path : _dealPaths) path.Kill();
    _dealPaths.clear();
    _arcPositions.clear();
    _highlight = -1;
    if (n == 0) return positions;
    Log::Info("Getting " + std::to_string(n) + " card positions");
    if (n == 2) {
        LayOutPair(_midPosition);
        return positions;
    }
    if (n == 1) {
        LayOutSingle(_midPosition);
        return positions;
    }
    const float last = static_cast<float>(n - 1);
    // The spread shrinks with the hand so neighbours keep the same angle between them. With an
    // offset of 9, 13 cards span 99 to 81 degrees and 7 cards span 94.5 to 85.5, in both cases 1.5
    // degrees a card.
    const float spread = last / 12.0f * curveAngleOffset;
    const float radius = curveRadiusMultiplier * cardSpacing;
    const Vec3 p = pivot ? pivot->position() : Vec3(0);
    for (int i = 0; i < n; ++i) {
        const float fi = static_cast<float>(i);
        const float theta = Remap(fi, 0, last, 90 + spread, 90 - spread) * 0.017453292f;
        // Subtracting the radius puts the top of the arc at the pivot instead of a radius beyond
        // it. With the default radius of 2500, a card at 90 degrees gets x = p.y, and one at 99
        // degrees lies about 31 lower in x.
        const Vec3 position(p.y + radius * std::sin(theta) - radius, 0.75f, p.x + radius * std::cos(theta));
        positions.push_back(position);
        _arcPositions.push_back(position);
        const float tilt = Remap(fi, 0, last, curveAngleOffset, -curveAngleOffset);
        // Only an odd count has a card with tilt 0, such as index 6 of 13. Even counts keep the
        // earlier middle, and the one- and two-card layouts reuse it.
        if (tilt == 0) _midPosition = position;
        if (!cardsAnimation) continue;
        SceneObject* card = distributedCardsGO[static_cast<size_t>(i)];
        // Gives overlapping cards different heights: the card at index 12 ends its deal path at
        // 0.75 - 0.012 = 0.738.
        const Vec3 offset(0, -0.001f * fi, 0);
        if (_dealing) {
            TweenSequence path(card);
            path.Append(Tweens::Move(card->transform(), Vec3(p.y, 0.75f, p.x) + offset, 0.2));
            path.Append(Tweens::Move(card->transform(), position + offset, 0.3));
            _dealPaths.push_back(path);
        } else {
            cardsAnimation->MoveCardTo(card, position, offset, 0.5f, 0, false);
        }
        cardsAnimation->RotateCard(card, Vec3(90, 90, -tilt), 0.3f);
    }
    return positions;
}

// Sets the cards 0.16 apart around the remembered middle. Side and tilt have the same signs as the
// first and last card of the arc, and the first card again lies slightly higher.
void Player::LayOutPair(Vec3 m) {
    if (!cardsAnimation) return;
    // The pair runs the way the arc does: mirrored with a negative arc offset.
    const float way = curveAngleOffset < 0 ? -1.0f : 1.0f;
    cardsAnimation->MoveCardTo(distributedCardsGO[0], m + Vec3(0, 0.001f, -0.08f * way), Vec3(0), 0.5f, 0, false);
    cardsAnimation->MoveCardTo(distributedCardsGO[1], m + Vec3(0, 0, 0.08f * way), Vec3(0), 0.5f, 0, false);
    cardsAnimation->RotateCard(distributedCardsGO[0], Vec3(90, 90, -8 * way), 0.5f);
    cardsAnimation->RotateCard(distributedCardsGO[1], Vec3(90, 90, 8 * way), 0.5f);
}

void Player::LayOutSingle(Vec3 m) {
    if (!cardsAnimation) return;
    cardsAnimation->MoveCardTo(distributedCardsGO[0], m, Vec3(0), 0.5f, 0, false);
    cardsAnimation->RotateCard(distributedCardsGO[0], Vec3(90, 90, 0), 0.5f);
}

// Expects a card already found illegal, and narrows down the reason by elimination, so the order
// of the checks matters. With hearts led and a heart among the legal cards, a club gives "Follow
// hearts" and a low heart "Play higher". With no legal heart, a club gives "You must trump" and a
// low spade "Play a higher spade".
std::string Player::IllegalCardReason(const CallBreakCard& touched, const std::vector<const CallBreakCard*>& legal,
                                      Suit led) {
    auto any = [&legal](Suit suit) {
        return std::any_of(legal.begin(), legal.end(), [suit](const CallBreakCard* c) { return c->GetSuit() == suit; });
    };
    // Must come first: no legal card has suit None, so an opening lead would otherwise fall
    // through to the trump messages.
    if (led == Suit::None) return "Spades cannot open the round";
    if (touched.GetSuit() != led && any(led)) {
        switch (led) {
            case Suit::Heart: return "Follow hearts";
            case Suit::Club: return "Follow clubs";
            case Suit::Diamond: return "Follow diamonds";
            default: return "Follow spades";
        }
    }
    // Only higher cards of the led suit are legal: Call Break beats an untrumped lead.
    if (touched.GetSuit() == led && led != Suit::Spade) return "Play higher";
    if (touched.GetSuit() != Suit::Spade) return "You must trump";
    return "Play a higher spade";
}

// Linear and not clamped: Remap(3, 0, 12, 9, -9) = 0.25 * -18 + 9 = 4.5. from1 and to1 must
// differ, which holds on the arc because a single card is laid out separately.
float Player::Remap(float value, float from1, float to1, float from2, float to2) {
    return (value - from1) / (to1 - from1) * (to2 - from2) + from2;
}
