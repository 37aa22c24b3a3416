#include "EngineFixture.h"
#include "platform/Camera.h"
#include "platform/DrawList.h"
#include "platform/Input.h"
#include "platform/Physics.h"
#include "platform/Renderer.h"
#include "platform/Ui.h"

using RaysTest = EngineTest;

namespace {
Camera* TopDownCamera(bool ortho = false) {
    auto* cam = Engine::CreateObject("camera")->AddComponent<Camera>();
    cam->transform()->SetPosition({0, 10, 0});
    cam->transform()->SetEulerAngles({90, 0, 0});
    cam->orthographic = ortho;
    return cam;
}

SceneObject* Card(const std::string& name, Vec3 pos, Vec3 euler, Material* shared) {
    auto* obj = Engine::CreateObject(name);
    obj->transform()->SetPosition(pos);
    obj->transform()->SetEulerAngles(euler);
    auto* r = obj->AddComponent<MeshRenderer>();
    r->sharedMaterial = shared;
    r->size = {1, 1.4f};
    obj->AddComponent<BoxCollider>()->size = {1, 1.4f, 0.01f};
    return obj;
}
}  // namespace

TEST_F(RaysTest, ScreenPointAndWorldPointRoundTripForBothProjections) {
    for (bool ortho : {false, true}) {
        Engine::Reset();
        Camera* cam = TopDownCamera(ortho);
        const Vec3 world(1.5f, 0, -2.0f);
        const Vec3 screen = cam->WorldToScreenPoint(world);
        const Ray ray = cam->ScreenPointToRay({screen.x, screen.y});
        const float t = (0 - ray.origin.y) / ray.direction.y;
        const Vec3 hit = ray.origin + ray.direction * t;
        EXPECT_NEAR(hit.x, world.x, 1e-3f) << ortho;
        EXPECT_NEAR(hit.z, world.z, 1e-3f) << ortho;
        EXPECT_NEAR(screen.z, 10.0f, 1e-3f);
    }
}

TEST_F(RaysTest, RayCastReturnsTheNearestColliderOnAnActiveObject) {
    Camera* cam = TopDownCamera();
    Material mat;
    auto* low = Card("low", {0, 0, 0}, {90, 0, 0}, &mat);
    auto* high = Card("high", {0, 0.5f, 0}, {90, 0, 0}, &mat);
    const Vec3 s = cam->WorldToScreenPoint({0, 0, 0});
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(cam->ScreenPointToRay({s.x, s.y}), hit));
    EXPECT_EQ(hit.transform->gameObject(), high);
    high->SetActive(false);
    ASSERT_TRUE(Physics::Raycast(cam->ScreenPointToRay({s.x, s.y}), hit));
    EXPECT_EQ(hit.transform->gameObject(), low);
    EXPECT_FALSE(Physics::Raycast(cam->ScreenPointToRay({5, 5}), hit));
}

using RenderTest = EngineTest;

TEST_F(RenderTest, PropertyBlocksTintOneRendererAndLeaveTheSharedMaterialAlone) {
    Material shared;
    shared.SetMainTexture(TextureRegistry::Get("card_back"));
    auto* a = Card("a", {}, {90, 0, 0}, &shared)->GetComponent<MeshRenderer>();
    auto* b = Card("b", {}, {90, 0, 0}, &shared)->GetComponent<MeshRenderer>();
    MaterialPropertyBlock block;
    a->GetPropertyBlock(block);
    block.SetColor(Shader::PropertyToID("_Color"), {0.5f, 0.5f, 0.5f, 1});
    a->SetPropertyBlock(block);
    EXPECT_EQ(a->EffectiveColor(), (Color{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(b->EffectiveColor(), Color::White());
    EXPECT_EQ(shared.color(), Color::White());
    b->material()->SetMainTexture(TextureRegistry::Get("S_A"));
    EXPECT_EQ(b->EffectiveTexture()->name, "S_A");
    EXPECT_EQ(a->EffectiveTexture()->name, "card_back");
}

TEST_F(RenderTest, DrawListHoldsFacingQuadsBackToFrontThenTheUi) {
    TopDownCamera();
    Material mat;
    Card("bottom", {0, 0, 0}, {90, 0, 0}, &mat);
    Card("top", {0, 1, 0}, {90, 0, 0}, &mat);
    Card("faceDown", {2, 0, 0}, {-90, 0, 0}, &mat);  // its face looks away from the camera
    auto* canvas = Engine::CreateObject("canvas")->AddComponent<Canvas>();
    auto* label = Engine::CreateObject("label", canvas->transform());
    label->AddComponent<RectTransform>();
    label->AddComponent<Text>()->text = "0 / 4";
    const DrawList list = FrameDraw::Build();
    ASSERT_EQ(list.world.size(), 2u);
    EXPECT_EQ(list.world[0].objectName, "bottom");
    EXPECT_EQ(list.world[1].objectName, "top");
    ASSERT_EQ(list.ui.size(), 1u);
    EXPECT_EQ(list.ui[0].text, "0 / 4");
}

using UiTest = EngineTest;

namespace {
struct PanelScene {
    Canvas* canvas;
    Button* button;
    RectTransform* buttonRect;
    int clicks = 0;
};

void BuildPanel(PanelScene& s) {
    s.canvas = Engine::CreateObject("canvas")->AddComponent<Canvas>();
    auto* obj = Engine::CreateObject("ok", s.canvas->transform());
    s.buttonRect = obj->AddComponent<RectTransform>();
    s.buttonRect->Set({0, 0}, {0, 0}, {0, 0}, {200, 100}, {100, 100});
    obj->AddComponent<Image>();
    s.button = obj->AddComponent<Button>();
    s.button->AddListener([&s] { ++s.clicks; });
}
}  // namespace

TEST_F(UiTest, CanvasScalesFromTheReferenceResolution) {
    PanelScene s;
    BuildPanel(s);
    Screen::width = 960;
    Screen::height = 540;
    EXPECT_FLOAT_EQ(s.canvas->ScaleFactor(), 0.5f);
    const UiRect r = s.buttonRect->ScreenRect();
    EXPECT_FLOAT_EQ(r.x, 50);
    EXPECT_FLOAT_EQ(r.y, 540 - 100);  // 200 canvas units up from the bottom, top-left origin
    EXPECT_FLOAT_EQ(r.w, 100);
}

TEST_F(UiTest, ButtonFiresOnlyWhenReleasedInsideIt) {
    PanelScene s;
    BuildPanel(s);
    const Vec2 c = UiSystem::ScreenCenter(s.button);
    Input::PointerDown(c);
    host.Step();
    EXPECT_EQ(s.clicks, 0);
    Input::PointerUp(c);
    host.Step();
    EXPECT_EQ(s.clicks, 1);
    Input::PointerDown(c);
    host.Step();
    Input::PointerUp({1000, 10});
    host.Step();
    EXPECT_EQ(s.clicks, 1);
    Input::PointerDown({1000, 10});
    Input::PointerUp(c);
    host.Step();
    EXPECT_EQ(s.clicks, 1);
}

namespace {
// The drawn rect of the panel's button this frame (screen pixels).
UiRect DrawnButton() {
    std::vector<DrawUi> items;
    UiSystem::AppendDrawItems(items);
    for (const auto& d : items)
        if (d.objectName == "ok") return {d.x, d.y, d.w, d.h};
    return {};
}
}  // namespace

TEST_F(UiTest, AHoveringMouseLiftsTheButtonUnderItAndTouchesNever) {
    PanelScene s;
    BuildPanel(s);
    const Vec2 c = UiSystem::ScreenCenter(s.button);
    const UiRect rest = DrawnButton();
    struct Step {
        const char* what;
        std::function<void()> input;
        bool hovered;
    };
    const Step steps[] = {
        {"mouse over it", [&] { Input::PointerMove(c); }, true},
        {"mouse away", [&] { Input::PointerMove({1000, 10}); }, false},
        {"mouse back", [&] { Input::PointerMove(c + Vec2(20, 5)); }, true},
        {"touch down on it", [&] { Input::PointerDown(c, true); }, false},
        // A page may report a finger's drag as a plain move: still no hover while held.
        {"drag while touching", [&] { Input::PointerMove(c + Vec2(5, 0)); }, false},
        {"touch up on it", [&] { Input::PointerUp(c, true); }, false},
        {"finger moves", [&] { Input::PointerMove(c, true); }, false},
        {"mouse moves again", [&] { Input::PointerMove(c); }, true},
        {"button not interactable", [&] { s.button->interactable = false; }, false},
        {"interactable again, mouse still", [&] { s.button->interactable = true; }, true},
        {"button hidden", [&] { s.button->gameObject()->SetActive(false); }, false},
    };
    for (const auto& step : steps) {
        step.input();
        host.Step();
        EXPECT_EQ(UiSystem::HoveredButton() == s.button, step.hovered) << step.what;
        if (!s.button->gameObject()->activeSelf()) continue;
        const UiRect drawn = DrawnButton();
        if (step.hovered) {
            EXPECT_GT(drawn.w, rest.w) << step.what;
            EXPECT_LT(drawn.y + drawn.h / 2, rest.y + rest.h / 2) << step.what << ": lifted up the screen";
        } else {
            EXPECT_FLOAT_EQ(drawn.w, rest.w) << step.what;
            EXPECT_FLOAT_EQ(drawn.y, rest.y) << step.what;
        }
    }
    EXPECT_EQ(s.clicks, 1) << "hovering clicks nothing; only the touch did";
}

TEST_F(UiTest, PanelOverTheTableTakesTheTouchAndHiddenPanelsDoNot) {
    PanelScene s;
    BuildPanel(s);
    auto* backdrop = Engine::CreateObject("backdrop", s.canvas->transform());
    backdrop->AddComponent<RectTransform>()->Stretch();
    backdrop->AddComponent<Image>()->color = {0, 0, 0, 0.5f};
    const Vec2 c = UiSystem::ScreenCenter(s.button);
    EXPECT_TRUE(UiSystem::IsPointerOverUi({640, 360}));
    EXPECT_EQ(UiSystem::ButtonAt(c), nullptr);  // the backdrop lies on top
    backdrop->SetActive(false);
    EXPECT_EQ(UiSystem::ButtonAt(c), s.button);
    EXPECT_FALSE(UiSystem::IsPointerOverUi({640, 360}));
}

TEST_F(UiTest, CanvasGroupAlphaMultipliesDrawnElements) {
    PanelScene s;
    BuildPanel(s);
    s.button->gameObject()->AddComponent<CanvasGroup>()->alpha = 0.5f;
    const DrawList list = FrameDraw::Build();
    ASSERT_EQ(list.ui.size(), 1u);
    EXPECT_FLOAT_EQ(list.ui[0].color.a, 0.5f);
}
