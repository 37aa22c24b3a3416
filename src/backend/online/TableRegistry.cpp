/*
 * Takes players' messages, socket changes, clock ticks and other servers' notes to the online
 * tables refereed here, then stores and sends what comes of them. Under one mutex, an entry point
 * fills an Outbox, Queue turns it into unsent items, and Settle marks a changed table for saving
 * and lets go of players who left and tables that are done. Done follows once the mutex is
 * released and leads to Flush, which saves states before it delivers messages. Coin changes run in
 * MakeCoins. With peers, a player may sit at another server's table, and messages are forwarded
 * there.
 */
#include "TableRegistry.h"

#include <boost/asio/post.hpp>
#include <latch>
#include <unordered_map>

#include "TableCode.h"
#include "backend/StoreSchema.h"
#include "platform/Log.h"

using nlohmann::json;

namespace {
// A flush's documents and messages go out on this many threads (one player's messages
// always on the same one, in order); batches smaller than kLaneWork stay on the flushing thread.
constexpr size_t kLanes = 4;
constexpr size_t kLaneWork = 32;
// Coin changes: made on this many threads, each taking the changes of this many tables at a time.
constexpr size_t kCoinThreads = 2;
constexpr size_t kCoinTables = 8;

// A missing field, a field of another type and a message that is no object all read as empty.
std::string Text(const json& message, const char* key) {
    auto it = message.find(key);
    return it != message.end() && it->is_string() ? it->get<std::string>() : "";
}
}  // namespace

json RefusedMessage(const std::string& to, const Refusal& refusal) {
    return {{"type", "refused"}, {"to", to}, {"code", refusal.code}, {"reason", refusal.reason}};
}

// joins reads this->settings because the parameter of that name has been moved from by then; the
// class must therefore declare settings before joins.
TableRegistry::TableRegistry(OnlineSettings settings, TableStore* store, Sender sender, Clock clock,
                             OnlineServices services)
    : settings(std::move(settings)),
      store(store),
      sender(std::move(sender)),
      clock(std::move(clock)),
      services(std::move(services)),
      joins(static_cast<double>(this->settings.joinsPerMinute), static_cast<int>(this->settings.joinsPerMinute)) {}

TableRegistry::~TableRegistry() { Stop(); }

// A running MakeCoins finishes its batch and starts no other. The join waits without the mutex,
// because MakeCoins takes it again to hand over its answers.
void TableRegistry::Stop() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    if (coinThreads) coinThreads->join();
}

// With peers a table has to be claimed first, as another server may want it too; without them the
// store's unfinished rows are adopted directly. False means that the list could not be read. A
// single table that cannot be read back is passed over.
bool TableRegistry::Restore(std::string& why) {
    if (!store) return true;
    if (peers) {
        // The tables of servers gone (this one's last run among them).
        auto orphans = peers->Orphans(why);
        if (!orphans) return false;
        {
            std::lock_guard lock(mutex);
            const int64_t now = clock();
            Outbox out;
            for (const std::string& code : *orphans) TakeOver(code, now, out);
            Queue(out, "");
        }
        Done();
        return true;
    }
    auto kept = store->Unfinished(why);
    if (!kept) return false;
    std::lock_guard lock(mutex);
    const int64_t now = clock();
    for (const StoredTable& row : *kept) Adopt(row, now);
    return true;
}

// Makes a live table from a stored row and fills the indexes beside it. Only human seats of a
// match that is not over enter seatedAt and playersAt. A row that cannot be parsed or loaded
// changes nothing and gives false.
bool TableRegistry::Adopt(const StoredTable& row, int64_t now) {
    json saved = json::parse(row.state, nullptr, false);
    std::string bad;
    auto table = saved.is_discarded() ? nullptr : OnlineTable::Load(saved, settings, now, bad);
    if (!table) {
        Log::Error("online table " + row.code + " cannot be read back: " + (bad.empty() ? "not JSON" : bad));
        return false;
    }
    for (int s = 0; s < 4; ++s)
        if (table->SeatAt(s).kind == OnlineTable::Seat::Kind::Human && !table->IsOver()) {
            seatedAt[table->SeatAt(s).person.playerId] = row.code;
            playersAt[row.code].insert(table->SeatAt(s).person.playerId);
        }
    // The loaded version counts as stored, so Settle does not save the table again until it
    // changes.
    keptVersion[row.code] = table->Version();
    table->SetServices(&services);
    tables[row.code] = std::move(table);
    Touch(row.code);
    return true;
}

// The id comes from the caller, not from the message. An avatar of 70 becomes 63 and -5 becomes 0;
// a missing one is 0.
OnlinePerson TableRegistry::PersonOf(const std::string& playerId, const json& message) const {
    OnlinePerson person{playerId, ShownName(Text(message, "name")), 0};
    auto avatar = message.find("avatar");
    if (avatar != message.end() && avatar->is_number_integer()) person.avatar = std::clamp(avatar->get<int>(), 0, 63);
    return person;
}

void TableRegistry::OnText(const std::string& playerId, std::string_view text) {
    if (text.size() > settings.maxMessageBytes) {
        {
            std::lock_guard lock(mutex);
            Outbox out{{playerId, RefusedMessage("?", {"TooLarge", "the message is too large"})}};
            Queue(out, "");
        }
        return Done();
    }
    OnMessage(playerId, json::parse(text, nullptr, false));
}

void TableRegistry::OnMessage(const std::string& playerId, const json& message) { Handle(playerId, message, 0); }

void TableRegistry::Handle(const std::string& playerId, const json& message, int hops) {
    {
        std::lock_guard lock(mutex);
        const int64_t now = clock();
        Outbox out;
        const std::string before = TableOfLocked(playerId);
        Route(playerId, message, now, out, hops);
        const std::string after = TableOfLocked(playerId);
        // Queue has to come before Settle: Settle may unseat the player, and Unseat erases the
        // remoteSockets entry by which Queue finds the other servers that need a copy.
        Queue(out, after.empty() ? before : after);
        Settle(before);
        if (after != before) Settle(after);
    }
    Done();
}

// Refuses a message, forwards it, seats the player or passes it to the player's table. hops is 0
// for a player connected here and at least 1 for a message from another server. The caller holds
// the mutex and queues out afterwards.
void TableRegistry::Route(const std::string& playerId, const json& message, int64_t now, Outbox& out, int hops) {
    const std::string type = message.is_object() ? Text(message, "type") : "";
    if (type.empty()) {
        out.push_back({playerId, RefusedMessage("?", {"BadMessage", "a message is a JSON object with a type"})});
        return;
    }
    auto seated = seatedAt.find(playerId);
    // Counted where the player is connected (a forwarded message was counted there).
    if ((type == "create" || type == "join" || type == "quick") && hops == 0 && seated == seatedAt.end() &&
        !remoteSeat.count(playerId))
        if (auto refusal = TooManyJoins(playerId, now)) {
            out.push_back({playerId, RefusedMessage(type, *refusal)});
            return;
        }
    // When Elsewhere returns true the message has been refused or forwarded and must not be
    // handled a second time here.
    if (seated == seatedAt.end() && peers) {
        if (Elsewhere(playerId, type, message, now, out, hops)) return;
        seated = seatedAt.find(playerId);  // a table taken over just now
    }
    // at relies on the rule that a code in seatedAt has its table in tables.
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
    // A finished table's code may come back (the store keeps the newest), an
    // unfinished one's, here or at another server, not.
    std::string code;
    for (;;) {
        code = TableCode::Make();
        if (tables.count(code)) continue;
        std::string why;
        if (auto elsewhere = peers ? peers->OwnerOf(code, why) : std::optional<std::optional<TableOwner>>{};
            elsewhere && *elsewhere)
            continue;
        break;
    }
    auto& slot = tables[code];
    slot = std::make_unique<OnlineTable>(code, std::move(options), settings, now);
    slot->SetServices(&services);
    keptVersion[code] = 0;
    Touch(code);
    return slot.get();
}

std::optional<Refusal> TableRegistry::TooManyJoins(const std::string& playerId, int64_t now) {
    if (joins.Allow(playerId, static_cast<double>(now) / 1000.0)) return std::nullopt;
    return Refusal{"TooManyJoins", "too many tables asked for in a short time; try again in " +
                                       std::to_string(joins.RetryAfterSeconds()) + " s"};
}

// Checks only that the balance covers the fee; nothing is taken here. With a fee of 100, a balance
// of 100 is enough and 99 is refused. A balance that cannot be read refuses the seat too.
std::optional<Refusal> TableRegistry::CannotPay(const std::string& playerId) const {
    if (settings.entryFee <= 0 || !services.balanceOf) return std::nullopt;
    std::string why;
    const auto balance = services.balanceOf(playerId, why);
    if (!balance) {
        Log::Error("online: the balance of a player cannot be read: " + why);
        return Refusal{"StoreUnavailable", "your coins cannot be read now; try again"};
    }
    if (*balance >= settings.entryFee) return std::nullopt;
    return Refusal{"NotEnoughCoins", "a seat costs " + std::to_string(settings.entryFee) + " " + settings.currency +
                                         " when the match starts; you have " + std::to_string(*balance)};
}

// The price is checked before table.Join, which may already seat the player. Null means that a
// refusal is in out; a caller that made the table for this player then has to remove it.
OnlineTable* TableRegistry::Seat(OnlineTable& table, const OnlinePerson& person, const std::string& to, int64_t now,
                                 Outbox& out) {
    // A seat taken again, or one at a started table (refused below), costs nothing now.
    const bool newSeat = table.SeatOf(person.playerId) < 0 && table.CurrentState() == OnlineTable::State::Waiting;
    if (auto refusal = newSeat ? CannotPay(person.playerId) : std::nullopt) {
        out.push_back({person.playerId, RefusedMessage(to, *refusal)});
        return nullptr;
    }
    if (auto refusal = table.Join(person, now, out)) {
        out.push_back({person.playerId, RefusedMessage(to, *refusal)});
        return nullptr;
    }
    // The two indexes must agree, as Settle walks playersAt to clean up seatedAt. A remembered
    // seat at another server is dropped, or messages would be forwarded there once this seat is
    // given up.
    seatedAt[person.playerId] = table.Code();
    playersAt[table.Code()].insert(person.playerId);
    remoteSeat.erase(person.playerId);
    // The socket may have closed while the message was on its way; the table then learns at once
    // that the player is away.
    if (!Connected(person.playerId)) table.SetConnected(person.playerId, false, now, out);
    return &table;
}

// A field left out keeps its TableOptions default, while a variant or level that is no string
// reads as empty and goes through the same check as a misspelt one. A startAfter of 12.5 gives a
// start 12500 ms from now.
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

// Takes the first table here that accepts quick matches of the variant and opens a new one only if
// there is none. A refusal at a table found ends the search.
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

// A table here is told only of the step from no connection to the first, so the state is read
// before the count goes up. For a player seated elsewhere, each new count is sent to that server.
void TableRegistry::OnSocketOpened(const std::string& playerId) {
    {
        std::lock_guard lock(mutex);
        Outbox out;
        const bool was = Connected(playerId);
        const int count = ++sockets[playerId];
        auto seated = seatedAt.find(playerId);
        if (seated != seatedAt.end()) {
            if (!was) tables.at(seated->second)->SetConnected(playerId, true, clock(), out);
        } else if (auto remote = remoteSeat.find(playerId); remote != remoteSeat.end() && peers) {
            unsent.push_back({"", remote->second.owner, "",
                              {{"kind", "presence"}, {"from", peers->Self()}, {"player", playerId}, {"sockets", count}}});
        }
        Queue(out, TableOfLocked(playerId));
        Settle(TableOfLocked(playerId));
    }
    Done();
}

// The table hears of a close only when the last connection is gone, counting sockets at other
// servers too. A close without a known open is ignored.
void TableRegistry::OnSocketClosed(const std::string& playerId) {
    {
        std::lock_guard lock(mutex);
        auto it = sockets.find(playerId);
        if (it == sockets.end()) return;
        Outbox out;
        const int count = --it->second;
        if (count <= 0) {
            sockets.erase(it);
            auto seated = seatedAt.find(playerId);
            if (seated != seatedAt.end()) {
                if (!Connected(playerId)) tables.at(seated->second)->SetConnected(playerId, false, clock(), out);
            } else if (auto remote = remoteSeat.find(playerId); remote != remoteSeat.end() && peers) {
                unsent.push_back({"", remote->second.owner, "",
                                  {{"kind", "presence"}, {"from", peers->Self()}, {"player", playerId}, {"sockets", 0}}});
                remoteSeat.erase(remote);
            }
        }
        Queue(out, TableOfLocked(playerId));
        Settle(TableOfLocked(playerId));
    }
    Done();
}

// Done is called even when no table is due, because a failed save is tried again from there once
// retryAtMs has passed.
void TableRegistry::Tick() {
    {
        std::lock_guard lock(mutex);
        const int64_t now = clock();
        Reindex();
        std::vector<std::string> due;
        for (auto it = dueSet.begin(); it != dueSet.end() && it->first <= now; ++it) due.push_back(it->second);
        for (const std::string& code : due) {
            Outbox out;
            if (auto table = tables.find(code); table != tables.end()) table->second->Tick(now, out);
            Queue(out, code);
        }
        for (const std::string& code : due) Settle(code);
    }
    Done();
}

// The earliest table or the retry of a failed save: with a retry at 5000 and a table due at 7000
// it is 5000, with neither it is kNever.
int64_t TableRegistry::NextDueMs() {
    std::lock_guard lock(mutex);
    Reindex();
    int64_t due = retryAtMs > 0 ? retryAtMs : kNever;
    if (!dueSet.empty()) due = std::min(due, dueSet.begin()->first);
    return due;
}

// Refiles only touched tables, once, when the index is read. dueOf holds the time under which a
// code is filed: if a table moves from 5000 to 8000, the pair with 5000 is found through it and
// removed before the new one goes in. A code whose table is gone drops out.
void TableRegistry::Reindex() {
    for (const std::string& code : touched) {
        if (auto old = dueOf.find(code); old != dueOf.end()) {
            dueSet.erase({old->second, code});
            dueOf.erase(old);
        }
        auto table = tables.find(code);
        if (table == tables.end()) continue;
        const int64_t due = table->second->NextDueMs();
        if (due == kNever) continue;
        dueSet.emplace(due, code);
        dueOf.emplace(code, due);
    }
    touched.clear();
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

// Gathers what a save needs while the mutex is held. The state stays empty, and a copy of the
// table goes along so that Flush can make the JSON without the mutex.
TableRegistry::Unsaved TableRegistry::Stored(const OnlineTable& table) const {
    StoredTable row{table.Code(), "", table.IsDone(), UnixSecondsNow()};
    if (peers) row.owner = peers->Self();
    if (!table.IsOver())
        for (int s = 0; s < 4; ++s)
            if (table.SeatAt(s).kind == OnlineTable::Seat::Kind::Human) row.players.push_back(table.SeatAt(s).person.playerId);
    if (table.TakesQuickMatch(table.Options().variant)) row.quick = table.Options().variant;
    return {std::move(row), table.Copy()};
}

// Called after a table may have changed. It can erase the table, so a pointer to it must not be
// used afterwards. Coin asks and the state to save are taken first, then players are let go, and
// the table goes last.
void TableRegistry::Settle(const std::string& code) {
    Touch(code);
    auto it = tables.find(code);
    if (it == tables.end()) return;
    OnlineTable& table = *it->second;
    if (auto asks = table.TakeCoinAsks(); !asks.empty()) {
        coinWork.push_back({code, std::move(asks)});
        // At most kCoinThreads runs are going. A busy run looks at coinWork again and takes this
        // entry; without coin threads Done calls MakeCoins itself.
        if (coinThreads && !stopping && coinMakers < kCoinThreads) {
            ++coinMakers;
            boost::asio::post(*coinThreads, [this] { MakeCoins(); });
        }
    }
    uint64_t& kept = keptVersion[code];
    if (kept != table.Version()) {
        // Replaces a state still waiting, so several changes between two flushes are saved as one.
        // The version counts as kept at once, because a failed save puts its row back into
        // unsaved.
        if (store) unsaved[code] = Stored(table);
        kept = table.Version();
    }
    // Players no longer seated here (left the waiting room, replaced by a bot) may sit elsewhere;
    // at an ended table once the prize's answer and the end were said.
    auto& players = playersAt[code];
    for (auto p = players.begin(); p != players.end();) {
        if ((table.IsOver() && !table.CoinsAwaited()) || table.SeatOf(*p) < 0) {
            seatedAt.erase(*p);
            Unseat(*p);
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

// The code on each item lets Lose drop what a lost table said. Copies for other servers are made
// first, because the local item moves the message away. out is left empty.
void TableRegistry::Queue(Outbox& out, const std::string& code) {
    Touch(code);
    for (Outgoing& o : out) {
        if (auto remote = remoteSockets.find(o.playerId); remote != remoteSockets.end())
            for (const auto& [server, count] : remote->second)
                if (count > 0)
                    unsent.push_back({code, server, "", {{"kind", "out"}, {"player", o.playerId}, {"message", o.message}}});
        unsent.push_back({code, "", std::move(o.playerId), std::move(o.message)});
    }
    out.clear();
}

// Must be called without the mutex. With no committer the caller does the work itself, coins
// first, so that their results go out in the same flush. Otherwise the committer is woken only
// when something waits.
void TableRegistry::Done() {
    if (!committer) {
        MakeCoins();
        return Flush();
    }
    bool pending;
    {
        std::lock_guard lock(mutex);
        pending = !unsaved.empty() || !unsent.empty();
    }
    if (pending) committer();
}

// One thread flushes at a time and keeps the flag even while the mutex is free. Otherwise an older
// state could be saved after a newer one, and messages could overtake each other. The loop goes
// round again because tables keep changing during a save.
void TableRegistry::Flush() {
    std::unique_lock lock(mutex);
    if (flushing) return;  // the thread flushing now takes these too
    flushing = true;
    while ((!unsaved.empty() || !unsent.empty()) && retryAtMs <= clock()) {
        std::vector<Unsaved> pending;
        pending.reserve(unsaved.size());
        for (auto& [code, entry] : unsaved) pending.push_back(std::move(entry));
        unsaved.clear();
        std::vector<Unsent> items = std::move(unsent);
        unsent.clear();
        lock.unlock();
        // The documents are made here, without the lock the tables' messages wait on.
        const size_t docLanes = lanes && pending.size() >= kLaneWork ? kLanes : 1;
        // With 4 lanes, lane 1 takes entries 1, 5, 9 and so on, so no two lanes share an entry. An
        // entry without a copy comes from a failed save and has its text already.
        Spread(docLanes, [&pending, docLanes](size_t lane) {
            for (size_t i = lane; i < pending.size(); i += docLanes)
                if (pending[i].copy) pending[i].row.state = pending[i].copy->Json().dump();
        });
        std::vector<StoredTable> saves;
        saves.reserve(pending.size());
        for (Unsaved& entry : pending) saves.push_back(std::move(entry.row));
        std::vector<std::string> lost;
        std::string why;
        const bool saved = saves.empty() || store->SaveAll(saves, lost, why);
        lock.lock();
        if (!saved) {
            // Nothing goes out before it is kept: all of it waits for the next try.
            Log::Error("online tables not kept, trying again: " + why);
            for (StoredTable& row : saves) {
                const std::string code = row.code;
                unsaved.try_emplace(code, Unsaved{std::move(row), std::nullopt});  // a newer state stays
            }
            // The failed items go in front of those queued meanwhile, which keeps each player's
            // messages in order.
            items.insert(items.end(), std::make_move_iterator(unsent.begin()), std::make_move_iterator(unsent.end()));
            unsent = std::move(items);
            // Until this time the loop's condition holds further flushes back; NextDueMs reports
            // it, so that the retry has its moment.
            retryAtMs = clock() + 1000;
            break;
        }
        retryAtMs = 0;
        // Lose works on items before they are delivered. What it adds itself goes to unsent and
        // leaves in the next round of the loop.
        for (const std::string& code : lost) Lose(code, items);
        lock.unlock();
        Deliver(items);
        lock.lock();
    }
    flushing = false;
}

// kLanes - 1 threads are enough, because the flushing thread does lane 0 itself. The pools are
// made once; a later call only swaps the function.
void TableRegistry::SetCommitter(std::function<void()> wake) {
    committer = std::move(wake);
    if (committer && !lanes) lanes = std::make_unique<boost::asio::thread_pool>(kLanes - 1);
    if (committer && !coinThreads) coinThreads = std::make_unique<boost::asio::thread_pool>(kCoinThreads);
}

// The services are called without the mutex, so play goes on meanwhile; the answers are handed to
// the tables under it. One run alone takes 20 waiting tables as 8, 8 and 4.
void TableRegistry::MakeCoins() {
    std::unique_lock lock(mutex);
    while (!coinWork.empty() && !stopping) {
        // A few tables at a time: each goes on as soon as its own changes are made.
        std::vector<CoinWork> work;
        while (!coinWork.empty() && work.size() < kCoinTables) {
            work.push_back(std::move(coinWork.front()));
            coinWork.pop_front();
        }
        lock.unlock();
        std::vector<std::vector<OnlineTable::CoinAnswer>> answers(work.size());
        for (size_t i = 0; i < work.size(); ++i)
            for (const OnlineTable::CoinAsk& ask : work[i].asks) {
                OnlineTable::CoinAnswer& answer = answers[i].emplace_back(OnlineTable::CoinAnswer{ask, std::nullopt, ""});
                answer.balance = services.changeCoins(ask.playerId, ask.amount, ask.add, ask.key, answer.why);
            }
        lock.lock();
        const int64_t now = clock();
        for (size_t i = 0; i < work.size(); ++i) {
            // Looked up again by code, as the table may have been erased while the mutex was free.
            auto table = tables.find(work[i].code);
            if (table == tables.end()) continue;  // taken over elsewhere: asked again there (the keys keep it once)
            Outbox out;
            table->second->CoinsAnswered(answers[i], now, out);
            Queue(out, work[i].code);
            Settle(work[i].code);
        }
        // The committer is called without the mutex, as in Done. Without coin threads, Done
        // flushes after this returns.
        if (coinThreads) {
            lock.unlock();
            committer();
            lock.lock();
        }
    }
    // Still under the mutex that saw coinWork empty, so Settle either adds its work before that
    // look or finds the lower count and posts a new run.
    if (coinThreads) --coinMakers;
}

// Returns when the last lane has ended. The posted jobs hold references to work and done, which
// live in the callers' and this stack frame, so the wait must not be left out. Without a pool the
// lanes run one after another.
void TableRegistry::Spread(size_t count, const std::function<void(size_t)>& work) {
    if (count <= 1 || !lanes) {
        for (size_t lane = 0; lane < count; ++lane) work(lane);
        return;
    }
    std::latch done(static_cast<std::ptrdiff_t>(count - 1));
    for (size_t lane = 1; lane < count; ++lane)
        boost::asio::post(*lanes, [&work, &done, lane] {
            work(lane);
            done.count_down();
        });
    work(0);
    done.wait();
}

void TableRegistry::Deliver(std::vector<Unsent>& items) {
    std::vector<std::pair<std::string, json>> notes;
    const size_t count = lanes && items.size() >= kLaneWork ? kLanes : 1;
    // Each player's messages in order on one lane; the messages are made into text
    // (and freed) there, so the players' sockets fill in parallel.
    std::vector<std::vector<Unsent*>> byLane(count);
    const std::hash<std::string> hash;
    for (Unsent& item : items) {
        // The same id gives the same lane: a hash of 10 goes to lane 2 of 4. An item with a server
        // is a note and leaves after the players' messages.
        if (item.server.empty()) byLane[count == 1 ? 0 : hash(item.playerId) % count].push_back(&item);
        else notes.emplace_back(std::move(item.server), std::move(item.message));
    }
    Spread(count, [this, &byLane](size_t lane) {
        if (!batchSender) {
            for (Unsent* item : byLane[lane]) {
                sender(item->playerId, item->message);
                item->message = json();
            }
            return;
        }
        // The keys are views of the playerId strings in items, which stay in place until Spread
        // returns; only the messages are moved out.
        std::unordered_map<std::string_view, std::vector<json>> byPlayer;
        std::vector<std::string_view> players;  // in the order they first come
        for (Unsent* item : byLane[lane]) {
            auto [it, fresh] = byPlayer.try_emplace(item->playerId);
            if (fresh) players.push_back(item->playerId);
            it->second.push_back(std::move(item->message));
        }
        for (std::string_view player : players) batchSender(std::string(player), byPlayer[player]);
    });
    if (!notes.empty() && peers) peers->Send(notes);
}

int TableRegistry::LocalSockets(const std::string& playerId) const {
    auto it = sockets.find(playerId);
    return it == sockets.end() ? 0 : it->second;
}

bool TableRegistry::Connected(const std::string& playerId) const {
    if (LocalSockets(playerId) > 0) return true;
    auto remote = remoteSockets.find(playerId);
    if (remote != remoteSockets.end())
        for (const auto& [server, count] : remote->second)
            if (count > 0) return true;
    return false;
}

// count is the full number of sockets at that server, not a change, and 0 removes the entry. The
// table is told only when the overall state flips: with sockets at two servers, losing one of them
// changes nothing.
void TableRegistry::SetRemote(const std::string& playerId, const std::string& server, int count, int64_t now,
                              Outbox& out) {
    const bool was = Connected(playerId);
    if (count > 0) {
        remoteSockets[playerId][server] = count;
    } else if (auto it = remoteSockets.find(playerId); it != remoteSockets.end()) {
        it->second.erase(server);
        if (it->second.empty()) remoteSockets.erase(it);
    }
    const bool is = Connected(playerId);
    auto seated = seatedAt.find(playerId);
    if (seated != seatedAt.end() && was != is) tables.at(seated->second)->SetConnected(playerId, is, now, out);
}

// The servers holding the player's sockets are told to forget the seat here, and no longer get
// copies.
void TableRegistry::Unseat(const std::string& playerId) {
    auto remote = remoteSockets.find(playerId);
    if (remote == remoteSockets.end()) return;
    for (const auto& [server, count] : remote->second)
        unsent.push_back({"", server, "", {{"kind", "unseated"}, {"from", peers ? peers->Self() : ""}, {"player", playerId}}});
    remoteSockets.erase(remote);
}

void TableRegistry::Forward(const std::string& server, const std::string& playerId, const json& message, int hops) {
    unsent.push_back({"", server, "",
                      {{"kind", "in"},
                       {"from", peers->Self()},
                       {"player", playerId},
                       {"sockets", LocalSockets(playerId)},
                       {"hops", hops + 1},
                       {"message", message}}});
}

// True means forwarded or refused, false means go on here, perhaps at a table just taken over. The
// search starts with the remembered seat, then asks the peers for a seat, then tries the code of a
// join or an open quick table.
bool TableRegistry::Elsewhere(const std::string& playerId, const std::string& type, const json& message, int64_t now,
                              Outbox& out, int hops) {
    std::string why;
    std::optional<TableOwner> where;
    if (auto cached = remoteSeat.find(playerId); cached != remoteSeat.end()) {
        where = cached->second;
    } else {
        auto seat = peers->SeatOf(playerId, why);
        if (!seat) {
            out.push_back({playerId, RefusedMessage(type, {"StoreUnavailable", "the tables cannot be reached now; try again"})});
            return true;
        }
        where = *seat;
    }
    if (!where && type == "join") {
        const std::string code = TableCode::Normalise(Text(message, "code"));
        if (!code.empty() && !tables.count(code))
            if (auto owner = peers->OwnerOf(code, why); owner && *owner) where = *owner;
    }
    if (!where && type == "quick" && hops == 0) {  // an open table here first, then one elsewhere
        const std::string variant = message.contains("variant") ? Text(message, "variant") : "callbreak";
        bool here = false;
        for (auto& [code, table] : tables) here = here || table->TakesQuickMatch(variant);
        if (!here)
            if (auto open = peers->QuickAt(variant, why); open && *open) where = *open;
    }
    if (!where || where->owner == peers->Self()) return false;
    if (!where->alive) {
        remoteSeat.erase(playerId);
        if (TakeOver(where->code, now, out)) return false;  // refereed here from now on
        auto owner = peers->OwnerOf(where->code, why);     // or by whoever took it first
        if (!owner || !*owner || !(*owner)->alive || (*owner)->owner == peers->Self()) return false;
        where = *owner;
    }
    // Bounds the passing on when servers disagree about the owner: a message starts with 0 hops,
    // arrives with 1, may go on once more, and with 2 is answered where it is.
    if (hops >= 2) return false;
    Forward(where->owner, playerId, message, hops);
    // Saves the next message a question to the peers. An unseated note from that server removes
    // the entry again.
    remoteSeat[playerId] = *where;
    return true;
}

// Claims a table whose server is gone and plays it on here. False covers a failed claim, a claim
// that brought no row and a row that cannot be read back. A table already here counts as taken
// over.
bool TableRegistry::TakeOver(const std::string& code, int64_t now, Outbox& out) {
    if (tables.count(code)) return true;
    std::string why;
    auto claimed = peers->Claim(code, why);
    if (!claimed) Log::Error("online table " + code + " not taken over: " + why);
    if (!claimed || !*claimed || !Adopt(**claimed, now)) return false;
    Log::Warning("online table " + code + " taken over");
    unsent.push_back({"", "*", "", {{"kind", "moved"}, {"from", peers->Self()}, {"code", code}}});
    // Players here whose messages went to the server gone: their seat and view, now.
    OnlineTable& table = *tables.at(code);
    for (const std::string& p : playersAt[code]) {
        remoteSeat.erase(p);
        if (LocalSockets(p) == 0) continue;
        const OnlinePerson person = table.SeatAt(table.SeatOf(p)).person;
        table.SetConnected(p, true, now, out);
        table.Join(person, now, out);
    }
    return true;
}

void TableRegistry::Lose(const std::string& code, std::vector<Unsent>& items) {
    // Another server took this table over: what it said here is void, and its
    // players here go to the new owner for their seat.
    Log::Error("online table " + code + " is refereed by another server now; dropped here");
    auto drop = [&code](std::vector<Unsent>& list) {
        std::erase_if(list, [&code](const Unsent& u) { return u.code == code; });
    };
    // Both the items in hand and those queued during the save go.
    drop(items);
    drop(unsent);
    unsaved.erase(code);
    std::vector<std::string> players;
    if (auto at = playersAt.find(code); at != playersAt.end()) players.assign(at->second.begin(), at->second.end());
    for (const std::string& p : players) {
        seatedAt.erase(p);
        remoteSockets.erase(p);
    }
    playersAt.erase(code);
    keptVersion.erase(code);
    tables.erase(code);
    Touch(code);
    const int64_t now = clock();
    for (const std::string& p : players)
        if (LocalSockets(p) > 0) {
            Outbox out;
            // The seat here is gone, so with peers the reconnect passes through Elsewhere, which
            // asks them for the owner.
            Route(p, json{{"type", "reconnect"}}, now, out, 0);
            Queue(out, TableOfLocked(p));
        }
}

void TableRegistry::OnNote(const json& note) {
    const std::string kind = Text(note, "kind"), player = Text(note, "player"), from = Text(note, "from");
    if (kind == "out") {
        if (!player.empty() && note.contains("message")) sender(player, note["message"]);
        return;
    }
    {
        std::lock_guard lock(mutex);
        const int64_t now = clock();
        Outbox out;
        const auto count = note.contains("sockets") && note["sockets"].is_number_integer() ? note["sockets"].get<int>() : 0;
        if (kind == "in" && !player.empty() && !from.empty() && note.contains("message")) {
            const int hops = note.contains("hops") && note["hops"].is_number_integer() ? note["hops"].get<int>() : 1;
            // Comes before Route, so that a seat given there finds the player connected and Queue
            // knows which server gets the answers.
            SetRemote(player, from, count, now, out);
            const std::string before = TableOfLocked(player);
            // At least 1, so that a forwarded message is not counted as a join again and starts no
            // new search for a quick table.
            Route(player, note["message"], now, out, std::max(hops, 1));
            const std::string after = TableOfLocked(player);
            Queue(out, after.empty() ? before : after);
            Settle(before);
            if (after != before) Settle(after);
            // The answers are queued already, so the sending server can be forgotten. The note
            // makes it drop its remembered seat; otherwise it would keep forwarding the player's
            // messages here.
            if (!seatedAt.count(player)) {  // not (or no longer) at a table here
                if (auto it = remoteSockets.find(player); it != remoteSockets.end()) {
                    it->second.erase(from);
                    if (it->second.empty()) remoteSockets.erase(it);
                }
                unsent.push_back({"", from, "", {{"kind", "unseated"}, {"from", peers ? peers->Self() : ""}, {"player", player}}});
            }
        } else if (kind == "presence" && seatedAt.count(player)) {
            SetRemote(player, from, count, now, out);
            Queue(out, TableOfLocked(player));
        } else if (kind == "unseated") {
            // Only the remembered owner can clear the seat, so a late note from an earlier owner
            // changes nothing.
            if (auto it = remoteSeat.find(player); it != remoteSeat.end() && it->second.owner == from) remoteSeat.erase(it);
        } else if (kind == "moved" && peers && from != peers->Self()) {
            // The players here at that table: their messages go to its new owner, starting with a reconnect.
            const std::string code = Text(note, "code");
            for (auto& [p, where] : remoteSeat)
                if (where.code == code) {
                    where.owner = from;
                    where.alive = true;
                    // The reconnect also carries the socket count, by which the new owner learns
                    // that the player is connected.
                    if (LocalSockets(p) > 0) Forward(from, p, json{{"type", "reconnect"}}, 0);
                }
        }
    }
    Done();
}

// Drops what is remembered of servers no longer alive and takes over their tables. If either list
// cannot be read, nothing changes: a missing list must not pass for servers that are gone.
void TableRegistry::Beat() {
    if (!peers) return;
    std::string why;
    auto live = peers->Live(why);
    auto orphans = live ? peers->Orphans(why) : std::nullopt;
    if (!live || !orphans) {
        Log::Error("online tables: the other servers cannot be seen: " + why);
        return;
    }
    {
        std::lock_guard lock(mutex);
        const int64_t now = clock();
        Outbox out;
        // Sockets at servers gone are closed.
        std::vector<std::pair<std::string, std::string>> gone;
        // Gathered first, because SetRemote erases from remoteSockets and would upset this loop.
        for (const auto& [p, servers] : remoteSockets)
            for (const auto& [server, count] : servers)
                if (!live->count(server)) gone.emplace_back(p, server);
        for (const auto& [p, server] : gone) {
            SetRemote(p, server, 0, now, out);
            Queue(out, TableOfLocked(p));
        }
        // The next message from such a player asks the peers again.
        std::erase_if(remoteSeat, [&](const auto& entry) { return !live->count(entry.second.owner); });
        for (const std::string& code : *orphans) {
            TakeOver(code, now, out);
            Queue(out, code);
        }
    }
    Done();
}
