#pragma once
#include <functional>
#include <string>
#include <vector>

#include "game/PlayerAndAI.h"
#include "platform/Event.h"
#include "platform/MathTypes.h"
#include "platform/Tween.h"

class Camera;
class GameLogic;
class PlayingCardMechanics;
class RectTransform;
class Transform;

// The human seat: lays the hand out on an arc, opens the bid panel through
// ShowBidPanelEvent when asked to call, and waits for a touch on a legal card
// (turn indicator shown, illegal cards dimmed) when asked for a card.
class Player : public PlayerAndAI {
public:
    PlayingCardMechanics* playingCardMechanics = nullptr;
    // The camera through which touches are cast into the scene.
    Camera* camera = nullptr;
    // Active only while a card is awaited.
    RectTransform* turnIndicatorTrans = nullptr;
    // Reference point of the hand arc (its y feeds world x, its x world z).
    Transform* pivot = nullptr;

private:
    CardCallback _giveCardCallback;

public:
    Vec3 turnIndicatorSizeOffset{0, 0, 0};

private:
    Vec3 _midPosition{0, 0, 0};
    int _playedCardsSeqIndex = 0;
    Suit _ledSuit = Suit::None;
    std::vector<Vec3> _arcPositions;  // where each hand card rests on the arc
    // The dealt cards' way into the hand: down its middle, then out along the arc
    // (clear of the seat's labels beside the hand); a later layout ends them.
    std::vector<TweenSequence> _dealPaths;
    bool _dealing = false;
    int _highlight = -1;
    Vec2 _lastPointer{-1, -1};
    bool _isPlayerSelectingPlayingCard = false;
    IndexCallback _callCountCallback;
    int _callCountIndex = 0;

public:
    Color cardDisabledColor{0.6f, 0.6f, 0.6f, 1};
    float turnIndicatorSizeChangeDur = 0.5f;
    float cardSpacing = 100;
    float curveAngleOffset = 9;
    float curveRadiusMultiplier = 25;
    GameLogic* gameLogic = nullptr;
    // Told why a touched card may not be played ("Follow hearts", "You must trump",
    // "Play higher"); the scene shows the line.
    std::function<void(const std::string&)> illegalCardFeedback;
    // When set (a table refereed elsewhere), a touched legal card and the bid panel's
    // call go here first and the seat waits: the referee's answer plays it through
    // PlayForced or CallForced. It returns true to play it here at once.
    std::function<bool(int cardId)> offerCard;
    std::function<bool(int count)> offerCall;

    // Why `touched` may not be played when `legal` may be and `led` was led (None:
    // the seat leads, which restricts only the round's opening lead). Spades are
    // trump. The legal cards tell which rule applies, in either variant.
    static std::string IllegalCardReason(const CallBreakCard& touched, const std::vector<const CallBreakCard*>& legal,
                                         Suit led);

    // Raised when the human must call; the bid panel subscribes while enabled.
    static StaticEvent<> ShowBidPanelEvent;

    // Starts the indicator's pop loop and hides it.
    void Start() override;
    // The touch selection, after every Update.
    void LateUpdate() override;

    using PlayerAndAI::SetPlayerCallCount;
    // Base behaviour, then lays the hand out on the arc.
    void SetCards(const std::vector<CallBreakCard*>& cards, const std::vector<SceneObject*>& cardsGO) override;
    // Stores the request and raises ShowBidPanelEvent; the answer comes from SetPlayerCallCount(count).
    void SetPlayerCallCount(int index, IndexCallback callback) override;
    // Shows the indicator, dims illegal cards and waits for a touch.
    void GiveCard(const std::vector<CallBreakCard*>& playedCards, int index, CardCallback getCardFromPlayers) override;

    // The bid panel's answer: stores and shows the call and reports the open request.
    void SetPlayerCallCount(int count);
    // The call estimate of the current hand (1..12).
    int PlayerHintBidCall();

    // The table's referee decided this card for the seat (its time ran out): played
    // as a touch on it would play it, if it is in the hand and legal.
    void PlayForced(int cardId);
    // The referee took this call for the seat: stored and reported as the bid panel's would be.
    void CallForced(int count);
    // True while a card is awaited.
    bool IsSelectingCard() const { return _isPlayerSelectingPlayingCard; }
    // The hand position of the lifted card (keyboard highlight or mouse hover), or -1.
    int HighlightedPosition() const { return _highlight; }
    // The hint lifted the card at this hand position: the keys go on from it (Enter plays it).
    void TakeHintedPosition(int position);
    // How far the lifted card rises, in table units towards the top of the screen.
    static constexpr float HighlightLift = 0.3f;
    // True while a call request is open.
    bool IsCallRequestOpen() const { return static_cast<bool>(_callCountCallback); }
    Vec3 MidPosition() const { return _midPosition; }
    // Lays the hand out again (after the arc's pivot or spacing changed).
    void RelayOutHand() {
        if (!distributedCardsGO.empty()) RepositionCards();
    }

private:
    void OnPlayingCardSelect(SceneObject* hit, bool forced = false);
    void TakeCall(int count);
    // Keyboard play: arrows move the highlight along the legal cards, Enter or Space plays it.
    void HandleKeys();
    // A mouse over a legal card lifts it a little.
    void HandleHover();
    void SetHighlight(int position);
    void ColorPlayerCards(bool hasSelectedCard);
    void RepositionCards();
    std::vector<Vec3> GetCardPositions(int cardCount);
    void LayOutPair(Vec3 m);
    void LayOutSingle(Vec3 m);
    static float Remap(float value, float from1, float to1, float from2, float to2);
};
