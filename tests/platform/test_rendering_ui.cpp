/*
 * Checks how positions become rays, draw lists and button clicks. Small helpers build cameras,
 * cards and canvases in code; the tests then question Camera, Physics, FrameDraw and UiSystem
 * directly, or feed Input and step the host where a click or hover needs a frame. The table tests
 * work in two ways: the hover steps build on one another in a single scene, while the hit cases
 * each start from a reset engine. Screen size is global and is set by hand where exact pixels
 * matter.
 */
#include "EngineFixture.h"
#include "platform/AppContext.h"
#include "platform/Camera.h"
#include "platform/DrawList.h"
#include "platform/Input.h"
#include "platform/Physics.h"
#include "platform/Renderer.h"
#include "platform/Ui.h"

using RaysTest = EngineTest;

namespace {
// Sits at height 10 and looks straight down, so a point on the plane y = 0 has depth 10 and a
// higher card is nearer to the camera.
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
    // The collider has the width and height of the drawn quad and is nearly flat, so a ray hits
    // where the card is seen.
    obj->AddComponent<BoxCollider>()->size = {1, 1.4f, 0.01f};
    return obj;
}
}  // namespace

TEST_F(RaysTest, ScreenPointAndWorldPointRoundTripForBothProjections) {
    for (bool ortho : {false, true}) {
        Engine::Reset();
        AppContext::InstallFresh();
        Camera* cam = TopDownCamera(ortho);
        const Vec3 world(1.5f, 0, -2.0f);
        const Vec3 screen = cam->WorldToScreenPoint(world);
        const Ray ray = cam->ScreenPointToRay({screen.x, screen.y});
        // Solves origin.y + t * direction.y = 0 for the plane the world point lies on. The
        // division needs a ray that is not level, which holds for a camera looking down.
        const float t = (0 - ray.origin.y) / ray.direction.y;
        const Vec3 hit = ray.origin + ray.direction * t;
        EXPECT_NEAR(hit.x, world.x, 1e-3f) << ortho;
        EXPECT_NEAR(hit.z, world.z, 1e-3f) << ortho;
        // The third component is the depth from the camera, and it is the same 10 in both
        // projections.
        EXPECT_NEAR(screen.z, 10.0f, 1e-3f);
    }
}

TEST_F(RaysTest, RayCastReturnsTheNearestColliderOnAnActiveObject) {
    Camera* cam = TopDownCamera();
    Material mat;
    auto* low = Card("low", {0, 0, 0}, {90, 0, 0}, &mat);
    auto* high = Card("high", {0, 0.5f, 0}, {90, 0, 0}, &mat);
    // Both cards lie over this point, so the ray through it meets both and distance decides: about
    // 9.5 to "high" against 10 to "low".
    const Vec3 s = cam->WorldToScreenPoint({0, 0, 0});
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(cam->ScreenPointToRay({s.x, s.y}), hit));
    EXPECT_EQ(hit.transform->gameObject(), high);
    high->SetActive(false);
    ASSERT_TRUE(Physics::Raycast(cam->ScreenPointToRay({s.x, s.y}), hit));
    EXPECT_EQ(hit.transform->gameObject(), low);
    // A pixel near the screen's corner, where no card lies: a miss is reported as false.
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
    // The block is the caller's copy; the new colour reaches the renderer through this call.
    a->SetPropertyBlock(block);
    EXPECT_EQ(a->EffectiveColor(), (Color{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(b->EffectiveColor(), Color::White());
    EXPECT_EQ(shared.color(), Color::White());
    // Changing b through material() must leave a, which uses the same shared material, with its
    // old texture. Writing to the shared one instead would change both.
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
    // Three cards exist but the one facing away is left out. "bottom" at distance 10 comes before
    // "top" at 9, so the nearer card is painted over the farther one.
    ASSERT_EQ(list.world.size(), 2u);
    EXPECT_EQ(list.world[0].objectName, "bottom");
    EXPECT_EQ(list.world[1].objectName, "top");
    // The canvas itself adds no item; the one entry is the label's text.
    ASSERT_EQ(list.ui.size(), 1u);
    EXPECT_EQ(list.ui[0].text, "0 / 4");
}

using UiTest = EngineTest;

namespace {
// Passed by reference and not returned, because the click listener keeps the address of this
// struct to count in. It must stay alive and in place as long as the button can fire.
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
    // With the zeros given here, the button is 200 by 100 canvas units with its lower left corner
    // 100 units from the left and the bottom of the canvas.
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
    // Half scale at 960 by 540 corresponds to a reference of 1920 by 1080.
    EXPECT_FLOAT_EQ(s.canvas->ScaleFactor(), 0.5f);
    const UiRect r = s.buttonRect->ScreenRect();
    EXPECT_FLOAT_EQ(r.x, 50);
    // The button's top edge is at 100 + 100 = 200 units, which is 100 pixels at half scale. Screen
    // y runs downward, so that edge lies at 540 - 100 = 440.
    EXPECT_FLOAT_EQ(r.y, 540 - 100);  // 200 canvas units up from the bottom, top-left origin
    EXPECT_FLOAT_EQ(r.w, 100);
}

TEST_F(UiTest, ButtonFiresOnlyWhenReleasedInsideIt) {
    PanelScene s;
    BuildPanel(s);
    const Vec2 c = UiSystem::ScreenCenter(s.button);
    Input::PointerDown(c);
    host.Step();
    // The press alone does not fire, even after a full frame.
    EXPECT_EQ(s.clicks, 0);
    Input::PointerUp(c);
    host.Step();
    EXPECT_EQ(s.clicks, 1);
    Input::PointerDown(c);
    host.Step();
    // Pressed inside but released outside: the count stays at 1.
    Input::PointerUp({1000, 10});
    host.Step();
    EXPECT_EQ(s.clicks, 1);
    // The reverse, pressed outside and released inside, and both within one frame. Neither half is
    // enough without the other.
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
    // Finds the button by the object name given in BuildPanel. If it was not drawn, the result is
    // an empty rect, so callers have to know that it is visible.
    for (const auto& d : items)
        if (d.objectName == "ok") return {d.x, d.y, d.w, d.h};
    return {};
}
}  // namespace

TEST_F(UiTest, AHoveringMouseLiftsTheButtonUnderItAndTouchesNever) {
    PanelScene s;
    BuildPanel(s);
    const Vec2 c = UiSystem::ScreenCenter(s.button);
    // Taken before any pointer input, as the size and place to compare every later frame with.
    const UiRect rest = DrawnButton();
    struct Step {
        const char* what;
        std::function<void()> input;
        bool hovered;
    };
    // The steps are cumulative and their order matters: each starts from the pointer and button
    // state the last one left. "interactable again, mouse still" works only because the mouse was
    // last moved onto the button two steps earlier.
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
        // A hidden button has no drawn rect to measure, so that step ends with the hover check.
        if (!s.button->gameObject()->activeSelf()) continue;
        const UiRect drawn = DrawnButton();
        if (step.hovered) {
            EXPECT_GT(drawn.w, rest.w) << step.what;
            // Compares centres because a larger rect moves its top edge even without a lift. A
            // smaller y is higher on the screen.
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
    // Created after the button and stretched over the whole canvas, so it is drawn later and
    // covers it.
    backdrop->AddComponent<RectTransform>()->Stretch();
    backdrop->AddComponent<Image>()->color = {0, 0, 0, 0.5f};
    const Vec2 c = UiSystem::ScreenCenter(s.button);
    // This point is off the button, so the answer comes from the backdrop alone; once that is
    // hidden, the bare canvas does not count as UI.
    EXPECT_TRUE(UiSystem::IsPointerOverUi({640, 360}));
    EXPECT_EQ(UiSystem::ButtonAt(c), nullptr);  // the backdrop lies on top
    backdrop->SetActive(false);
    EXPECT_EQ(UiSystem::ButtonAt(c), s.button);
    EXPECT_FALSE(UiSystem::IsPointerOverUi({640, 360}));
}

TEST_F(UiTest, CanvasGroupAlphaMultipliesDrawnElements) {
    PanelScene s;
    BuildPanel(s);
    // The group sits on the button's own object and still applies to its image: an alpha of 1
    // becomes 0.5 in the draw list.
    s.button->gameObject()->AddComponent<CanvasGroup>()->alpha = 0.5f;
    const DrawList list = FrameDraw::Build();
    ASSERT_EQ(list.ui.size(), 1u);
    EXPECT_FLOAT_EQ(list.ui[0].color.a, 0.5f);
}

namespace {
// A full-screen raycast target named name under parent (a canvas or an element).
SceneObject* Sheet(const std::string& name, Transform* parent) {
    auto* obj = Engine::CreateObject(name, parent);
    obj->AddComponent<RectTransform>()->Stretch();
    obj->AddComponent<Image>();
    return obj;
}
Canvas* RootCanvas(const std::string& name, int order) {
    auto* c = Engine::CreateObject(name)->AddComponent<Canvas>();
    c->sortingOrder = order;
    return c;
}
// Gives one of three answers: the name of the button hit, "(not a button)" when something else on
// the canvas takes the touch, or "(none)" when nothing is there.
std::string NameAt(Vec2 p) {
    std::vector<DrawUi> items;
    UiSystem::AppendDrawItems(items);  // the draw walk must not disturb the hit walk
    const Button* b = UiSystem::ButtonAt(p);
    return b ? b->gameObject()->name : (UiSystem::IsPointerOverUi(p) ? "(not a button)" : "(none)");
}
}  // namespace

// The touch goes to the target drawn last: later siblings over earlier ones,
// children over their parent, canvases by sorting order (then creation), and
// nothing under a group that lets rays through.
TEST_F(UiTest, TheTouchGoesToTheTargetDrawnLast) {
    struct Case {
        const char* what;
        std::function<void()> build;
        std::string expected;
    };
    // A full-screen sheet with a button on it. Since the sheets all cover the tested point, the
    // order of drawing alone decides who is hit.
    auto button = [](const std::string& name, Transform* parent) {
        SceneObject* o = Sheet(name, parent);
        o->AddComponent<Button>();
        return o;
    };
    const Case cases[] = {
        {"later sibling over earlier",
         [&] {
             Canvas* c = RootCanvas("canvas", 0);
             button("first", c->transform());
             button("second", c->transform());
         },
         "second"},
        {"child over its parent, parent's later sibling over both",
         [&] {
             Canvas* c = RootCanvas("canvas", 0);
             SceneObject* parent = button("parent", c->transform());
             button("child", parent->transform());
             // Comes after the whole subtree of "parent", so it lies over the child as well,
             // although the child is deeper in the tree.
             button("uncle", c->transform());
         },
         "uncle"},
        {"child over its parent",
         [&] {
             Canvas* c = RootCanvas("canvas", 0);
             SceneObject* parent = button("parent", c->transform());
             button("child", parent->transform());
         },
         "child"},
        {"a later element without a button still covers",
         [&] {
             Canvas* c = RootCanvas("canvas", 0);
             button("under", c->transform());
             // The hit stops at this sheet and is not passed on to the button below it.
             Sheet("cover", c->transform());
         },
         "(not a button)"},
        {"a text that takes no rays does not cover; a disabled image neither",
         [&] {
             Canvas* c = RootCanvas("canvas", 0);
             button("under", c->transform());
             SceneObject* label = Engine::CreateObject("label", c->transform());
             label->AddComponent<RectTransform>()->Stretch();
             label->AddComponent<Text>()->text = "hi";
             // Only the image is disabled; the object stays active, so the image's own state has
             // to be checked as well.
             Sheet("off", c->transform())->GetComponent<Image>()->SetEnabled(false);
         },
         "under"},
        {"the child of a hidden element is hidden too",
         [&] {
             Canvas* c = RootCanvas("canvas", 0);
             button("under", c->transform());
             SceneObject* hidden = Sheet("hidden", c->transform());
             button("inside", hidden->transform());
             // Hides "inside" through its parent, though the child's own active flag is never
             // touched.
             hidden->SetActive(false);
         },
         "under"},
        {"higher sorting order wins though created first",
         [&] {
             button("top", RootCanvas("high", 5)->transform());
             button("low", RootCanvas("low", 1)->transform());
         },
         "top"},
        {"equal sorting order: the later canvas",
         [&] {
             button("early", RootCanvas("a", 2)->transform());
             button("late", RootCanvas("b", 2)->transform());
         },
         "late"},
        {"a nested canvas is drawn in its parent's place",
         [&] {
             Canvas* high = RootCanvas("high", 3);
             button("in high", high->transform());
             Canvas* low = RootCanvas("low", 0);
             auto* nested = Engine::CreateObject("nested", low->transform())->AddComponent<Canvas>();
             // Higher than any root here on purpose: if a nested canvas were sorted by its own
             // order, 9 would beat 3 and "in nested" would win.
             nested->sortingOrder = 9;
             button("in nested", nested->transform());
         },
         "in high"},
        {"a disabled canvas takes nothing",
         [&] {
             button("under", RootCanvas("low", 0)->transform());
             Canvas* off = RootCanvas("off", 1);
             button("over", off->transform());
             off->SetEnabled(false);
         },
         "under"},
        {"a group that lets rays through hides its subtree from the touch",
         [&] {
             Canvas* c = RootCanvas("canvas", 0);
             button("under", c->transform());
             SceneObject* panel = Sheet("panel", c->transform());
             // The group covers its own object and everything below it, so neither the panel's
             // image nor the button in it stops the touch.
             panel->AddComponent<CanvasGroup>()->blocksRaycasts = false;
             button("in panel", panel->transform());
         },
         "under"},
        {"a disabled group blocks nothing",
         [&] {
             Canvas* c = RootCanvas("canvas", 0);
             button("under", c->transform());
             SceneObject* panel = Sheet("panel", c->transform());
             auto* g = panel->AddComponent<CanvasGroup>();
             g->blocksRaycasts = false;
             // With the group disabled, its blocksRaycasts no longer counts and the panel takes
             // touches again.
             g->SetEnabled(false);
             button("in panel", panel->transform());
         },
         "in panel"},
        {"a scaled-down element covers only its own rect",
         [&] {
             Canvas* c = RootCanvas("canvas", 0);
             button("under", c->transform());
             // A tenth of 1280 by 720 is 128 by 72 around the middle, which still contains the
             // tested point.
             button("small", c->transform())->transform()->SetLocalScale({0.1f, 0.1f, 1});
             button("corner", c->transform())->transform()->SetLocalScale({0.1f, 0.1f, 1});
             auto* rt = Engine::FindObject("corner")->GetComponent<RectTransform>();
             // Moves the last sibling into a corner. It is drawn after "small" and would win if
             // its full, unscaled sheet were tested instead of its own small rect.
             rt->Set({0, 0}, {0, 0}, {0, 0}, {50, 50}, {0, 0});
         },
         "small"},
    };
    for (const auto& k : cases) {
        // Canvases left from the last case would take part in the next one, so each case starts
        // with an empty world.
        Engine::Reset();
        AppContext::InstallFresh();
        // Fixes the size so that the tested point (640, 360) is the exact middle of the screen.
        Screen::width = 1280;
        Screen::height = 720;
        k.build();
        EXPECT_EQ(NameAt({640, 360}), k.expected) << k.what;
    }
    Engine::Reset();
    AppContext::InstallFresh();
    // With no canvas at all, both lookups must cope with an empty world and report nothing.
    EXPECT_EQ(NameAt({640, 360}), "(none)");
}
