#include "SoundSynth.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;

struct Note {
    double start, length, frequency, volume;
};

// Repeatable white noise.
double NoiseAt(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
}

std::vector<double> Buffer(double seconds) { return std::vector<double>(static_cast<size_t>(seconds * SoundSynth::kSampleRate)); }

void AddTone(std::vector<double>& out, const Note& n) {
    const auto s0 = static_cast<size_t>(n.start * SoundSynth::kSampleRate);
    const auto len = static_cast<size_t>(n.length * SoundSynth::kSampleRate);
    for (size_t i = 0; i < len && s0 + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / SoundSynth::kSampleRate;
        const double attack = std::min(1.0, t / 0.005);
        const double decay = std::exp(-4.0 * t / n.length);
        const double wave = std::sin(2 * kPi * n.frequency * t) + 0.3 * std::sin(4 * kPi * n.frequency * t);
        out[s0 + i] += n.volume * attack * decay * wave;
    }
}

// A burst of filtered noise, like a card sliding on felt.
void AddSwish(std::vector<double>& out, double start, double length, double volume, double smooth, uint32_t seed) {
    const auto s0 = static_cast<size_t>(start * SoundSynth::kSampleRate);
    const auto len = static_cast<size_t>(length * SoundSynth::kSampleRate);
    double low = 0;
    for (size_t i = 0; i < len && s0 + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(len);
        low += (NoiseAt(seed) - low) * smooth;
        const double envelope = std::sin(kPi * std::min(1.0, t * 1.3)) * (1 - t * 0.5);
        out[s0 + i] += volume * envelope * low * 3;
    }
}

std::vector<double> Compose(const std::string& name) {
    if (name == "button_click") {
        auto b = Buffer(0.08);
        AddTone(b, {0, 0.05, 1400, 0.5});
        AddSwish(b, 0, 0.02, 0.3, 0.5, 7);
        return b;
    }
    if (name == "card_playing") {
        auto b = Buffer(0.15);
        AddSwish(b, 0, 0.14, 0.6, 0.25, 11);
        return b;
    }
    if (name == "card_deal") {
        auto b = Buffer(0.1);
        AddSwish(b, 0, 0.09, 0.5, 0.35, 13);
        return b;
    }
    if (name == "card_shuffle") {
        auto b = Buffer(0.6);
        for (int i = 0; i < 10; ++i) AddSwish(b, i * 0.055, 0.05, 0.45, 0.3, 17u + static_cast<uint32_t>(i));
        return b;
    }
    if (name == "hand_win") {
        auto b = Buffer(0.4);
        AddTone(b, {0, 0.18, 660, 0.35});
        AddTone(b, {0.12, 0.26, 880, 0.35});
        return b;
    }
    if (name == "game_win") {
        auto b = Buffer(1.2);
        const double notes[] = {523.25, 659.25, 783.99, 1046.5};
        for (int i = 0; i < 4; ++i) AddTone(b, {i * 0.16, i == 3 ? 0.7 : 0.3, notes[i], 0.3});
        return b;
    }
    if (name == "game_lose") {
        auto b = Buffer(1.0);
        const double notes[] = {392.0, 349.23, 311.13, 261.63};
        for (int i = 0; i < 4; ++i) AddTone(b, {i * 0.2, i == 3 ? 0.4 : 0.3, notes[i], 0.3});
        return b;
    }
    return {};
}

void PutLe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

const std::vector<std::string>& SoundSynth::Names() {
    static const std::vector<std::string> names = {"button_click", "card_playing", "game_win", "card_shuffle",
                                                   "card_deal",    "game_lose",    "hand_win"};
    return names;
}

std::vector<int16_t> SoundSynth::Make(const std::string& name) {
    const std::vector<double> wave = Compose(name);
    std::vector<int16_t> out(wave.size());
    for (size_t i = 0; i < wave.size(); ++i)
        out[i] = static_cast<int16_t>(std::lround(std::clamp(wave[i], -1.0, 1.0) * 30000));
    return out;
}

std::vector<uint8_t> SoundSynth::ToWav(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> out;
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    PutLe(out, 36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);  // PCM
    PutLe(out, 1, 2);  // mono
    PutLe(out, kSampleRate, 4);
    PutLe(out, kSampleRate * 2, 4);
    PutLe(out, 2, 2);
    PutLe(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLe(out, dataBytes, 4);
    for (int16_t s : samples) PutLe(out, static_cast<uint16_t>(s), 2);
    return out;
}
