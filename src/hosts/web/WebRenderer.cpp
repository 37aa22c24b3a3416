/*
 * Turns a draw list into flat arrays for the page, one set for the world and one for the UI, and
 * sends a layer when its hash differs from the last one or when forced. Texture names become small
 * integer ids on first use, either while drawing or ahead of time through PreloadOne. The arrays
 * are members that are cleared and refilled each frame, so their memory is reused.
 */
#include "WebRenderer.h"

#include "platform/Engine.h"
#include "WebJs.h"

namespace {
constexpr float kCornerU[4] = {0, 1, 1, 0};
constexpr float kCornerV[4] = {1, 1, 0, 0};

// Whether an item lies wholly off the screen (a panel parked outside it): it is not
// sent, and its texture is not painted until it comes in. A text may spill out of
// its box (long words, wrapped lines), so its box counts as twice as large each way.
bool OffScreen(const DrawUi& u) {
    const bool text = u.kind == DrawUi::Text;
    const float sx = text ? u.w : 0, sy = text ? u.h : 0;
    // Touching an edge counts as off. With x = -150 and w = 100 an image ends at -50 and is
    // dropped, while a text is taken to reach 50 and is kept.
    return u.x + u.w + sx <= 0 || u.x - sx >= static_cast<float>(Screen::width) || u.y + u.h + sy <= 0 ||
           u.y - sy >= static_cast<float>(Screen::height);
}
}  // namespace

// The header declares glyphs before factory, so it is already built when handed over; that member
// order must stay.
WebRenderer::WebRenderer() : factory(glyphs) {}

int WebRenderer::Texture(const std::string& name) {
    if (name.empty()) return 0;
    if (auto it = ids.find(name); it != ids.end()) return it->second;
    int id = 0;
    if (auto canvas = factory.Make(name)) {
        // Failed names take a place in the map too, so ids may skip numbers but never repeat: if
        // the first name fails, the next one gets 2.
        id = static_cast<int>(ids.size()) + 1;
        cb_js_texture(id, canvas->Width(), canvas->Height(), canvas->Bytes(), AssetFactory::NineSliceBorder(name));
    }
    // A failure is stored as 0, so the name is not painted again every frame.
    ids.emplace(name, id);
    return id;
}

// A name that cannot be made still counts as one step of work, and is then passed over because
// Texture has recorded it.
bool WebRenderer::PreloadOne(const std::vector<std::string>& names) {
    for (const auto& n : names)
        if (!ids.count(n)) {
            Texture(n);
            return true;
        }
    return false;
}

void WebRenderer::QuadVertices(const DrawQuad& q, Vertex out[4]) {
    for (size_t i = 0; i < 4; ++i)
        out[i] = {q.corners[i].x, q.corners[i].y, q.cornerDepths[i], kCornerU[i], kCornerV[i],
                  q.tint.r,       q.tint.g,       q.tint.b,          q.tint.a};
}

namespace {
// Passing an earlier result as h chains several buffers into one hash.
uint64_t Hash(const void* data, size_t size, uint64_t h = 1469598103934665603ull) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}
}  // namespace

void WebRenderer::Draw(const DrawList& list, bool force) {
    // World: consecutive quads of one texture are one draw call.
    vertices.clear();
    runs.clear();
    int quads = 0;
    for (const DrawQuad& q : list.world) {
        const int id = Texture(q.texture);
        // A run is {texture id, first quad, quad count}. Textures 3, 3, 5 give 3, 0, 2, 5, 2, 1;
        // list order is kept, so a texture that returns later starts a new run.
        if (runs.empty() || runs[runs.size() - 3] != id) runs.insert(runs.end(), {id, quads, 0});
        ++runs.back();
        Vertex v[4];
        QuadVertices(q, v);
        vertices.insert(vertices.end(), v, v + 4);
        ++quads;
    }
    uint64_t world = Hash(vertices.data(), vertices.size() * sizeof(Vertex));
    world = Hash(runs.data(), runs.size() * sizeof(int32_t), world);
    world = Hash(&list.clearColor, sizeof list.clearColor, world);
    if (force || world != lastWorld)
        cb_js_draw_world(list.clearColor.r, list.clearColor.g, list.clearColor.b,
                     reinterpret_cast<const float*>(vertices.data()), quads, runs.data(),
                     static_cast<int>(runs.size() / 3));
    // UI: 14 floats per item, texts in one buffer of zero-terminated strings.
    items.clear();
    texts.clear();
    int count = 0;
    for (const DrawUi& u : list.ui) {
        // Skipped before the hash, so changes to an item that stays unseen do not cause a redraw.
        if (u.color.a <= 0.001f || OffScreen(u)) continue;
        float textOffset = 0;
        if (u.kind == DrawUi::Text) {
            // Byte offset of the text in the shared buffer: "Hi" then "Bob" start at 0 and 3, the
            // zero byte included.
            textOffset = static_cast<float>(texts.size());
            texts += u.text;
            texts.push_back('\0');
        }
        const int tex = u.kind == DrawUi::Image ? Texture(u.texture) : 0;
        // An image whose texture could not be made is sent as kind 0, like an item that is neither
        // image nor text.
        const float kind = u.kind == DrawUi::Image ? (tex ? 1.0f : 0.0f) : u.kind == DrawUi::Text ? 2.0f : 0.0f;
        const float align = u.align == TextAlign::Left ? 0.0f : u.align == TextAlign::Center ? 1.0f : 2.0f;
        items.insert(items.end(), {kind, u.x, u.y, u.w, u.h, u.color.r, u.color.g, u.color.b, u.color.a,
                                   static_cast<float>(tex), u.fontSize, align, u.bold ? 1.0f : 0.0f, textOffset});
        ++count;
    }
    texts.push_back('\0');
    const uint64_t ui = Hash(texts.data(), texts.size(), Hash(items.data(), items.size() * sizeof(float)));
    if (force || ui != lastUi) cb_js_draw_ui(items.data(), count, texts.data());
    lastWorld = world;
    lastUi = ui;
}
