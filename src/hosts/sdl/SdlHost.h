#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/DrawList.h"
#include "platform/MathTypes.h"
#include "RendererChoice.h"

struct SDL_Window;
struct SDL_Renderer;
union SDL_Event;
class SdlAudio;
class SdlFonts;
class SdlRenderer;

struct SdlHostOptions {
    std::string title = "Call Break";
    int width = 1280;  // 0: the size of the display
    int height = 720;
    bool vsync = true;
    int maxFps = 60;
    bool audio = true;
    RendererKind renderer = RendererKind::Auto;
    double timeScale = 1;   // engine seconds per real second
};

// Timings the host keeps for the performance figures.
struct SdlFrameStats {
    double firstFrameMs = -1;          // from Open() to the first presented frame
    double busiestCpuMs = 0;           // thread CPU of update + draw, worst frame
    std::string busiestScene;          // the active scene of that frame
    double busiestAt = 0;              // engine time of that frame
    int frames = 0;
    int drawnFrames = 0;               // frames whose picture changed and was drawn
    double lastCpuMs = 0;
};

// The window: SDL events to Input, the frame loop with real time, drawing the
// draw list, audio, idle waiting and screenshots.
class SdlHost {
public:
    // When the connection to the X server breaks (the server died or dropped this
    // client), the process prints one line and ends at once with this code.
    static constexpr int DisplayLostExitCode = 3;

    SdlHost();
    ~SdlHost();
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    // Real OS-level input for demos and end-to-end runs: queued as SDL events, so
    // they take the same path as a person's mouse and keys.
    static void PushMouseButton(bool down, Vec2 windowPoint);
    // Escape, or the phone's back key when back is true.
    static void PushEscapeKey(bool back);
    // True while pushed key or mouse events wait in SDL's queue.
    static bool HasPendingInput();

    // Opens the window; false with a one-line reason when no display is there.
    bool Open(const SdlHostOptions& options, std::string& error);
    // Runs frames until the engine asks to quit or the window is closed.
    void Run();
    // Runs one turn of the loop: wait or poll events, one frame, draw, present.
    void Step();
    // Called before each frame (demo drivers) and after each draw (screenshots).
    void SetBeforeFrame(std::function<void()> fn) { beforeFrame = std::move(fn); }
    void SetAfterDraw(std::function<void()> fn) { afterDraw = std::move(fn); }
    // Keeps the loop drawing at the frame rate even when nothing moves.
    void SetAlwaysBusy(bool busy) { alwaysBusy = busy; }

    // Saves this frame's picture as a PNG; call from the after-draw hook.
    bool SaveScreenshot(const std::filesystem::path& file);
    const SdlFrameStats& Stats() const { return stats; }
    SdlRenderer* Renderer() { return renderer.get(); }
    SDL_Window* Window() { return window; }
    const std::string& RendererName() const { return rendererName; }

    // Turns one SDL event into engine input; `scale` maps window to pixel coordinates.
    static void Translate(const SDL_Event& event, Vec2 scale, Vec2 pixelSize);
    // Window points (as SDL mouse events carry) of a pixel position.
    Vec2 PixelToWindow(Vec2 pixel) const;

private:
    bool WaitOrPoll();
    void HandleEvent(const SDL_Event& e);
    void UpdateScreenSize();
    void SetWindowIcon();
    bool OpenWindow(std::string& error);
    void CatchDisplayLoss();
    void Frame();

    using XIOErrorHandler = int (*)(void*);
    void* xlib = nullptr;  // our reference to SDL's Xlib while its handler is ours
    XIOErrorHandler previousIoErrorHandler = nullptr;
    bool ignoringSigpipe = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* sdlRenderer = nullptr;
    std::unique_ptr<SdlFonts> fonts;
    std::unique_ptr<SdlRenderer> renderer;
    std::unique_ptr<SdlAudio> audio;
    std::function<void()> beforeFrame, afterDraw;
    SdlHostOptions options;
    std::string rendererName;
    SdlFrameStats stats;
    Vec2 scale{1, 1};
    double openedAt = 0, lastFrameAt = 0;
    uint64_t lastPrint = 0;
    DrawList lastList;
    bool changedLastFrame = true, alwaysBusy = false, closed = false, needsRedraw = true, drawnThisFrame = false;
};
