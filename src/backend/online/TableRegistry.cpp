#include "TableRegistry.h"

#include "TableCode.h"
#include "backend/StoreSchema.h"
#include "platform/Log.h"

using nlohmann::json;

namespace {
std::string Text(const json& message, const char* key) {
    auto it = message.find(key);
    return it != message.end() && it->is_string() ? it->get<std::string>() : "";
}
}  // namespace

json RefusedMessage(const std::string& to, const Refusal& refusal) {
    return {{"type", "refused"}, {"to", to}, {"code", refusal.code}, {"reason", refusal.reason}};
}

TableRegistry::TableRegistry(OnlineSettings settings, TableStore* store, Sender sender, Clock clock,
                             OnlineServices services)
    : settings(std::move(settings)),
      store(store),
      sender(std::move(sender)),
      clock(std::move(clock)),
      services(std::move(services)) {}

bool TableRegistry::Restore(std::string& why) {
    if (!store) return true;
    auto kept = store->Unfinished(why);
    if (!kept) return false;
    std::lock_guard lock(mutex);
    const int64_t now = clock();
    for (const StoredTable& row : *kept) {
        json saved = json::parse(row.state, nullptr, false);
        std::string bad;
        auto table = saved.is_discarded() ? nullptr : OnlineTable::Load(saved, settings, now, bad);
        if (!table) {
            Log::Error("online table " + row.code + " cannot be read back: " + (bad.empty() ? "not JSON" : bad));
            continue;
        }
        for (int s = 0; s < 4; ++s)
            if (table->SeatAt(s).kind == OnlineTable::Seat::Kind::Human) {
                seatedAt[table->SeatAt(s).person.playerId] = row.code;
                playersAt[row.code].insert(table->SeatAt(s).person.playerId);
            }
        keptVersion[row.code] = table->Version();
        table->SetServices(&services);
        tables[row.code] = std::move(table);
    }
    return true;
}

OnlinePerson TableRegistry::PersonOf(const std::string& playerId, const json& message) const {
    OnlinePerson person{playerId, ShownName(Text(message, "name")), 0};
    auto avatar = message.find("avatar");
    if (avatar != message.end() && avatar->is_number_integer()) person.avatar = std::clamp(avatar->get<int>(), 0, 63);
    return person;
}

void TableRegistry::OnText(const std::string& playerId, std::string_view text) {
    if (text.size() > settings.maxMessageBytes) {
        Outbox out{{playerId, RefusedMessage("?", {"TooLarge", "the message is too large"})}};
        return Deliver(out);
    }
    OnMessage(playerId, json::parse(text, nullptr, false));
}

void TableRegistry::OnMessage(const std::string& playerId, const json& message) {
    Outbox out;
    {
        std::lock_guard lock(mutex);
        const int64_t now = clock();
        const std::string before = TableOfLocked(playerId);
        Route(playerId, message, now, out);
        Settle(before);
        if (const std::string after = TableOfLocked(playerId); after != before) Settle(after);
    }
    Deliver(out);
}

void TableRegistry::Route(const std::string& playerId, const json& message, int64_t now, Outbox& out) {
    const std::string type = message.is_object() ? Text(message, "type") : "";
    if (type.empty()) {
        out.push_back({playerId, RefusedMessage("?", {"BadMessage", "a message is a JSON object with a type"})});
        return;
    }
    auto seated = seatedAt.find(playerId);
    OnlineTable* table = seated == seatedAt.end() ? nullptr : tables.at(seated->second).get();
    if (type == "create" || type == "join" || type == "quick") {
        if (!table) {
            if (type == "create") return Create(playerId, message, now, out);
            if (type == "join") return Join(playerId, message, now, out);
            return Quick(playerId, message, now, out);
        }
        if (type == "join" && TableCode::Normalise(Text(message, "code")) == table->Code()) {
            table->Join(PersonOf(playerId, message), now, out);  // the seat again
            return;
        }
        out.push_back({playerId, RefusedMessage(type, {"AlreadySeated", "you sit at table " + table->Code() + "; leave it first"})});
        return;
    }
    if (!table) {
        out.push_back({playerId, RefusedMessage(type, {"NoTable", "you sit at no table"})});
        return;
    }
    if (type == "reconnect")
        table->Join(PersonOf(playerId, message), now, out);
    else
        table->Handle(playerId, message, now, out);
}

OnlineTable* TableRegistry::NewTable(TableOptions options, int64_t now) {
    std::string code;
    do code = TableCode::Make();
    while (tables.count(code));  // a finished table's code may come back: the store keeps the newest
    auto& slot = tables[code];
    slot = std::make_unique<OnlineTable>(code, std::move(options), settings, now);
    slot->SetServices(&services);
    keptVersion[code] = 0;
    return slot.get();
}

OnlineTable* TableRegistry::Seat(OnlineTable& table, const OnlinePerson& person, const std::string& to, int64_t now,
                                 Outbox& out) {
    if (auto refusal = table.Join(person, now, out)) {
        out.push_back({person.playerId, RefusedMessage(to, *refusal)});
        return nullptr;
    }
    seatedAt[person.playerId] = table.Code();
    playersAt[table.Code()].insert(person.playerId);
    if (sockets[person.playerId] == 0) table.SetConnected(person.playerId, false, now, out);
    return &table;
}

void TableRegistry::Create(const std::string& playerId, const json& message, int64_t now, Outbox& out) {
    TableOptions options;
    if (message.contains("variant")) options.variant = Text(message, "variant");
    if (message.contains("level")) options.level = Text(message, "level");
    if (!IsOnlineVariant(options.variant) || !IsOnlineLevel(options.level)) {
        out.push_back({playerId, RefusedMessage("create", {"BadMessage", "variant: callbreak or callbridge; level: easy, normal or hard"})});
        return;
    }
    auto open = message.find("open");
    options.open = open != message.end() && open->is_boolean() && open->get<bool>();
    auto after = message.find("startAfter");
    if (after != message.end()) {
        if (!after->is_number() || after->get<double>() < 0 || after->get<double>() > double(settings.maxStartAfterSeconds)) {
            out.push_back({playerId, RefusedMessage("create", {"BadMessage", "startAfter: seconds from 0 to " + std::to_string(settings.maxStartAfterSeconds)})});
            return;
        }
        options.startAtMs = now + static_cast<int64_t>(after->get<double>() * 1000);
    }
    OnlineTable* table = NewTable(options, now);
    if (!Seat(*table, PersonOf(playerId, message), "create", now, out)) tables.erase(table->Code());
}

void TableRegistry::Join(const std::string& playerId, const json& message, int64_t now, Outbox& out) {
    const std::string code = TableCode::Normalise(Text(message, "code"));
    auto it = code.empty() ? tables.end() : tables.find(code);
    if (it == tables.end()) {
        out.push_back({playerId, RefusedMessage("join", {"NoSuchTable", "no open table has that code"})});
        return;
    }
    Seat(*it->second, PersonOf(playerId, message), "join", now, out);
}

void TableRegistry::Quick(const std::string& playerId, const json& message, int64_t now, Outbox& out) {
    TableOptions options;
    options.open = true;
    if (message.contains("variant")) options.variant = Text(message, "variant");
    if (!IsOnlineVariant(options.variant)) {
        out.push_back({playerId, RefusedMessage("quick", {"BadMessage", "variant: callbreak or callbridge"})});
        return;
    }
    for (auto& [code, table] : tables)
        if (table->TakesQuickMatch(options.variant)) {
            Seat(*table, PersonOf(playerId, message), "quick", now, out);
            return;
        }
    options.startAtMs = now + settings.quickStartSeconds * 1000;
    OnlineTable* table = NewTable(options, now);
    if (!Seat(*table, PersonOf(playerId, message), "quick", now, out)) tables.erase(table->Code());
}

void TableRegistry::OnSocketOpened(const std::string& playerId) {
    Outbox out;
    {
        std::lock_guard lock(mutex);
        if (++sockets[playerId] == 1) {
            auto seated = seatedAt.find(playerId);
            if (seated != seatedAt.end()) tables.at(seated->second)->SetConnected(playerId, true, clock(), out);
        }
        Settle(TableOfLocked(playerId));
    }
    Deliver(out);
}

void TableRegistry::OnSocketClosed(const std::string& playerId) {
    Outbox out;
    {
        std::lock_guard lock(mutex);
        auto it = sockets.find(playerId);
        if (it == sockets.end()) return;
        if (--it->second <= 0) {
            sockets.erase(it);
            auto seated = seatedAt.find(playerId);
            if (seated != seatedAt.end()) tables.at(seated->second)->SetConnected(playerId, false, clock(), out);
        }
        Settle(TableOfLocked(playerId));
    }
    Deliver(out);
}

void TableRegistry::Tick() {
    Outbox out;
    {
        std::lock_guard lock(mutex);
        const int64_t now = clock();
        std::vector<std::string> due;
        for (auto& [code, table] : tables)
            if (table->NextDueMs() <= now) {
                table->Tick(now, out);
                due.push_back(code);
            }
        for (const std::string& code : due) Settle(code);
    }
    Deliver(out);
}

int64_t TableRegistry::NextDueMs() {
    std::lock_guard lock(mutex);
    int64_t due = kNever;
    for (auto& [code, table] : tables) due = std::min(due, table->NextDueMs());
    return due;
}

size_t TableRegistry::TableCount() {
    std::lock_guard lock(mutex);
    return tables.size();
}

std::string TableRegistry::TableOf(const std::string& playerId) {
    std::lock_guard lock(mutex);
    return TableOfLocked(playerId);
}

std::string TableRegistry::TableOfLocked(const std::string& playerId) const {
    auto it = seatedAt.find(playerId);
    return it == seatedAt.end() ? "" : it->second;
}

void TableRegistry::Settle(const std::string& code) {
    auto it = tables.find(code);
    if (it == tables.end()) return;
    OnlineTable& table = *it->second;
    uint64_t& kept = keptVersion[code];
    if (kept != table.Version()) {
        std::string why;
        if (!store || store->Save({code, table.Save().dump(), table.IsDone(), UnixSecondsNow()}, why))
            kept = table.Version();
        else
            Log::Error("online table " + code + " not kept: " + why);
    }
    // Players no longer seated here (left the waiting room, replaced by a bot) may sit elsewhere.
    auto& players = playersAt[code];
    for (auto p = players.begin(); p != players.end();) {
        if (table.IsOver() || table.SeatOf(*p) < 0) {
            seatedAt.erase(*p);
            p = players.erase(p);
        } else {
            ++p;
        }
    }
    if (table.IsDone()) {
        keptVersion.erase(code);
        playersAt.erase(code);
        tables.erase(it);
    }
}

void TableRegistry::Deliver(Outbox& out) {
    for (const Outgoing& o : out) sender(o.playerId, o.message);
}
