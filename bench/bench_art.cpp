// Painting the textures in code: the lobby's (what a page paints before its first
// frame) and every one the game uses (what a page paints between frames after it).
// Without a font: the captions' glyphs come from the platform and are not timed here.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "art/AssetFactory.h"
#include "art/GlyphSource.h"
#include "art/PixelCanvas.h"

namespace {
class NoGlyphs : public GlyphSource {
public:
    std::optional<PixelCanvas> Render(const std::string&, int, bool) override { return std::nullopt; }
};

void Paint(benchmark::State& state, const std::vector<std::string>& names) {
    NoGlyphs glyphs;
    AssetFactory factory(glyphs);
    for (auto _ : state)
        for (const auto& name : names) benchmark::DoNotOptimize(factory.Make(name));
    state.counters["textures"] = static_cast<double>(names.size());
}

void BM_PaintLobbyTextures(benchmark::State& state) {
    Paint(state, {"ui_round", "ui_coin", "ui_panel", "ui_button_green", "ui_button_blue", "ui_button_orange",
                  "ui_icon_settings"});
}

void BM_PaintEveryTexture(benchmark::State& state) { Paint(state, AssetFactory::Names()); }
}  // namespace

BENCHMARK(BM_PaintLobbyTextures)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PaintEveryTexture)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
