#pragma once
#include <set>
#include <string>

#include "platform/Audio.h"

// Sounds through Web Audio: each synthesised clip is handed to the page once, between
// frames after the first one (or when it is first played, if that comes sooner); the
// page plays them once a touch or key has started its audio, as browsers require.
class WebAudio : public AudioOutput {
public:
    void PlayOneShot(int sourceId, const AudioClip& clip, float volume) override;
    // Hands one more clip to the page; false when every clip is there.
    bool PrepareOne();

private:
    void Hand(const std::string& name);
    std::set<std::string> handed;
};
