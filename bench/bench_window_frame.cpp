// The busiest frame of the window: the shuffle's gather, 52 cards moving and
// turning onto the deck, updated and drawn by the SDL backend. Needs a display
// (run under `xvfb-run -a`); measures process CPU, so a GL driver's threads count.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/SelfTestScene.h"
#include "art/AssetFactory.h"
#include "hosts/sdl/AssetPaths.h"
#include "hosts/sdl/SdlFonts.h"
#include "hosts/sdl/SdlRenderer.h"
#include "platform/AppContext.h"
#include "platform/Camera.h"
#include "platform/DrawList.h"
#include "platform/Engine.h"
#include "platform/Renderer.h"
#include "platform/SceneObject.h"
#include "platform/Texture.h"
#include "platform/Tween.h"

namespace {
std::vector<SceneObject*> BuildTable() {
    Engine::Reset();
    AppContext::InstallFresh();
    SceneObject* cam = Engine::CreateObject("Main Camera");
    cam->transform()->SetPosition({0, 10, 0});
    cam->transform()->SetEulerAngles({90, 90, 0});
    cam->AddComponent<Camera>();
    BuildTexturedQuad("Felt", "table_felt", {26, 26}, nullptr)->transform()->SetEulerAngles({90, 90, 0});
    std::vector<SceneObject*> cards;
    const auto names = AssetFactory::Names();
    for (int i = 0; i < 52; ++i) {
        SceneObject* card = BuildTexturedQuad(names[static_cast<size_t>(i)], names[static_cast<size_t>(i)], {1, 1.4f}, nullptr);
        BuildTexturedQuad("Back", "card_back", {1, 1.4f}, card->transform())->transform()->SetLocalEulerAngles({0, 180, 0});
        cards.push_back(card);
    }
    return cards;
}

// Spreads the cards face up over the table, then tweens them onto the deck, turning face down.
void StartGather(const std::vector<SceneObject*>& cards) {
    Tweens::KillAll();
    for (size_t i = 0; i < cards.size(); ++i) {
        Transform* t = cards[i]->transform();
        t->SetPosition({static_cast<float>(i % 4) * 1.6f - 2.4f, 0.1f, static_cast<float>(i / 4) * 0.9f - 5.4f});  // NOLINT(bugprone-integer-division): the row
        t->SetEulerAngles({90, 90, 0});
        Tweens::Move(t, {0.2f, 0.05f + 0.01f * static_cast<float>(i), 0}, 0.4);
        Tweens::Rotate(t, {-90, 90, 0}, 0.4);
    }
}

void BM_ShuffleGatherFrame(benchmark::State& state) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no display: run under xvfb-run -a");
        return;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    setenv("LP_NUM_THREADS", "1", 0);  // as the window host does
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 1280, 720, SDL_WINDOW_HIDDEN);
    SDL_Renderer* sdl = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    Screen::width = 1280, Screen::height = 720;
    AssetPaths::Find(AssetPaths::ExecutableDir());
    SdlFonts fonts;
    fonts.Open(AssetPaths::Root() / "fonts");
    {
        SdlRenderer renderer(sdl, fonts);
        renderer.SetTextureScale(SdlRenderer::TextureScaleFor(720));
        const auto cards = BuildTable();
        renderer.Preload(AssetFactory::Names());
        int frame = 0;
        for (auto _ : state) {
            if (frame++ % 24 == 0) StartGather(cards);
            Engine::Frame(1.0 / 60.0);
            renderer.Draw(FrameDraw::Build());
            SDL_RenderFlush(sdl);
        }
        state.SetLabel(SDL_GetCurrentVideoDriver());
        Engine::Reset();
        AppContext::InstallFresh();
    }
    SDL_DestroyRenderer(sdl);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_ShuffleGatherFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
}  // namespace

BENCHMARK_MAIN();
