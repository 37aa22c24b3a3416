#include "SdlHost.h"

#include <SDL.h>
#include <dlfcn.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "art/AssetFactory.h"
#include "art/PngWriter.h"
#include "AssetPaths.h"
#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "SdlAudio.h"
#include "SdlFonts.h"
#include "SdlGlyphs.h"
#include "SdlRenderer.h"

namespace {
double NowMs() { return static_cast<double>(SDL_GetPerformanceCounter()) * 1000.0 / static_cast<double>(SDL_GetPerformanceFrequency()); }

// CPU time of the whole process, so a driver's worker threads count too.
double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Xlib ends the process with exit() from inside whichever call of it noticed that
// the connection to the X server broke: static destructors would then run while
// the scene, SDL, the GL driver and worker threads are all still live. Everything
// the game keeps is written through as it changes (it survives a kill), so the
// handler says what happened and leaves at once, without running destructors.
char displayLostLine[256];

int DisplayLost(void*) {
    std::fflush(stdout);
    const size_t length = std::strlen(displayLostLine);
    for (size_t done = 0; done < length;) {
        const ssize_t n = ::write(STDERR_FILENO, displayLostLine + done, length - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::_exit(SdlHost::DisplayLostExitCode);
}

}  // namespace

SdlHost::SdlHost() = default;

SdlHost::~SdlHost() {
    AudioOutput::Install(nullptr);
    renderer.reset();
    fonts.reset();
    audio.reset();
    if (sdlRenderer) SDL_DestroyRenderer(sdlRenderer);
    if (window) SDL_DestroyWindow(window);
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The calls above may still meet a broken connection: the handler stays ours until here.
    if (xlib) {
        auto set = reinterpret_cast<XIOErrorHandler (*)(XIOErrorHandler)>(dlsym(xlib, "XSetIOErrorHandler"));
        if (set && previousIoErrorHandler != DisplayLost) set(previousIoErrorHandler);
        dlclose(xlib);
    }
    if (ignoringSigpipe) signal(SIGPIPE, SIG_DFL);
}

void SdlHost::CatchDisplayLoss() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return;
    // SDL has loaded Xlib already; this only takes a reference to it.
    xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!xlib) return;
    auto set = reinterpret_cast<XIOErrorHandler (*)(XIOErrorHandler)>(dlsym(xlib, "XSetIOErrorHandler"));
    if (!set) return;
    const char* display = SDL_getenv("DISPLAY");
    std::snprintf(displayLostLine, sizeof displayLostLine,
                  "%s: the display %.64s was lost (the X server closed the connection); the game stopped, "
                  "everything saved so far is kept\n",
                  program_invocation_short_name, display ? display : "");
    previousIoErrorHandler = set(DisplayLost);
    // A server that drops this client makes the next write to it fail: let that
    // reach the handler instead of ending the process silently with SIGPIPE.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction before {};
    ignoringSigpipe = sigaction(SIGPIPE, nullptr, &before) == 0 && before.sa_handler == SIG_DFL &&
                      sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

bool SdlHost::Open(const SdlHostOptions& opts, std::string& error) {
    options = opts;
    openedAt = NowMs();
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
    // Mesa's software rasteriser (no GPU, e.g. under Xvfb) spends far more CPU per
    // frame syncing one thread per core than drawing this small scene on one.
    setenv("LP_NUM_THREADS", "1", 0);
    // Without a display SDL may fall back to a console or offscreen driver: refuse
    // those unless asked for by SDL_VIDEODRIVER.
    const bool forced = SDL_getenv("SDL_VIDEODRIVER") != nullptr;
    auto unset = [](const char* name) {
        const char* v = SDL_getenv(name);
        return !v || !*v;
    };
    if (!forced && unset("DISPLAY") && unset("WAYLAND_DISPLAY")) {
        error = "no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = std::string("no display available (") + SDL_GetError() + ")";
        return false;
    }
    CatchDisplayLoss();
    if (!OpenWindow(error)) return false;
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(sdlRenderer, &info) == 0) rendererName = info.name;
    fonts = std::make_unique<SdlFonts>();
    if (!fonts->Open(AssetPaths::Root() / "fonts")) Log::Error("Text will not show: the font files were not found");
    renderer = std::make_unique<SdlRenderer>(sdlRenderer, *fonts);
    UpdateScreenSize();
    renderer->SetTextureScale(SdlRenderer::TextureScaleFor(Screen::height));
    renderer->SetCardTextureScale(SdlRenderer::CardTextureScaleFor(Screen::height, rendererName == "software"));
    lastFrameAt = NowMs();
    return true;
}

bool SdlHost::OpenWindow(std::string& error) {
    int width = options.width, height = options.height;
    SDL_Rect display{0, 0, 1280, 720};
    const bool known = SDL_GetDisplayBounds(0, &display) == 0 && display.w > 0 && display.h > 0;
    if (width <= 0 || height <= 0) {
        width = known ? display.w : 1280;
        height = known ? display.h : 720;
    } else if (known && (width > display.w || height > display.h)) {
        width = std::min(width, display.w);  // a small or portrait display: the window fits it
        height = std::min(height, display.h);
    }
    window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) {
        error = std::string("the window could not open (") + SDL_GetError() + ")";
        return false;
    }
    SDL_SetWindowMinimumSize(window, 320, 320);
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool software = UseSoftwareRenderer(options.renderer, driver ? driver : "",
                                              options.renderer == RendererKind::Auto && WindowDisplayRendersDirect(window));
    if (software) {
        // Draw into the window's plain framebuffer: no GL library, no GL rasteriser.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    Uint32 flags = software ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED;
    if (options.vsync && !software) flags |= SDL_RENDERER_PRESENTVSYNC;
    sdlRenderer = SDL_CreateRenderer(window, -1, flags);
    if (!sdlRenderer) sdlRenderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!sdlRenderer) error = std::string("no renderer (") + SDL_GetError() + ")";
    return sdlRenderer != nullptr;
}

void SdlHost::SetWindowIcon() {
    SdlGlyphs glyphs(*fonts);
    AssetFactory factory(glyphs);
    if (auto icon = factory.Make("app_icon"))
        if (SDL_Surface* s = CanvasToSurface(icon->Downscaled(64, 64))) {
            SDL_SetWindowIcon(window, s);
            SDL_FreeSurface(s);
        }
}

void SdlHost::UpdateScreenSize() {
    int pw = 0, ph = 0, ww = 0, wh = 0;
    SDL_GetRendererOutputSize(sdlRenderer, &pw, &ph);
    SDL_GetWindowSize(window, &ww, &wh);
    Screen::width = std::max(1, pw);
    Screen::height = std::max(1, ph);
    scale = {ww > 0 ? static_cast<float>(pw) / static_cast<float>(ww) : 1.0f,
             wh > 0 ? static_cast<float>(ph) / static_cast<float>(wh) : 1.0f};
}

Vec2 SdlHost::PixelToWindow(Vec2 pixel) const { return pixel / scale; }

void SdlHost::Translate(const SDL_Event& e, Vec2 scale, Vec2 pixelSize) {
    switch (e.type) {
        case SDL_MOUSEMOTION:
            if (e.motion.which != SDL_TOUCH_MOUSEID) Input::PointerMove(Vec2(e.motion.x, e.motion.y) * scale);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                Input::PointerDown(Vec2(e.button.x, e.button.y) * scale);
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                Input::PointerUp(Vec2(e.button.x, e.button.y) * scale);
            break;
        case SDL_FINGERDOWN: Input::PointerDown(Vec2(e.tfinger.x, e.tfinger.y) * pixelSize, true); break;
        case SDL_FINGERUP: Input::PointerUp(Vec2(e.tfinger.x, e.tfinger.y) * pixelSize, true); break;
        case SDL_FINGERMOTION: Input::PointerMove(Vec2(e.tfinger.x, e.tfinger.y) * pixelSize, true); break;
        case SDL_KEYDOWN:
            if (e.key.repeat) break;
            if (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_AC_BACK) Input::KeyDown(KeyCode::Escape);
            else if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) Input::KeyDown(KeyCode::Return);
            else if (e.key.keysym.sym == SDLK_SPACE) Input::KeyDown(KeyCode::Space);
            else if (e.key.keysym.sym == SDLK_BACKSPACE) Input::KeyDown(KeyCode::Backspace);
            else if (e.key.keysym.sym == SDLK_F12) Input::KeyDown(KeyCode::F12);
            else if (e.key.keysym.sym == SDLK_LEFT) Input::KeyDown(KeyCode::Left);
            else if (e.key.keysym.sym == SDLK_RIGHT) Input::KeyDown(KeyCode::Right);
            else if (e.key.keysym.sym == SDLK_UP) Input::KeyDown(KeyCode::Up);
            else if (e.key.keysym.sym == SDLK_DOWN) Input::KeyDown(KeyCode::Down);
            else if (e.key.keysym.sym >= SDLK_0 && e.key.keysym.sym <= SDLK_9)
                Input::KeyDown(static_cast<KeyCode>(static_cast<int>(KeyCode::Digit0) + (e.key.keysym.sym - SDLK_0)));
            else if (e.key.keysym.sym >= SDLK_KP_1 && e.key.keysym.sym <= SDLK_KP_9)
                Input::KeyDown(static_cast<KeyCode>(static_cast<int>(KeyCode::Digit1) + (e.key.keysym.sym - SDLK_KP_1)));
            else if (e.key.keysym.sym == SDLK_KP_0) Input::KeyDown(KeyCode::Digit0);
            break;
        default: break;
    }
}

void SdlHost::HandleEvent(const SDL_Event& e) {
    if (e.type == SDL_QUIT) closed = true;
    if (e.type == SDL_WINDOWEVENT) {
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED)
            UpdateScreenSize();
        needsRedraw = true;  // exposed, resized, shown: the window needs its picture again
    }
    if (e.type == SDL_RENDER_TARGETS_RESET || e.type == SDL_RENDER_DEVICE_RESET) needsRedraw = true;
    Translate(e, scale, {static_cast<float>(Screen::width), static_cast<float>(Screen::height)});
}

bool SdlHost::WaitOrPoll() {
    const bool busy = alwaysBusy || changedLastFrame || Engine::HasVisibleAnimation() || Input::HasQueuedEvents() ||
                      renderer->PreloadPending();
    const double frameMs = options.maxFps > 0 ? 1000.0 / options.maxFps : 0;
    double waitMs = std::max(0.0, frameMs - (NowMs() - lastFrameAt));
    if (!busy) {
        const auto next = Engine::NextScheduledTime();
        const double untilNext = next ? (*next - Engine::Time()) * 1000.0 / options.timeScale : 500.0;
        waitMs = std::clamp(untilNext, waitMs, 500.0);
    }
    SDL_Event e;
    bool any = false;
    if (waitMs >= 1 && SDL_WaitEventTimeout(&e, static_cast<int>(waitMs))) {
        HandleEvent(e);
        any = true;
    }
    while (SDL_PollEvent(&e)) {
        HandleEvent(e);
        any = true;
    }
    return any;
}

void SdlHost::Frame() {
    const double now = NowMs();
    const double dt = std::min(0.6, (now - lastFrameAt) / 1000.0) * options.timeScale;
    lastFrameAt = now;
    if (beforeFrame) beforeFrame();
    const double cpu0 = CpuMs();
    Engine::Frame(dt);
    lastList = FrameDraw::Build();
    const uint64_t print = Fingerprint(lastList);
    changedLastFrame = print != lastPrint;
    lastPrint = print;
    // An unchanged picture is not drawn again: the window keeps showing it.
    drawnThisFrame = changedLastFrame || needsRedraw || stats.frames == 0;
    needsRedraw = false;
    if (drawnThisFrame) {
        renderer->Draw(lastList);
        SDL_RenderFlush(sdlRenderer);  // SDL batches drawing: make it happen inside the measured span
    }
    const double cpu = CpuMs() - cpu0;
    if (afterDraw) afterDraw();
    if (drawnThisFrame) SDL_RenderPresent(sdlRenderer);
    ++stats.frames;
    if (drawnThisFrame) ++stats.drawnFrames;
    stats.lastCpuMs = cpu;
    if (stats.firstFrameMs < 0) {
        stats.firstFrameMs = NowMs() - openedAt;
        // The table's textures, made a few per frame while the lobby waits.
        renderer->QueuePreload(AssetFactory::Names());
        if (options.audio) {  // opened after the first picture: the device can take a while
            audio = std::make_unique<SdlAudio>();
            if (audio->Open()) AudioOutput::Install(audio.get());
        }
    } else if (renderer->PreloadPending()) {
        // Half a frame's time each frame, so input and animation keep their pace.
        if (!renderer->PreloadSome(options.maxFps > 0 ? 500.0 / options.maxFps : 8.0)) {
            SetWindowIcon();  // last: it paints two whole cards, and nothing waits for it
            malloc_trim(0);   // hand the painting buffers back to the system
        }
    } else if (cpu > stats.busiestCpuMs) {
        stats.busiestCpuMs = cpu;
        stats.busiestScene = SceneManager::ActiveSceneName();
        stats.busiestAt = Engine::Time();
    }
}

void SdlHost::Step() {
    WaitOrPoll();
    Frame();
}

void SdlHost::Run() {
    while (!closed && !Engine::IsQuitRequested()) Step();
}

bool SdlHost::SaveScreenshot(const std::filesystem::path& file) {
    if (!drawnThisFrame) {  // the back buffer is stale after a skipped frame
        renderer->Draw(lastList);
        drawnThisFrame = true;
    }
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(sdlRenderer, &w, &h);
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    if (SDL_RenderReadPixels(sdlRenderer, nullptr, SDL_PIXELFORMAT_RGBA32, pixels.data(), w * 4) != 0) return false;
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    return PngWriter::Write(file, w, h, pixels.data(), w * 4);
}

void SdlHost::PushMouseButton(bool down, Vec2 window) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.which = 0;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = static_cast<Sint32>(window.x);
    e.button.y = static_cast<Sint32>(window.y);
    SDL_PushEvent(&e);
}

void SdlHost::PushEscapeKey(bool back) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = back ? SDLK_AC_BACK : SDLK_ESCAPE;
    SDL_PushEvent(&e);
}

bool SdlHost::HasPendingInput() {
    SDL_PumpEvents();
    return SDL_HasEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL) == SDL_TRUE;
}
