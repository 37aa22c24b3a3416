/*
 * Runs the game in a browser page, which drives it through the exported functions at the end; they
 * forward to the one current host. Open has to succeed before frames run, as it makes the renderer
 * and the audio output. Frame steps the engine, draws if the picture changed and returns the
 * milliseconds to wait before the next frame, or -1 when paused or quitting. IdleWork makes sounds
 * and textures one at a time in between.
 */
#include "WebHost.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "art/AssetFactory.h"
#include "platform/Audio.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "WebAudio.h"
#include "WebJs.h"
#include "WebRenderer.h"

namespace {
WebHost* current = nullptr;


void Reachability(bool online) {
    Device::SetInternetReachability(online ? NetworkReachability::ReachableViaLocalAreaNetwork
                                           : NetworkReachability::NotReachable);
}
}  // namespace

WebHost::WebHost() = default;

WebHost::~WebHost() {
    if (current == this) current = nullptr;
    // The audio object dies with this host, so it must not stay installed; an output installed by
    // someone else is left alone.
    if (AudioOutput::Current() == audio.get()) AudioOutput::Install(nullptr);
}

WebHost* WebHost::Current() { return current; }

bool WebHost::Open(std::string& error) {
    current = this;
    stats.openedAtMs = cb_js_now_ms();
    // A null reason means success; otherwise the string is copied into error and its heap memory
    // released here.
    char* reason = const_cast<char*>(cb_js_open());
    error = reason ? reason : "";
    std::free(reason);
    if (!error.empty()) return false;
    Screen::width = std::max(1, cb_js_screen_width());
    Screen::height = std::max(1, cb_js_screen_height());
    Screen::pixelRatio = static_cast<float>(std::max(1.0, emscripten_get_device_pixel_ratio()));
    renderer = std::make_unique<WebRenderer>();
    audio = std::make_unique<WebAudio>();
    AudioOutput::Install(audio.get());
    Reachability(cb_js_online() != 0);
    return true;
}

void WebHost::Start() { cb_js_start(); }

void WebHost::RequestFrame() { cb_js_request_frame(); }

void WebHost::Resume() {
    paused = false;
    // A negative time makes the next frame step 1/60 second instead of the length of the pause.
    lastFrameAt = -1;  // the pause is no time of the game's
    needsRedraw = true;
    RequestFrame();
}

double WebHost::Frame(double nowMs) {
    if (paused) return -1;
    // The gap is capped before scaling: 2 seconds away at a time scale of 2 advances the game by
    // 1.2 seconds, not 4.
    const double dt = lastFrameAt < 0 ? 1.0 / 60.0 : std::min(0.6, (nowMs - lastFrameAt) / 1000.0) * timeScale;
    lastFrameAt = nowMs;
    if (beforeFrame) beforeFrame();
    const double t0 = cb_js_now_ms();
    Engine::Frame(dt);
    if (SceneManager::ActiveSceneName() != lastScene) {
        lastScene = SceneManager::ActiveSceneName();
        cb_js_scene(lastScene.c_str());
    }
    const DrawList list = FrameDraw::Build();
    const uint64_t print = Fingerprint(list);
    changedLastFrame = print != lastPrint;
    lastPrint = print;
    // An unchanged picture is not drawn again: the canvases keep showing it.
    const bool draw = changedLastFrame || needsRedraw || stats.frames == 0;
    // Taken before the flag is cleared, so the renderer still learns that this draw was forced.
    const bool needsRedrawAll = needsRedraw || stats.frames == 0;
    needsRedraw = false;
    if (draw) renderer->Draw(list, needsRedrawAll);
    stats.lastMs = cb_js_now_ms() - t0;
    ++stats.frames;
    if (draw) ++stats.drawnFrames;
    // The first frame is recorded apart and does not compete for the busiest one.
    if (stats.firstFrameMs < 0) {
        stats.firstFrameMs = cb_js_now_ms();
    } else if (stats.lastMs > stats.busiestMs) {
        stats.busiestMs = stats.lastMs;
        stats.busiestScene = SceneManager::ActiveSceneName();
    }
    if (afterDraw) afterDraw();
    if (!idleStarted) {  // sounds and the table's textures are made between frames while the lobby waits
        idleStarted = true;
        cb_js_idle_work();
    }
    if (Engine::IsQuitRequested()) {
        if (reloadOnQuit) cb_js_quit();
        return -1;  // the demo's page stays as it is for its driver
    }
    // Checked again because the game may have been paused during the steps above.
    if (paused) return -1;
    const bool busy = changedLastFrame || Engine::HasVisibleAnimation() || Input::HasQueuedEvents();
    if (busy) return 0;
    const auto next = Engine::NextScheduledTime();
    if (!next) return 1000;  // nothing scheduled: look again now and then (answers, clocks)
    // Converts game time to real time: an event 0.5 game seconds ahead at a time scale of 2 is 250
    // ms away. An overdue one gives 0, and no wait exceeds a second.
    return std::clamp((*next - Engine::Time()) * 1000.0 / timeScale, 0.0, 1000.0);
}

bool WebHost::IdleWork() {
    // The sounds first: the first tap already clicks.
    if (audio && audio->PrepareOne()) return true;
    // Reached only when no sound is left to hand over, so one call makes a sound or a texture, not
    // both.
    return renderer && renderer->PreloadOne(AssetFactory::Names());
}

void WebHost::OnPointer(int kind, Vec2 pixel, bool touch) {
    if (kind == 0) Input::PointerMove(pixel, touch);
    if (kind == 1) Input::PointerDown(pixel, touch);
    if (kind == 2) Input::PointerUp(pixel, touch);
}

void WebHost::OnKey(int key) {
    // 1, Escape, is also the back gesture.
    if (const KeyCode code = KeyOfPageNumber(key); code != KeyCode::Other) Input::KeyDown(code);
}

void WebHost::OnResize(int width, int height) {
    Screen::width = std::max(1, width);
    Screen::height = std::max(1, height);
    // Forces the next frame to draw even if its fingerprint matches the last one.
    needsRedraw = true;
}

extern "C" {
EMSCRIPTEN_KEEPALIVE double cb_web_frame(double nowMs) { return current ? current->Frame(nowMs) : -1; }
EMSCRIPTEN_KEEPALIVE int cb_web_idle_work() { return current && current->IdleWork() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE void cb_web_pointer(int kind, float x, float y, int touch) {
    if (current) current->OnPointer(kind, {x, y}, touch != 0);
}
EMSCRIPTEN_KEEPALIVE void cb_web_key(int key) {
    if (current) current->OnKey(key);
}
EMSCRIPTEN_KEEPALIVE void cb_web_resize(int width, int height, double pixelRatio) {
    // Set before OnResize; a ratio that is not positive keeps the previous one.
    if (pixelRatio > 0) Screen::pixelRatio = static_cast<float>(pixelRatio);
    if (current) current->OnResize(width, height);
}
EMSCRIPTEN_KEEPALIVE void cb_web_online(int online) { Reachability(online != 0); }
}
