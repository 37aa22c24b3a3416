/*
 * Plays clips through the one installed output and keeps a count of plays per clip name. A
 * source's busy time follows engine time and the clip's length, so it works the same with no
 * output installed.
 */
#include "Audio.h"

#include <algorithm>
#include <map>

#include "Engine.h"

namespace {
AudioOutput*& Output() {
    static AudioOutput* output = nullptr;
    return output;
}
std::map<std::string, int>& Played() {
    static std::map<std::string, int> played;
    return played;
}
}  // namespace

void AudioOutput::Install(AudioOutput* output) { Output() = output; }
AudioOutput* AudioOutput::Current() { return Output(); }

void AudioSource::PlayOneShot(const AudioClip* clip, float volume) {
    if (!clip) return;
    // A shorter later clip never cuts the busy time: 2 seconds started at 10, then 0.5 at 11,
    // stays busy until 12.
    busyUntil = std::max(busyUntil, Engine::Time() + clip->length);
    ++plays;
    AudioLog::Record(clip->name);
    if (auto* out = AudioOutput::Current()) out->PlayOneShot(Id(), *clip, volume);
}

bool AudioSource::isPlaying() const { return Engine::Time() < busyUntil; }

void AudioLog::Record(const std::string& clip) { ++Played()[clip]; }
int AudioLog::Count(const std::string& clip) {
    // Looked up with find, since indexing would add an entry for a clip that was merely asked
    // about.
    auto it = Played().find(clip);
    return it == Played().end() ? 0 : it->second;
}
int AudioLog::Total() {
    int n = 0;
    for (const auto& [_, c] : Played()) n += c;
    return n;
}
void AudioLog::Reset() { Played().clear(); }
