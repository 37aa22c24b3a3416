#pragma once
#include <array>
#include <map>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/AppContext.h"
#include "platform/Component.h"
#include "platform/Event.h"

class OnlineSocket;

// The player's connection to the online tables of the back-end's server: logs in
// with the device's account and opens the table socket off the main thread, reads
// the socket every frame, keeps the table the player sits at (its seats as the
// messages change them) and the last view, and hands every message on. When the
// connection drops while the player sits at a table it opens it again by itself
// (every second) and asks for the seat back. One live instance per run, kept
// across scenes; made on first use.
class OnlineSession : public Component {
public:
    enum class State { Idle, Connecting, Open, Reconnecting };
    static Ref<OnlineSession>& instance() { return AppContext::Current().Part<Ref<OnlineSession>>(); }
    // Raised on the main thread for every message that arrives, after the table
    // and the view took it.
    static inline StaticEvent<const nlohmann::json&> MessageEvent;
    // Raised when State() changes.
    static inline StaticEvent<State> StateEvent;

    // The live instance, made (and kept) when there is none.
    static OnlineSession* Get();
    // True when the installed back-end client talks to a server and the account is
    // logged in: the lobby offers online play then.
    static bool Available();

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

    // Logs in and opens the socket unless open or opening; sends what waits once open.
    void Connect();
    // Sends a message now, or once the socket is open.
    void Send(const nlohmann::json& message);
    // Leaves the table (a bot takes the seat during a match) and forgets it.
    void Leave();
    // After a start of the app: when the last run sat at an unfinished table, asks the
    // server for the seat (once a run); the answer is a "table" message, or none.
    void AskForSeat();
    // True when the last run left the player seated at an unfinished table.
    static bool SeatKept();
    // Closes the socket without leaving (a test's lost network).
    void DropConnection();

    State CurrentState() const { return state; }
    // The last "table" message, kept up to date by the seat messages; null when seated nowhere.
    const nlohmann::json& Table() const { return table; }
    // The last "view" message; null before the first.
    const nlohmann::json& View() const { return view; }
    // The last "over" message of the table; null before.
    const nlohmann::json& Over() const { return over; }
    // The last refusal's reason for create, join, quick or start; empty when none.
    const std::string& LastRefusal() const { return refusal; }
    // Why the last connection attempt failed; empty when it did not.
    const std::string& LastError() const { return error; }
    bool Seated() const { return table.is_object() && table.value("state", "") != "over"; }
    // The entry fee the server charged for the table's match (0 before).
    int FeePaid() const { return feePaid; }
    // Milliseconds left on the turn's deadline of the last view at now (steady clock ms).
    double DeadlineLeftMs() const;
    // What the player's seat knows of a round of the table's match, from the
    // messages and the views (a view fills in what a dropped connection missed); in
    // the server's seat numbers.
    struct Round {
        int dealer = -1;
        // The seat's cards as dealt, once a view of the round showed them.
        std::vector<std::string> hand;
        std::array<int, 4> calls{-1, -1, -1, -1};
        // [seat, card] in play order.
        std::vector<std::pair<int, std::string>> plays;
    };
    // The round's log (null when nothing of it arrived yet).
    const Round* RoundLog(int round) const;
    // The name and avatar the others see.
    static std::string PlayerName();
    static int PlayerAvatar();

private:
    void StartOpening(bool reconnecting);
    void OnOpened(bool ok, const std::string& why, bool reconnecting);
    void Take(const nlohmann::json& message);
    void TakeView(const nlohmann::json& view);
    void SetState(State next);
    void KeepSeat(bool seated);

    std::unique_ptr<OnlineSocket> socket;
    bool working = false;
    State state = State::Idle;
    std::deque<nlohmann::json> outbox;
    nlohmann::json table;
    nlohmann::json view;
    nlohmann::json over;
    std::string refusal;
    std::string error;
    std::map<int, Round> rounds;
    int currentRound = 0;
    int feePaid = 0;
    bool askedForSeat = false;
    double viewArrivedMs = 0;
    double nextAttemptMs = 0;
};
