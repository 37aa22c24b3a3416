#include "Ui.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine.h"
#include "Input.h"
#include "ParticleSystem.h"
#include "SceneObject.h"

float Canvas::ScaleFactor() const {
    Factor& f = factor;
    // Bit for bit: a NaN reference still matches itself.
    auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };  // NOLINT(bugprone-suspicious-memory-comparison)
    if (f.known && f.width == Screen::width && f.height == Screen::height && same(f.reference.x, referenceResolution.x) &&
        same(f.reference.y, referenceResolution.y) && same(f.match, matchWidthOrHeight))
        return f.value;
    const float w = static_cast<float>(std::max(Screen::width, 1)), h = static_cast<float>(std::max(Screen::height, 1));
    const float lw = std::log2(w / referenceResolution.x), lh = std::log2(h / referenceResolution.y);
    f = {true, Screen::width, Screen::height, referenceResolution, matchWidthOrHeight,
         std::exp2(lw + (lh - lw) * matchWidthOrHeight)};
    return f.value;
}

Vec2 Canvas::Size() const {
    const float f = ScaleFactor();
    return {static_cast<float>(Screen::width) / f, static_cast<float>(Screen::height) / f};
}

void RectTransform::Set(Vec2 aMin, Vec2 aMax, Vec2 p, Vec2 size, Vec2 position) {
    anchorMin = aMin;
    anchorMax = aMax;
    pivot = p;
    sizeDelta = size;
    anchoredPosition = position;
}

void RectTransform::Stretch() { Set({0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}); }

namespace {
// The layout rect of an object inside its parent's layout rect (canvas units).
// The layout rect of a node with these components inside its parent's layout rect.
UiRect LayoutOf(const Canvas* canvas, const RectTransform* rt, const UiRect& pr) {
    if (canvas) {
        const Vec2 s = canvas->Size();
        return {0, 0, s.x, s.y};
    }
    if (!rt) return pr;
    const Vec2 pmin(pr.x, pr.y), psize(pr.w, pr.h);
    const Vec2 size = (rt->anchorMax - rt->anchorMin) * psize + rt->sizeDelta;
    const Vec2 pivotPos = pmin + glm::mix(rt->anchorMin, rt->anchorMax, rt->pivot) * psize + rt->anchoredPosition;
    const Vec2 min = pivotPos - rt->pivot * size;
    return {min.x, min.y, size.x, size.y};
}

UiRect LayoutIn(const SceneObject* obj, const UiRect& pr) {
    return LayoutOf(obj->GetComponent<Canvas>(), obj->GetComponent<RectTransform>(), pr);
}

// The layout rect of an object in canvas units, before any scale.
UiRect LayoutRect(const SceneObject* obj) {
    if (obj->GetComponent<Canvas>()) return LayoutIn(obj, {});
    const Transform* parent = obj->transform()->parent();
    const UiRect pr = parent ? LayoutRect(parent->gameObject())
                             : UiRect{0, 0, static_cast<float>(Screen::width), static_cast<float>(Screen::height)};
    return LayoutIn(obj, pr);
}

// Per-axis affine map from layout units to scaled units: x' = a * x + b.
struct ScaleMap {
    float ax = 1, bx = 0, ay = 1, by = 0;
    // This map after a scale s about the point p (applied first).
    ScaleMap Then(Vec2 p, Vec2 s) const {
        return {ax * s.x, ax * p.x * (1 - s.x) + bx, ay * s.y, ay * p.y * (1 - s.y) + by};
    }
    UiRect Apply(const UiRect& r) const { return {ax * r.x + bx, ay * r.y + by, ax * r.w, ay * r.h}; }
    // This map followed by a scale s about the point p and a shift (in mapped units).
    ScaleMap After(Vec2 p, float s, Vec2 shift) const {
        return {ax * s, (bx - p.x) * s + p.x + shift.x, ay * s, (by - p.y) * s + p.y + shift.y};
    }
};

// How a hovered button stands out: a little larger, a little higher (canvas units).
constexpr float kHoverGrow = 1.05f;
constexpr float kHoverLift = 6;

// A node's own scale about its pivot, for the walk down the tree.
ScaleMap MapOf(const Canvas* canvas, const RectTransform* rt, const Transform* t, const UiRect& layout,
              const ScaleMap& parentMap) {
    if (canvas) return {};
    const Vec3 s = t->localScale();
    if (!rt || (s.x == 1 && s.y == 1)) return parentMap;
    return parentMap.Then({layout.x + rt->pivot.x * layout.w, layout.y + rt->pivot.y * layout.h}, {s.x, s.y});
}

// The layout rect and scale map of a node for the walks down the tree.
struct NodePlace {
    UiRect layout;
    ScaleMap map;
};
NodePlace PlaceOf(const SceneObject* obj, const UiRect& parentLayout, const ScaleMap& parentMap) {
    const auto* canvas = obj->GetComponent<Canvas>();
    const auto* rt = obj->GetComponent<RectTransform>();
    const UiRect layout = LayoutOf(canvas, rt, parentLayout);
    return {layout, MapOf(canvas, rt, obj->transform(), layout, parentMap)};
}

// The rect after the local scales of the object and its UI ancestors.
UiRect ScaledRect(const SceneObject* obj) {
    UiRect r = LayoutRect(obj);
    for (const Transform* t = obj->transform(); t; t = t->parent()) {
        const SceneObject* node = t->gameObject();
        if (node->GetComponent<Canvas>()) break;
        const auto* rt = node->GetComponent<RectTransform>();
        if (!rt) continue;
        const Vec3 s = t->localScale();
        if (s.x == 1 && s.y == 1) continue;
        const UiRect nr = LayoutRect(node);
        const Vec2 pivot(nr.x + rt->pivot.x * nr.w, nr.y + rt->pivot.y * nr.h);
        r = {pivot.x + (r.x - pivot.x) * s.x, pivot.y + (r.y - pivot.y) * s.y, r.w * s.x, r.h * s.y};
    }
    return r;
}

const Canvas* RootCanvasOf(const SceneObject* obj) {
    const Canvas* found = nullptr;
    for (const Transform* t = obj->transform(); t; t = t->parent())
        if (const auto* c = t->gameObject()->GetComponent<Canvas>()) found = c;
    return found;
}

UiRect ToScreen(const UiRect& r, float f) {
    return {r.x * f, static_cast<float>(Screen::height) - (r.y + r.h) * f, r.w * f, r.h * f};
}

float& TextScaleSetting() {
    static float scale = 1;
    return scale;
}

// A button's screen rect grown, about its centre, to the smallest tap target.
UiRect GrownToTap(UiRect r) {
    const float least = UiSystem::MinTapPoints * Screen::pixelRatio;
    if (r.w < least) r.x -= (least - r.w) / 2, r.w = least;
    if (r.h < least) r.y -= (least - r.h) / 2, r.h = least;
    return r;
}

// The drawn pixel size of a text of that size in pixels.
float TextPixels(float pixels) {
    pixels *= TextScaleSetting();
    if (Screen::PointWidth() >= UiSystem::MinTextScreenPoints)
        pixels = std::max(pixels, UiSystem::MinTextPoints * Screen::pixelRatio);
    return pixels;
}

// Root canvases in drawing order (by sorting order, then creation); the list is
// reused from call to call.
const std::vector<const Canvas*>& CanvasesInOrder() {
    static std::vector<const Canvas*> canvases;
    static std::vector<SceneObject*> roots;
    canvases.clear();
    Engine::RootObjects(roots);
    for (SceneObject* root : roots)
        if (const auto* c = root->GetComponent<Canvas>(); c && c->isActiveAndEnabled()) canvases.push_back(c);
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](const Canvas* a, const Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    return canvases;
}

// The draw items of a canvas's tree, in drawing order.
struct Walker {
    float scale = 1;
    std::vector<DrawUi>* draw = nullptr;
    const SceneObject* lifted = nullptr;  // drawn larger and higher, with what it holds

    void Visit(SceneObject* obj, float alpha, const UiRect& parentLayout, const ScaleMap& parentMap) {
        if (!obj->activeSelf()) return;
        if (const auto* g = obj->GetComponent<CanvasGroup>(); g && g->enabled()) alpha *= g->alpha;
        const auto [layout, placed] = PlaceOf(obj, parentLayout, parentMap);
        ScaleMap map = placed;
        if (obj == lifted) map = map.After(map.Apply(layout).Center(), kHoverGrow, {0, kHoverLift});
        const UiRect screen = ToScreen(map.Apply(layout), scale);
        if (const auto* img = obj->GetComponent<Image>(); img && img->enabled()) {
            DrawUi d;
            d.kind = img->sprite ? DrawUi::Image : DrawUi::Rect;
            d.x = screen.x, d.y = screen.y, d.w = screen.w, d.h = screen.h;
            d.texture = img->sprite ? img->sprite->Picture() : "";
            d.color = img->color;
            d.color.a *= alpha;
            d.objectName = obj->name;
            if (d.color.a > 0.001f) draw->push_back(std::move(d));
        }
        if (const auto* txt = obj->GetComponent<Text>(); txt && txt->enabled() && !txt->text.empty()) {
            DrawUi d;
            d.kind = DrawUi::Text;
            d.x = screen.x, d.y = screen.y, d.w = screen.w, d.h = screen.h;
            d.text = txt->text;
            d.fontSize = TextPixels(txt->fontSize * scale * map.ay);  // every scaled ancestor counts
            d.color = txt->color;
            d.color.a *= alpha;
            d.align = txt->alignment;
            d.bold = txt->bold;
            d.objectName = obj->name;
            if (d.color.a > 0.001f) draw->push_back(std::move(d));
        }
        if (const auto* ps = obj->GetComponent<ParticleSystem>(); ps && ps->enabled()) ps->AppendDrawItems(*draw);
        for (int i = 0; i < obj->transform()->childCount(); ++i)
            Visit(obj->transform()->GetChild(i)->gameObject(), alpha, layout, map);
    }
};

// The hit target drawn last under the point in obj's subtree, or null: children
// are drawn after their parent, so they are asked first, last child first.
SceneObject* TopmostIn(SceneObject* obj, Vec2 point, float scale, const UiRect& parentLayout,
                       const ScaleMap& parentMap) {
    if (!obj->activeSelf()) return nullptr;
    if (const auto* g = obj->GetComponent<CanvasGroup>(); g && g->enabled() && !g->blocksRaycasts)
        return nullptr;  // nothing below can be hit
    const bool button = obj->GetComponent<Button>() != nullptr;
    bool target = button;
    if (const auto* img = obj->GetComponent<Image>(); img && img->enabled()) target = target || img->raycastTarget;
    if (const auto* txt = obj->GetComponent<Text>(); txt && txt->enabled()) target = target || txt->raycastTarget;
    const Transform* t = obj->transform();
    if (!target && t->childCount() == 0) return nullptr;  // no need to place it
    const auto [layout, map] = PlaceOf(obj, parentLayout, parentMap);
    for (int i = t->childCount() - 1; i >= 0; --i)
        if (SceneObject* hit = TopmostIn(t->GetChild(i)->gameObject(), point, scale, layout, map)) return hit;
    if (!target) return nullptr;
    const UiRect r = ToScreen(map.Apply(layout), scale);
    return (button ? GrownToTap(r) : r).Contains(point) ? obj : nullptr;
}

// The raycast target drawn last under the screen point: the last canvas in drawing
// order first.
SceneObject* TopmostAt(Vec2 screen) {
    const auto& canvases = CanvasesInOrder();
    for (auto it = canvases.rbegin(); it != canvases.rend(); ++it)
        if (SceneObject* hit = TopmostIn((*it)->gameObject(), screen, (*it)->ScaleFactor(), {}, {})) return hit;
    return nullptr;
}

template <class T>
T* InSelfOrAncestors(SceneObject* obj) {
    for (Transform* t = obj ? obj->transform() : nullptr; t; t = t->parent())
        if (auto* c = t->gameObject()->GetComponent<T>(); c && c->isActiveAndEnabled()) return c;
    return nullptr;
}

struct PointerState {
    Ref<Button> pressed;
    Ref<Slider> dragging;
    Ref<Button> hovered;
};
PointerState& P() {
    static PointerState state;
    return state;
}

void DragSlider(Slider* s, Vec2 screen) {
    const UiRect r = ToScreen(ScaledRect(s->gameObject()), RootCanvasOf(s->gameObject())->ScaleFactor());
    const float t = r.w > 0 ? glm::clamp((screen.x - r.x) / r.w, 0.0f, 1.0f) : 0;
    s->SetValue(s->minValue + (s->maxValue - s->minValue) * t);
}
}  // namespace

UiRect RectTransform::Rect() const { return LayoutRect(gameObject()); }

UiRect RectTransform::ScreenRect() const {
    const Canvas* c = RootCanvas();
    return ToScreen(ScaledRect(gameObject()), c ? c->ScaleFactor() : 1.0f);
}

Canvas* RectTransform::RootCanvas() const { return const_cast<Canvas*>(RootCanvasOf(gameObject())); }

void Button::Click() {
    if (!interactable || !isActiveAndEnabled()) return;
    const auto copy = listeners;
    for (const auto& fn : copy) fn();
}

void Slider::SetValue(float v) {
    v = glm::clamp(v, std::min(minValue, maxValue), std::max(minValue, maxValue));
    if (v == current) return;
    current = v;
    const auto copy = listeners;
    for (const auto& fn : copy) fn(current);
}

bool UiSystem::IsPointerOverUi(Vec2 screen) { return TopmostAt(screen) != nullptr; }

Button* UiSystem::ButtonAt(Vec2 screen) { return InSelfOrAncestors<Button>(TopmostAt(screen)); }

void UiSystem::ProcessInput() {
    auto& p = P();
    for (const auto& e : Input::FrameEvents()) {
        switch (e.kind) {
            case Input::PointerEvent::Down: {
                SceneObject* top = TopmostAt(e.position);
                Button* b = InSelfOrAncestors<Button>(top);
                p.pressed = (b && b->interactable) ? b : nullptr;
                Slider* s = InSelfOrAncestors<Slider>(top);
                p.dragging = s;
                if (s) DragSlider(s, e.position);
                break;
            }
            case Input::PointerEvent::Move:
                if (Slider* s = p.dragging.get()) DragSlider(s, e.position);
                break;
            case Input::PointerEvent::Up: {
                Button* b = p.pressed.get();
                p.pressed.reset();
                p.dragging.reset();
                if (b && ButtonAt(e.position) == b) b->Click();
                break;
            }
        }
    }
    // Looked up every frame, so a panel that slides under a still mouse shows it too.
    Button* hover = Input::IsMouseHovering() ? ButtonAt(Input::mousePosition()) : nullptr;
    p.hovered = hover && hover->interactable ? hover : nullptr;
}

Button* UiSystem::HoveredButton() {
    Button* b = P().hovered.get();
    return b && b->interactable && b->isActiveAndEnabled() ? b : nullptr;
}

Vec2 UiSystem::ScreenCenter(const Component* element) {
    const SceneObject* obj = element->gameObject();
    const Canvas* c = RootCanvasOf(obj);
    const UiRect r = ToScreen(ScaledRect(obj), c ? c->ScaleFactor() : 1.0f);
    return r.Center();
}

void UiSystem::SetTextScale(float scale) { TextScaleSetting() = scale > 0 ? scale : 1; }

float UiSystem::TextScale() { return TextScaleSetting(); }

UiRect UiSystem::TapRect(const Button* button) {
    const SceneObject* obj = button->gameObject();
    const Canvas* c = RootCanvasOf(obj);
    return GrownToTap(ToScreen(ScaledRect(obj), c ? c->ScaleFactor() : 1.0f));
}

void UiSystem::AppendDrawItems(std::vector<DrawUi>& out) {
    for (const Canvas* c : CanvasesInOrder()) {
        Walker w;
        w.scale = c->ScaleFactor();
        w.draw = &out;
        if (const Button* b = HoveredButton()) w.lifted = b->gameObject();
        w.Visit(c->gameObject(), 1, {}, {});
    }
}

void UiSystem::Reset() {
    P() = PointerState{};
    TextScaleSetting() = 1;
}
