// A short vibration on the player's turn, on devices that can vibrate, with its
// switch in the settings panel.
#include "LobbyTestSupport.h"
#include "players/Player.h"
#include "scenes/CallbreakScene.h"
#include "scenes/TableLayout.h"
#include "shell/TurnVibration.h"

namespace {
class TurnVibrationTest : public LobbyTest {
protected:
    void Start() {
        RegisterLobbyScene();
        RegisterCallbreakScene();
        BonusAlreadyCollected();
        StartApp();
        host.RunFor(1);
    }
    // Runs the match until the human seat is asked for its first card (Call Bridge:
    // no calls in the first round), counting the vibrations on the way.
    int VibrationsUntilFirstCard() {
        const int before = Device::VibrationCount();
        TapNamed("CallBridgeButton");
        const double limit = Engine::Time() + 120;
        Player* human = nullptr;
        while (Engine::Time() < limit) {
            if (SceneObject* seat = Engine::FindObject(TableLayout::HumanSeatName)) human = seat->GetComponent<Player>();
            if (human && human->IsSelectingCard()) break;
            if (!host.FastForward()) host.Step();
        }
        EXPECT_TRUE(human && human->IsSelectingCard()) << "the human seat was never asked for a card";
        return Device::VibrationCount() - before;
    }
};

TEST_F(TurnVibrationTest, TheTurnBuzzesOnlyWhereTheDeviceCanAndTheSettingIsOn) {
    // No vibrator (the window): no row in the settings, no buzz.
    Start();
    EXPECT_EQ(Engine::FindObject("VibrateToggle"), nullptr);
    EXPECT_EQ(VibrationsUntilFirstCard(), 0);

    // A phone: the row shows ON, and the turn buzzes once.
    Restart();
    Device::SetVibratorForTests(true);
    Start();
    TapNamed("SettingsButton");
    host.RunFor(1);
    ASSERT_NE(Label("VibrateToggleLabel"), nullptr);
    EXPECT_EQ(Label("VibrateToggleLabel")->text, "ON");
    TapNamed("SettingsClose");
    host.RunFor(1);
    EXPECT_EQ(VibrationsUntilFirstCard(), 1);

    // Switched off: kept in the preferences, and the turn is silent.
    Restart();
    Device::SetVibratorForTests(true);
    Start();
    TapNamed("SettingsButton");
    host.RunFor(1);
    TapNamed("VibrateToggle");
    EXPECT_EQ(Label("VibrateToggleLabel")->text, "OFF");
    EXPECT_EQ(Prefs::GetInt(TurnVibration::Key, 1), 0);
    TapNamed("SettingsClose");
    host.RunFor(1);
    EXPECT_EQ(VibrationsUntilFirstCard(), 0);
}
}  // namespace
