#pragma once
#include <map>
#include <string>

#include "platform/Audio.h"

struct Mix_Chunk;

// Plays the engine's one-shots on SDL_mixer channels: each audio source gets its
// own channel while channels last; the clips are synthesised at start-up.
class SdlAudio : public AudioOutput {
public:
    SdlAudio() = default;
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    // Opens the audio device and makes the clips; false (and silent) without one.
    bool Open();
    void PlayOneShot(int sourceId, const AudioClip& clip, float volume) override;
    bool IsOpen() const { return open; }

private:
    static constexpr int kChannels = 16;
    std::map<std::string, Mix_Chunk*> chunks;
    std::map<int, int> channels;
    int nextChannel = 0;
    bool open = false;
};
