#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Synthesises the game's short sounds from their clip names (mono 16-bit PCM).
class SoundSynth {
public:
    static constexpr int kSampleRate = 44100;
    // The clip names the synthesiser knows.
    static const std::vector<std::string>& Names();
    // The samples of a clip; empty for an unknown name. Deterministic.
    static std::vector<int16_t> Make(const std::string& name);
    // A RIFF/WAVE file holding the samples.
    static std::vector<uint8_t> ToWav(const std::vector<int16_t>& samples);
};
