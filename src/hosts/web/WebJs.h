#pragma once
#include <cstdint>

// The calls into the page's script (web/page.js); defined in WebJs.cpp.
extern "C" {
const char* cb_js_open();  // empty when the canvases and WebGL are there
void cb_js_start();
void cb_js_request_frame();
void cb_js_idle_work();
void cb_js_texture(int id, int width, int height, const uint8_t* rgba, int border);
void cb_js_draw_world(float r, float g, float b, const float* vertices, int quads, const int32_t* runs, int runCount);
void cb_js_draw_ui(const float* items, int count, const char* texts);
int32_t* cb_js_glyph(const char* utf8, int pixelSize, int bold);  // w, h, then RGBA; caller frees
void cb_js_audio_clip(const char* name, const int16_t* samples, int count, int rate);
void cb_js_play_clip(const char* name, float volume);
int cb_js_screen_width();
int cb_js_screen_height();
double cb_js_pixel_ratio();
double cb_js_now_ms();
void cb_js_persist_now();
int cb_js_online();
void cb_js_scene(const char* name);  // the active scene changed
void cb_js_quit();  // stores the data folder, then reloads the page
}
