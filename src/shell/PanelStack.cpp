/*
 * Remembers the open panels in the order they opened, so that the back key closes the newest
 * first. Panels enter through Opened and leave through Closed or CloseTopmost, and queries first
 * sweep out entries whose component is gone. BackKey asks the ad manager, then the stack, and last
 * shows the game's back panel.
 */
#include "shell/PanelStack.h"

#include <algorithm>
#include <vector>

#include "platform/Component.h"
#include "platform/WorldReset.h"
#include "shell/AdManager.h"
#include "shell/GameBackPanel.h"

namespace {
struct Entry {
    // Serves only for comparing addresses and is not dereferenced; panel tells whether the
    // component still lives.
    const Component* key = nullptr;
    Ref<Component> panel;
    std::function<void()> back;
};

std::vector<Entry>& Stack() {
    static std::vector<Entry> stack;
    static const bool registered = [] {
        WorldReset::Register(&stack, [] { stack.clear(); });
        return true;
    }();
    (void)registered;
    return stack;
}

void DropDead() {
    auto& s = Stack();
    s.erase(std::remove_if(s.begin(), s.end(), [](const Entry& e) { return !e.panel; }), s.end());
}
}  // namespace

void PanelStack::Opened(Component* panel, std::function<void()> back) {
    if (!panel) return;
    // Removing an older entry keeps one per panel and moves a reopened one to the top: A, B, then
    // A again leaves B, A.
    Closed(panel);
    Stack().push_back({panel, Ref<Component>(panel), std::move(back)});
}

void PanelStack::Closed(const Component* panel) {
    auto& s = Stack();
    s.erase(std::remove_if(s.begin(), s.end(), [panel](const Entry& e) { return e.key == panel; }), s.end());
}

bool PanelStack::IsOpen(const Component* panel) {
    DropDead();
    const auto& s = Stack();
    return std::any_of(s.begin(), s.end(), [panel](const Entry& e) { return e.key == panel; });
}

bool PanelStack::AnyOpen() {
    DropDead();
    return !Stack().empty();
}

bool PanelStack::CloseTopmost() {
    DropDead();
    auto& s = Stack();
    if (s.empty()) return false;
    // Copied out and popped before the call, because the callback may itself call Opened or Closed
    // and change the vector that holds it.
    std::function<void()> back = s.back().back;
    s.pop_back();
    if (back) back();
    return true;
}

void PanelStack::BackKey() {
    if (AdManager* ads = AdManager::instance().get(); ads && ads->HandleBackKey()) return;
    if (CloseTopmost()) return;
    if (GameBackPanel* panel = GameBackPanel::instance().get()) panel->ShowBackPanel();
}
