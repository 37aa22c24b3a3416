#include <fstream>
#include <thread>

#include "LobbyTestSupport.h"
#include "backend/ServerHarness.h"
#include "platform/AppContext.h"
#include "platform/ScratchFolder.h"
#include "scenes/CallbreakScene.h"
#include "services/FileAnalyticsClient.h"
#include "services/HttpBackendClient.h"
#include "shell/DailyBonus.h"

using nlohmann::json;

namespace {
// The app as a player runs it with --backend http://...: a real callbreak-server
// process on loopback, the real clients, a data folder of its own.
class LobbyOverHttpTest : public LobbyTest {
protected:
    void SetUp() override {
        LobbyTest::SetUp();
        server = std::make_unique<ServerProcess>(serverDir.path, "sqlite:" + (serverDir / "server.sqlite").string());
        ASSERT_TRUE(server->Start()) << server->Log();
    }
    void StartRealApp() {
        RegisterLobbyScene();
        RegisterCallbreakScene();
        AppServiceOptions options;
        options.backend = server->Url();
        BuildAppServices(options);
        SceneManager::LoadSceneNow(SceneNames::LobbyScene);
        host.Step();
        if (auto* file = dynamic_cast<FileAnalyticsClient*>(AnalyticsClient::Current())) file->WaitForCheck();
    }
    // Steps frames in real time (answers come from the client's thread) until pred holds.
    bool RunUntilReal(const std::function<bool()>& pred, double seconds = 30) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            host.Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // The server's balance of this device's account, read over the API.
    int64_t ServerCoins(const std::string& deviceId) {
        ApiClient api(server->Port());
        if (ticket.empty()) {
            ApiAnswer login = api.Post("/v1/login", json{{"customId", deviceId}});
            if (login.status != 200) return INT64_MIN;
            ticket = login.body["sessionTicket"].get<std::string>();
        }
        ApiAnswer inventory = api.Get("/v1/inventory", ticket);
        return inventory.status == 200 ? inventory.body["virtualCurrency"]["GD"].get<int64_t>() : INT64_MIN;
    }
    std::string ticket;  // of the test's own session on the device's account

    ScratchFolder serverDir;
    std::unique_ptr<ServerProcess> server;
};
}  // namespace

TEST_F(LobbyOverHttpTest, CoinsAreMirroredOnTheServerAndComeBackAfterAReinstall) {
    SetToday(2026, 12, 23);
    StartRealApp();
    ASSERT_NE(dynamic_cast<HttpBackendClient*>(BackendClient::Current()), nullptr);
    ASSERT_TRUE(RunUntilReal([] { return DailyBonus::instance() && DailyBonus::instance()->IsShown(); }));
    const std::string device = Device::UniqueIdentifier();
    // The new account (0 on the server) was raised to the device's 2000.
    ASSERT_TRUE(RunUntilReal([&] { return ServerCoins(device) == 2000; }));
    host.RunFor(0.5);
    TapNamed("DailyBonusCollect");
    ASSERT_TRUE(RunUntilReal([&] { return ServerCoins(device) == 3000; }));
    host.RunFor(2);  // the panel's closing animation
    TapNamed("CallBreakButton");
    ASSERT_EQ(SceneManager::ActiveSceneName(), SceneNames::CallbreakScene);
    ASSERT_TRUE(RunUntilReal([&] { return ServerCoins(device) == 2900; }));
    EXPECT_EQ(Prefs::GetInt("CoinKey"), 2900);
    // The match start went to the server's events as well as to the local file.
    EXPECT_TRUE(RunUntilReal([&] {
        return server->Log().find(R"("msg":"event","name":"CallbreakMatchStart")") != std::string::npos;
    })) << server->Log();
    EXPECT_NE(ReadText(folder / "analytics.jsonl").find("CallbreakMatchStart"), std::string::npos);

    // A reinstall: a new, empty data folder that keeps the device's identifier.
    ScratchFolder reinstalled;
    std::ofstream(reinstalled / "device_id") << device << "\n";
    Engine::Reset();
    AppContext::InstallFresh();
    Device::SetNowForTests(today);
    BackendClient::Install(nullptr);
    Prefs::Close();
    DataDir::Set(reinstalled.path);
    Prefs::Open(reinstalled / "prefs.json");
    ASSERT_EQ(Device::UniqueIdentifier(), device);
    StartRealApp();
    EXPECT_EQ(Label("CoinText")->text, "2000");  // the new install's balance, until the login answers
    ASSERT_TRUE(RunUntilReal([] { return Prefs::GetInt("CoinKey") == 2900; }));
    host.RunFor(0.5);
    EXPECT_EQ(Label("CoinText")->text, "2900");
    EXPECT_FALSE(DailyBonus::instance()->IsShown());  // collected today, as the server remembers
    EXPECT_EQ(ServerCoins(device), 2900);
}
