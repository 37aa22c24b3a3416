/*
 * Checks what surrounds a match: table codes, the waiting room, the limits on asking for a seat,
 * the stores behind the tables and the daily record files. The lobby tests send messages through
 * the fixture and read the last answer of a type, and often check as well that a refusal left
 * tables, seats and coins as they were. The store tests run the same steps against SQLite and
 * PostgreSQL, and the last test lets several servers share one PostgreSQL database. Store lookups
 * give an optional inside an optional: the outer one tells whether the store answered, the inner
 * one whether there was a row.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>
#include <set>

#include "OnlineFixture.h"
#include "backend/PostgresTablePeers.h"
#include "backend/ScratchPostgres.h"
#include "backend/SqliteTableStore.h"
#include "backend/online/DailyRecords.h"
#include "backend/online/TableCode.h"
#include "platform/ScratchFolder.h"

using nlohmann::json;

// The table of typed codes shows what reading back forgives: small letters, spaces and hyphens. A
// look-alike character is not turned into its neighbour but makes the code invalid, as do a wrong
// length and other signs; the result is then empty.
TEST(TableCode, CodesAreSixCharactersWithoutLookAlikesAndReadBackAsTyped) {
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string code = TableCode::Make();
        ASSERT_EQ(code.size(), 6u);
        for (char c : code) EXPECT_EQ(std::string("0O1I").find(c), std::string::npos) << code;
        EXPECT_EQ(TableCode::Normalise(code), code);
        seen.insert(code);
    }
    // 2000 codes form about 2 million pairs, against roughly 1.07 billion possible codes, so even
    // one repeat is unlikely and the margin of ten is wide.
    EXPECT_GT(seen.size(), 1990u);  // 32^6 codes: repeats are rare
    const std::pair<const char*, const char*> typed[] = {
        {"abc234", "ABC234"}, {"ABC-234", "ABC234"}, {" ab c2 34", "ABC234"},
        {"ABC23O", ""},  {"ABC231", ""}, {"ABC23", ""}, {"ABC2345", ""}, {"AB'C23", ""}, {"", ""},
    };
    for (auto [in, want] : typed) EXPECT_EQ(TableCode::Normalise(in), want) << in;
}

TEST(OnlineLobby, CreateJoinByCodeAndStartByTheCreatorWithBotsInTheEmptySeats) {
    OnlineFixture f;
    const std::string code = f.Create("alice", {{"variant", "callbridge"}, {"level", "hard"}});
    ASSERT_EQ(code.size(), 6u);
    json table = f.Last("alice", "table");
    EXPECT_EQ(table["variant"], "callbridge");
    EXPECT_EQ(table["state"], "waiting");
    EXPECT_EQ(table["you"], 0);
    EXPECT_EQ(table["creator"], 0);

    f.Connect("bob");
    // Typed with a hyphen in the middle, so that the join itself has to normalise the code.
    f.Send("bob", {{"type", "join"}, {"code", code.substr(0, 3) + "-" + code.substr(3)}, {"name", "Bob"}, {"avatar", 4}});
    EXPECT_EQ(f.Last("bob", "table")["you"], 1);
    json joined = f.Last("alice", "joined");
    EXPECT_EQ(joined["seat"], 1);
    EXPECT_EQ(joined["name"], "Bob");
    EXPECT_EQ(joined["avatar"], 4);

    // Refused before the creator starts, while the same message from alice is accepted next.
    f.Send("bob", {{"type", "start"}});
    EXPECT_EQ(f.Last("bob", "refused")["code"], "NotCreator");
    f.Send("alice", {{"type", "start"}});
    table = f.Last("bob", "table");
    EXPECT_EQ(table["state"], "playing");
    EXPECT_EQ(table["seats"][2]["kind"], "bot");
    // The bots get the level that alice chose when she created the table.
    EXPECT_EQ(table["seats"][3]["level"], "hard");

    f.Connect("carol");
    // Refused although bots hold two of the seats: they are not given up to people once the match
    // has started.
    f.Send("carol", {{"type", "join"}, {"code", code}});
    EXPECT_EQ(f.Last("carol", "refused")["code"], "TableStarted");
}

TEST(OnlineLobby, RefusesWhatCannotBeDoneWithAReasonAndChangesNothing) {
    OnlineFixture f;
    const std::string code = f.Create("alice");
    // Counted after the table is made, so that only what the cases below add is seen.
    const std::size_t aliceMail = f.mail["alice"].size();
    struct Case {
        const char* player;
        std::string text;
        const char* code;
    };
    // The blank text of 5000 characters is no JSON either, so the answer "TooLarge" shows that the
    // size is judged before the text is parsed. For a join, a lacking or unreadable code gives the
    // same answer as an unknown one.
    const Case cases[] = {
        {"bob", R"({"type":"join","code":"ZZZZZZ"})", "NoSuchTable"},
        {"bob", R"({"type":"join","code":"not a code"})", "NoSuchTable"},
        {"bob", R"({"type":"join"})", "NoSuchTable"},
        {"bob", R"({"type":"start"})", "NoTable"},
        {"bob", R"({"type":"card","card":"S_A"})", "NoTable"},
        {"bob", R"({"type":"create","variant":"poker"})", "BadMessage"},
        {"bob", R"({"type":"create","level":"godlike"})", "BadMessage"},
        {"bob", R"({"type":"create","startAfter":-1})", "BadMessage"},
        {"bob", R"({"type":"create","startAfter":"soon"})", "BadMessage"},
        {"bob", R"({"type":"quick","variant":7})", "BadMessage"},
        {"bob", "not json", "BadMessage"},
        {"bob", R"([1,2])", "BadMessage"},
        {"bob", R"({"type":5})", "BadMessage"},
        {"bob", std::string(5000, ' '), "TooLarge"},
        {"alice", R"({"type":"create"})", "AlreadySeated"},
        {"alice", R"({"type":"quick"})", "AlreadySeated"},
        {"alice", R"({"type":"dance"})", "BadMessage"},
    };
    for (const Case& c : cases) {
        // Passed as raw text, because some of the cases are not JSON and could not be sent as a
        // message object.
        f.registry.OnText(c.player, c.text);
        EXPECT_EQ(f.Last(c.player, "refused")["code"], c.code) << c.text;
        EXPECT_FALSE(f.Last(c.player, "refused")["reason"].get<std::string>().empty());
    }
    EXPECT_EQ(f.registry.TableCount(), 1u);
    EXPECT_EQ(f.registry.TableOf("bob"), "");
    EXPECT_EQ(f.registry.TableOf("alice"), code);
    EXPECT_EQ(f.mail["alice"].size(), aliceMail + 3);  // only her own three refusals

    // These three fill the table beside alice. It has no start time, so being full does not start
    // it, and the fifth person hears that it is full, not that it has started.
    for (const char* p : {"b", "c", "d"}) f.Send(p, {{"type", "join"}, {"code", code}});
    f.Send("e", {{"type", "join"}, {"code", code}});
    EXPECT_EQ(f.Last("e", "refused")["code"], "TableFull");
}

TEST(OnlineLobby, QuickMatchFillsAnOpenTableAndStartsItAfterTheWaitWithBots) {
    OnlineFixture f;
    f.Send("alice", {{"type", "quick"}});
    const std::string code = f.Last("alice", "table")["code"];
    EXPECT_EQ(f.Last("alice", "table")["open"], true);
    // Alice named no variant and bob asks for callbreak, yet they share a table: callbreak is what
    // a quick match without a variant means.
    f.Send("bob", {{"type", "quick"}, {"variant", "callbreak"}});
    EXPECT_EQ(f.Last("bob", "table")["code"], code);
    f.Send("carol", {{"type", "quick"}, {"variant", "callbridge"}});
    EXPECT_NE(f.Last("carol", "table")["code"], code);  // another variant, another table

    const std::string privateCode = f.Create("dave");
    f.Send("erin", {{"type", "quick"}});
    EXPECT_EQ(f.Last("erin", "table")["code"], code);  // never a private table

    // 19 seconds and then one more: the wait of 20 seconds is measured from the opening of the
    // table, and later arrivals do not extend it.
    f.Advance(19'000);
    EXPECT_EQ(f.Last("alice", "table")["state"], "waiting");
    f.Advance(1'000);
    json table = f.Last("alice", "table");
    EXPECT_EQ(table["state"], "playing");
    // Alice, bob and erin hold seats 0 to 2, so one bot is enough.
    EXPECT_EQ(table["seats"][3]["kind"], "bot");
    EXPECT_EQ(f.Last("dave", "table")["state"], "waiting");  // no start time: waits for its creator
    EXPECT_EQ(privateCode.size(), 6u);
}

TEST(OnlineLobby, ACreatedTableWithAStartTimeStartsWhenFullOrThen) {
    OnlineFixture f;
    // The start time is given in seconds, while the fixture's clock below moves in milliseconds.
    const std::string code = f.Create("alice", {{"startAfter", 30}});
    for (const char* p : {"b", "c"}) f.Send(p, {{"type", "join"}, {"code", code}});
    f.Advance(29'999);
    EXPECT_EQ(f.Last("alice", "table")["state"], "waiting");
    // The fourth person fills the table one millisecond before its time, and the clock does not
    // move again, so it is the full table that starts the match.
    f.Send("d", {{"type", "join"}, {"code", code}});
    EXPECT_EQ(f.Last("alice", "table")["state"], "playing");
}

TEST(OnlineLobby, LeavingTheWaitingRoomFreesTheSeatAndPassesTheCreatorOn) {
    OnlineFixture f;
    const std::string code = f.Create("alice");
    f.Send("bob", {{"type", "join"}, {"code", code}});
    f.Send("alice", {{"type", "leave"}});
    EXPECT_EQ(f.Last("bob", "left")["seat"], 0);
    // Bob does not move up: he keeps seat 1, and only the role of creator passes to him.
    EXPECT_EQ(f.Last("bob", "table")["creator"], 1);
    EXPECT_EQ(f.registry.TableOf("alice"), "");
    f.Send("alice", {{"type", "join"}, {"code", code}});
    EXPECT_EQ(f.Last("alice", "table")["you"], 0);  // the free seat again
    f.Send("bob", {{"type", "leave"}});
    f.Send("alice", {{"type", "leave"}});
    // When the last person leaves, the code goes with the table, so carol is told that there is no
    // such table.
    EXPECT_EQ(f.registry.TableCount(), 0u);  // nobody left: the table closes
    f.Send("carol", {{"type", "join"}, {"code", code}});
    EXPECT_EQ(f.Last("carol", "refused")["code"], "NoSuchTable");
}

TEST(OnlineLobby, ASeatAtAPaidTableNeedsTheEntryFeeAndChangesNothingWhenRefused) {
    struct Case {
        const char* name;
        int64_t balance;
        int64_t fee;
        bool readsFail;
        const char* refused;  // null: seated
    };
    // The edges are a balance equal to the fee, which is enough, and one coin less, which is not.
    // With no fee even an empty balance will do, and a balance that cannot be read refuses the
    // seat rather than letting the player in.
    const Case cases[] = {
        {"rich", 1000, 100, false, nullptr},     {"exact", 100, 100, false, nullptr},
        {"short", 99, 100, false, "NotEnoughCoins"}, {"broke", 0, 100, false, "NotEnoughCoins"},
        {"indebted", -50, 100, false, "NotEnoughCoins"}, {"free table", 0, 0, false, nullptr},
        {"store down", 1000, 100, true, "StoreUnavailable"},
    };
    for (const Case& c : cases)
        for (const char* type : {"create", "join", "quick"}) {
            SCOPED_TRACE(std::string(c.name) + " " + type);
            OnlineSettings settings = OnlineFixture::Quick();
            settings.entryFee = c.fee;
            OnlineFixture f(settings);
            // The host is seated before the reads are made to fail; set earlier, the failure would
            // refuse the host too and leave no table to join.
            f.Connect("host");
            f.Send("host", {{"type", "quick"}});  // a waiting open table, to join or be put at
            const std::string open = f.registry.TableOf("host");
            f.coins.balance["p"] = c.balance;
            f.coins.readsFailing = c.readsFail;
            // Counted with the host's table in place, so a table left behind by a refused create
            // would show.
            const size_t tables = f.registry.TableCount();
            f.Connect("p");
            json message = {{"type", type}};
            if (std::string(type) == "join") message["code"] = open;
            f.Send("p", message);
            if (c.refused) {
                EXPECT_EQ(f.Last("p", "refused")["code"], c.refused);
                // The refusal names the kind of message it answers, so a client can match it to
                // its request.
                EXPECT_EQ(f.Last("p", "refused")["to"], type);
                // Each reason has to be of use to the player: the fee that is needed, or the
                // advice to try again.
                EXPECT_NE(f.Last("p", "refused")["reason"].get<std::string>().find(c.readsFail ? "try again" : "100"),
                          std::string::npos);
                EXPECT_TRUE(f.Last("p", "table").is_null());
                EXPECT_EQ(f.registry.TableOf("p"), "");
                EXPECT_EQ(f.registry.TableCount(), tables);
                // The host must not hear of somebody who was not let in.
                EXPECT_EQ(f.Count("host", "joined"), 0);
            } else {
                EXPECT_TRUE(f.Last("p", "refused").is_null());
                EXPECT_FALSE(f.registry.TableOf("p").empty());
            }
            EXPECT_EQ(f.coins.balance["p"], c.balance);  // the fee is taken at the start, not here
        }

    // Seated already: the seat again costs nothing, even when the coins ran out meanwhile.
    OnlineFixture f;
    const std::string code = f.Create("alice");
    f.coins.balance["alice"] = 0;
    // Joining one's own table again is answered before the coins are looked at, so a balance of 0
    // does not matter.
    f.Send("alice", {{"type", "join"}, {"code", code}});
    EXPECT_TRUE(f.Last("alice", "refused").is_null());
    EXPECT_EQ(f.registry.TableOf("alice"), code);
}

TEST(OnlineLobby, AskingForSeatsIsLimitedPerPlayerAndRefilledByTheClock) {
    OnlineSettings settings = OnlineFixture::Quick();
    // With 3 a minute, one request comes back every 60 / 3 = 20 seconds.
    settings.joinsPerMinute = 3;  // three at once, then one every 20 s
    OnlineFixture f(settings);
    struct Step {
        int64_t advanceMs;
        const char* player;
        json message;
        const char* refused;  // the code of the refusal, null: a table
    };
    const json nowhere = {{"type", "join"}, {"code", "ZZZZZZ"}};
    // Bob uses up his three at once. The requests refused for the limit do not put off the refill:
    // after 19 seconds he is still refused, and one second later, 20 seconds from the start, his
    // create goes through.
    const Step steps[] = {
        {0, "bob", nowhere, "NoSuchTable"},
        {0, "bob", {{"type", "create"}, {"level", "godlike"}}, "BadMessage"},  // refused ones count too
        {0, "bob", nowhere, "NoSuchTable"},
        {0, "bob", nowhere, "TooManyJoins"},
        {0, "bob", {{"type", "create"}}, "TooManyJoins"},
        {0, "bob", {{"type", "quick"}}, "TooManyJoins"},
        {0, "carol", {{"type", "quick"}}, nullptr},  // another player has a bucket of her own
        {19'000, "bob", {{"type", "create"}}, "TooManyJoins"},
        {1'000, "bob", {{"type", "create"}}, nullptr},
        {0, "bob", {{"type", "create"}}, "AlreadySeated"},  // seated: not counted, refused as before
        {0, "bob", {{"type", "start"}}, nullptr},           // other messages are not counted
        {0, "bob", {{"type", "reconnect"}}, nullptr},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.message.dump());
        f.Advance(s.advanceMs);
        // Cleared before each step, so that the answers read below belong to this step alone.
        f.mail[s.player].clear();
        f.Send(s.player, s.message);
        if (s.refused) {
            EXPECT_EQ(f.Last(s.player, "refused")["code"], s.refused);
            if (std::string(s.refused) == "TooManyJoins") {
                EXPECT_NE(f.Last(s.player, "refused")["reason"].get<std::string>().find("try again in"), std::string::npos);
                EXPECT_TRUE(f.Last(s.player, "table").is_null());
            }
        } else {
            EXPECT_TRUE(f.Last(s.player, "refused").is_null());
            EXPECT_FALSE(f.Last(s.player, "table").is_null());
        }
    }
    // Carol's quick table and bob's created one; no refused request left a table behind.
    EXPECT_EQ(f.registry.TableCount(), 2u);

    // 0: no limit.
    settings.joinsPerMinute = 0;
    OnlineFixture unlimited(settings);
    // Far more than any allowance above, and the last answer is still about the code, not about
    // the limit.
    for (int i = 0; i < 50; ++i) unlimited.Send("bob", nowhere);
    EXPECT_EQ(unlimited.Last("bob", "refused")["code"], "NoSuchTable");
}

TEST(OnlineLobby, NamesAreShownCleanAndShort) {
    // Control characters are removed, not turned into spaces, and so are bytes that are not UTF-8,
    // while letters of several bytes survive whole. A name with nothing left becomes "Player". The
    // literal before Bob is split because B is a hex digit and would otherwise be read as part of
    // the escape.
    const std::pair<std::string, std::string> names[] = {
        {"Alice", "Alice"}, {"", "Player"}, {"   ", "Player"}, {"a\nb\tc", "abc"},
        {std::string(40, 'x'), std::string(20, 'x')}, {"\xff\xfe" "Bob", "Bob"},
        {"  Ram  ", "Ram"}, {"\xe0\xa4\xb0\xe0\xa4\xbe\xe0\xa4\xae", "\xe0\xa4\xb0\xe0\xa4\xbe\xe0\xa4\xae"},
    };
    for (const auto& [in, want] : names) EXPECT_EQ(ShownName(in), want) << in;
}

namespace {
// A fresh store for each test and each kind. The store is declared after the database server and
// the folder, so it is destroyed before them.
class TableStoreTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "postgresql") {
            postgres = std::make_unique<ScratchPostgres>();
            ASSERT_TRUE(postgres->Ok()) << postgres->Why();
        }
        // The scheme at the front of the address decides which kind of store is opened; the tests
        // themselves use only the common interface.
        address = GetParam() == "postgresql" ? postgres->Url() : "sqlite:" + (dir / "s.sqlite").string();
        store = OpenTableStore(address, why);
        ASSERT_NE(store, nullptr) << why;
    }
    ScratchFolder dir;
    std::unique_ptr<ScratchPostgres> postgres;
    std::string address;
    std::unique_ptr<TableStore> store;
    std::string why;
};
}  // namespace

TEST_P(TableStoreTest, KeepsTablesAndGivesBackTheUnfinishedOnes) {
    ASSERT_TRUE(store->Save({"AAAAAA", R"({"a":1})", false, 100}, why)) << why;
    ASSERT_TRUE(store->Save({"BBBBBB", "{}", true, 100}, why)) << why;
    // Saving the same code again replaces the row. The quote marks in the state have to come back
    // unchanged, as text and not as part of a statement.
    ASSERT_TRUE(store->Save({"AAAAAA", R"({"a":2, "it's": "x"})", false, 200}, why)) << why;
    auto found = store->Find("AAAAAA", why);
    ASSERT_TRUE(found && *found) << why;
    EXPECT_EQ((*found)->state, R"({"a":2, "it's": "x"})");
    EXPECT_EQ((*found)->updatedAt, 200);
    // The dereference opens the outer optional, so this checks that the store answered with "no
    // such table".
    EXPECT_FALSE(*store->Find("'; DROP TABLE online_tables; --", why));
    auto open = store->Unfinished(why);
    ASSERT_TRUE(open) << why;
    ASSERT_EQ(open->size(), 1u);
    EXPECT_EQ((*open)[0].code, "AAAAAA");
    // Only BBBBBB goes: it is finished, and its time of 100 lies before 150. AAAAAA is unfinished
    // and remains.
    EXPECT_EQ(store->PruneFinished(150, why), 1);
    EXPECT_FALSE(*store->Find("BBBBBB", why));

    store.reset();  // a new process finds them again
    store = OpenTableStore(address, why);
    ASSERT_NE(store, nullptr) << why;
    EXPECT_EQ(store->Unfinished(why)->size(), 1u);
}

TEST_P(TableStoreTest, AWaitingRoomOutlivesItsServer) {
    std::string code;
    {
        OnlineFixture f(OnlineFixture::Quick(), store.get());
        code = f.Create("alice", {{"startAfter", 10}});
        f.Send("bob", {{"type", "join"}, {"code", code}});
    }
    // A second server on the same store, made after the first was destroyed at the end of its
    // block.
    OnlineFixture f(OnlineFixture::Quick(), store.get());
    ASSERT_TRUE(f.registry.Restore(why)) << why;
    EXPECT_EQ(f.registry.TableOf("bob"), code);
    f.Connect("bob");
    f.Send("bob", {{"type", "reconnect"}});
    json table = f.Last("bob", "table");
    EXPECT_EQ(table["you"], 1);
    // Being seated survives the restart, being connected does not: alice counts as absent until
    // she reconnects.
    EXPECT_EQ(table["seats"][0]["connected"], false);
    // The start time was kept with the room, so the match begins without a new request and without
    // waiting for alice.
    f.Advance(10'000);
    EXPECT_EQ(f.Last("bob", "table")["state"], "playing");
}

TEST_P(TableStoreTest, SavesManyTablesInOneCall) {
    // One of the three codes exists already, so the call below has to replace one row and add two.
    ASSERT_TRUE(store->Save({"AAAAAA", "{}", false, 100}, why)) << why;
    std::vector<StoredTable> tables;
    for (const char* code : {"AAAAAA", "BBBBBB", "CCCCCC"}) tables.push_back({code, std::string(R"({"at":")") + code + "\"}", false, 200});
    // One finished table among the three shows that the flag is kept for each row; two unfinished
    // ones remain at the end.
    tables[2].finished = true;
    std::vector<std::string> lost;
    ASSERT_TRUE(store->SaveAll(tables, lost, why)) << why;
    // Lists the tables that were left unwritten because another server owns them; these rows have
    // no owner, so none is expected.
    EXPECT_TRUE(lost.empty());
    for (const StoredTable& table : tables) {
        auto found = store->Find(table.code, why);
        ASSERT_TRUE(found && *found) << table.code << why;
        EXPECT_EQ((*found)->state, table.state);
        EXPECT_EQ((*found)->finished, table.finished);
        EXPECT_EQ((*found)->updatedAt, 200);
    }
    EXPECT_EQ(store->Unfinished(why)->size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Stores, TableStoreTest, ::testing::Values("sqlite", "postgresql"));

TEST(DailyRecords, AppendsEachRecordWholeToTheFileOfItsDayAndNeverThroughALink) {
    ScratchFolder dir;
    DailyRecords records(dir.path / "records");
    std::string why;
    // The test has not made the records folder itself, so it has to exist after this call for the
    // appends to work.
    ASSERT_TRUE(records.Ready(why)) << why;
    const int64_t christmas = 1'798'156'800;  // 2026-12-25 00:00:00 UTC
    ASSERT_TRUE(records.Append("{\"a\":1}\n", christmas, why)) << why;
    // 86,399 seconds later is the last second of the same day and 86,400 the first of the next, so
    // the first two records share a file and the third opens another.
    ASSERT_TRUE(records.Append("{\"b\":2}\n", christmas + 86'399, why)) << why;
    ASSERT_TRUE(records.Append("{\"c\":3}\n", christmas + 86'400, why)) << why;
    EXPECT_EQ(ReadText(dir.path / "records" / "online-2026-12-25.jsonl"), "{\"a\":1}\n{\"b\":2}\n");
    EXPECT_EQ(ReadText(dir.path / "records" / "online-2026-12-26.jsonl"), "{\"c\":3}\n");

    std::ofstream(dir.path / "elsewhere") << "kept\n";
    // The link lies exactly where the file of the third day would be, so a plain open would write
    // into the other file. The append has to fail and leave that file as it was.
    std::filesystem::create_symlink(dir.path / "elsewhere", dir.path / "records" / "online-2026-12-27.jsonl");
    EXPECT_FALSE(records.Append("{\"d\":4}\n", christmas + 2 * 86'400, why));
    EXPECT_EQ(ReadText(dir.path / "elsewhere"), "kept\n");
    // An ordinary file where the folder should be has to be reported by Ready.
    std::ofstream(dir.path / "plain") << "x";
    DailyRecords notAFolder(dir.path / "plain");
    EXPECT_FALSE(notAFolder.Ready(why));
}

TEST(PostgresPeers, OneOwnerPerTableNotesInOrderAndAGoneOwnersTableGoesToOneClaimer) {
    ScratchPostgres postgres;
    ASSERT_TRUE(postgres.Ok()) << postgres.Why();
    std::string why;
    auto store = OpenTableStore(postgres.Url(), why);
    ASSERT_NE(store, nullptr) << why;
    // Held by pointer, so that this server can be destroyed halfway through, while the second goes
    // on.
    auto first = std::make_unique<PostgresTablePeers>(postgres.Url());
    PostgresTablePeers second(postgres.Url());
    ASSERT_TRUE(first->Open(why)) << why;
    ASSERT_TRUE(second.Open(why)) << why;
    EXPECT_NE(first->Self(), second.Self());
    // Each server sees itself as well as the other.
    EXPECT_EQ(*second.Live(why), (std::set<std::string>{first->Self(), second.Self()}));

    StoredTable row("AAAAAA", "{}", false, 1);
    row.owner = first->Self();
    // The quotes in the second name check that a list of players is written and searched without
    // being cut at them.
    row.players = {"alice", "it's \"bob\""};
    row.quick = "callbreak";
    ASSERT_TRUE(store->Save(row, why)) << why;
    auto seat = second.SeatOf("it's \"bob\"", why);
    ASSERT_TRUE(seat && *seat) << why;
    EXPECT_EQ((*seat)->code, "AAAAAA");
    EXPECT_EQ((*seat)->owner, first->Self());
    EXPECT_TRUE((*seat)->alive);
    EXPECT_FALSE(*second.SeatOf("carol", why));
    EXPECT_EQ((*second.QuickAt("callbreak", why))->code, "AAAAAA");
    // A server finds its own open tables without asking, so the search covers those of the others
    // only.
    EXPECT_FALSE(*first->QuickAt("callbreak", why));  // its own are not elsewhere
    EXPECT_FALSE(*second.QuickAt("callbridge", why));

    // While its owner runs the table is not free, and another server's save leaves it.
    EXPECT_FALSE(*second.Claim("AAAAAA", why));
    EXPECT_TRUE(second.Orphans(why)->empty());
    StoredTable theirs = row;
    theirs.owner = second.Self();
    theirs.state = R"({"x":1})";
    std::vector<std::string> lost;
    // The call as a whole succeeds: a row that belongs to another server is not an error but is
    // named in the list and left as it was.
    ASSERT_TRUE(store->SaveAll({theirs}, lost, why)) << why;
    EXPECT_EQ(lost, std::vector<std::string>{"AAAAAA"});
    EXPECT_EQ((*store->Find("AAAAAA", why))->state, "{}");

    // Notes arrive in the order sent, one too large for a NOTIFY among them.
    std::mutex mutex;
    std::vector<json> got;
    ASSERT_TRUE(second.Start([&](const json& note) { std::lock_guard lock(mutex); got.push_back(note); }, [] {}, why));
    std::vector<std::pair<std::string, json>> notes;
    // Note 20 carries 20,000 characters, while PostgreSQL limits a NOTIFY payload to less than
    // 8000 bytes by default. It has to travel another way and still arrive between notes 19 and
    // 21.
    for (int i = 0; i < 60; ++i)
        notes.push_back({second.Self(), {{"n", i}, {"pad", std::string(i == 20 ? 20000 : 400, 'x')}}});
    // Addressed to nobody who runs: it must not reach the second server or disturb the others, so
    // 60 notes are expected, not 61.
    notes.push_back({"not a server", {{"n", -1}}});
    first->Send(notes);
    // Polls for up to 60 seconds and gives up the lock before each sleep, so that the receiving
    // thread can add to the list.
    for (int i = 0; i < 6000; ++i) {
        {
            std::lock_guard lock(mutex);
            if (got.size() >= 60) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(got.size(), 60u);
        for (int i = 0; i < 60; ++i) {
            EXPECT_EQ(got[i]["n"], i);
            EXPECT_EQ(got[i]["pad"].get<std::string>().size(), i == 20 ? 20000u : 400u);
        }
    }

    // The owner goes: its table is an orphan, the first claimer takes it, the next gets nothing,
    // and the old owner's late save is left out.
    first.reset();
    bool orphaned = false;
    // That the owner is gone may take a moment to be noticed, so the question is repeated for up
    // to 60 seconds. A failed lookup counts as "not yet".
    for (int i = 0; i < 600 && !orphaned; ++i) {
        auto orphans = second.Orphans(why);
        orphaned = orphans && *orphans == std::vector<std::string>{"AAAAAA"};
        if (!orphaned) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(orphaned) << why;
    PostgresTablePeers third(postgres.Url());
    ASSERT_TRUE(third.Open(why)) << why;
    // The claim returns the row as last kept, so the new owner can go on from that state.
    auto won = second.Claim("AAAAAA", why);
    ASSERT_TRUE(won && *won) << why;
    EXPECT_EQ((*won)->state, "{}");
    // The table now belongs to a running server again, and so is no longer free.
    EXPECT_FALSE(*third.Claim("AAAAAA", why));
    lost.clear();
    // This row still names the first server as its owner, just as a write that was delayed past
    // the takeover would.
    ASSERT_TRUE(store->SaveAll({row}, lost, why)) << why;
    EXPECT_EQ(lost, std::vector<std::string>{"AAAAAA"});
    // The receiver refers to the mutex and the list, which are declared after this server and so
    // destroyed before it; it has to stop while they still exist.
    second.Stop();
}
