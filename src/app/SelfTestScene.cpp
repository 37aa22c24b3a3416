/*
 * Builds a scene that puts textured quads, looping rotation tweens and clickable UI on screen
 * together. Registration only hands the builder to the scene manager under a name; the objects
 * come into being when that builder runs. Card faces, card backs and the table all go through one
 * quad helper, which gives them a common material and sets the picture on each renderer
 * separately.
 */
#include "SelfTestScene.h"

#include <string>

#include "platform/Camera.h"
#include "platform/Engine.h"
#include "platform/Renderer.h"
#include "platform/SceneObject.h"
#include "platform/Texture.h"
#include "platform/Tween.h"
#include "platform/Ui.h"

namespace {
// Renderers keep the address of this material, so it has to outlive them; a function-local static
// is built on first use and stays until the program ends.
Material& SharedMaterial() {
    static Material m;
    return m;
}


SceneObject* Card(const std::string& face, Vec3 position) {
    SceneObject* card = BuildTexturedQuad(face, face, {2.5f, 3.5f}, nullptr);
    // The back is a child turned half round about Y, so it faces away from the front and follows
    // every turn of the card without a tween of its own.
    SceneObject* back = BuildTexturedQuad("back", "card_back", {2.5f, 3.5f}, card->transform());
    back->transform()->SetLocalEulerAngles({0, 180, 0});
    card->transform()->SetPosition(position);
    card->transform()->SetEulerAngles({90, 0, 0});
    return card;
}

SceneObject* UiElement(const std::string& name, Transform* parent, Vec2 size, Vec2 position) {
    SceneObject* o = Engine::CreateObject(name, parent);
    o->AddComponent<RectTransform>()->Set({0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, size, position);
    return o;
}

void BuildUi() {
    SceneObject* canvas = Engine::CreateObject("Canvas");
    canvas->AddComponent<RectTransform>()->Stretch();
    canvas->AddComponent<Canvas>();
    SceneObject* panel = UiElement("Panel", canvas->transform(), {620, 200}, {0, 400});
    auto* img = panel->AddComponent<Image>();
    img->sprite = TextureRegistry::Get("ui_panel");
    img->color = {0.1f, 0.1f, 0.2f, 0.8f};
    SceneObject* title = UiElement("Title", panel->transform(), {600, 80}, {0, 40});
    auto* text = title->AddComponent<Text>();
    text->text = "Call Break self-test";
    text->fontSize = 48;
    text->bold = true;
    SceneObject* button = UiElement("Quit", panel->transform(), {240, 80}, {0, -50});
    button->AddComponent<Image>()->sprite = TextureRegistry::Get("ui_button_green");
    button->AddComponent<Button>()->AddListener([] { Engine::RequestQuit(); });
    auto* label = UiElement("Label", button->transform(), {240, 80}, {0, 4})->AddComponent<Text>();
    label->text = "QUIT";
    label->fontSize = 40;
    label->bold = true;
    SceneObject* avatar = UiElement("Avatar", canvas->transform(), {140, 140}, {-820, 400});
    avatar->AddComponent<Image>()->sprite = TextureRegistry::Get("avatar_0");
}

void BuildSelfTest() {
    SceneObject* cam = Engine::CreateObject("Main Camera");
    cam->transform()->SetPosition({0, 30, 0});
    cam->transform()->SetEulerAngles({90, 0, 0});
    cam->AddComponent<Camera>()->fieldOfView = 50;
    SceneObject* felt = BuildTexturedQuad("Table", "table_felt", {60, 60}, nullptr);
    felt->transform()->SetEulerAngles({90, 0, 0});
    const char* suits = "CDHS";
    const char* ranks[] = {"2", "3", "4", "5", "6", "7", "8", "9", "10", "J", "Q", "K", "A"};
    for (int s = 0; s < 4; ++s)
        for (int r = 0; r < 13; ++r) {
            const std::string face = std::string(1, suits[s]) + "_" + ranks[r];
            // Rank picks the column and suit the row: x runs from -16.8 (r = 0) to 16.8 (r = 12),
            // z from 5 (s = 0) to -7 (s = 3). Steps of 2.8 and 4.0 leave gaps of 0.3 and 0.5
            // between cards of 2.5 by 3.5.
            SceneObject* c = Card(face, {(r - 6) * 2.8f, 0.1f, (1.5f - s) * 4.0f - 1});
            // The delay grows by 0.03 per card, from 0.5 for the first to 2.03 for the last, so
            // the turning runs through the grid as a wave.
            Tweens::Rotate(c->transform(), {-90, 0, 0}, 1.2).SetDelay(0.5 + 0.03 * (s * 13 + r)).SetLoops(-1);
        }
    BuildUi();
}
}  // namespace

SceneObject* BuildTexturedQuad(const std::string& name, const std::string& texture, Vec2 size, Transform* parent) {
    SceneObject* o = Engine::CreateObject(name, parent);
    auto* r = o->AddComponent<MeshRenderer>();
    r->size = size;
    r->sharedMaterial = &SharedMaterial();
    // The texture must go into the block: set on the shared material, it would change every quad
    // at once.
    MaterialPropertyBlock block;
    block.SetTexture(Shader::PropertyToID("_MainTex"), TextureRegistry::Get(texture, 250, 350));
    r->SetPropertyBlock(block);
    return o;
}

void RegisterSelfTestScene() { SceneManager::Register("SelfTestScene", BuildSelfTest); }
