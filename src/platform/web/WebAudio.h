#pragma once
#include "platform/Audio.h"

// Sounds through Web Audio: the synthesised clips are handed to the page once; the
// page plays them once a touch or key has started its audio, as browsers require.
class WebAudio : public AudioOutput {
public:
    WebAudio();
    void PlayOneShot(int sourceId, const AudioClip& clip, float volume) override;
};
