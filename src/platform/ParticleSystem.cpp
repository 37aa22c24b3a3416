/*
 * Computes a confetti burst afresh from the time since Play, so no state per particle is kept
 * between frames. The playing flag stays set when a burst without loop runs out; isPlaying works
 * out the end from the clock.
 */
#include "ParticleSystem.h"

#include <cmath>

#include "Engine.h"
#include "SceneObject.h"
#include "Ui.h"

void ParticleSystem::Play() {
    playing = true;
    startTime = Engine::Time();
    ++plays;
}

void ParticleSystem::Stop() { playing = false; }

bool ParticleSystem::isPlaying() const {
    if (!playing) return false;
    return loop || Engine::Time() - startTime < duration;
}

void ParticleSystem::AppendDrawItems(std::vector<DrawUi>& out) const {
    if (!isPlaying() || !isActiveAndEnabled()) return;
    const auto* rt = gameObject()->GetComponent<RectTransform>();
    const UiRect area = rt ? rt->ScreenRect() : UiRect{0, 0, static_cast<float>(Screen::width), 0};
    // The age wraps at duration so that a loop starts over: with duration 1.5, a time 2.0 seconds
    // after Play gives age 0.5 and t 0.33.
    const double age = std::fmod(Engine::Time() - startTime, duration);
    const float t = static_cast<float>(age / duration);
    for (int i = 0; i < count; ++i) {
        // A fixed pseudo-random spread per particle: the look repeats for a seed.
        const float a = std::fmod(static_cast<float>(i) * 0.61803f, 1.0f);
        const float b = std::fmod(static_cast<float>(i) * 0.41421f + 0.3f, 1.0f);
        DrawUi d;
        d.kind = DrawUi::Rect;
        const float size = 8 + 10 * b;
        d.x = area.x + area.w * a + std::sin(t * 6.28f + static_cast<float>(i)) * 20;
        // b sets both size and travel, so bigger pieces move further in one cycle.
        d.y = area.y + (area.h + static_cast<float>(Screen::height) * 0.6f) * t * (0.5f + b) - 40;
        d.w = size;
        d.h = size * 0.6f;
        d.color = colors[static_cast<size_t>(i) % colors.size()];
        d.color.a = 1 - t;
        d.objectName = gameObject()->name;
        out.push_back(d);
    }
}
