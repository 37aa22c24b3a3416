#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "ShellFixture.h"
#include "platform/AppContext.h"
#include "platform/ForkedChild.h"
#include "platform/Random.h"
#include "backend/SqliteBackendStore.h"
#include "services/EmbeddedBackendClient.h"
#include "shell/CoinLedger.h"

// The app killed at random moments while its coins change: after every kill the
// preference file and backend.sqlite open cleanly, the device balance is the last
// one the app stored, and once the wallet was reconciled with the account the
// back-end holds the device balance less the ledger's changes it has not applied
// (each applied once). The child journals each device change before making it
// ("D value") and "c" once the change has returned.
namespace {
namespace fs = std::filesystem;

class Journal {
public:
    explicit Journal(const fs::path& file) : fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {}
    ~Journal() { ::close(fd); }
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    void Write(const std::string& line) {
        const std::string text = line + "\n";
        if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(3);
    }

private:
    int fd;
};

[[noreturn]] void RunApp(const fs::path& folder, const fs::path& journalFile, uint64_t seed) {
    Journal journal(journalFile);
    Engine::Reset();
    AppContext::InstallFresh();
    DataDir::Set(folder);
    Prefs::Open(folder / "prefs.json");
    auto backend = std::make_shared<EmbeddedBackendClient>(folder / "backend.sqlite", 0);
    BackendClient::Install(backend);
    HeadlessHost host;
    Engine::CreateObject("BackendCoinSync")->AddComponent<BackendCoinSync>();
    if (!Prefs::HasKey("CoinKey")) journal.Write("D 2000");
    CoinSystem* wallet = Engine::CreateObject("CoinSystem")->AddComponent<CoinSystem>();
    journal.Write("c");
    Engine::CreateObject("BackendAccount")->AddComponent<BackendAccount>();
    Rng rng(seed);
    const int deltas[] = {-100, 400, 1000};  // fee, win, bonus
    for (int step = 0; step < 20000; ++step) {
        host.Step();
        journal.Write("c");  // whatever the frame did (a reconciliation) has returned
        if (step % 4 != 0) continue;  // frames without a change let the ledger empty now and then
        const bool offline = rng.Range(0, 4) == 0;
        const int delta = deltas[rng.Range(0, 3)];
        if (offline) Device::SetInternetReachability(NetworkReachability::NotReachable);
        journal.Write("D " + std::to_string(wallet->GetCurrentBalance() + delta));
        if (delta < 0)
            wallet->DeductCoin(-delta);
        else
            wallet->AddCoin(delta, true);
        journal.Write("c");
        Device::SetInternetReachability(NetworkReachability::ReachableViaLocalAreaNetwork);
    }
    _exit(0);
}

// What the journal says the device may hold: the committed value, and the change
// in flight when the app died (it may or may not have landed).
struct Expectation {
    std::optional<int> device;
    std::optional<int> pendingDevice;

    void Apply(const fs::path& journalFile) {
        std::ifstream in(journalFile);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::istringstream lines(text.substr(0, text.rfind('\n') + 1));  // whole lines only
        pendingDevice.reset();
        for (std::string line; std::getline(lines, line);) {
            if (line == "c") {
                if (pendingDevice) device = pendingDevice;
                pendingDevice.reset();
            } else if (line.rfind("D ", 0) == 0) {
                pendingDevice = std::stoi(line.substr(2));
            }
        }
    }
};

class WalletKillTest : public ShellTest {};

TEST_F(WalletKillTest, BothStoresSurviveTheAppBeingKilledDuringCoinChanges) {
    const fs::path data = folder / "data";
    fs::create_directories(data);
    std::mt19937 random(20261223);
    Expectation expected;
    int checked = 0;
    for (int run = 0; run < 100; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const fs::path journalFile = folder / ("journal-" + std::to_string(run));
        ForkedChild child([&](int) { RunApp(data, journalFile, static_cast<uint64_t>(run) + 1); });
        ASSERT_TRUE(child.Started());
        ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(5000, 60000)(random)));
        child.Kill();

        expected.Apply(journalFile);
        LogCapture log;
        Prefs::Open(data / "prefs.json");
        const std::optional<int> device =
            Prefs::HasKey("CoinKey") ? std::optional<int>(Prefs::GetInt("CoinKey")) : std::nullopt;
        EXPECT_TRUE(device == expected.device || (expected.pendingDevice && device == expected.pendingDevice))
            << "device " << device.value_or(-1) << ", stored " << expected.device.value_or(-1);
        expected.device = device;  // the change in flight landed or not; either is sound

        const std::vector<CoinLedgerEntry> ledger = CoinLedger::Entries();
        const bool reconciled = Prefs::HasKey(CoinSystem::SyncedAccountKey);
        std::ifstream idFile(data / "device_id");
        std::string customId;
        idFile >> customId;
        {
            SqliteBackendStore store(data / "backend.sqlite");
            ASSERT_TRUE(store.IsOpen());
            auto account = store.LoginWithCustomId(customId, false);
            if (account.Ok()) {
                const int64_t server = store.GetBalances(account.value->playerId).value->at("GD");
                // The ledger's changes the back-end has not applied yet (a repeat of a key
                // answers replayed without changing anything).
                int64_t unapplied = 0;
                for (const CoinLedgerEntry& entry : ledger) {
                    auto probe = store.ChangeCurrency(account.value->playerId,
                                                      {"GD", entry.amount < 0 ? -int64_t{entry.amount} : entry.amount,
                                                       entry.amount >= 0, entry.key});
                    ASSERT_TRUE(probe.Ok()) << probe.error.message;
                    if (!probe.value->replayed) unapplied += entry.amount;
                }
                if (reconciled) {
                    EXPECT_EQ(server + unapplied, device.value_or(INT_MIN))
                        << "server " << server << ", unapplied " << unapplied << ", ledger " << ledger.size();
                }
                checked += reconciled ? 1 : 0;
                // The probe applied the missing changes: the next run finds them sent.
            }
        }
        for (const auto& line : log.Lines()) EXPECT_NE(line.level, LogLevel::Error) << line.text;
        Prefs::Close();
    }
    for (const auto& entry : fs::directory_iterator(data))
        EXPECT_EQ(entry.path().filename().string().find(".corrupt"), std::string::npos) << entry.path();
    EXPECT_GT(checked, 50);  // the runs got far enough to log in and reconcile
}
}  // namespace
