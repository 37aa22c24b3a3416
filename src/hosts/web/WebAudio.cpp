/*
 * Synthesises a known sound once, passes its samples to the page and remembers the name, so that
 * later plays send only the name and volume.
 */
#include "WebAudio.h"

#include <algorithm>

#include "art/SoundSynth.h"
#include "WebJs.h"

void WebAudio::Hand(const std::string& name) {
    const auto& names = SoundSynth::Names();
    // Names the synthesiser does not list are skipped and not remembered.
    if (handed.count(name) || std::find(names.begin(), names.end(), name) == names.end()) return;
    handed.insert(name);
    const auto samples = SoundSynth::Make(name);
    cb_js_audio_clip(name.c_str(), samples.data(), static_cast<int>(samples.size()), SoundSynth::kSampleRate);
}

bool WebAudio::PrepareOne() {
    for (const auto& name : SoundSynth::Names())
        if (!handed.count(name)) {
            Hand(name);
            return true;
        }
    return false;
}

void WebAudio::PlayOneShot(int, const AudioClip& clip, float volume) {
    Hand(clip.name);
    cb_js_play_clip(clip.name.c_str(), volume);
}
