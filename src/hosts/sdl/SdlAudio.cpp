/*
 * Synthesises each named sound once as WAV bytes, has SDL_mixer decode it into a chunk, and plays
 * chunks by clip name. Open must succeed before anything sounds; until then PlayOneShot returns
 * without effect. The chunks belong to this object and are freed with it.
 */
#include "SdlAudio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <vector>

#include "platform/Log.h"
#include "art/SoundSynth.h"

SdlAudio::~SdlAudio() {
    if (!open) return;
    // Playback stops first, so no channel is still reading a chunk as it is freed.
    Mix_HaltChannel(-1);
    for (auto& [_, c] : chunks) Mix_FreeChunk(c);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudio::Open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 ||
        Mix_OpenAudio(SoundSynth::kSampleRate, AUDIO_S16SYS, 1, 1024) != 0) {
        Log::Info(std::string("No audio device, playing silently: ") + SDL_GetError());
        return false;
    }
    open = true;
    Mix_AllocateChannels(kChannels);
    for (const auto& name : SoundSynth::Names()) {
        const std::vector<uint8_t> wav = SoundSynth::ToWav(SoundSynth::Make(name));
        SDL_RWops* rw = SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()));
        // The 1 makes the loader close rw; the chunk holds its own samples, so wav may go out of
        // scope.
        if (Mix_Chunk* chunk = Mix_LoadWAV_RW(rw, 1)) chunks[name] = chunk;
    }
    return true;
}

void SdlAudio::PlayOneShot(int sourceId, const AudioClip& clip, float volume) {
    auto chunk = chunks.find(clip.name);
    if (!open || chunk == chunks.end()) return;
    auto it = channels.find(sourceId);
    // A source keeps the channel it first got; the 17th source wraps to channel 0 and shares it.
    if (it == channels.end()) it = channels.emplace(sourceId, nextChannel++ % kChannels).first;
    Mix_Volume(it->second, static_cast<int>(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME));
    Mix_PlayChannel(it->second, chunk->second, 0);
}
