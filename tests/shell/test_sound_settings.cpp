/*
 * Checks the sound switch from the stored preference through the settings panel to the audio
 * service, and how that service hands out its sources. The panel shows one of two objects for on
 * and off, and its toggle changes both the stored value and the service's playSound. Silence is
 * judged by the audio log, which counts the sounds that were started.
 */
#include "ShellFixture.h"
#include "platform/Ui.h"
#include "shell/SettingsPanel.h"

namespace {
class SoundSettingsTest : public ShellTest {
protected:
    SettingsPanel* MakePanel() {
        Engine::BeginBuild();
        auto* panel = Make<SettingsPanel>("SettingsPanel");
        panel->soundOn = Engine::CreateObject("SoundOn");
        panel->soundOff = Engine::CreateObject("SoundOff");
        Engine::EndBuild();
        return panel;
    }
};

TEST_F(SoundSettingsTest, AFirstStartHasSoundOnAndStoresIt) {
    MakeAudio();
    SettingsPanel* panel = MakePanel();
    host.Step();
    EXPECT_EQ(Prefs::GetInt("SoundKey", -1), 1);
    EXPECT_TRUE(AudioManager::instance()->playSound);
    EXPECT_TRUE(panel->soundOn->activeSelf());
    EXPECT_FALSE(panel->soundOff->activeSelf());
}

TEST_F(SoundSettingsTest, AStoredOffKeepsEverySoundSilentAfterARestart) {
    // Just 1 is known to mean on; a stored 7 is read as off and written back as 0.
    for (int stored : {0, 7}) {
        SCOPED_TRACE(stored);
        Restart();
        Prefs::SetInt("SoundKey", stored);
        MakeAudio();
        SettingsPanel* panel = MakePanel();
        host.Step();
        EXPECT_FALSE(panel->soundOn->activeSelf());
        EXPECT_TRUE(panel->soundOff->activeSelf());
        EXPECT_EQ(Prefs::GetInt("SoundKey"), 0);
        AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
        panel->ShowSettingsPanel();
        EXPECT_EQ(AudioLog::Total(), 0);
    }
}

TEST_F(SoundSettingsTest, TheToggleFlipsTheSettingAndPersistsIt) {
    MakeAudio();
    SettingsPanel* panel = MakePanel();
    host.Step();
    panel->SoundOnOff();
    EXPECT_EQ(Prefs::GetInt("SoundKey"), 0);
    EXPECT_FALSE(AudioManager::instance()->playSound);
    panel->SoundOnOff();
    EXPECT_EQ(Prefs::GetInt("SoundKey"), 1);
    EXPECT_TRUE(AudioManager::instance()->playSound);
    EXPECT_EQ(AudioLog::Total(), 0);  // the toggle plays no click

    // The third flip leaves the sound off. That differs from the first-start default of on, so the
    // next run can only get it from the stored value.
    panel->SoundOnOff();
    Restart();  // the next run reads the stored choice
    MakeAudio();
    MakePanel();
    host.Step();
    EXPECT_FALSE(AudioManager::instance()->playSound);
}

TEST_F(SoundSettingsTest, ThePoolGrowsOnlyWhenEverySourceIsBusy) {
    MakeAudio();
    AudioManager* audio = AudioManager::instance().get();
    const AudioClip* click = UiAudioClips::FindClip("game_win");  // 1.2 s long
    AudioSource* first = audio->PlayAudioClip(click, 1);
    AudioSource* second = audio->PlayAudioClip(click, 1);
    AudioSource* third = audio->PlayAudioClip(click, 1);
    EXPECT_EQ(audio->PoolSize(), 3);
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    EXPECT_EQ(first->transform()->parent(), audio->transform());
    // After 1.5 s all three clips of 1.2 s have ended. The search goes in pool order: the first
    // source is reused, and as it is then busy, the next call gets the second and the pool stays
    // at 3.
    host.RunFor(1.5);
    EXPECT_EQ(audio->PlayAudioClip(click, 1), first);
    EXPECT_EQ(audio->PlayAudioClip(click, 1), second);
    EXPECT_EQ(audio->PoolSize(), 3);
}

TEST_F(SoundSettingsTest, TheSwitchStopsTheRecordFormButNotTheClipForm) {
    MakeAudio();
    AudioManager* audio = AudioManager::instance().get();
    audio->playSound = false;
    audio->PlayAudioClip(UiAudioClips::instance()->BUTTON_CLICK);
    EXPECT_EQ(AudioLog::Total(), 0);
    // The form that takes a clip and a volume does not look at playSound, so a caller that wants
    // the switch obeyed has to check it or use the record form.
    EXPECT_NE(audio->PlayAudioClip(UiAudioClips::FindClip("button_click"), 0.5f), nullptr);
    EXPECT_EQ(AudioLog::Count("button_click"), 1);
}

TEST_F(SoundSettingsTest, TheAudioServiceSurvivesSceneChangesWithItsPool) {
    SceneManager::Register("A", [] {});
    SceneManager::LoadSceneNow("A");
    MakeAudio();
    AudioManager::instance()->PlayAudioClip(UiAudioClips::FindClip("button_click"), 1);
    // The scene builder is empty, so whatever exists after this second load was carried over and
    // not built again. The pool still has the one source made before it.
    SceneManager::LoadSceneNow("A");
    ASSERT_TRUE(AudioManager::instance());
    EXPECT_EQ(AudioManager::instance()->PoolSize(), 1);
    EXPECT_FALSE(UiAudioClips::instance());  // each scene brings its own clips
}
}  // namespace
