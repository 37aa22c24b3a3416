#pragma once
#include <array>
#include <vector>

#include <memory>
#include <optional>
#include <utility>

#include "game/CallBreakCard.h"
#include "game/Match.h"
#include "game/MatchAnimations.h"
#include "game/MatchFeed.h"
#include "game/MatchScoreboard.h"
#include "game/Suit.h"
#include "platform/Component.h"
#include "platform/Engine.h"
#include "platform/Event.h"
#include "shell/MatchHistory.h"
#include "shell/MatchJournal.h"
#include "shell/MatchSealer.h"

class GameLogic;
class PlayerAndAI;
class SceneObject;
class Text;
class Transform;

// The table's view of one Match: the match decides (deal, turns, legality, tricks,
// scores); this follows its events with the shuffle, the deal, the seats' requests,
// the played cards, the trick collection and the scoreboard, and hands each seat's
// answer to the match as a decision. No animation callback changes the match.
class GameManager : public Component {
public:
    GameLogic* gameLogic = nullptr;
    MatchAnimations* gameAnimations = nullptr;
    // The table's scoreboard; the scene wires it (none: rounds end without one).
    MatchScoreboard* scoreboard = nullptr;
    // Set for a match refereed elsewhere: the feed deals the rounds (DealRound) and
    // takes seat 0's decisions; nothing is journaled or sealed here.
    MatchFeed* feed = nullptr;

private:
    std::vector<CallBreakCard*> _deck;
    std::vector<SceneObject*> _deckGO;

public:
    // The four seats by seat index; seat 0 is the human.
    std::vector<PlayerAndAI*> playerScripts;
    // This round's hand of each seat (objects and records, index-parallel).
    std::vector<std::vector<SceneObject*>> distributingPlayerCardsGO;
    std::vector<std::vector<CallBreakCard*>> distributingPlayerCards;

private:
    std::vector<SceneObject*> _playedCardsGO;
    std::vector<CallBreakCard*> _playedCards;

public:
    // Parent of the scoreboard's result rows.
    Transform* matchResultContentTransform = nullptr;
    // A result row: child i carries a Text showing seat i's round score.
    ObjectTemplate roundListPr;
    // Where the human's won tricks fly to.
    Transform* playerAvatarPositionTransform = nullptr;
    // Running total of each seat.
    std::vector<Text*> matchPointsSumTexts;

private:
    std::vector<int> _trickSequence;
    std::vector<float> _playerPointsSum{0, 0, 0, 0};

public:
    // Range of the pause before a computer seat's card is animated (seconds).
    float maxPlayerCardDur = 0.6f;
    // Seconds a finished trick stays on the table before it is collected.
    float trickHoldDuration = 0.5f;
    float minPlayerCardDur = 0.3f;
    // Cards per hand and tricks per round.
    int playerCardsCount = 13;

private:
    int _currCardDistributorIndex = 0;
    int _maxRoundCount = 5;
    int _roundCount = 0;
    int _trickCount = 0;
    int _trickWinnerIndex = -1;

public:
    Suit trumpSuit = Suit::Spade;

private:
    bool _isGameOver = false;
    // Set from a round's start to its end: a second next-round press starts nothing.
    bool _isRoundInProgress = false;

public:
    bool isCallBreak = true;
    // Keeps the match journal in the data folder (the table scene sets it).
    bool keepJournal = false;
    // The levels of seats 1..3 by name, as the journal and the history keep them (the scene sets them).
    std::vector<std::string> botLevels{"normal", "normal", "normal"};

    // Match events for observers (records, tests); raised after the step they name.
    static inline StaticEvent<GameManager*> MatchStartedEvent;
    // The seed and salt are fixed and the commitment known (Seal()); the first deal follows.
    static inline StaticEvent<GameManager*> MatchSealedEvent;
    // The four hands are handed out and sorted.
    static inline StaticEvent<GameManager*> CardsDealtEvent;
    // Seat `seat` made its call (its calledTricks).
    static inline StaticEvent<GameManager*, int> CallMadeEvent;
    // A card reached the flow: (manager, seat, position in trick, card, its object, the
    // objects of the cards that seat could play, in hand order).
    static inline StaticEvent<GameManager*, int, int, CallBreakCard*, SceneObject*, const std::vector<SceneObject*>&>
        CardPlayedEvent;
    // A seat is asked for its card: (manager, seat).
    static inline StaticEvent<GameManager*, int> SeatTurnEvent;
    // The trick is decided: (manager, winner seat).
    static inline StaticEvent<GameManager*, int> TrickDecidedEvent;
    // The round is scored: (manager, round scores); totals via PlayerPointsSum().
    static inline StaticEvent<GameManager*, const std::vector<float>&> RoundScoredEvent;
    // The match is over: (manager, winner seat).
    static inline StaticEvent<GameManager*, int> MatchEndedEvent;

    // Reads the variant and starts round 1.
    void Start() override;
    // The back key opens the quit panel.
    void Update() override;
    // Listens for the quit dialog's leave.
    void OnEnable() override;
    void OnDisable() override;

    // Starts the next round unless the match is over or a round is still being played.
    // With a feed, only once the feed dealt it.
    void InitiateRound();
    // The feed's deal of the next round (the hands as seats 0..3 of this table and
    // the dealer): the round starts as InitiateRound starts it.
    void DealRound(const std::array<CardMask, 4>& hands, int dealer);
    // A fed table opened in the middle of its match: the rounds before count as
    // played with these totals (one row on the board); the feed deals the next.
    bool SkipRounds(int roundsDone, const std::array<float, 4>& totals);
    // True between a round's deal and its score.
    bool IsRoundInProgress() const { return _isRoundInProgress; }
    // Hands seat i its dealt cards (called by the deal animation).
    void DistributePlayerCards(int i);
    // Shows the last trick on its winner's count (the argument is not used).
    void UpdatePlayerTricksWon(int winnerIndex);

    // Every event of the match, as it happens (records); during a resume the
    // replayed ones too, before the table is built.
    static inline StaticEvent<GameManager*, const MatchEvent&> MatchEventRaised;
    // A resumed match stands as its journal left it: (manager, decisions replayed).
    static inline StaticEvent<GameManager*, int> MatchResumedEvent;

    // The player leaves through the quit dialog: the match ends here (a Left event).
    void LeaveMatch();
    const MatchJournalData& Journal() const { return _journal; }
    // The match's commitment to its deals (unsealed until MatchSealedEvent; the
    // default sealer leaves it unsealed).
    const MatchSeal& Seal() const { return _seal; }
    // The match this table shows (null before Start).
    const Match* CurrentMatch() const { return _match.get(); }

    // Read-only views for observers and tests.
    int RoundCount() const { return _roundCount; }
    int TrickCount() const { return _trickCount; }
    int DealerIndex() const { return _currCardDistributorIndex; }
    bool IsGameOver() const { return _isGameOver; }
    int MaxRoundCount() const { return _maxRoundCount; }
    const std::vector<int>& TrickSequence() const { return _trickSequence; }
    const std::vector<float>& PlayerPointsSum() const { return _playerPointsSum; }
    const std::vector<SceneObject*>& DeckObjects() const { return _deckGO; }
    const std::vector<CallBreakCard*>& Deck() const { return _deck; }
    // Tricks each seat took in the round last scored.
    const std::array<int, 4>& RoundTricks() const { return _roundTricks; }
    // Deck positions of the trumps drawn for seats 0..3 in the last deal.
    const std::array<int, 4>& DealtTrumpPositions() const { return _dealtTrumpPositions; }

private:
    std::array<int, 4> _dealtTrumpPositions{-1, -1, -1, -1};
    std::array<int, 4> _roundTricks{0, 0, 0, 0};
    MatchJournalData _journal;
    MatchSeal _seal;
    std::vector<HistoryRound> _historyRounds;
    std::unique_ptr<Match> _match;
    // The card objects and records by card id (made at the first deal).
    std::array<SceneObject*, 52> _objectOf{};
    std::array<CallBreakCard*, 52> _recordOf{};
    // The match's last events of each kind the view acts on later.
    MatchEvent _dealt;
    MatchEvent _lastPlay;
    MatchEvent _lastTrick;
    MatchEvent _lastScore;
    std::vector<MatchEvent> _replayedScores;
    std::vector<MatchJournalData::Decision> _replayedDecisions;
    bool _replaying = false;
    std::optional<std::pair<std::array<CardMask, 4>, int>> _feedDeal;
    bool _left = false;
    Connection _leaving;

    bool BeginJournal();
    void SealMatch(bool resuming);
    void OnMatchEvent(const MatchEvent& event);
    void JournalDecision(const MatchEvent& event);
    void JournalRoundEnd(bool isGameOver, int winner);
    void AddToHistory(int winner);
    int Replay();
    void BuildTableAtState(int replayed);

    bool MakeCardObjects();
    void SetDeck();
    void SetCardsPlayerGet();
    void OnShuffleEnd();
    void OnPlayerCardsDistributed();
    void AskForCall();
    void OnPlayerCallCountSet(int index);
    void InitiateHand();
    void AskForCard(int position);
    void SetPlayedCardFromPlayer(CallBreakCard* card, SceneObject* cardObject, int i);
    void OnPlayedCardsAnimationComplete(int i);
    void DeclareWinner();
    void OnRoundEnd();
    void ShowRound(const MatchEvent& scored);
    // Adds the round's row and shows the totals.
    void AddRoundRow(const MatchEvent& scored);
    std::vector<SceneObject*> LegalObjectsOf(const PlayerAndAI* seat) const;
};
