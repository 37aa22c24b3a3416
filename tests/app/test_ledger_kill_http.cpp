// A won match's prize over a real callbreak-server, the process killed at each of
// the last durable steps: the prize's ledger write with the balance, the server's
// answer, the ledger's removal. The next start ends with the device and the server
// at the uninterrupted run's balance: the prize applied once, never given back.
#include <gtest/gtest.h>

#include "ProcessSupport.h"
#include "SimTestSupport.h"
#include "backend/ServerFixture.h"

namespace {
using namespace killtest;

class LedgerKillOverAServer : public ServerTest {
protected:
    // The server's balance of the account of the data folder's device.
    long long ServerCoins(const fs::path& dir) {
        std::string device;
        std::ifstream(dir / "device_id") >> device;
        ApiAnswer login = api->Post("/v1/login", nlohmann::json{{"customId", device}});
        if (login.status != 200) return -1;
        ApiAnswer inventory = api->Get("/v1/inventory", login.body["sessionTicket"].get<std::string>());
        return inventory.status == 200 ? inventory.body["virtualCurrency"]["GD"].get<long long>() : -1;
    }
};

bool LedgerEmpty(const fs::path& dir) { return ReadText(dir / "prefs.json").find("CoinLedger.") == std::string::npos; }
}  // namespace

TEST_F(LedgerKillOverAServer, APrizeKilledAtAnyOfItsStepsReachesTheServerOnce) {
    ASSERT_TRUE(fs::exists(Binary())) << Binary();
    StartServer({{"startingBalance", 2000}});
    ScratchRecord scratch("whole.jsonl");
    const SimMatch match{{"sim", "--human", "ai", "--seed", "11", "--backend", server->Url()}, scratch.dir / "run.out"};
    auto run = [&match](const fs::path& dir, const std::vector<std::string>& more) { return match.Run(dir, more); };
    const fs::path wholeDir = scratch.dir / "whole";
    fs::create_directories(wholeDir);
    ASSERT_EQ(run(wholeDir, {}).exitCode, 0);
    const long long whole = ReadCoins(wholeDir).device;
    ASSERT_EQ(whole, 2400);  // the seed's match is a win
    EXPECT_EQ(ServerCoins(wholeDir), whole);
    EXPECT_TRUE(LedgerEmpty(wholeDir));
    const int killed = match.LastKillingStep(scratch.dir);
    ASSERT_GT(killed, 10);
    // From the last: the removal, the server's answer, the journal's paid mark, the prize's write.
    for (int at = killed; at >= killed - 3; --at) {
        SCOPED_TRACE("killed after step " + std::to_string(at));
        const fs::path dir = scratch.dir / ("end" + std::to_string(at));
        fs::create_directories(dir);
        ASSERT_TRUE(run(dir, {"--kill-after", std::to_string(at)}).killed);
        if (at >= killed - 1) {
            EXPECT_EQ(ServerCoins(dir), whole);  // the server had the prize
        } else {
            EXPECT_FALSE(LedgerEmpty(dir));  // the prize waits in the ledger
        }
        for (int start = 0; start < 2; ++start) {
            const Outcome resumed = run(dir, {"--resume"});
            EXPECT_EQ(resumed.exitCode, 0) << resumed.out;
            EXPECT_EQ(ReadCoins(dir).device, whole);
            EXPECT_EQ(ServerCoins(dir), whole);
            EXPECT_TRUE(LedgerEmpty(dir));
        }
    }
}
