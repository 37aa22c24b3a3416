/*
 * Queues the demo's input as JSON texts until the page's driver collects them with Poll. From then
 * on they are counted in the page's pendingInput, so HasPendingInput covers both stages. A picture
 * request pauses the host, and PictureTaken must follow to resume it.
 */
#include "WebDemoHost.h"

#include <emscripten.h>

#include <nlohmann/json.hpp>

#include "hosts/web/WebHost.h"
#include "platform/Engine.h"

EM_JS(int, cb_js_pending_input, (), { return CB.pendingInput; });
EM_JS(void, cb_js_add_pending_input, (int n), { CB.pendingInput += n; });
EM_JS(double, cb_js_dpr, (), { return CB.dpr; });

void WebDemoHost::SetBeforeFrame(std::function<void()> fn) { host.SetBeforeFrame(std::move(fn)); }

void WebDemoHost::SetAfterDraw(std::function<void()> fn) { host.SetAfterDraw(std::move(fn)); }

void WebDemoHost::PushPointer(bool down, Vec2 pixel) {
    // No pointer lands off the page (a panel still sliding in): the driver presses again later.
    if (pixel.x < 0 || pixel.y < 0 || pixel.x >= static_cast<float>(Screen::width) ||
        pixel.y >= static_cast<float>(Screen::height))
        return;
    // The driver works in CSS pixels, as the browser's input does.
    const double dpr = cb_js_dpr();
    // At a ratio of 2, pixel 300 is sent as 150.
    actions.push_back(nlohmann::json{{"kind", down ? "down" : "up"}, {"x", pixel.x / dpr}, {"y", pixel.y / dpr}}.dump());
}

void WebDemoHost::PushEscape(bool back) { actions.push_back(nlohmann::json{{"kind", back ? "back" : "escape"}}.dump()); }

bool WebDemoHost::HasPendingInput() { return !actions.empty() || cb_js_pending_input() > 0; }

// Returns true before any picture exists; the file path is unused, as the driver takes the picture
// by stage name.
bool WebDemoHost::SaveScreenshot(const std::string& stage, const std::filesystem::path&) {
    wantedPicture = stage;
    host.Pause();
    return true;
}

double WebDemoHost::LastFrameCpuMs() const { return host.Stats().lastMs; }

std::string WebDemoHost::Poll() {
    std::string list = "[";
    for (size_t i = 0; i < actions.size(); ++i) list += (i ? "," : "") + actions[i];
    list += "]";
    // Counted before the queue is cleared, since afterwards the size would be 0.
    cb_js_add_pending_input(static_cast<int>(actions.size()));
    actions.clear();
    // The entries are already JSON text; parsing the joined list nests them as objects, not as
    // quoted strings.
    nlohmann::json state = nlohmann::json::parse(list);
    return nlohmann::json{{"actions", state}, {"picture", wantedPicture}}.dump();
}

void WebDemoHost::PictureTaken() {
    // Until this is cleared, every Poll names the same picture again.
    wantedPicture.clear();
    host.Resume();
}
