/*
 * Synthesises the named clips up front and hands them to the page, so playing one sends just its
 * name and volume.
 */
#include "WebAudio.h"

#include "art/SoundSynth.h"
#include "WebJs.h"

WebAudio::WebAudio() {
    for (const auto& name : SoundSynth::Names()) {
        const auto samples = SoundSynth::Make(name);
        cb_js_audio_clip(name.c_str(), samples.data(), static_cast<int>(samples.size()), SoundSynth::kSampleRate);
    }
}

void WebAudio::PlayOneShot(int, const AudioClip& clip, float volume) { cb_js_play_clip(clip.name.c_str(), volume); }
