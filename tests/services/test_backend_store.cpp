/*
 * Exercises the SQLite store of accounts, balances and player data on real files in scratch
 * folders. A test opens a store, logs in to get a player id, passes that id to the other calls,
 * and often opens the file again to see what was really kept. The later tests turn to trouble:
 * files that are no database of the store's, odd files beside it, a writer process killed in
 * mid-work, and a file layer that fails on command. They separate damage, where the file is moved
 * aside, from passing failures, where it must stay.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <climits>
#include <csignal>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Log.h"
#include "platform/ForkedChild.h"
#include "platform/ScratchFolder.h"
#include "backend/SqliteBackendStore.h"

namespace fs = std::filesystem;

namespace {
// Lets a test demand an exact number of error lines: one for a file set aside or a store that
// stays closed, none for a clean reopening after a kill.
int ErrorCount(const LogCapture& log) {
    int n = 0;
    for (const auto& line : log.Lines()) n += line.level == LogLevel::Error ? 1 : 0;
    return n;
}

class BackendStoreTest : public ::testing::Test {
protected:
    // Creates the account if need be. A failed login is recorded as a test failure and gives an
    // empty id, so the missing value is not dereferenced.
    std::string NewPlayer(BackendStore& store, const std::string& customId = "device-1") {
        auto login = store.LoginWithCustomId(customId, true);
        EXPECT_TRUE(login.Ok()) << login.error.message;
        return login.Ok() ? login.value->playerId : "";
    }
    ScratchFolder dir;
    // Built from dir, so it has to be declared after it: members are initialised in the order of
    // their declaration.
    fs::path file = dir / "backend.sqlite";
};
}  // namespace

TEST_F(BackendStoreTest, LoginCreatesAnAccountOnceAndKeepsItsPlayerIdAcrossReopening) {
    std::string playerId;
    {
        // The currency and amount that new accounts start with. The store lives in a block of its
        // own so that it is closed before the file is opened again.
        SqliteBackendStore store(file, {"GD", 500});
        ASSERT_TRUE(store.IsOpen());
        auto first = store.LoginWithCustomId("device-1", true);
        ASSERT_TRUE(first.Ok());
        EXPECT_TRUE(first.value->newlyCreated);
        playerId = first.value->playerId;
        EXPECT_FALSE(playerId.empty());
        auto again = store.LoginWithCustomId("device-1", true);
        EXPECT_FALSE(again.value->newlyCreated);
        EXPECT_EQ(again.value->playerId, playerId);
        EXPECT_NE(NewPlayer(store, "device-2"), playerId);
    }
    // No starting currency is given this time, so the 500 found below can come only from the file.
    SqliteBackendStore reopened(file);
    auto login = reopened.LoginWithCustomId("device-1", false);
    ASSERT_TRUE(login.Ok());
    EXPECT_EQ(login.value->playerId, playerId);
    EXPECT_EQ(reopened.GetBalances(playerId).value, (std::map<std::string, int64_t>{{"GD", 500}}));
}

TEST_F(BackendStoreTest, LoginWithoutCreatingFailsForAnUnknownId) {
    SqliteBackendStore store(file);
    auto login = store.LoginWithCustomId("nobody", false);
    EXPECT_FALSE(login.Ok());
    EXPECT_EQ(login.error.code, StoreErrorCode::AccountNotFound);
    // An empty id is refused even when creating is allowed.
    EXPECT_EQ(store.LoginWithCustomId("", true).error.code, StoreErrorCode::InvalidArgument);
}

TEST_F(BackendStoreTest, CustomIdsAreDataNotSql) {
    SqliteBackendStore store(file);
    // Pasted into a statement as text, the quote would end the literal and the rest would run as
    // SQL.
    const std::string hostile = "x'); DROP TABLE accounts; --";
    std::string playerId = NewPlayer(store, hostile);
    EXPECT_EQ(store.LoginWithCustomId(hostile, false).value->playerId, playerId);
    // An account named x would mean that the id had been cut at its quote.
    EXPECT_FALSE(store.LoginWithCustomId("x", false).Ok());
    EXPECT_TRUE(store.AddCurrency(playerId, "G'D", 1).Ok());
    EXPECT_EQ(store.GetBalances(playerId).value->at("G'D"), 1);
}

TEST_F(BackendStoreTest, CurrencyChangesReturnTheNewBalanceAndMayGoBelowZero) {
    SqliteBackendStore store(file, {"GD", 0});
    std::string player = NewPlayer(store);
    struct Step {
        bool add;
        std::string currency;
        int amount, balance;
    };
    // The GD balance runs 0, 2000, 1900, -600, 0. XP and ZZ were never given to the player, and a
    // change to such a currency counts from 0, which is how ZZ comes to -3.
    const std::vector<Step> steps = {
        {true, "GD", 2000, 2000}, {false, "GD", 100, 1900}, {false, "GD", 2500, -600},
        {true, "GD", 600, 0},     {true, "XP", 7, 7},       {false, "ZZ", 3, -3},
    };
    for (const auto& s : steps) {
        auto r = s.add ? store.AddCurrency(player, s.currency, s.amount)
                       : store.SubtractCurrency(player, s.currency, s.amount);
        ASSERT_TRUE(r.Ok()) << r.error.message;
        EXPECT_EQ(*r.value, s.balance);
    }
    EXPECT_EQ(store.GetBalances(player).value, (std::map<std::string, int64_t>{{"GD", 0}, {"XP", 7}, {"ZZ", -3}}));
}

TEST_F(BackendStoreTest, RefusedChangesLeaveTheBalanceAlone) {
    SqliteBackendStore store(file, {"GD", 10});
    std::string player = NewPlayer(store);
    struct Case {
        bool add;
        std::string player, currency;
        int64_t amount;
        StoreErrorCode error;
    };
    // The fourth case is a valid amount that the balance cannot take: 10 + INT64_MAX does not fit
    // in 64 bits.
    const std::vector<Case> cases = {
        {true, player, "GD", -5, StoreErrorCode::InvalidArgument},
        {false, player, "GD", -5, StoreErrorCode::InvalidArgument},
        {true, player, "", 5, StoreErrorCode::InvalidArgument},
        {true, player, "GD", INT64_MAX, StoreErrorCode::OutOfRange},
        {true, "UNKNOWNPLAYER", "GD", 5, StoreErrorCode::AccountNotFound},
    };
    for (const auto& c : cases) {
        auto r = c.add ? store.AddCurrency(c.player, c.currency, c.amount)
                       : store.SubtractCurrency(c.player, c.currency, c.amount);
        EXPECT_FALSE(r.Ok());
        EXPECT_EQ(r.error.code, c.error) << r.error.message;
        EXPECT_FALSE(r.error.message.empty());
    }
    // Brings the balance from 10 to 0, which also shows that the refused changes left it alone.
    // From 0 the next two subtractions land on -INT64_MAX and then on INT64_MIN, the lowest value
    // there is, so one more must be refused.
    ASSERT_TRUE(store.SubtractCurrency(player, "GD", 10).Ok());
    EXPECT_EQ(store.SubtractCurrency(player, "GD", INT64_MAX).value, -INT64_MAX);
    EXPECT_EQ(store.SubtractCurrency(player, "GD", 1).value, INT64_MIN);
    EXPECT_EQ(store.SubtractCurrency(player, "GD", 1).error.code, StoreErrorCode::OutOfRange);
    EXPECT_EQ(store.GetBalances(player).value->at("GD"), INT64_MIN);
}

TEST_F(BackendStoreTest, BalancesBeyondThe32BitRangeAreKeptWhole) {
    // 2147483652, five more than a 32-bit int can hold, so a balance narrowed anywhere on its way
    // would come back changed.
    const int64_t big = int64_t{INT_MAX} + 5;
    SqliteBackendStore store(file, {"GD", big});
    std::string player = NewPlayer(store);
    struct Step {
        bool add;
        int64_t amount, balance;
    };
    // The balance goes to 2147483662, then down by 8589934592 to -6442450930, then up close to the
    // 64-bit limit. The last two amounts are themselves too large for 32 bits.
    const std::vector<Step> steps = {
        {true, 10, big + 10},
        {false, int64_t{1} << 33, big + 10 - (int64_t{1} << 33)},
        {true, INT64_MAX - big, INT64_MAX - (int64_t{1} << 33) + 10},
    };
    for (const auto& s : steps) {
        auto r = s.add ? store.AddCurrency(player, "GD", s.amount) : store.SubtractCurrency(player, "GD", s.amount);
        ASSERT_TRUE(r.Ok()) << r.error.message;
        EXPECT_EQ(*r.value, s.balance);
    }
    // Read through a second store, so the wide value is checked in the file as well as in the
    // returned result.
    SqliteBackendStore reopened(file);
    EXPECT_EQ(reopened.GetBalances(player).value->at("GD"), steps.back().balance);
}

TEST_F(BackendStoreTest, PlayerDataIsAbsentUntilWrittenThenUpserted) {
    SqliteBackendStore store(file);
    std::string player = NewPlayer(store);
    std::string other = NewPlayer(store, "device-2");
    auto empty = store.GetPlayerData(player);
    ASSERT_TRUE(empty.Ok());
    // Two layers: the request succeeded, and the optional inside is empty because nothing was ever
    // written. An unknown player gives an error instead, as checked below.
    EXPECT_FALSE(empty.value->has_value());

    // The returned number is a version that goes up by one for each update that writes something,
    // however many keys it has; the empty update below leaves it at 2.
    EXPECT_EQ(store.UpdatePlayerData(player, {{"DailyBonus", "23"}, {"Other", "x"}}).value, 1);
    EXPECT_EQ(store.UpdatePlayerData(player, {{"DailyBonus", "24"}}).value, 2);
    EXPECT_EQ(store.UpdatePlayerData(player, {}).value, 2);
    auto data = store.GetPlayerData(player);
    // The key left out of the second update keeps its value: updates merge, they do not replace
    // the whole set.
    EXPECT_EQ(**data.value, (std::map<std::string, std::string>{{"DailyBonus", "24"}, {"Other", "x"}}));
    EXPECT_FALSE(store.GetPlayerData(other).value->has_value());

    EXPECT_EQ(store.UpdatePlayerData(player, {{"", "v"}}).error.code, StoreErrorCode::InvalidArgument);
    EXPECT_EQ(store.UpdatePlayerData("UNKNOWN", {{"k", "v"}}).error.code, StoreErrorCode::AccountNotFound);
    EXPECT_EQ(store.GetPlayerData("UNKNOWN").error.code, StoreErrorCode::AccountNotFound);
    EXPECT_EQ(store.GetBalances("UNKNOWN").error.code, StoreErrorCode::AccountNotFound);
}

namespace {
void WriteText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// A valid SQLite file whose tables are not the store's.
void WriteForeignDatabase(const fs::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    // The table shares its name with one the store might look for but lacks its columns, so the
    // file opens as a database and fails only on its contents.
    sqlite3_exec(db, "CREATE TABLE accounts(id INTEGER); INSERT INTO accounts VALUES(1);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// A store file with an account, then its pages overwritten in the middle.
void WriteDamagedDatabase(const fs::path& file) {
    {
        SqliteBackendStore store(file);
        auto login = store.LoginWithCustomId("device", true);
        // Some 20000 bytes of values, so the file reaches well past the stretch overwritten below.
        for (int i = 0; i < 200; ++i)
            store.UpdatePlayerData(login.value->playerId, {{"k" + std::to_string(i), std::string(100, 'v')}});
    }
    // Opened for reading and writing so that the rest of the file is kept; opening for output
    // alone would empty it.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    // The first 4096 bytes stay whole, SQLite's header among them, so the file still passes for a
    // database and the damage lies further in.
    f.seekp(4096);
    f << std::string(8192, '\xEE');
}
}  // namespace

TEST_F(BackendStoreTest, AnUnusableFileIsMovedAsideWithAnErrorAndAFreshStoreServes) {
    const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> cases = {
        {"garbage", [](const fs::path& f) { WriteText(f, "this is not a database, just some text"); }},
        {"foreign tables", WriteForeignDatabase},
        {"damaged pages", WriteDamagedDatabase},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        ScratchFolder folder;
        fs::path db = folder / "backend.sqlite";
        make(db);
        // Begins after the bad file is made, so the errors counted are those of opening it.
        LogCapture log;
        SqliteBackendStore store(db, {"GD", 3});
        ASSERT_TRUE(store.IsOpen());
        EXPECT_EQ(ErrorCount(log), 1);
        const auto lines = log.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().text.find("moved it aside to " + db.string() + ".corrupt-"), std::string::npos)
            << lines.back().text;
        // The bad file is kept under a new name, not deleted.
        EXPECT_EQ(folder.CountStartingWith("backend.sqlite.corrupt-"), 1);
        std::string player = NewPlayer(store, "device");
        // 3 + 1: the player is new and has the starting amount, even in the damaged case, where
        // the old file had an account for the same device.
        EXPECT_EQ(store.AddCurrency(player, "GD", 1).value, 4);
    }
}

TEST_F(BackendStoreTest, AFifoOrLinkBesideTheStoreIsSetAsideAndTheStoreKeepsItsCoins) {
    std::string player;
    {
        SqliteBackendStore store(file, {"GD", 3});
        player = NewPlayer(store, "device");
        ASSERT_EQ(store.AddCurrency(player, "GD", 10).value, 13);
    }
    // The target of the symbolic link below; its text must survive, as a store that followed the
    // link would write into it.
    const fs::path victim = dir / "victim";
    WriteText(victim, "victim");
    int balance = 13;
    // The names SQLite gives to the files it keeps beside a database: the database's own name with
    // one of these endings.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        const fs::path sidecar = file.string() + suffix;
        // An earlier store may have left a real file of this name, and making the FIFO or link
        // would then fail.
        fs::remove(sidecar);
        if (std::string(suffix) == "-shm") fs::create_symlink(victim, sidecar);
        else ASSERT_EQ(::mkfifo(sidecar.c_str(), 0644), 0);
        LogCapture log;
        // The starting 3 does not apply again, since the account exists already.
        SqliteBackendStore store(file, {"GD", 3});  // a FIFO used to block it for good
        ASSERT_TRUE(store.IsOpen());
        EXPECT_EQ(ErrorCount(log), 1);
        // Goes 14, 15, 16 over the three rounds, so the coins of the earlier rounds are still
        // there each time.
        EXPECT_EQ(store.AddCurrency(player, "GD", 1).value, ++balance);
        EXPECT_EQ(dir.CountStartingWith(std::string("backend.sqlite") + suffix + ".corrupt-"), 1);
    }
    std::ifstream in(victim);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "victim");
}

TEST_F(BackendStoreTest, AFolderThatCannotHoldTheFileLeavesTheStoreClosedAndFailing) {
    LogCapture log;
    // The store does not create missing parent folders, so the file cannot be made. It stays
    // closed, logs one error, and answers each call below with Unavailable instead of crashing.
    SqliteBackendStore store(dir / "missing-folder" / "backend.sqlite");
    EXPECT_FALSE(store.IsOpen());
    EXPECT_EQ(ErrorCount(log), 1);
    auto login = store.LoginWithCustomId("device", true);
    EXPECT_EQ(login.error.code, StoreErrorCode::Unavailable);
    EXPECT_EQ(store.AddCurrency("p", "GD", 1).error.code, StoreErrorCode::Unavailable);
}

namespace {
// The signed change made by step i of the writer child.
int ChangeOfStep(int i) { return (i % 3 == 0 ? -1 : 1) * (i % 9 + 1); }

// Changes the balance in a loop, acknowledging each committed change, until killed.
[[noreturn]] void RunCurrencyChild(const fs::path& file, int firstStep, int ackFd) {
    // Opened in the child, after the fork, because an SQLite connection must not be carried over
    // into another process.
    SqliteBackendStore store(file);
    auto login = store.LoginWithCustomId("device", true);
    // _exit leaves at once, without running the exit handlers and static destructors copied from
    // the test process. The different codes tell the parent's failure message what went wrong.
    if (!login.Ok()) ::_exit(2);
    // Far more steps than a round needs, so the kill finds the child still working.
    for (int i = firstStep; i < firstStep + 100000; ++i) {
        // Step 0 gives -1, step 1 gives 2, step 3 gives -4. No step gives 0, so the parent can
        // tell from the balance whether a step was stored.
        int change = ChangeOfStep(i);
        auto r = change > 0 ? store.AddCurrency(login.value->playerId, "GD", change)
                            : store.SubtractCurrency(login.value->playerId, "GD", -change);
        if (!r.Ok()) ::_exit(3);
        // Written only after the change has returned Ok. A kill between the two leaves a step
        // stored but not acknowledged, and there can be one such step at most.
        if (::write(ackFd, &i, sizeof i) != sizeof i) ::_exit(1);
    }
    ::_exit(0);
}
}  // namespace

TEST_F(BackendStoreTest, AKilledWriterLosesNoAcknowledgedCurrencyChange) {
    std::mt19937 rng(1223);
    int expected = 0, nextStep = 0;
    for (int round = 0; round < 50; ++round) {
        ForkedChild child([&](int ackFd) { RunCurrencyChild(file, nextStep, ackFd); });
        ASSERT_TRUE(child.Started());
        // Waits for 0 to 7 acknowledgements, so the kill falls at a different depth each round.
        // The step before nextStep stands for none received in this round.
        int lastAcked = child.ReadAcks(static_cast<int>(rng() % 8), nextStep - 1);
        // A short wait of random length moves the kill about within a step; volatile keeps the
        // compiler from removing the empty loop.
        volatile unsigned spin = rng() % 50000;
        while (spin > 0) spin = spin - 1;
        const int status = child.Kill();
        // A child that ended by an exit code had an error or ran out of steps, so the round would
        // prove nothing.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with " << WEXITSTATUS(status);
        // Acknowledgements sent before the kill may still be unread. Without them, stored steps
        // would be missing from the expected sum.
        lastAcked = child.DrainAcks(lastAcked);
        for (int i = nextStep; i <= lastAcked; ++i) expected += ChangeOfStep(i);
        const int inFlight = lastAcked + 1;

        LogCapture log;
        SqliteBackendStore store(file);
        ASSERT_TRUE(store.IsOpen());
        // What a kill leaves behind is ordinary recovery work and must not be taken for a damaged
        // file.
        ASSERT_EQ(ErrorCount(log), 0) << "round " << round;
        auto login = store.LoginWithCustomId("device", true);
        ASSERT_TRUE(login.Ok());
        int balance = store.GetBalances(login.value->playerId).value->at("GD");
        // Two balances are right, as the step under way may or may not have been stored. With
        // steps 0 to 2 acknowledged the sum is -1 + 2 + 3 = 4, and step 3 would make it 0.
        ASSERT_TRUE(balance == expected || balance == expected + ChangeOfStep(inFlight))
            << "round " << round << ": balance " << balance << ", acknowledged " << expected;
        // Goes on from what the file really holds and skips the step in doubt, so the uncertainty
        // does not pass into the next round.
        expected = balance;
        nextStep = inFlight + 1;
    }
}

namespace {
// Becomes SQLite's default file layer while alive and fails what it is told to:
// opening files, reading or writing them, as a full disk, a denied access or a
// failing device would.
class FaultyFiles {
public:
    // SQLite result codes, looked up at each call, so a test can switch a fault on or off while a
    // store is open. SQLITE_OK passes the call on.
    int openError = SQLITE_OK, readError = SQLITE_OK, writeError = SQLITE_OK;

    FaultyFiles() {
        real = sqlite3_vfs_find(nullptr);
        // Starts as a copy of the default layer, so whatever is not replaced below, such as
        // deleting files, works as before.
        vfs = *real;
        vfs.zName = "faulty";
        // SQLite allocates this many bytes for each open file: our File first, then the room the
        // real layer needs for its own.
        vfs.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
        vfs.pAppData = this;
        vfs.xOpen = Open;
        // The 1 makes this layer the default, so a store that names no layer gets it without
        // knowing.
        sqlite3_vfs_register(&vfs, 1);
    }
    ~FaultyFiles() {
        // Files opened through this layer point back to this object, so a store opened while it
        // lives must be closed before it goes.
        sqlite3_vfs_unregister(&vfs);
        sqlite3_vfs_register(real, 1);
    }
    // SQLite keeps the address of vfs, and vfs that of this object, so a copy would leave both
    // pointing at the original.
    FaultyFiles(const FaultyFiles&) = delete;
    FaultyFiles& operator=(const FaultyFiles&) = delete;

private:
    struct File {
        sqlite3_file base;
        FaultyFiles* owner;
        // The real layer's file lies directly behind this one, in the extra bytes asked for
        // through szOsFile.
        sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };
    static File* Of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
    static sqlite3_file* R(sqlite3_file* f) { return Of(f)->Real(); }
    static const sqlite3_io_methods* M(sqlite3_file* f) { return R(f)->pMethods; }

    static int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
        auto* self = static_cast<FaultyFiles*>(vfs->pAppData);
        File* f = Of(file);
        // Null methods tell SQLite that there is nothing to close if the opening fails; they are
        // set only once the real layer has opened the file.
        f->base.pMethods = nullptr;
        f->owner = self;
        if (self->openError != SQLITE_OK) return self->openError;
        // The real layer gets its own record, not ours, because pAppData in ours now points to
        // this object.
        int rc = self->real->xOpen(self->real, name, f->Real(), flags, outFlags);
        if (rc == SQLITE_OK) f->base.pMethods = &kMethods;
        return rc;
    }

    // Filled by position, so the entries must keep the order of SQLite's struct, beginning with
    // its version. Apart from reads and writes, each one passes the call on to the real file.
    static constexpr sqlite3_io_methods kMethods = {
        3,
        [](sqlite3_file* f) { return M(f)->xClose(R(f)); },
        [](sqlite3_file* f, void* p, int n, sqlite3_int64 o) {
            // The fault is taken from the owner at each read, so it also strikes files that were
            // opened before it was set.
            int e = Of(f)->owner->readError;
            return e != SQLITE_OK ? e : M(f)->xRead(R(f), p, n, o);
        },
        [](sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
            int e = Of(f)->owner->writeError;
            return e != SQLITE_OK ? e : M(f)->xWrite(R(f), p, n, o);
        },
        [](sqlite3_file* f, sqlite3_int64 size) { return M(f)->xTruncate(R(f), size); },
        [](sqlite3_file* f, int flags) { return M(f)->xSync(R(f), flags); },
        [](sqlite3_file* f, sqlite3_int64* size) { return M(f)->xFileSize(R(f), size); },
        [](sqlite3_file* f, int lock) { return M(f)->xLock(R(f), lock); },
        [](sqlite3_file* f, int lock) { return M(f)->xUnlock(R(f), lock); },
        [](sqlite3_file* f, int* out) { return M(f)->xCheckReservedLock(R(f), out); },
        [](sqlite3_file* f, int op, void* arg) { return M(f)->xFileControl(R(f), op, arg); },
        [](sqlite3_file* f) { return M(f)->xSectorSize(R(f)); },
        [](sqlite3_file* f) { return M(f)->xDeviceCharacteristics(R(f)); },
        [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
            return M(f)->xShmMap(R(f), page, size, extend, out);
        },
        [](sqlite3_file* f, int offset, int n, int flags) { return M(f)->xShmLock(R(f), offset, n, flags); },
        [](sqlite3_file* f) { M(f)->xShmBarrier(R(f)); },
        [](sqlite3_file* f, int remove) { return M(f)->xShmUnmap(R(f), remove); },
        [](sqlite3_file* f, sqlite3_int64 o, int n, void** out) { return M(f)->xFetch(R(f), o, n, out); },
        [](sqlite3_file* f, sqlite3_int64 o, void* p) { return M(f)->xUnfetch(R(f), o, p); },
    };

    sqlite3_vfs* real = nullptr;
    sqlite3_vfs vfs{};
};
}  // namespace

TEST_F(BackendStoreTest, FailuresOtherThanADamagedFileLeaveItInPlaceAndFailTheChange) {
    std::string player;
    {
        // Made through the normal layer and closed again, so each case below starts from a sound
        // file holding 40.
        SqliteBackendStore store(file, {"GD", 40});
        player = NewPlayer(store);
    }
    struct Case {
        std::string name;
        // Points to one of the three fault fields, so one loop can set whichever the case needs.
        int FaultyFiles::*fault;
        int code;
        bool opens;  // the fault strikes only once the store is open
    };
    const std::vector<Case> cases = {
        {"access denied at open", &FaultyFiles::openError, SQLITE_CANTOPEN, false},
        {"I/O error at open", &FaultyFiles::readError, SQLITE_IOERR_READ, false},
        {"full disk on a change", &FaultyFiles::writeError, SQLITE_FULL, true},
        {"I/O error on a change", &FaultyFiles::writeError, SQLITE_IOERR_WRITE, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        {
            // Declared before the store, and so destroyed after it, which the open files need.
            FaultyFiles faults;
            // Faults that should stop the opening have to be set before the store is built.
            if (!c.opens) faults.*c.fault = c.code;
            SqliteBackendStore store(file);
            EXPECT_EQ(store.IsOpen(), c.opens);
            // Sets the fault for the cases whose store had to open first; for the others it is set
            // already.
            faults.*c.fault = c.code;
            auto change = store.AddCurrency(player, "GD", 1);
            EXPECT_EQ(change.error.code, StoreErrorCode::Unavailable);
            // SQLite's own text for the code must reach the caller, even where the store never
            // opened.
            EXPECT_NE(change.error.message.find(sqlite3_errstr(c.code)), std::string::npos) << change.error.message;
            // Lifted before the store is destroyed, so that closing it works on sound files.
            faults.*c.fault = SQLITE_OK;
        }
        EXPECT_GE(ErrorCount(log), 1);
        // A full disk or a refused access says nothing about the contents. Moving the file aside
        // for it would leave players with new, empty accounts.
        for (const auto& line : log.Lines()) EXPECT_EQ(line.text.find("moved it aside"), std::string::npos);
        EXPECT_EQ(dir.CountStartingWith("backend.sqlite.corrupt-"), 0);
        SqliteBackendStore after(file);
        // Read through the normal layer, as the faulty one is gone: still 40, so no part of the
        // failed change was stored.
        EXPECT_EQ(after.GetBalances(player).value, (std::map<std::string, int64_t>{{"GD", 40}}));
    }
}
