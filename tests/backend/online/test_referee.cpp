/*
 * Drives online matches by sending the players' messages to a registry, then checks what each
 * player hears, what happens to the coins and what is recorded. SeatAndStart fills and starts a
 * table; PlayOut answers each person's latest view and moves the fixture's clock when nobody has a
 * move to make. The finished record goes to the callbreak program, which judges it apart from the
 * registry. Later tests bring their own table store, committer or coin service, to control when a
 * change is kept and when it is heard. Mail piles up during a test, so some tests clear it or note
 * its size before the step they check.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "OnlineFixture.h"
#include "backend/ScratchPostgres.h"
#include "backend/TableStore.h"
#include "game/Match.h"
#include "platform/ForkedChild.h"
#include "platform/ScratchFolder.h"

using nlohmann::json;

namespace {
const std::vector<std::string> kFour{"p0", "p1", "p2", "p3"};

// Seats the players at one table made by the first (any settings) and starts it.
std::string SeatAndStart(OnlineFixture& f, const std::vector<std::string>& players, json create = json::object()) {
    // The creator sits at seat 0 and must also be the one who sends the start, since a start from
    // another seat is refused. The rest take seats 1, 2 and 3 in list order, and with fewer than
    // four names bots fill what is left.
    const std::string code = f.Create(players[0], create);
    for (size_t i = 1; i < players.size(); ++i) {
        f.Connect(players[i]);
        f.Send(players[i], {{"type", "join"}, {"code", code}, {"name", players[i]}});
    }
    f.Send(players[0], {{"type", "start"}});
    return code;
}

// The end message stays in the mail, so once this is true it stays true until a test clears that
// player's mail.
bool Over(const OnlineFixture& f, const std::string& player) { return !f.Last(player, "over").is_null(); }

// Each person plays the first legal card and calls 2, answering the view's step,
// until every one of them saw the end; the clock moves while only bots are due.
void PlayOut(OnlineFixture& f, const std::vector<std::string>& players, int limit = 5000) {
    // When a person's own move ends the match, that pass has already noted that they had not seen
    // the end, so it is the next pass that returns.
    for (int i = 0; i < limit; ++i) {
        bool acted = false, allOver = true;
        for (const std::string& p : players) {
            allOver = allOver && Over(f, p);
            // Read again for each person, because an earlier person's move in this same pass may
            // have passed the turn on.
            json view = f.Last(p, "view");
            if (view.is_null() || Over(f, p) || view["turn"] != view["you"]) continue;
            // Sending back the view's step ties the answer to the position it was chosen for, so
            // an answer that comes too late can be told from a current one.
            if (view["phase"] == "calling")
                f.Send(p, {{"type", "call"}, {"tricks", 2}, {"step", view["step"]}});
            else if (view["phase"] == "playing")
                f.Send(p, {{"type", "card"}, {"card", view["legal"][0]}, {"step", view["step"]}});
            else
                continue;
            acted = true;
        }
        if (allOver) return;
        // Time moves only after a pass in which nobody could act, so people do not run into their
        // own deadlines while they still have a move to make.
        if (!acted) f.Advance(1);
    }
    // FAIL returns from this helper only; the calling test still runs the checks that follow.
    FAIL() << "the match did not end";
}

// Walks arrays and objects to any depth and collects the strings that are card names. For an
// object only the values are visited, not the keys, and strings with a negative card id are passed
// over.
void CardsIn(const json& value, std::vector<std::string>& into) {
    if (value.is_string() && Cards::IdOfName(value.get<std::string>()) >= 0) into.push_back(value.get<std::string>());
    if (value.is_structured())
        for (const json& item : value) CardsIn(item, into);
}

// Every card named in any message a player got was in that player's hand at the
// deal or had been played by then; the hands seen at each deal never overlap.
void ExpectNoHiddenCard(const OnlineFixture& f, const std::vector<std::string>& players) {
    // Shared by all the players and keyed by round: a second insert of the same card in one round
    // fails, which shows two hands overlapping, while the same card in a later round is fine.
    std::map<int, std::set<std::string>> dealtByRound;
    for (const std::string& p : players) {
        std::set<std::string> hand, played;
        int round = 0;
        for (const json& m : f.mail.at(p)) {
            if (m["type"] == "dealt") played.clear();
            // Only the first view of a round fills the hand. Later views list fewer cards as they
            // are played, but the set keeps all 13, so a player's own earlier cards still count as
            // known. The counter starts at 0, so this relies on rounds being numbered from another
            // value.
            if (m["type"] == "view" && m["round"] != round) {
                round = m["round"];
                hand.clear();
                for (const json& c : m["hand"]) hand.insert(c.get<std::string>());
                ASSERT_EQ(hand.size(), 13u) << p << " round " << round;
                for (const std::string& c : hand)
                    EXPECT_TRUE(dealtByRound[round].insert(c).second) << c << " in two hands in round " << round;
            }
            // Added before the check below, because the message that announces a card names it and
            // makes it public at that moment.
            if (m["type"] == "played") played.insert(m["card"].get<std::string>());
            std::vector<std::string> named;
            CardsIn(m, named);
            for (const std::string& c : named)
                EXPECT_TRUE(hand.count(c) || played.count(c)) << p << " was shown " << c << " in " << m.dump();
        }
    }
}

// The callbreak program built beside the tests.
std::string CallbreakBinary() {
    // Without the variable the program is looked for under the working directory.
    const char* dir = std::getenv("CB_TEST_BIN_DIR");
    return std::string(dir ? dir : ".") + "/src/app/callbreak";
}

// `callbreak sim --check` on the record: its exit code (0: valid).
int SimCheck(const ScratchFolder& dir, const std::string& record) {
    const auto file = dir.path / "record.jsonl";
    // The temporary stream is closed at the end of this statement, so the whole record is on disk
    // before the child process opens it.
    std::ofstream(file) << record;
    // Both output streams go to check.out, which the callers print when the check fails. The
    // folder belongs to the caller, so the record and the output are still there after the return.
    ForkedChild check({CallbreakBinary(), "sim", "--check", file.string()},
                      ProgramOptions{.out = (dir.path / "check.out").string(), .err = (dir.path / "check.out").string()});
    return check.ExitCodeWithin(std::chrono::seconds(60));
}
}  // namespace

class FourPeople : public ::testing::TestWithParam<std::string> {};

// Runs once for each variant. With four people at 1000 coins and a fee of 100, the prize is 4 x
// 100 = 400, so the winner ends at 1000 - 100 + 400 = 1300 and the others at 900.
TEST_P(FourPeople, PlayAWholeMatchSeeingOnlyTheirOwnHandsPayingOnceAndRecorded) {
    OnlineFixture f;
    for (const std::string& p : kFour) f.coins.balance[p] = 1000;
    const std::string code = SeatAndStart(f, kFour, {{"variant", GetParam()}});
    PlayOut(f, kFour);
    ExpectNoHiddenCard(f, kFour);

    const json over = f.Last("p0", "over");
    const int winner = over["winner"];
    // Fatal, because the winner is used below as an index into kFour.
    ASSERT_GE(winner, 0);
    EXPECT_EQ(over["prize"], 400);
    for (int s = 0; s < 4; ++s) {
        const std::string& p = kFour[s];
        EXPECT_EQ(f.coins.balance[p], s == winner ? 1300 : 900) << p;
        // The count is kept under the player, the table's code and the purpose, so 1 means the fee
        // took effect exactly once for this table.
        EXPECT_EQ(f.coins.applied[p + " table:" + code + ":fee"], 1);
        EXPECT_EQ(f.Last(p, "over"), over);
        EXPECT_EQ(f.Count(p, "refused"), 0) << f.Last(p, "refused").dump();
    }
    EXPECT_EQ(f.coins.applied[kFour[winner] + " table:" + code + ":prize"], 1);
    EXPECT_EQ(f.Last(kFour[winner], "coins")["balance"], 1300);
    // With the match over and all coins settled, the registry drops the table and frees its
    // players.
    EXPECT_EQ(f.registry.TableCount(), 0u);
    EXPECT_EQ(f.registry.TableOf("p0"), "");

    const std::string& record = f.records[code];
    ASSERT_FALSE(record.empty());
    // The first line of the record is its head, a JSON object of its own; the rest of the record
    // follows after the newline.
    const json head = json::parse(record.substr(0, record.find('\n')));
    EXPECT_EQ(head["levels"], json({"human", "human", "human", "human"}));
    EXPECT_EQ(head["variant"], GetParam());
    ScratchFolder dir;
    EXPECT_EQ(SimCheck(dir, record), 0) << ReadText(dir.path / "check.out");
    // Sealed before the first deal: the commitment the table showed fits the seed and salt revealed.
    std::string commitment;
    for (const json& m : f.mail["p1"])
        if (m["type"] == "table" && m.contains("commitment")) commitment = m["commitment"];
    EXPECT_EQ(commitment.size(), 64u);
    EXPECT_EQ(head["commitment"], commitment);
    EXPECT_EQ(over["reveal"]["seed"], head["seed"]);
    // Reads the record.jsonl that SimCheck wrote into this folder, so SimCheck has to run first.
    // The exit code and the printed word are both checked.
    ForkedChild verify({CallbreakBinary(), "verify", (dir.path / "record.jsonl").string()},
                       ProgramOptions{.out = (dir.path / "verify.out").string()});
    EXPECT_EQ(verify.ExitCodeWithin(std::chrono::seconds(60)), 0) << ReadText(dir.path / "verify.out");
    EXPECT_NE(ReadText(dir.path / "verify.out").find("fair"), std::string::npos) << ReadText(dir.path / "verify.out");
}

INSTANTIATE_TEST_SUITE_P(Variants, FourPeople, ::testing::Values("callbreak", "callbridge"));

TEST(OnlineReferee, ASilentSeatIsPlayedByItsBotAtEachDeadlineAndShowsAway) {
    OnlineSettings settings = OnlineFixture::Quick();
    OnlineFixture f(settings);
    const std::string code = SeatAndStart(f, {"alice", "bob"}, {{"level", "easy"}});
    // Seat 3 (a bot) calls first; then seat 2 (a bot); then bob at seat 1.
    f.Advance(0);
    json view = f.Last("bob", "view");
    ASSERT_EQ(view["turn"], 1);
    EXPECT_EQ(view["deadlineIn"], 20'000);
    // Checks both sides of the deadline: at 19,999 ms the turn is still bob's, and one millisecond
    // later his bot has called for him.
    f.Advance(19'999);
    EXPECT_EQ(f.Last("bob", "view")["turn"], 1);
    f.Advance(1);
    EXPECT_EQ(f.Last("alice", "away"), json({{"type", "away"}, {"seat", 1}, {"away", true}}));
    EXPECT_EQ(f.Last("alice", "called")["seat"], 1);
    EXPECT_EQ(f.Last("alice", "called")["by"], "bot");
    // This view was copied before the deadline, so its step is now old. The call is refused as
    // late, yet sending it is enough to mark bob as present again.
    f.Send("bob", {{"type", "call"}, {"tricks", 3}, {"step", view["step"]}});
    EXPECT_EQ(f.Last("bob", "refused")["code"], "Late");
    EXPECT_EQ(f.Last("alice", "away")["away"], false);  // he acted: back

    // Alice never answers: every turn of hers goes to her bot at its deadline, 15 s for a card.
    int aliceTurns = 0;
    for (int i = 0; i < 4000 && !Over(f, "bob"); ++i) {
        view = f.Last("bob", "view");
        if (view["turn"] == 1 && view["phase"] != "between") {
            // These answers carry no step, which is optional; without one, a move is judged
            // against the current position alone.
            if (view["phase"] == "calling")
                f.Send("bob", {{"type", "call"}, {"tricks", 2}});
            else
                f.Send("bob", {{"type", "card"}, {"card", view["legal"][0]}});
            continue;
        }
        // Counts passes rather than turns: a call's 20 seconds take two jumps of 15, so that one
        // turn is counted twice.
        if (f.Last("alice", "view")["turn"] == 0) ++aliceTurns;
        // The long jump is needed only until alice is marked away. After that the clock moves by 1
        // ms a pass, and 4000 passes make just 4 seconds, so the match can end within the limit
        // only if the bot of an away seat does not wait out a 15 second deadline.
        f.Advance(f.Last("alice", "view")["turn"] == 0 && !f.Last("alice", "view")["away"][0] ? 15'000 : 1);
    }
    EXPECT_TRUE(Over(f, "alice"));
    EXPECT_GT(aliceTurns, 10);
    // The one refusal is the late call above.
    EXPECT_EQ(f.Count("bob", "refused"), 1);
    EXPECT_EQ(f.Last("bob", "away")["seat"], 0);  // alice stayed away to the end
    ScratchFolder dir;
    EXPECT_EQ(SimCheck(dir, f.records[code]), 0) << ReadText(dir.path / "check.out");
    const json head = json::parse(f.records[code].substr(0, f.records[code].find('\n')));
    // Alice and bob stay "human" in the record although bots made moves for them: being away does
    // not change who holds the seat.
    EXPECT_EQ(head["levels"], json({"human", "human", "easy", "easy"}));
}

TEST(OnlineReferee, RefusesEveryCheatWithItsReasonAndChangesNothing) {
    OnlineFixture f;
    SeatAndStart(f, kFour);
    // Calls go 3, 2, 1, 0: p3 calls; p2 is next.
    f.Send("p3", {{"type", "call"}, {"tricks", 3}});
    // A copy to compare with after the refusals: an equal view means that neither the turn, the
    // step nor the hand has moved.
    const json before = f.Last("p2", "view");
    ASSERT_EQ(before["turn"], 2);
    struct Case {
        const char* player;
        json message;
        const char* code;
    };
    // A card from p0's hand, kept until play begins, when p3 will try to play it.
    const std::string othersCard = f.Last("p0", "view")["hand"][0];
    // Each case has its own reason. A number outside the range is a bad call, while a string or a
    // lacking number is a malformed message. A wrong step counts as not being on turn, even for
    // the seat that is. An unknown card name is reported as malformed although nobody may play a
    // card yet.
    const Case calling[] = {
        {"p3", {{"type", "call"}, {"tricks", 4}}, "AlreadyCalled"},
        {"p1", {{"type", "call"}, {"tricks", 4}}, "NotYourTurn"},
        {"p2", {{"type", "call"}, {"tricks", 0}}, "BadCall"},
        {"p2", {{"type", "call"}, {"tricks", 14}}, "BadCall"},
        {"p2", {{"type", "call"}, {"tricks", "3"}}, "BadMessage"},
        {"p2", {{"type", "call"}}, "BadMessage"},
        {"p2", {{"type", "call"}, {"tricks", 3}, {"step", 0}}, "NotYourTurn"},
        {"p2", {{"type", "card"}, {"card", before["hand"][0]}}, "NotPlaying"},
        {"p2", {{"type", "card"}, {"card", "X_11"}}, "BadMessage"},
        {"p2", {{"type", "start"}}, "TableStarted"},
    };
    for (const Case& c : calling) {
        f.Send(c.player, c.message);
        EXPECT_EQ(f.Last(c.player, "refused")["code"], c.code) << c.message.dump();
    }
    EXPECT_EQ(f.Last("p2", "view"), before);
    // The order matters: the turn goes down from seat 2 to seat 0, and a call out of order would
    // be refused.
    for (const char* p : {"p2", "p1", "p0"}) f.Send(p, {{"type", "call"}, {"tricks", 2}});

    // Play: seat 3 leads the first trick.
    json lead = f.Last("p3", "view");
    ASSERT_EQ(lead["phase"], "playing");
    ASSERT_EQ(lead["turn"], 3);
    EXPECT_EQ(lead["legal"].size() > 0, true);
    EXPECT_FALSE(f.Last("p2", "view").contains("legal"));  // only the seat whose turn it is
    // Stays empty when every card in the hand may be led; the refusal is then not tried, since the
    // deal does not offer the case. When a card may not be led, the reason expected is that it is
    // a spade.
    std::string notLegal;
    for (const json& c : lead["hand"])
        if (std::find(lead["legal"].begin(), lead["legal"].end(), c) == lead["legal"].end()) notLegal = c;
    f.Send("p3", {{"type", "card"}, {"card", othersCard}});
    EXPECT_EQ(f.Last("p3", "refused")["code"], "NotInHand");
    if (!notLegal.empty()) {
        f.Send("p3", {{"type", "card"}, {"card", notLegal}});
        EXPECT_EQ(f.Last("p3", "refused")["code"], "NoSpadeLead");
    }
    // A call sent during play is answered by what the seat has already done, not by the phase.
    f.Send("p3", {{"type", "call"}, {"tricks", 2}});
    EXPECT_EQ(f.Last("p3", "refused")["code"], "AlreadyCalled");
    EXPECT_EQ(f.Last("p3", "view"), lead);
    f.Send("p3", {{"type", "card"}, {"card", lead["legal"][0]}});
    // After p3's card the turn has moved on, and the reason given is the more exact one, that this
    // seat has already played.
    f.Send("p3", {{"type", "card"}, {"card", lead["hand"].back()}});
    EXPECT_EQ(f.Last("p3", "refused")["code"], "AlreadyPlayed");
    // Seat 2 must follow the suit led when it can.
    const json second = f.Last("p2", "view");
    // The suit is the first character of a card's name, so a card such as S_A has suit S.
    const char suit = lead["legal"][0].get<std::string>()[0];
    bool holdsSuit = false;
    std::string offSuit;
    for (const json& c : second["hand"]) {
        if (c.get<std::string>()[0] == suit) holdsSuit = true;
        else offSuit = c;
    }
    // The refusal can be shown only when the hand holds both the suit led and another one; the
    // random deal may not give that, and the step is then passed over.
    if (holdsSuit && !offSuit.empty()) {
        f.Send("p2", {{"type", "card"}, {"card", offSuit}});
        EXPECT_EQ(f.Last("p2", "refused")["code"], "FollowSuit");
    }
    EXPECT_EQ(f.Last("p2", "view"), second);
}

TEST(OnlineReferee, ALeaverIsReplacedForGoodAndAReconnectGetsTheSeatAndTheView) {
    OnlineFixture f;
    const std::string code = SeatAndStart(f, {"alice", "bob", "carol"});
    f.Advance(0);
    const json hand = f.Last("bob", "view")["hand"];

    // Closing the socket only marks the seat as disconnected; unlike leaving, it does not give the
    // seat up.
    f.registry.OnSocketClosed("bob");
    EXPECT_EQ(f.Last("alice", "connection"), json({{"type", "connection"}, {"seat", 1}, {"connected", false}}));
    // Emptied so that the table and the view read below can only come from the reconnect.
    f.mail["bob"].clear();
    f.Connect("bob");
    f.Send("bob", {{"type", "reconnect"}});
    EXPECT_EQ(f.Last("bob", "table")["you"], 1);
    EXPECT_EQ(f.Last("bob", "table")["state"], "playing");
    EXPECT_EQ(f.Last("bob", "view")["hand"], hand);
    EXPECT_EQ(f.Last("alice", "connection")["connected"], true);

    // Leaving a running match is final: a bot takes the seat at the table's level, the player no
    // longer belongs to the table, and joining again by its code is refused.
    f.Send("carol", {{"type", "leave"}});
    EXPECT_EQ(f.Last("alice", "replaced"), json({{"type", "replaced"}, {"seat", 2}, {"level", "normal"}}));
    EXPECT_EQ(f.Last("alice", "view")["away"][2], true);
    EXPECT_EQ(f.registry.TableOf("carol"), "");
    f.Send("carol", {{"type", "join"}, {"code", code}});
    EXPECT_EQ(f.Last("carol", "refused")["code"], "TableStarted");
    // Cleared after the refusal above, so that any later message to carol would show.
    f.mail["carol"].clear();
    // Carol is not listed, because she will not be told of the end and the loop would wait for her
    // in vain.
    PlayOut(f, {"alice", "bob"});
    EXPECT_TRUE(f.mail["carol"].empty());  // nothing more reaches a leaver
    EXPECT_EQ(f.coins.balance["carol"], 900);  // the fee stays paid
    const json head = json::parse(f.records[code].substr(0, f.records[code].find('\n')));
    // Seat 2 is still recorded as "human", as it was at the start; the "normal" is seat 3, which
    // was a bot from the first deal.
    EXPECT_EQ(head["levels"], json({"human", "human", "human", "normal"}));
}

TEST(OnlineReferee, CoinsTheStoreCannotTakeAreTriedAgainUntilTheyAre) {
    OnlineFixture f;
    // Set before the start, so the fee itself cannot be taken; the match is played all the same.
    f.coins.failing = true;
    const std::string code = SeatAndStart(f, {"alice"});
    EXPECT_EQ(f.Count("alice", "coins"), 0);
    PlayOut(f, {"alice"});
    // The table outlives its match for as long as coins are outstanding, since the registry still
    // has to settle them.
    EXPECT_EQ(f.registry.TableCount(), 1u);  // over, but the fee is owed
    f.coins.failing = false;
    // One second is enough for the next attempt, which settles the fee and, if alice won, the
    // prize: 1000 - 100 + 400 = 1300.
    f.Advance(1000);
    EXPECT_EQ(f.coins.balance["alice"], f.Last("alice", "over")["winner"] == 0 ? 1300 : 900);
    // However many attempts failed, the fee takes effect once.
    EXPECT_EQ(f.coins.applied["alice table:" + code + ":fee"], 1);
    EXPECT_EQ(f.registry.TableCount(), 0u);
}

namespace {
// Opens a real store for each kind named by the parameter. Members are destroyed in reverse order,
// so the store closes before the database server or the folder beneath it goes away.
class RestartTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "postgresql") {
            postgres = std::make_unique<ScratchPostgres>();
            ASSERT_TRUE(postgres->Ok()) << postgres->Why();
        }
        address = GetParam() == "postgresql" ? postgres->Url() : "sqlite:" + (dir.path / "s.sqlite").string();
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

TEST_P(RestartTest, AMatchGoesOnAfterItsServerRestartsWithTheSameHandsAndNoSecondFee) {
    std::string code;
    json hand, view;
    FakeCoins coins;
    {
        // The first server lives in this block only. It holds a plain pointer to the store, so it
        // has to be gone before the store is reset.
        OnlineFixture f(OnlineFixture::Quick(), store.get());
        code = SeatAndStart(f, {"alice", "bob"}, {{"level", "hard"}});
        // Each pass makes one move or moves the clock by 1 ms, which stops the match part of the
        // way through.
        for (int i = 0; i < 40; ++i) {  // some calls and cards
            view = f.Last("bob", "view");
            if (view["turn"] == 1 && view["phase"] == "calling") f.Send("bob", {{"type", "call"}, {"tricks", 2}});
            else if (view["turn"] == 1 && view["phase"] == "playing") f.Send("bob", {{"type", "card"}, {"card", view["legal"][0]}});
            else if (f.Last("alice", "view")["turn"] == 0 && f.Last("alice", "view")["phase"] == "calling")
                f.Send("alice", {{"type", "call"}, {"tricks", 2}});
            else if (f.Last("alice", "view")["turn"] == 0) f.Send("alice", {{"type", "card"}, {"card", f.Last("alice", "view")["legal"][0]}});
            else f.Advance(1);
        }
        view = f.Last("bob", "view");
        ASSERT_GT(view["step"].get<int>(), 6);
        // The coins live in the fixture, so they are carried over by hand. With a fresh set, a fee
        // wrongly charged again after the restart would be counted as the first one.
        coins = f.coins;
    }
    // The store is closed and opened again from its address, so what follows depends only on what
    // was written to it.
    store.reset();
    store = OpenTableStore(address, why);
    ASSERT_NE(store, nullptr) << why;
    OnlineFixture f(OnlineFixture::Quick(), store.get());
    f.coins = coins;
    // Comes before anyone connects: the players can reconnect only to tables that the registry has
    // already read back.
    ASSERT_TRUE(f.registry.Restore(why)) << why;
    EXPECT_EQ(f.registry.TableOf("alice"), code);
    for (const char* p : {"alice", "bob"}) {
        f.Connect(p);
        f.Send(p, {{"type", "reconnect"}});
    }
    json again = f.Last("bob", "view");
    // Hand, step, trick and calls together show that the match resumes at the same position, not
    // at a new deal.
    EXPECT_EQ(again["hand"], view["hand"]);
    EXPECT_EQ(again["step"], view["step"]);
    EXPECT_EQ(again["trick"], view["trick"]);
    EXPECT_EQ(again["calls"], view["calls"]);
    PlayOut(f, {"alice", "bob"});
    EXPECT_EQ(f.coins.applied["bob table:" + code + ":fee"], 1);
    ScratchFolder check;
    // The record must be valid as a whole, although the moves were made under two servers.
    EXPECT_EQ(SimCheck(check, f.records[code]), 0) << ReadText(check.path / "check.out");
    // The outer optional is empty when the store fails, the inner one when there is no such table,
    // so both are tested before the row is read.
    auto kept = store->Find(code, why);
    ASSERT_TRUE(kept && *kept) << why;
    EXPECT_TRUE((*kept)->finished);
}

INSTANTIATE_TEST_SUITE_P(Stores, RestartTest, ::testing::Values("sqlite", "postgresql"));

namespace {
// Tables kept in memory: a store that can fail, and how many tables each write held.
struct CountingTableStore : TableStore {
    // Affects writes only; reading goes on working while this is set.
    bool failing = false;
    // Only writes that succeed are noted, so a failed attempt leaves no entry.
    std::vector<size_t> writes;
    std::map<std::string, StoredTable> rows;

    // A failure changes nothing, and the comma expression sets the reason and then returns false.
    // Otherwise each row replaces the one with the same code, and no table is reported as lost to
    // another owner.
    bool SaveAll(const std::vector<StoredTable>& tables, std::vector<std::string>&, std::string& why) override {
        if (failing) return why = "store unavailable", false;
        writes.push_back(tables.size());
        for (const StoredTable& t : tables) rows[t.code] = t;
        return true;
    }
    // Both branches give an inner optional, so the outer one is filled even for an unknown code:
    // "not found" is an answer here, not a failure.
    std::optional<std::optional<StoredTable>> Find(const std::string& code, std::string&) override {
        auto it = rows.find(code);
        return it == rows.end() ? std::optional<StoredTable>() : std::optional<StoredTable>(it->second);
    }
    std::optional<std::vector<StoredTable>> Unfinished(std::string&) override {
        std::vector<StoredTable> list;
        for (const auto& [code, t] : rows)
            if (!t.finished) list.push_back(t);
        return list;
    }
    std::optional<int> PruneFinished(int64_t, std::string&) override { return 0; }
};
}  // namespace

TEST(OnlineReferee, NothingIsSaidBeforeItIsKeptAndQueuedChangesAreKeptInOneWrite) {
    CountingTableStore store;
    OnlineFixture f(OnlineFixture::Quick(), &store);
    const std::string code = SeatAndStart(f, kFour);

    // The store fails: p3's call is taken, and nobody hears of it (p3 neither) until it is kept.
    const std::string keptBefore = store.rows.at(code).state;
    store.failing = true;
    // Sizes rather than contents are compared, so a message of any type sent too early would show.
    const size_t heard = f.mail["p2"].size(), own = f.mail["p3"].size();
    f.Send("p3", {{"type", "call"}, {"tricks", 3}});
    // Enough time for a retry while the store still fails; it must not let the messages out
    // either.
    f.Advance(500);
    EXPECT_EQ(f.mail["p2"].size(), heard);
    EXPECT_EQ(f.mail["p3"].size(), own);
    store.failing = false;
    f.Advance(500);  // the retry
    EXPECT_EQ(f.Last("p2", "view")["calls"][3], 3);
    EXPECT_EQ(f.Last("p2", "view")["turn"], 2);
    EXPECT_NE(store.rows.at(code).state, keptBefore);

    // With a committer, changes queue until it flushes: two tables, one write, then what they said.
    int wakes = 0;
    // From here on the registry only asks to be flushed; the callback counts these requests and
    // writes nothing itself.
    f.registry.SetCommitter([&wakes] { ++wakes; });
    // Forgets the earlier writes, so the list below holds the flush alone.
    store.writes.clear();
    f.Send("p2", {{"type", "call"}, {"tricks", 2}});
    f.Connect("q0");
    f.Send("q0", {{"type", "create"}});
    EXPECT_GE(wakes, 2);
    EXPECT_TRUE(store.writes.empty());
    // Still the turn from before p2's call: p1 learns of it only once it has been kept.
    EXPECT_EQ(f.Last("p1", "view")["turn"], 2);
    EXPECT_TRUE(f.Last("q0", "table").is_null());
    f.registry.Flush();
    // One entry with the value 2: a single write that held both the running table and the new one.
    EXPECT_EQ(store.writes, std::vector<size_t>{2});
    EXPECT_EQ(f.Last("p1", "view")["turn"], 1);
    EXPECT_FALSE(f.Last("q0", "table").is_null());
}

TEST(OnlineReferee, AFlushOverManyTablesSaysToEachPlayerWhatItSaysWithoutACommitterInTheSameOrder) {
    // Enough tables that a flush spreads its documents and messages over its threads.
    CountingTableStore storeNow, storeLater;
    // Both registries get the same players and moves. The first has no committer and speaks at
    // once, and so serves as the model for the second.
    OnlineFixture now(OnlineFixture::Quick(), &storeNow), later(OnlineFixture::Quick(), &storeLater);
    std::vector<std::string> players;
    for (int t = 0; t < 40; ++t) {
        std::vector<std::string> four;
        for (int s = 0; s < 4; ++s) four.push_back("t" + std::to_string(t) + "p" + std::to_string(s));
        SeatAndStart(now, four);
        SeatAndStart(later, four);
        players.insert(players.end(), four.begin(), four.end());
    }
    // The codes and the deals' seals differ; the play from here on does not.
    std::map<std::string, size_t> seatedNow, seatedLater;
    for (const std::string& p : players) {
        seatedNow[p] = now.mail[p].size();
        seatedLater[p] = later.mail[p].size();
    }
    later.registry.SetCommitter([] {});
    // Each sweep every seat whose turn it is answers the view it holds; the second
    // registry says nothing until its flush, which takes every table's change at once.
    for (int sweep = 0; sweep < 50; ++sweep) {  // within the first round
        for (OnlineFixture* f : {&now, &later}) {
            // All answers are collected before any is sent. In the first registry a move changes
            // the next player's view at once, so answering on the way could move one table several
            // times in a sweep.
            std::vector<std::pair<std::string, json>> answers;
            for (const std::string& p : players) {
                json view = f->Last(p, "view");
                if (view.is_null() || view["turn"] != view["you"]) continue;
                if (view["phase"] == "calling")
                    answers.emplace_back(p, json{{"type", "call"}, {"tricks", 2}, {"step", view["step"]}});
                else if (view["phase"] == "playing")
                    answers.emplace_back(p, json{{"type", "card"}, {"card", view["legal"][0]}, {"step", view["step"]}});
            }
            // One answer for each of the 40 tables: four people sit at each, so no bot is due and
            // exactly one seat is on turn.
            ASSERT_EQ(answers.size(), 40u) << "sweep " << sweep;
            for (const auto& [p, answer] : answers) f->Send(p, answer);
        }
        later.registry.Flush();
        ASSERT_EQ(storeLater.writes.back(), 40u);  // one write for every table's change
    }
    for (const std::string& p : players) {
        const std::vector<json> saidNow(now.mail[p].begin() + static_cast<ptrdiff_t>(seatedNow[p]), now.mail[p].end());
        const std::vector<json> saidLater(later.mail[p].begin() + static_cast<ptrdiff_t>(seatedLater[p]), later.mail[p].end());
        // Compares contents and order, so neither the threads nor the queue may reorder what one
        // player hears.
        EXPECT_EQ(saidLater, saidNow) << p;
        // Guards against two empty lists being equal: after 50 moves each player has heard more
        // than two messages a move.
        EXPECT_GT(saidLater.size(), 100u) << p;
    }
}

TEST(OnlineReferee, FeesAreChargedWithoutHoldingUpOtherTablesAndATableDealsOnceItsFeesAreAnswered) {
    OnlineFixture f;
    // a0's fee waits until the test lets it through; everyone else's goes at once.
    std::mutex gate;
    std::condition_variable moved;
    bool open = false;
    int waiting = 0;
    std::mutex coinsMutex;  // the coins are changed off the test's thread
    OnlineServices services = f.Services();
    // Blocks only for a0, until the flag is set. The gate is released before the coins are locked,
    // so the waiting fee does not hold up anybody else's change.
    services.changeCoins = [&](const std::string& p, int64_t amount, bool add, const std::string& key, std::string& why) {
        if (p == "a0") {
            std::unique_lock lock(gate);
            ++waiting;
            moved.notify_all();
            // The condition guards against waking without cause, and a call that comes after the
            // gate has opened passes straight through.
            moved.wait(lock, [&] { return open; });
        }
        std::lock_guard lock(coinsMutex);
        return f.coins.Change(p, amount, add, key, why);
    };
    f.registry.SetServices(services);
    auto letThrough = [&] {
        std::lock_guard lock(gate);
        open = true;
        moved.notify_all();
    };
    const std::vector<std::string> others{"b0", "b1", "b2", "b3"};
    // Started before the committer is set, so this table is dealt and its views are out without a
    // flush.
    SeatAndStart(f, others);
    const std::string code = f.Create("a0");
    f.registry.SetCommitter([] {});

    // Sent from a thread of its own, so that the test can go on even if the start waits for the
    // fee.
    std::thread starter([&] { f.Send("a0", {{"type", "start"}}); });
    {
        std::unique_lock lock(gate);
        // Goes on only when the fee is known to be waiting; otherwise the other table's move might
        // simply come first and prove nothing.
        ASSERT_TRUE(moved.wait_for(lock, std::chrono::seconds(60), [&] { return waiting > 0; }));
    }
    // While a0's fee is being made, the other table's turn is taken and heard.
    std::string turn;
    for (const std::string& p : others)
        if (f.Last(p, "view")["turn"] == f.Last(p, "view")["you"]) turn = p;
    ASSERT_FALSE(turn.empty());
    const int stepBefore = f.Last(turn, "view")["step"];
    // Run apart from the test's thread so that the wait can have a limit: a registry that holds
    // everything up gives a failure after 30 seconds, not a test that hangs.
    auto other = std::async(std::launch::async, [&] {
        f.Send(turn, {{"type", "call"}, {"tricks", 3}, {"step", stepBefore}});
        f.registry.Flush();
    });
    const bool heard = other.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // The gate opens before the result is checked, because both threads must be able to finish and
    // be joined either way.
    letThrough();
    other.wait();
    starter.join();
    EXPECT_TRUE(heard) << "another table waited for a0's fee";
    EXPECT_EQ(f.Last(turn, "view")["step"], stepBefore + 1);

    // a0's table deals once the fee is answered: the table, the fee, then the deal.
    for (int i = 0; i < 6000 && f.Count("a0", "dealt") == 0; ++i) {
        f.registry.Flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> types;
    for (const json& m : f.mail["a0"]) types.push_back(m["type"]);
    const auto started = std::find(types.begin(), types.end(), "coins");
    ASSERT_NE(started, types.end());
    // Makes sure that three messages follow before they are copied out.
    ASSERT_GE(types.end() - started, 3);
    EXPECT_EQ(std::vector<std::string>(started, started + 3), (std::vector<std::string>{"coins", "dealt", "view"}));
    EXPECT_EQ(f.Last("a0", "table")["state"], "playing");
    EXPECT_EQ(f.Last("a0", "coins")["balance"], 900);
    EXPECT_EQ(f.coins.applied["a0 table:" + code + ":fee"], 1);
    // Stopped while the gate and the mutexes still exist: they are declared after the fixture and
    // so destroyed before it, and the coin service refers to them.
    f.registry.Stop();
}
