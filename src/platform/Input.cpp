/*
 * Turns pointer and key calls from the host into per-frame state. The calls only append to a
 * queue; BeginFrame replays it in order into the flags, keys and event list, and EndFrame clears
 * what belongs to one frame. The pointer position, held and hover states last across frames.
 * Nothing here locks, so the calls must not run on several threads at once.
 */
#include "Input.h"

#include <set>

namespace {
struct QueuedEvent {
    enum Kind { Move, Down, Up, Key } kind;
    Vec2 position;
    KeyCode key;
    bool touch = false;
};
struct InputState {
    std::vector<QueuedEvent> queue;
    std::vector<Input::PointerEvent> frameEvents;
    Vec2 pointer{0, 0};
    bool held = false;
    bool down = false;
    bool up = false;
    // Set by a touch press and cleared by any release; while it is set, a mouse move does not
    // count as hovering.
    bool touchHeld = false;
    bool mouseHovering = false;
    std::set<KeyCode> keys;
};
InputState& St() {
    static InputState state;
    return state;
}
}  // namespace

Vec2 Input::mousePosition() { return St().pointer; }
// Button 0 is the only one tracked; the others answer false.
bool Input::GetMouseButtonDown(int button) { return button == 0 && St().down; }
bool Input::GetMouseButtonUp(int button) { return button == 0 && St().up; }
bool Input::GetMouseButton(int button) { return button == 0 && St().held; }
bool Input::GetKeyDown(KeyCode key) { return St().keys.count(key) > 0; }
bool Input::IsMouseHovering() { return St().mouseHovering; }

void Input::PointerMove(Vec2 p, bool isTouch) { St().queue.push_back({QueuedEvent::Move, p, KeyCode::Other, isTouch}); }
void Input::PointerDown(Vec2 p, bool isTouch) { St().queue.push_back({QueuedEvent::Down, p, KeyCode::Other, isTouch}); }
void Input::PointerUp(Vec2 p, bool isTouch) { St().queue.push_back({QueuedEvent::Up, p, KeyCode::Other, isTouch}); }
// Keys have no release event: a key counts as down just for the frame that takes it from the
// queue.
void Input::KeyDown(KeyCode key) { St().queue.push_back({QueuedEvent::Key, {}, key}); }
bool Input::HasQueuedEvents() { return !St().queue.empty(); }

void Input::BeginFrame() {
    auto& s = St();
    for (const auto& e : s.queue) {
        switch (e.kind) {
            case QueuedEvent::Move:
                s.mouseHovering = !e.touch && !s.touchHeld;
                s.pointer = e.position;
                s.frameEvents.push_back({PointerEvent::Move, e.position});
                break;
            case QueuedEvent::Down:
                s.pointer = e.position;
                // Separate from up, so a press and release queued before the same frame show both,
                // with held false at the end.
                s.down = true;
                s.held = true;
                s.touchHeld = e.touch;
                if (e.touch) s.mouseHovering = false;
                s.frameEvents.push_back({PointerEvent::Down, e.position});
                break;
            case QueuedEvent::Up:
                s.pointer = e.position;
                s.up = true;
                s.held = false;
                s.touchHeld = false;
                if (e.touch) s.mouseHovering = false;
                s.frameEvents.push_back({PointerEvent::Up, e.position});
                break;
            case QueuedEvent::Key: s.keys.insert(e.key); break;
        }
    }
    s.queue.clear();
}

void Input::EndFrame() {
    auto& s = St();
    s.down = s.up = false;
    s.keys.clear();
    s.frameEvents.clear();
}

void Input::Reset() { St() = InputState{}; }

// Refers to the live list, which EndFrame empties; copy it to keep the events longer.
const std::vector<Input::PointerEvent>& Input::FrameEvents() { return St().frameEvents; }

KeyCode KeyOfPageNumber(int number) {
    // A table, because the enum puts Other between F12 and Left: 6 gives kFirst[5], Left.
    static constexpr KeyCode kFirst[] = {KeyCode::Escape, KeyCode::Return, KeyCode::Space, KeyCode::Backspace,
                                         KeyCode::F12,    KeyCode::Left,   KeyCode::Right, KeyCode::Up,
                                         KeyCode::Down};
    if (number >= 1 && number <= 9) return kFirst[number - 1];
    // Relies on the digits being consecutive in the enum: 12 gives Digit0 + 2, Digit2.
    if (number >= 10 && number <= 19) return static_cast<KeyCode>(static_cast<int>(KeyCode::Digit0) + number - 10);
    return KeyCode::Other;
}
