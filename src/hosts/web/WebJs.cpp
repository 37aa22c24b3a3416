/*
 * Bridges C++ to the page's CB script: each body is JavaScript that runs in the page when its C++
 * function is called. Numbers pass as they are, while pointers arrive as addresses in the module's
 * memory, so CB has to read arrays from there itself. Of the strings passed in, the scene name
 * alone is decoded here.
 */
#include "WebJs.h"

#include <emscripten.h>

// The page's script defines CB (web/page.js, bundled ahead of the game).
EM_JS(const char*, cb_js_open, (), {
    var error = CB.open();
    var n = lengthBytesUTF8(error) + 1, p = _malloc(n);
    stringToUTF8(error, p, n);
    return p;
});
EM_JS(void, cb_js_start, (), { CB.start(); });
EM_JS(void, cb_js_request_frame, (), { CB.requestFrame(); });
EM_JS(void, cb_js_idle_work, (), { CB.idleWork(); });
EM_JS(void, cb_js_texture, (int id, int width, int height, const uint8_t* rgba, int border),
      { CB.texture(id, width, height, rgba, border); });
// The counts are of quads and runs, not array elements: the renderer sends four vertices of nine
// floats per quad and three integers per run.
EM_JS(void, cb_js_draw_world,
      (float r, float g, float b, const float* vertices, int quads, const int32_t* runs, int runCount),
      { CB.drawWorld(r, g, b, vertices, quads, runs, runCount); });
EM_JS(void, cb_js_draw_ui, (const float* items, int count, const char* texts), { CB.drawUi(items, count, texts); });
EM_JS(int32_t*, cb_js_glyph, (const char* utf8, int pixelSize, int bold), { return CB.glyph(utf8, pixelSize, bold); });
EM_JS(void, cb_js_audio_clip, (const char* name, const int16_t* samples, int count, int rate),
      { CB.audioClip(name, samples, count, rate); });
EM_JS(void, cb_js_play_clip, (const char* name, float volume), { CB.playClip(name, volume); });
EM_JS(int, cb_js_screen_width, (), { return CB.width; });
EM_JS(int, cb_js_screen_height, (), { return CB.height; });
EM_JS(double, cb_js_pixel_ratio, (), { return CB.dpr; });
EM_JS(double, cb_js_now_ms, (), { return performance.now(); });
EM_JS(void, cb_js_persist_now, (), { CB.persistNow(); });
EM_JS(void, cb_js_quit, (), { CB.quit(); });
// An explicit false alone counts as offline, so a browser that does not report the state gives 1.
EM_JS(int, cb_js_online, (), { return navigator.onLine === false ? 0 : 1; });
EM_JS(void, cb_js_scene, (const char* name), { CB.sceneChanged(UTF8ToString(name)); });
