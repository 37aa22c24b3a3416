/*
 * Holds the connection to the table server and mirrors what the server says about the player's
 * table. Connect, or a Send while idle, leads to StartOpening; the answer reaches OnOpened, which
 * empties the outbox. From then on Update polls the socket each frame and passes the messages to
 * Take, which changes the table, the view and the round logs before raising MessageEvent. A drop
 * while seated leads to Reconnecting, where Update retries once nextAttemptMs has passed. A note
 * in the preferences lets the next run ask for the seat again.
 */
#include "OnlineSession.h"

#include <chrono>

#include "BackendAccount.h"
#include "CoinSystem.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/KeptInstance.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "platform/SceneObject.h"
#include "services/BackendClient.h"
#include "services/OnlineSocket.h"

using nlohmann::json;

namespace {
// Set while the player sits at an unfinished table: a new run asks for the seat.
constexpr const char* kSeatedKey = "OnlineSeated";

// The steady clock does not jump when the device's date is changed, so deadlines and retry times
// hold. Its values mean something only as differences.
double NowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Applies a seat message to the table's seats.
void PatchSeat(json& table, int seat, const std::function<void(json&)>& change) {
    // Indexing a missing "seats" adds a null entry, which then fails the array test, so a table
    // without seats is left alone.
    if (!table.is_object() || !table["seats"].is_array()) return;
    for (json& entry : table["seats"])
        if (entry.value("seat", -1) == seat) change(entry);
}
}  // namespace

OnlineSession* OnlineSession::Get() {
    if (OnlineSession* live = instance().get()) return live;
    SceneObject* object = Engine::CreateObject("OnlineSession");
    return object->AddComponent<OnlineSession>();
}

bool OnlineSession::Available() {
    const BackendAccount* account = BackendAccount::instance().get();
    return !BackendClient::Current()->ServerUrl().empty() && account && !account->PlayerId().empty();
}

std::string OnlineSession::PlayerName() {
    // A short name from the device's account, the same on every run.
    const std::string id = Device::UniqueIdentifier();
    // The cast keeps bytes above 127 from being sign-extended, so the name does not depend on
    // whether char is signed. A final hash of 12345 leaves 3345 after % 9000 and gives "Player
    // 4345". The numbers run from 1000 to 9999, so two devices can share a name.
    unsigned hash = 2166136261u;
    for (char c : id) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return "Player " + std::to_string(1000 + hash % 9000);
}

int OnlineSession::PlayerAvatar() {
    const std::string id = Device::UniqueIdentifier();
    // The byte sum picks an avatar from 0 to 5: bytes 65 and 66 add up to 131, and 131 % 6 is 5.
    unsigned sum = 0;
    for (char c : id) sum += static_cast<unsigned char>(c);
    return static_cast<int>(sum % 6);
}

void OnlineSession::Awake() { KeepSingleInstance(instance(), this); }

void OnlineSession::OnDestroy() { socket.reset(); }

// The state is stored before the event, so a listener that asks CurrentState sees the new value.
// Repeated failures while Reconnecting raise nothing, as the state stays the same.
void OnlineSession::SetState(State next) {
    if (state == next) return;
    state = next;
    StateEvent.Raise(next);
}

void OnlineSession::Connect() {
    if (state == State::Open || state == State::Connecting || state == State::Reconnecting) return;
    StartOpening(false);
}

void OnlineSession::StartOpening(bool reconnecting) {
    if (working) return;
    const std::string url = BackendClient::Current()->ServerUrl();
    if (url.empty()) {
        error = "no server";
        SetState(State::Idle);
        return;
    }
    SetState(reconnecting ? State::Reconnecting : State::Connecting);
    if (!socket) socket = std::make_unique<OnlineSocket>(url);
    working = true;
    // The answer can arrive after this component is destroyed; the Ref then gives null and the
    // answer is dropped.
    Ref<OnlineSession> self(this);
    socket->OpenAsync(Device::UniqueIdentifier(), [self, reconnecting](bool ok, const std::string& why) {
        if (OnlineSession* session = self.get()) session->OnOpened(ok, why, reconnecting);
    });
}

void OnlineSession::OnOpened(bool ok, const std::string& why, bool reconnecting) {
    working = false;
    if (!ok) {
        error = why;
        Log::Error("Online: " + why);
        // Just the reconnecting path acts on this time. A failed first attempt goes back to Idle,
        // and its waiting messages stay in the outbox until a later Connect or Send opens the
        // socket.
        nextAttemptMs = NowMs() + 1000;
        SetState(reconnecting ? State::Reconnecting : State::Idle);
        return;
    }
    error.clear();
    SetState(State::Open);
    // The request for the seat goes ahead of the waiting messages, since those may depend on
    // sitting at the table.
    if (reconnecting) socket->Send({{"type", "reconnect"}});
    while (!outbox.empty()) {
        socket->Send(outbox.front());
        outbox.pop_front();
    }
}

void OnlineSession::Send(const json& message) {
    // A message the socket does not accept is queued like one sent while closed. Only Idle needs a
    // Connect here: the two opening states already lead to OnOpened, which sends the queue.
    if (state == State::Open && socket && socket->Send(message)) return;
    outbox.push_back(message);
    if (state == State::Idle) Connect();
}

bool OnlineSession::SeatKept() { return Prefs::GetInt(kSeatedKey, 0) == 1; }

void OnlineSession::KeepSeat(bool seated) {
    if (seated == SeatKept()) return;
    if (seated)
        Prefs::SetInt(kSeatedKey, 1);
    else
        Prefs::DeleteKey(kSeatedKey);
}

void OnlineSession::AskForSeat() {
    if (askedForSeat || Seated() || !SeatKept()) return;
    // Set before sending and not cleared again, so the question goes out at most once, whatever
    // the answer.
    askedForSeat = true;
    Send({{"type", "reconnect"}});
}

void OnlineSession::Leave() {
    KeepSeat(false);
    // This has to come before the table is cleared, because Seated reads the table and the "leave"
    // would otherwise be skipped.
    if (Seated()) Send({{"type", "leave"}});
    table = nullptr;
    view = nullptr;
    over = nullptr;
}

void OnlineSession::DropConnection() {
    if (state == State::Open && socket) socket->Drop();
}

double OnlineSession::DeadlineLeftMs() const {
    if (!view.is_object() || !view["deadlineIn"].is_number()) return 0;
    // The view carries the time left rather than a clock time, so the clocks of server and device
    // need not agree. With a deadlineIn of 15000 and a view that arrived 4000 ms ago, 11000 is
    // left; once it has passed, the result is 0.
    return std::max(0.0, view["deadlineIn"].get<double>() - (NowMs() - viewArrivedMs));
}

void OnlineSession::Update() {
    // While working is set, OpenAsync has not answered yet: the socket is left alone and no second
    // attempt starts.
    if (working || !socket) return;
    if (state == State::Open) {
        while (std::optional<json> message = socket->Receive(std::chrono::milliseconds(0))) Take(*message);
        // Tested after the waiting messages are taken, so an "over" that came in just before the
        // drop already counts in Seated and no reconnect is started for a finished match.
        if (state == State::Open && !socket->IsOpen()) {
            Log::Info("Online: the connection dropped");
            nextAttemptMs = NowMs() + 500;
            SetState(Seated() ? State::Reconnecting : State::Idle);
        }
    }
    if (state == State::Reconnecting && NowMs() >= nextAttemptMs) StartOpening(true);
}

const OnlineSession::Round* OnlineSession::RoundLog(int round) const {
    auto it = rounds.find(round);
    return it == rounds.end() ? nullptr : &it->second;
}

void OnlineSession::TakeView(const json& message) {
    view = message;
    viewArrivedMs = NowMs();
    const std::string phase = message.value("phase", "");
    try {
        // A round below 1 has no log; such a view replaces the stored view and its arrival time
        // and nothing else.
        if (message.at("round").get<int>() < 1) return;
        const int r = message.at("round").get<int>();
        const int you = message.at("you").get<int>();
        currentRound = std::max(currentRound, r);
        Round& log = rounds[r];
        log.dealer = message.at("dealer").get<int>();
        const json& plays = message.at("plays");
        // Plays already logged from "played" messages are not added twice: with 5 in the log and 7
        // in the view, only those at index 5 and 6 are appended.
        for (size_t k = log.plays.size(); k < plays.size(); ++k)
            log.plays.emplace_back(plays[k].at(0).get<int>(), plays[k].at(1).get<std::string>());
        const json& calls = message.at("calls");
        // Only a call of 0 or more overwrites the log, so a seat the view shows without a call
        // does not erase one that a "called" message brought.
        for (size_t s = 0; s < 4 && s < calls.size(); ++s)
            if (calls[s].is_number_integer() && calls[s].get<int>() >= 0) log.calls[s] = calls[s].get<int>();
        // The plays must be merged before this: a view with 10 cards in hand after this seat
        // played 3 gives the dealt 13. Once filled, the hand stays as it is, because later views
        // hold fewer cards.
        if (log.hand.empty() && (phase == "calling" || phase == "playing")) {
            // The dealt hand: what the seat holds and what it played this round.
            for (const json& card : message.at("hand")) log.hand.push_back(card.get<std::string>());
            for (const auto& [seat, card] : log.plays)
                if (seat == you) log.hand.push_back(card);
        }
    } catch (const json::exception& e) {
        Log::Error(std::string("Online: a view that does not read: ") + e.what());
    }
}

void OnlineSession::Take(const json& message) {
    const std::string type = message.value("type", "");
    if (type == "table") {
        // A message with the same code, as after a reconnect, keeps the round logs and the fee;
        // another code means another table, and they start afresh.
        const bool otherTable = !table.is_object() || table.value("code", "") != message.value("code", "");
        table = message;
        refusal.clear();
        if (otherTable) {
            rounds.clear();
            currentRound = 0;
            feePaid = 0;
            view = nullptr;
            over = nullptr;
        }
    } else if (type == "view") {
        TakeView(message);
    } else if (type == "dealt") {
        // Without a round number the deal counts as the next round, so 3 becomes 4.
        currentRound = message.value("round", currentRound + 1);
        rounds[currentRound].dealer = message.value("dealer", -1);
    } else if (type == "called") {
        const int seat = message.value("seat", -1);
        if (seat >= 0 && seat < 4) rounds[currentRound].calls[static_cast<size_t>(seat)] = message.value("tricks", -1);
    } else if (type == "played") {
        rounds[currentRound].plays.emplace_back(message.value("seat", -1), message.value("card", ""));
    } else if (type == "joined") {
        PatchSeat(table, message.value("seat", -1), [&](json& seat) {
            seat["kind"] = "human";
            seat["name"] = message.value("name", "");
            seat["avatar"] = message.value("avatar", 0);
            seat["connected"] = true;
        });
    } else if (type == "left") {
        // The two defaults differ on purpose: if both fields are missing, -1 and -2 do not match
        // and the player keeps the table.
        if (table.is_object() && message.value("seat", -1) == table.value("you", -2)) {
            table = nullptr;
        } else {
            PatchSeat(table, message.value("seat", -1), [](json& seat) {
                seat["kind"] = "empty";
                seat["name"] = "";
            });
        }
    } else if (type == "replaced") {
        PatchSeat(table, message.value("seat", -1), [&](json& seat) {
            seat["kind"] = "bot";
            seat["level"] = message.value("level", "normal");
            seat["away"] = false;
        });
    } else if (type == "connection") {
        PatchSeat(table, message.value("seat", -1), [&](json& seat) { seat["connected"] = message.value("connected", true); });
    } else if (type == "away") {
        PatchSeat(table, message.value("seat", -1), [&](json& seat) { seat["away"] = message.value("away", false); });
    } else if (type == "over") {
        over = message;
        // The table is kept for display, but this state makes Seated false, which clears the seat
        // note below.
        if (table.is_object()) table["state"] = "over";
    } else if (type == "coins") {
        // A fee arrives as a negative change, so -50 is stored as 50.
        if (message.value("reason", "") == "fee" && message["change"].is_number_integer())
            feePaid = -message["change"].get<int>();
        if (CoinSystem* wallet = CoinSystem::instance().get();
            wallet && message["balance"].is_number_integer() && message["change"].is_number_integer())
            wallet->TakeServerChange(message["change"].get<int>(), message["balance"].get<int64_t>());
    } else if (type == "refused") {
        const std::string to = message.value("to", "");
        // Only refusals of these requests are remembered; one for another message, such as a play,
        // leaves LastRefusal as it was.
        if (to == "create" || to == "join" || to == "quick" || to == "start" || to == "reconnect")
            refusal = message.value("reason", "refused");
        if (to == "reconnect") table = nullptr;
        Log::Info("Online: refused " + to + ": " + message.value("reason", ""));
    }
    // A reconnect the store could not answer keeps the note for the next run.
    const bool unanswered = type == "refused" && message.value("code", "") != "NoTable";
    // Runs after the branches above, because Seated must already reflect this message. Among
    // refusals only the code "NoTable" touches the note.
    if ((type == "table" || type == "over" || type == "left" || type == "refused") && !unanswered) KeepSeat(Seated());
    MessageEvent.Raise(message);
}
