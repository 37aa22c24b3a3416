// Engine frame cost and fast-forward cost.
#include <benchmark/benchmark.h>

#include "platform/AppContext.h"
#include "platform/Engine.h"
#include "platform/HeadlessHost.h"
#include "platform/SceneObject.h"
#include "platform/Tween.h"

namespace {
// One headless frame with 52 objects, each running a move and a rotate tween.
void BM_FrameWith52MovingTurningObjects(benchmark::State& state) {
    Engine::Reset();
    AppContext::InstallFresh();
    for (int i = 0; i < 52; ++i) {
        auto* card = Engine::CreateObject("card");
        Tweens::Move(card->transform(), {10.0f + i, 1, 0}, 1e9);
        Tweens::Rotate(card->transform(), {90, 360, 270}, 1e9);
    }
    Engine::Frame(0);
    for (auto _ : state) Engine::Frame(1.0 / 60.0);
    Engine::Reset();
    AppContext::InstallFresh();
}
BENCHMARK(BM_FrameWith52MovingTurningObjects)->Unit(benchmark::kMicrosecond);

// Fast-forwarding through 10,000 pending timers, each at its own time.
void BM_FastForwardThrough10000Timers(benchmark::State& state) {
    int fired = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Engine::Reset();
        AppContext::InstallFresh();
        for (int i = 0; i < 10000; ++i) Tweens::Delay(0.01 * (i + 1), [&fired] { ++fired; });
        HeadlessHost host;
        state.ResumeTiming();
        while (host.FastForward(1e9)) {
        }
    }
    benchmark::DoNotOptimize(fired);
    Engine::Reset();
    AppContext::InstallFresh();
}
BENCHMARK(BM_FastForwardThrough10000Timers)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
