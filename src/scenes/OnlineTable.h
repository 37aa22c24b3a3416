#pragma once
#include <array>
#include <nlohmann/json.hpp>
#include <vector>

#include "game/MatchFeed.h"
#include "game/PlayerAndAI.h"
#include "platform/Component.h"
#include "platform/Event.h"

class GameManager;
class Image;
class Player;
class PlayerBidManager;
class CallbreakPlayerProfile;
class ScoreboardNotes;
class TableMarks;
class Text;
class OnlineTable;
class OnlineSession;

// A seat of another person or of the server's bot at an online table: its call
// and its cards are what the server says it decided. Its hand is face down and
// stands in for the unknown cards: a card it plays that another such seat holds
// is swapped in first (the two objects trade places, so nothing shows).
class RemoteSeat : public PlayerAndAI {
public:
    OnlineTable* table = nullptr;
    // This table's seat (1..3).
    int seat = 1;

    // The hand lies hidden at the seat, as a computer seat's does.
    void OnCardsDistributed() override;
    void SetPlayerCallCount(int index, IndexCallback callback) override;
    void GiveCard(const std::vector<CallBreakCard*>& playedCards, int index, CardCallback getCardFromPlayers) override;
    void Update() override;

private:
    bool TakeCard(int id, size_t& position);
    IndexCallback callWanted;
    int callIndex = 0;
    CardCallback cardWanted;
    int cardIndex = 0;
};

// The online table: feeds the table's match from the server's messages (the deal
// of each round, the other seats' calls and cards, the player's own when its bot
// played them at the deadline), sends the player's decisions, and shows what an
// online table adds: the people's names and avatars, a ring around the avatar of
// the seat whose turn it is running down to its deadline, "AWAY" and "OFFLINE"
// marks, the player's own time when it runs short, a line when someone joins,
// leaves or is replaced by a bot, and "Reconnecting..." while the connection is lost.
class OnlineTable : public Component, public MatchFeed {
public:
    static constexpr int RingDots = 24;
    // The player's own time shows below this many milliseconds.
    static constexpr double CloseDeadlineMs = 8000;
    // Seconds the scoreboard stays before the next round deals (at least).
    static constexpr double BoardSeconds = 3;

    GameManager* manager = nullptr;
    Player* human = nullptr;
    PlayerBidManager* bids = nullptr;
    TableMarks* marks = nullptr;
    ScoreboardNotes* notes = nullptr;
    std::array<RemoteSeat*, 4> remotes{};
    std::array<CallbreakPlayerProfile*, 4> profiles{};
    std::array<Text*, 4> seatMarks{};
    // Each seat's ring: RingDots dots around the avatar.
    std::array<std::vector<Image*>, 4> rings{};
    Text* deadlineText = nullptr;
    Text* connectionText = nullptr;

    MatchRules Rules() const override;
    void Decided(const MatchDecision& decision) override;

    void Awake() override;
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

    // This table's seat of a server seat, and back.
    int LocalSeat(int serverSeat) const { return (serverSeat - you + 4) % 4; }
    int ServerSeat(int localSeat) const { return (localSeat + you) % 4; }
    // The call the server took for the seat in the round being played here (-1: not yet).
    int CallOf(int localSeat) const;
    // The card of the round's play at index k when the seat played it (-1: not yet).
    int CardAt(int k, int localSeat) const;
    // The index of the next play of the table's match.
    int NextPlayIndex() const;
    const std::array<RemoteSeat*, 4>& Remotes() const { return remotes; }
    // True while the player's call or card went to the server and its answer is awaited.
    bool AnswerAwaited() const { return awaiting; }

private:
    void OnMessage(const nlohmann::json& message);
    // The player's tap: sent to the server, played here once the server took it.
    bool OfferCall(int count);
    bool OfferCard(int cardId);
    void SendDecision(nlohmann::json message);
    void RefusedDecision(const nlohmann::json& message);
    void DealWhenReady();
    bool CatchUp(const OnlineSession& session);
    void PlayDueForHuman();
    void ShowSeats();
    void ShowRing();
    std::string SeatName(int serverSeat) const;

    int you = 0;
    int roundShown = 0;
    double boardSince = -1;
    bool awaiting = false;
    // The rounds before were skipped: the next deals without the scoreboard's pause.
    bool caughtUp = false;
    Connection messages;
    Connection leaving;
};

// The online table's scene: the table of CallbreakScene with the online seats and marks.
void RegisterOnlineTableScene();
