#pragma once
#include "platform/Input.h"
#include "platform/Ui.h"
#include "scenes/AppServices.h"
#include "scenes/LobbyScene.h"
#include "shell/GameBackPanel.h"
#include "shell/SceneNames.h"
#include "shell/ShellFixture.h"
#include "shell/ShellUi.h"

// Stands in for the table scene when it is not registered: a back panel with
// its own title, opened by the back key, and a banner request at start.
class PlaceholderTable : public Component {
public:
    void Start() override {
        if (auto* ads = AdManager::instance().get()) ads->RequestBanner();
    }
    void Update() override {
        if (Input::GetKeyDown(KeyCode::Escape) && GameBackPanel::instance()) GameBackPanel::instance()->ShowBackPanel();
    }
};

inline void RegisterTableIfMissing() {
    if (SceneManager::IsRegistered(SceneNames::CallbreakScene)) return;
    SceneManager::Register(SceneNames::CallbreakScene, [] {
        SceneObject* canvas = ShellUi::BuildCanvas("TableCanvas");
        canvas->AddComponent<UiAudioClips>()->LoadDefaultClips();
        canvas->AddComponent<PlaceholderTable>();
        ShellUi::BuildGameBackPanel(canvas->transform(), "Leave the match?");
    });
}

// The lobby's world with the shell's doubles installed.
class LobbyTest : public ShellTest {
protected:
    void StartApp() {
        RegisterLobbyScene();
        RegisterTableIfMissing();
        AppServiceOptions options;
        options.installClients = false;
        options.openData = false;
        BuildAppServices(options);
        SceneManager::LoadSceneNow(SceneNames::LobbyScene);
        host.Step();
    }
    // Today's bonus is already collected on the back-end, so no panel opens.
    void BonusAlreadyCollected() {
        SetToday(2026, 12, 23);
        backend->SetUserData(Device::UniqueIdentifier(), "DailyBonus", "23");
    }
    // Presses and releases the pointer on the element's centre, as a finger would.
    void Tap(const Component* element) {
        ASSERT_NE(element, nullptr);
        const Vec2 at = UiSystem::ScreenCenter(element);
        ASSERT_EQ(UiSystem::ButtonAt(at), element->gameObject()->GetComponent<Button>()) << element->gameObject()->name;
        Input::PointerDown(at, true);
        host.Step();
        Input::PointerUp(at, true);
        host.Step();
    }
    void TapNamed(const std::string& name) {
        SceneObject* obj = Engine::FindObject(name);
        ASSERT_NE(obj, nullptr) << name;
        Tap(obj->GetComponent<Button>());
    }
    // The back panel's control of that name ("BackPanelYes", "BackPanelNo").
    static Button* BackPanelControl(const std::string& name) {
        GameBackPanel* panel = GameBackPanel::instance().get();
        if (!panel) return nullptr;
        Transform* control = panel->transform()->Find(name);
        return control ? control->gameObject()->GetComponent<Button>() : nullptr;
    }
    static Text* Label(const std::string& name) {
        SceneObject* obj = Engine::FindObject(name);
        return obj ? obj->GetComponent<Text>() : nullptr;
    }
};
