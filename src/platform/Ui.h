#pragma once
#include <functional>
#include <string>
#include <vector>

#include "Component.h"
#include "DrawList.h"
#include "MathTypes.h"
#include "Texture.h"

struct UiRect {
    float x = 0, y = 0, w = 0, h = 0;  // x, y: the lower-left corner (canvas units, Y up)
    bool Contains(Vec2 p) const { return p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h; }
    Vec2 Center() const { return {x + w / 2, y + h / 2}; }
};

// The root of a UI tree, scaled from a reference resolution: the scale factor
// blends width and height matching by matchWidthOrHeight (0 width, 1 height).
class Canvas : public PassiveComponent {
public:
    Vec2 referenceResolution{1920, 1080};
    float matchWidthOrHeight = 0.5f;
    int sortingOrder = 0;
    float ScaleFactor() const;
    // The canvas's size in canvas units.
    Vec2 Size() const;

private:
    // The last factor and what it was computed from.
    struct Factor {
        bool known = false;
        int width = 0, height = 0;
        Vec2 reference{0, 0};
        float match = 0;
        float value = 1;
    };
    mutable Factor factor;
};

// Placement of a UI element within its parent's rect (Y up): the anchors span a
// part of the parent; the pivot sits at anchoredPosition from the anchors' point.
class RectTransform : public PassiveComponent {
public:
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 sizeDelta{100, 100};
    Vec2 anchoredPosition{0, 0};

    // Anchors, pivot, size and position in one call.
    void Set(Vec2 anchorMinV, Vec2 anchorMaxV, Vec2 pivotV, Vec2 size, Vec2 position);
    // Stretches over the whole parent.
    void Stretch();
    // The rect in canvas units, before scale.
    UiRect Rect() const;
    // The rect in screen pixels after scale (x, y top-left, origin top-left).
    UiRect ScreenRect() const;
    Canvas* RootCanvas() const;
};

// Multiplies the alpha of everything below; blocks pointer hits while alpha > 0.
class CanvasGroup : public PassiveComponent {
public:
    float alpha = 1;
    bool blocksRaycasts = true;
};

class Image : public PassiveComponent {
public:
    Sprite* sprite = nullptr;
    Color color = Color::White();
    bool raycastTarget = true;
    bool preserveAspect = false;
};

class Text : public PassiveComponent {
public:
    std::string text;
    float fontSize = 36;
    Color color = Color::White();
    TextAlign alignment = TextAlign::Center;
    bool bold = false;
    bool raycastTarget = false;
};

// Fires its click listeners when the pointer goes down and is released inside it.
class Button : public PassiveComponent {
public:
    bool interactable = true;
    void AddListener(std::function<void()> fn) { listeners.push_back(std::move(fn)); }
    void Click();

private:
    std::vector<std::function<void()>> listeners;
};

// A horizontal value selector; dragging inside sets the value from the x position.
class Slider : public PassiveComponent {
public:
    float minValue = 0;
    float maxValue = 1;
    float value() const { return current; }
    void SetValue(float v);
    void AddListener(std::function<void(float)> fn) { listeners.push_back(std::move(fn)); }

private:
    float current = 0;
    std::vector<std::function<void(float)>> listeners;
};

// Pointer routing for the UI: the topmost element under the pointer takes it.
class UiSystem {
public:
    // A button takes touches over at least this many CSS pixels each way, centred
    // on its picture, however small it is drawn.
    static constexpr float MinTapPoints = 44;
    // Texts are drawn at least this many CSS pixels tall on screens from
    // MinTextScreenPoints wide up.
    static constexpr float MinTextPoints = 12;
    static constexpr float MinTextScreenPoints = 360;
    // Every text's size is multiplied by this (the larger-text setting).
    static void SetTextScale(float scale);
    static float TextScale();
    // The screen rect that takes a button's touches (pixels, origin top-left).
    static UiRect TapRect(const Button* button);
    // True when a visible raycast target lies under the screen point, so the
    // touch belongs to the UI and not to the world behind it.
    static bool IsPointerOverUi(Vec2 screen);
    // The button that a press at the screen point would hit, or null.
    static Button* ButtonAt(Vec2 screen);
    // Routes this frame's pointer events to buttons and sliders (frame loop).
    static void ProcessInput();
    // The interactable button under a hovering mouse (see Input::IsMouseHovering), or
    // null; it is drawn lifted a little. Updated by ProcessInput.
    static Button* HoveredButton();
    // The screen centre of a UI element (pixels, origin top-left).
    static Vec2 ScreenCenter(const Component* element);
    // Canvases in drawing order, and the UI draw items of all of them.
    static void AppendDrawItems(std::vector<DrawUi>& out);
    static void Reset();
};
