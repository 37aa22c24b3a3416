#include "OnlineTable.h"

using nlohmann::json;

namespace {
const char* StateName(OnlineTable::State state) {
    switch (state) {
    case OnlineTable::State::Waiting: return "waiting";
    case OnlineTable::State::Playing: return "playing";
    case OnlineTable::State::Over: break;
    }
    return "over";
}

const char* KindName(OnlineTable::Seat::Kind kind) {
    switch (kind) {
    case OnlineTable::Seat::Kind::Human: return "human";
    case OnlineTable::Seat::Kind::Bot: return "bot";
    case OnlineTable::Seat::Kind::Empty: break;
    }
    return "empty";
}
}  // namespace

bool IsOnlineVariant(const std::string& variant) { return variant == "callbreak" || variant == "callbridge"; }
bool IsOnlineLevel(const std::string& level) { return level == "easy" || level == "normal" || level == "hard"; }

std::string ShownName(const std::string& name) {
    std::string shown;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) continue;
        if (shown.size() >= 20) break;
        shown += static_cast<char>(c);
    }
    // A cut inside a multi-byte character, or bytes that are not UTF-8, drop to ASCII.
    try {
        (void)json(shown).dump();
    } catch (const json::exception&) {
        std::string ascii;
        for (unsigned char c : shown)
            if (c < 0x80) ascii += static_cast<char>(c);
        shown = ascii;
    }
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    while (!shown.empty() && shown.front() == ' ') shown.erase(shown.begin());
    return shown.empty() ? "Player" : shown;
}

OnlineTable::OnlineTable(std::string code, TableOptions options, const OnlineSettings& settings, int64_t nowMs)
    : code(std::move(code)), options(std::move(options)), settings(settings), createdAtMs(nowMs) {}

int OnlineTable::SeatOf(const std::string& playerId) const {
    for (int s = 0; s < 4; ++s)
        if (seats[s].kind == Seat::Kind::Human && seats[s].person.playerId == playerId) return s;
    return -1;
}

int OnlineTable::Humans() const {
    int humans = 0;
    for (const Seat& seat : seats) humans += seat.kind == Seat::Kind::Human;
    return humans;
}

bool OnlineTable::TakesQuickMatch(const std::string& variant) const {
    return state == State::Waiting && options.open && options.variant == variant && Humans() < 4;
}

json OnlineTable::TableMessage(int forSeat) const {
    json list = json::array();
    for (int s = 0; s < 4; ++s) {
        const Seat& seat = seats[s];
        json entry = {{"seat", s}, {"kind", KindName(seat.kind)}};
        if (seat.kind == Seat::Kind::Human) {
            entry["name"] = seat.person.name;
            entry["avatar"] = seat.person.avatar;
            entry["connected"] = seat.connected;
            entry["away"] = seat.away;
        } else if (seat.kind == Seat::Kind::Bot) {
            entry["level"] = options.level;
        }
        list.push_back(std::move(entry));
    }
    json message = {{"type", "table"},   {"code", code},       {"variant", options.variant},
                    {"level", options.level}, {"open", options.open}, {"state", StateName(state)},
                    {"creator", creator}, {"you", forSeat},    {"seats", std::move(list)}};
    message["startAt"] = options.startAtMs > 0 ? json(options.startAtMs) : json(nullptr);
    return message;
}

void OnlineTable::ToAll(const json& message, Outbox& out, int except) const {
    for (int s = 0; s < 4; ++s)
        if (s != except && seats[s].kind == Seat::Kind::Human) out.push_back({seats[s].person.playerId, message});
}

void OnlineTable::Refuse(int seat, const std::string& to, const Refusal& refusal, Outbox& out) const {
    out.push_back({seats[seat].person.playerId,
                   {{"type", "refused"}, {"to", to}, {"code", refusal.code}, {"reason", refusal.reason}}});
}

std::optional<Refusal> OnlineTable::Join(const OnlinePerson& person, int64_t nowMs, Outbox& out) {
    if (int seat = SeatOf(person.playerId); seat >= 0) {
        out.push_back({person.playerId, TableMessage(seat)});
        return std::nullopt;
    }
    if (state != State::Waiting) return Refusal{"TableStarted", "the match at this table has started"};
    int free = -1;
    for (int s = 0; s < 4 && free < 0; ++s)
        if (seats[s].kind == Seat::Kind::Empty) free = s;
    if (free < 0) return Refusal{"TableFull", "every seat at this table is taken"};
    Seat& seat = seats[free];
    seat.kind = Seat::Kind::Human;
    seat.person = person;
    seat.person.name = ShownName(person.name);
    seat.connected = true;
    seat.away = false;
    if (creator < 0) creator = free;
    Changed();
    ToAll({{"type", "joined"}, {"seat", free}, {"name", seat.person.name}, {"avatar", seat.person.avatar}}, out, free);
    out.push_back({person.playerId, TableMessage(free)});
    if (Humans() == 4 && options.startAtMs > 0) Start(nowMs, out);
    return std::nullopt;
}

void OnlineTable::Handle(const std::string& playerId, const json& message, int64_t nowMs, Outbox& out) {
    const int seat = SeatOf(playerId);
    if (seat < 0) return;
    const std::string type = message.is_object() && message.contains("type") && message["type"].is_string()
                                 ? message["type"].get<std::string>()
                                 : "";
    if (type == "start") {
        if (state != State::Waiting) return Refuse(seat, type, {"TableStarted", "the match has started"}, out);
        if (seat != creator) return Refuse(seat, type, {"NotCreator", "only the table's creator starts it"}, out);
        return Start(nowMs, out);
    }
    if (type == "leave") return Leave(seat, nowMs, out);
    Refuse(seat, type.empty() ? "?" : type, {"BadMessage", "not a message this table takes"}, out);
}

void OnlineTable::SetConnected(const std::string& playerId, bool connected, int64_t, Outbox& out) {
    const int seat = SeatOf(playerId);
    if (seat < 0 || seats[seat].connected == connected) return;
    seats[seat].connected = connected;
    ToAll({{"type", "connection"}, {"seat", seat}, {"connected", connected}}, out, seat);
}

void OnlineTable::Start(int64_t, Outbox& out) {
    state = State::Playing;
    for (Seat& seat : seats)
        if (seat.kind == Seat::Kind::Empty) seat.kind = Seat::Kind::Bot;
    Changed();
    for (int s = 0; s < 4; ++s)
        if (seats[s].kind == Seat::Kind::Human) out.push_back({seats[s].person.playerId, TableMessage(s)});
}

void OnlineTable::Leave(int seat, int64_t, Outbox& out) {
    const std::string playerId = seats[seat].person.playerId;
    if (state == State::Waiting) {
        seats[seat] = Seat{};
        ToAll({{"type", "left"}, {"seat", seat}}, out);
        out.push_back({playerId, {{"type", "left"}, {"seat", seat}}});
        if (Humans() == 0) return Close(out);
        if (seat == creator)
            for (int s = 0; s < 4; ++s)
                if (seats[s].kind == Seat::Kind::Human) {
                    creator = s;
                    break;
                }
        Changed();
        for (int s = 0; s < 4; ++s)
            if (seats[s].kind == Seat::Kind::Human) out.push_back({seats[s].person.playerId, TableMessage(s)});
        return;
    }
    if (state != State::Playing) return;
    seats[seat].kind = Seat::Kind::Bot;
    seats[seat].person = OnlinePerson{};
    Changed();
    ToAll({{"type", "replaced"}, {"seat", seat}, {"level", options.level}}, out);
    out.push_back({playerId, {{"type", "left"}, {"seat", seat}}});
}

void OnlineTable::Close(Outbox&) {
    state = State::Over;
    Changed();
}

void OnlineTable::Tick(int64_t nowMs, Outbox& out) {
    if (state == State::Waiting && options.startAtMs > 0 && nowMs >= options.startAtMs) Start(nowMs, out);
}

int64_t OnlineTable::NextDueMs() const {
    if (state == State::Waiting && options.startAtMs > 0) return options.startAtMs;
    return kNever;
}

json OnlineTable::Save() const {
    json list = json::array();
    for (const Seat& seat : seats) {
        json entry = {{"kind", KindName(seat.kind)}};
        if (seat.kind == Seat::Kind::Human)
            entry.update({{"player", seat.person.playerId}, {"name", seat.person.name}, {"avatar", seat.person.avatar}});
        list.push_back(std::move(entry));
    }
    return {{"code", code},
            {"variant", options.variant},
            {"level", options.level},
            {"open", options.open},
            {"startAt", options.startAtMs},
            {"createdAt", createdAtMs},
            {"state", StateName(state)},
            {"creator", creator},
            {"seats", std::move(list)}};
}

std::unique_ptr<OnlineTable> OnlineTable::Load(const json& saved, const OnlineSettings& settings, int64_t nowMs,
                                               std::string& why) {
    try {
        TableOptions options;
        options.variant = saved.at("variant").get<std::string>();
        options.level = saved.at("level").get<std::string>();
        options.open = saved.at("open").get<bool>();
        options.startAtMs = saved.at("startAt").get<int64_t>();
        if (!IsOnlineVariant(options.variant) || !IsOnlineLevel(options.level)) {
            why = "unknown variant or level";
            return nullptr;
        }
        auto table = std::make_unique<OnlineTable>(saved.at("code").get<std::string>(), options, settings,
                                                   saved.at("createdAt").get<int64_t>());
        const std::string state = saved.at("state").get<std::string>();
        table->state = state == "waiting" ? State::Waiting : state == "playing" ? State::Playing : State::Over;
        table->creator = saved.at("creator").get<int>();
        const json& list = saved.at("seats");
        if (!list.is_array() || list.size() != 4) {
            why = "a table has four seats";
            return nullptr;
        }
        for (size_t s = 0; s < 4; ++s) {
            Seat& seat = table->seats[s];
            const std::string kind = list[s].at("kind").get<std::string>();
            seat.kind = kind == "human" ? Seat::Kind::Human : kind == "bot" ? Seat::Kind::Bot : Seat::Kind::Empty;
            if (seat.kind == Seat::Kind::Human) {
                seat.person = {list[s].at("player").get<std::string>(), list[s].at("name").get<std::string>(),
                               list[s].at("avatar").get<int>()};
                seat.connected = false;  // until the player's socket comes back
            }
        }
        (void)nowMs;
        return table;
    } catch (const json::exception& e) {
        why = e.what();
        return nullptr;
    }
}
