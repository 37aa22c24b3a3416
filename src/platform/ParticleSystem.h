#pragma once
#include <vector>

#include "Component.h"
#include "DrawList.h"
#include "MathTypes.h"

// A burst of confetti drawn on the UI around the object's rect: it plays for
// `duration` seconds, then stops by itself unless it loops.
class ParticleSystem : public PassiveComponent {
public:
    double duration = 1.5;
    bool loop = false;
    int count = 40;
    std::vector<Color> colors{{1, 0.8f, 0.1f, 1}, {0.2f, 0.8f, 1, 1}, {1, 0.3f, 0.4f, 1}};

    void Play();
    void Stop();
    bool isPlaying() const;
    int PlayCount() const { return plays; }
    // Appends the particles of this frame (screen pixels), if playing.
    void AppendDrawItems(std::vector<DrawUi>& out) const;

private:
    double startTime = -1;
    bool playing = false;
    int plays = 0;
};
