#pragma once
#include "platform/Audio.h"

// A clip with the volume it is played at.
struct AudioClips {
    const AudioClip* Clip = nullptr;
    float Volume = 1;
};
