/*
 * Builds the shell's canvases, panels, buttons and texts out of scene objects. BuildRect and
 * BuildStretched create the bare elements, the image, text and button builders add components to
 * them, and the panel builders assemble these and wire the clicks. Panels are built inside a
 * BuildBatch, because their components must not wake before their fields are filled. Click
 * handlers hold a Ref to the panel component and check it at each click, so they do nothing once
 * it is gone.
 */
#include "ShellUi.h"

#include "FitToCanvas.h"
#include "GameBackPanel.h"
#include "MotionSettings.h"
#include "SettingToggle.h"
#include "SettingsPanel.h"
#include "TurnVibration.h"
#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/Texture.h"
#include "platform/Transform.h"
#include "platform/Ui.h"

namespace {
// Builds inside one batch, so components wake after their fields are set.
struct BuildBatch {
    // Batches nest: BuildSettingsPanel opens one, and BuildModalPanel and BuildSettingToggle open
    // their own inside it. The outermost must be the one that lets components wake.
    BuildBatch() { Engine::BeginBuild(); }
    ~BuildBatch() { Engine::EndBuild(); }
    // A copy would call EndBuild a second time for a single BeginBuild.
    BuildBatch(const BuildBatch&) = delete;
    BuildBatch& operator=(const BuildBatch&) = delete;
};

constexpr Color Dim{0, 0, 0, 1};
constexpr Color White = Color::White();
}  // namespace

SceneObject* ShellUi::BuildCanvas(const std::string& name, int sortingOrder) {
    SceneObject* root = Engine::CreateObject(name);
    auto* canvas = root->AddComponent<Canvas>();
    canvas->referenceResolution = {1920, 1080};
    canvas->sortingOrder = sortingOrder;
    return root;
}

RectTransform* ShellUi::BuildRect(Transform* parent, const std::string& name, const UiPlace& place) {
    SceneObject* obj = Engine::CreateObject(name, parent);
    auto* rect = obj->AddComponent<RectTransform>();
    // Only pivot.x is tested, so a negative x replaces the whole pivot with the anchor. With
    // anchor {1, 1} and position {-80, -55}, the element's top-right corner lies 80 left of and 55
    // below its parent's.
    const Vec2 pivot = place.pivot.x < 0 ? place.anchor : place.pivot;
    // The same point serves as both anchors, so the size stays as given whatever the parent's
    // size; BuildStretched is for elements that follow the parent.
    rect->Set(place.anchor, place.anchor, pivot, place.size, place.position);
    return rect;
}

RectTransform* ShellUi::BuildStretched(Transform* parent, const std::string& name) {
    SceneObject* obj = Engine::CreateObject(name, parent);
    auto* rect = obj->AddComponent<RectTransform>();
    rect->Stretch();
    return rect;
}

Image* ShellUi::BuildImage(Transform* parent, const std::string& name, const std::string& sprite, Color color,
                           const UiPlace& place) {
    RectTransform* rect = BuildRect(parent, name, place);
    auto* image = rect->gameObject()->AddComponent<Image>();
    if (!sprite.empty()) image->sprite = TextureRegistry::Get(sprite);
    image->color = color;
    // Pictures let touches through by default, so an icon on a button does not take its clicks.
    // BuildButton and BuildModalPanel turn this on for what must catch them.
    image->raycastTarget = false;
    return image;
}

Text* ShellUi::BuildText(Transform* parent, const std::string& name, const std::string& text, float fontSize,
                         Color color, const UiPlace& place) {
    RectTransform* rect = BuildRect(parent, name, place);
    auto* label = rect->gameObject()->AddComponent<Text>();
    label->text = text;
    label->fontSize = fontSize;
    label->color = color;
    return label;
}

Button* ShellUi::BuildButton(Transform* parent, const std::string& name, const std::string& label,
                             const std::string& sprite, const UiPlace& place, std::function<void()> onClick) {
    // The sprite is drawn untinted; a caller wanting a tint sets the Image's colour afterwards, as
    // BuildSettingsPanel does for its sound and close buttons.
    Image* image = BuildImage(parent, name, sprite, White, place);
    image->raycastTarget = true;
    SceneObject* obj = image->gameObject();
    auto* button = obj->AddComponent<Button>();
    if (onClick) button->AddListener(std::move(onClick));
    if (!label.empty()) {
        // The label must stay the button's first child, because BuildSettingToggle finds it with
        // GetChild(0).
        RectTransform* text = BuildStretched(obj->transform(), name + "Label");
        auto* t = text->gameObject()->AddComponent<Text>();
        t->text = label;
        // The text follows the button's height up to a limit: 110 high gives 46.2, while 140 would
        // give 58.8 and is held at 56.
        t->fontSize = std::min(56.0f, place.size.y * 0.42f);
        t->bold = true;
    }
    return button;
}

// Makes the background and the body as siblings on the canvas, background first so that the body
// is drawn over it. The caller adds its own component to the body and copies the background and
// contentHolder into it, which is what the opening and closing motion works on.
ModalPanel ShellUi::BuildModalPanel(Transform* canvas, const std::string& name, Vec2 bodySize, float hiddenY) {
    BuildBatch batch;
    ModalPanel panel;
    RectTransform* back = BuildStretched(canvas, name + "Background");
    auto* dim = back->gameObject()->AddComponent<Image>();
    dim->color = Dim;  // takes the touches behind the panel while shown
    panel.background = back->gameObject()->AddComponent<CanvasGroup>();
    panel.background->alpha = 0;
    // Inactive as well as transparent, so the full-screen image takes no touches while the panel
    // is closed.
    back->gameObject()->SetActive(false);
    // hiddenY counts up from the canvas centre: at 2000 a body 540 high has its lower edge at
    // 1730, well above the reference canvas's top at 540.
    Image* body = BuildImage(canvas, name + "Content", "ui_panel", PanelColor, {{0.5f, 0.5f}, bodySize, {0, hiddenY}});
    // Catches touches that land between the panel's controls, which would otherwise reach what
    // lies behind.
    body->raycastTarget = true;
    panel.contentHolder = body->gameObject()->GetComponent<RectTransform>();
    panel.body = body->gameObject()->transform();
    panel.fit = body->gameObject()->AddComponent<FitToCanvas>();
    panel.fit->size = bodySize;
    return panel;
}

GameBackPanel* ShellUi::BuildGameBackPanel(Transform* canvas, const std::string& title, const std::string& detail) {
    BuildBatch batch;
    ModalPanel panel = BuildModalPanel(canvas, "BackPanel", {960, 540}, 2000);
    auto* component = panel.body->gameObject()->AddComponent<GameBackPanel>();
    component->background = panel.background;
    component->contentHolder = panel.contentHolder;
    // Anchored to the top edge and so hung by its own top edge, 60 below the body's.
    component->titleText = BuildText(panel.body, "BackPanelTitle", title, 64, Ink, {{0.5f, 1}, {880, 200}, {0, -60}});
    component->titleText->bold = true;
    if (!detail.empty())
        BuildText(panel.body, "BackPanelDetail", detail, 40, Ink, {{0.5f, 0.5f}, {880, 60}, {0, 10}});
    Ref<GameBackPanel> self(component);
    // The two buttons are 340 wide and centred 200 either side of the middle, which leaves a gap
    // of 60 between them.
    BuildButton(panel.body, "BackPanelYes", "YES", "ui_button_red", {{0.5f, 0}, {340, 130}, {-200, 70}}, [self] {
        if (auto* p = self.get()) p->OnYesButtonClick();
    });
    BuildButton(panel.body, "BackPanelNo", "NO", "ui_button_green", {{0.5f, 0}, {340, 130}, {200, 70}}, [self] {
        if (auto* p = self.get()) p->HideBackPanel();
    });
    return component;
}

SettingsPanel* ShellUi::BuildSettingsPanel(Transform* canvas, bool withButton) {
    BuildBatch batch;
    // Built before the panel, so the open panel covers it. The handler is left empty here because
    // the SettingsPanel it must call does not exist yet; it is added below.
    Button* open =
        withButton ? BuildButton(canvas, "SettingsButton", "", "ui_icon_settings", {{1, 1}, {120, 120}, {-80, -55}}, {}) : nullptr;
    ModalPanel panel = BuildModalPanel(canvas, "SettingsPanel", SettingsRows::Body, 2000);
    auto* component = panel.body->gameObject()->AddComponent<SettingsPanel>();
    component->background = panel.background;
    component->contentHolder = panel.contentHolder;
    Ref<SettingsPanel> self(component);
    if (open)
        open->AddListener([self] {
            if (auto* p = self.get()) p->ShowSettingsPanel();
        });
    BuildText(panel.body, "SettingsTitle", "Settings", 68, Ink, {{0.5f, 1}, {600, 120}, {0, -50}})->bold = true;
    BuildText(panel.body, "SoundLabel", "Sound", 48, Ink, {{0.5f, 0.5f}, {SettingsRows::LabelWidth, 90}, {SettingsRows::LabelX, SettingsRows::Sound}})
        ->alignment = TextAlign::Left;
    Button* toggle = BuildButton(panel.body, "SoundToggle", "", "ui_round",
                                 {{0.5f, 0.5f}, {150, 150}, {SettingsRows::SwitchX - 70, SettingsRows::Sound}}, [self] {
                                     if (auto* p = self.get()) p->SoundOnOff();
                                 });
    toggle->gameObject()->GetComponent<Image>()->color = Gold;
    // Both icons are built on the same spot and both start visible; SettingsPanel::Start then
    // hides one according to the stored choice.
    component->soundOn = BuildImage(toggle->transform(), "SoundOn", "ui_icon_sound_on", Ink,
                                    {{0.5f, 0.5f}, {100, 100}, {0, 0}})->gameObject();
    component->soundOff = BuildImage(toggle->transform(), "SoundOff", "ui_icon_sound_off", Ink,
                                     {{0.5f, 0.5f}, {100, 100}, {0, 0}})->gameObject();
    Button* close = BuildButton(panel.body, "SettingsClose", "", "ui_icon_close", {{1, 1}, {110, 110}, {-30, -30}, {1, 1}}, [self] {
        if (auto* p = self.get()) p->HideSettingPanel();
    });
    close->gameObject()->GetComponent<Image>()->color = Ink;
    BuildMotionSettings(panel.body);
    // The listener ignores its argument: SettingToggle::Toggle has already stored the new value,
    // and ApplyCardColours reads it from the preferences. The larger text row works the same way.
    BuildSettingToggle(panel.body, "FourColourDeck", "Four-colour deck", SettingsPanel::FourColourDeckKey, SettingsRows::FourColours)
        ->changed = [](bool) { SettingsPanel::ApplyCardColours(); };
    BuildSettingToggle(panel.body, "LargeText", "Larger text", SettingsPanel::LargeTextKey, SettingsRows::LargeText)->changed =
        [](bool) { SettingsPanel::ApplyTextSize(); };
    BuildTurnVibrationSetting(panel.body);
    return component;
}

void ShellUi::DrawBefore(Transform* canvas, const std::vector<std::string>& names, const std::string& before) {
    for (const std::string& name : names) {
        Transform* item = canvas->Find(name);
        // Looked up again for each name, since every move shifts the anchor by one. With the
        // anchor at 2 and two items at 5 and 6, the first goes to 2 and the second to 3, so they
        // keep the order of the list.
        Transform* anchor = canvas->Find(before);
        if (!item || !anchor) continue;
        const int at = anchor->GetSiblingIndex();
        // Items already drawn before the anchor are left where they are; moving them to its index
        // would put them after it.
        if (item->GetSiblingIndex() > at) item->SetSiblingIndex(at);
    }
}

Text* ShellUi::BuildCoinBadge(Transform* parent, const UiPlace& place) {
    BuildBatch batch;
    Image* pill = BuildImage(parent, "CoinBadge", "ui_panel", Color{0, 0, 0, 0.45f}, place);
    BuildImage(pill->transform(), "CoinIcon", "ui_coin", White, {{0, 0.5f}, {84, 84}, {56, 0}});
    // The text box runs from 100 right of the pill's left edge to 20 short of its right edge at
    // any width above 120: a pill 300 wide gets a box of 180, centred 40 to the right. Callers
    // keep the returned text to change the amount, which starts as "0".
    Text* amount = BuildText(pill->transform(), "CoinText", "0", 54, Gold, {{0.5f, 0.5f}, {place.size.x - 120, 90}, {40, 0}});
    amount->bold = true;
    return amount;
}
