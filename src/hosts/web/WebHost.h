#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/DrawList.h"
#include "platform/MathTypes.h"

class WebAudio;
class WebRenderer;

struct WebFrameStats {
    double openedAtMs = 0;       // page clock when the host opened
    double firstFrameMs = -1;    // page clock of the first drawn frame
    double busiestMs = 0;        // update + draw, worst frame after the first
    std::string busiestScene;
    double lastMs = 0;           // update + draw of the last frame
    int frames = 0, drawnFrames = 0;
};

// The page: browser events to Input, frames on the browser's animation clock only
// while something moves (else a timer to the next scheduled thing, or nothing until
// an event), the draw list to WebGL and the 2D canvas, audio, and the storage folder.
class WebHost {
public:
    WebHost();
    ~WebHost();
    WebHost(const WebHost&) = delete;
    WebHost& operator=(const WebHost&) = delete;
    // The host the page's events go to (the one opened last).
    static WebHost* Current();

    // Finds the canvases and starts WebGL; false with a reason when the browser cannot.
    bool Open(std::string& error);
    // Starts the frame loop; returns at once (the browser calls back).
    void Start();
    // One frame at page time `nowMs`; the milliseconds until the next wanted frame
    // (0: the next animation frame; negative: none until an event).
    double Frame(double nowMs);
    void RequestFrame();

    void SetBeforeFrame(std::function<void()> fn) { beforeFrame = std::move(fn); }
    void SetAfterDraw(std::function<void()> fn) { afterDraw = std::move(fn); }
    // Engine seconds per real second.
    void SetTimeScale(double scale) { timeScale = scale; }
    // Stops frames (the picture stays) until Resume: the page's driver takes a picture meanwhile.
    void Pause() { paused = true; }
    void Resume();
    // A quit (the quit panel's button) restarts the page: a page cannot close itself.
    void SetReloadOnQuit(bool reload) { reloadOnQuit = reload; }
    const WebFrameStats& Stats() const { return stats; }

    // Browser events (from the page's script).
    void OnPointer(int kind, Vec2 pixel, bool touch);
    void OnKey(int key);
    void OnResize(int width, int height);
    // Makes one sound or paints one texture the table will need, between frames;
    // false when none is left.
    bool IdleWork();

private:
    std::unique_ptr<WebRenderer> renderer;
    std::unique_ptr<WebAudio> audio;
    std::function<void()> beforeFrame, afterDraw;
    WebFrameStats stats;
    double lastFrameAt = -1, timeScale = 1;
    uint64_t lastPrint = 0;
    std::string lastScene;  // told to the page when it changes
    bool changedLastFrame = true, needsRedraw = true, paused = false, idleStarted = false, reloadOnQuit = true;
};
