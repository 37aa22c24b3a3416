#include "SoundSynth.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = SoundSynth::kSampleRate;

// Repeatable white noise and numbers in a range (no library distribution: the same
// samples on every standard library).
struct Noise {
    uint32_t state;
    double Next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
    double Between(double lo, double hi) { return lo + (hi - lo) * (Next() + 1) / 2; }
};

// A two-pole band-pass (unit gain at its centre).
struct BandPass {
    double b0, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    BandPass(double centre, double q) {
        const double w = 2 * kPi * centre / kRate, alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
        b0 = alpha / a0;
        b2 = -alpha / a0;
        a1 = -2 * std::cos(w) / a0;
        a2 = (1 - alpha) / a0;
    }
    double Step(double x) {
        const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// 0 at t = 0 rising to 1 at t = width with zero slope at both ends.
double Rise(double t, double width) {
    if (t <= 0) return 0;
    return t >= width ? 1 : 0.5 - 0.5 * std::cos(kPi * t / width);
}

using Wave = std::vector<double>;

Wave Buffer(double seconds) { return Wave(static_cast<size_t>(seconds * kRate)); }

size_t SampleAt(double seconds) { return static_cast<size_t>(std::max(0.0, seconds) * kRate); }

// A note: a few harmonics under a soft attack and an exponential decay that is
// eased to exactly zero over its last `release` seconds, so notes join without clicks.
struct Note {
    double start, length, frequency, volume;
    double attack = 0.008, release = 0.04;
};

void AddNote(Wave& out, const Note& n) {
    const size_t s0 = SampleAt(n.start), len = SampleAt(n.length);
    const double decayRate = 3.0 / n.length;
    for (size_t i = 0; i < len && s0 + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double envelope = Rise(t, n.attack) * std::exp(-decayRate * t) * Rise(n.length - t, n.release);
        const double phase = 2 * kPi * n.frequency * t;
        const double wave = std::sin(phase) + 0.3 * std::sin(2 * phase) * std::exp(-4 * t) + 0.08 * std::sin(3 * phase);
        out[s0 + i] += n.volume * envelope * wave;
    }
}

// A damped resonance: what gives a tap its body. The pitch may glide a little.
void AddThump(Wave& out, double start, double frequency, double endFrequency, double tau, double volume) {
    const size_t s0 = SampleAt(start), len = SampleAt(tau * 7);
    double phase = 0;
    for (size_t i = 0; i < len && s0 + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double f = endFrequency + (frequency - endFrequency) * std::exp(-t / (tau * 2));
        phase += 2 * kPi * f / kRate;
        out[s0 + i] += volume * Rise(t, 0.0008) * std::exp(-t / tau) * Rise(tau * 7 - t, tau * 2) * std::sin(phase);
    }
}

// A short burst of band-passed noise: the snap of a card's edge or one riffled card.
void AddSnap(Wave& out, double start, double centre, double q, double attack, double tau, double volume, Noise& noise) {
    const size_t s0 = SampleAt(start), len = SampleAt(attack + tau * 6);
    BandPass filter(centre, q);
    for (size_t i = 0; i < len && s0 + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double envelope = Rise(t, attack) * std::exp(-std::max(0.0, t - attack) / tau) * Rise(attack + tau * 6 - t, tau * 2);
        out[s0 + i] += volume * envelope * filter.Step(noise.Next());
    }
}

// Noise through a band-pass under a rise-and-fall envelope: a card sliding on felt.
void AddSlide(Wave& out, double start, double length, double peakAt, double centre, double q, double volume, Noise& noise) {
    const size_t s0 = SampleAt(start), len = SampleAt(length);
    BandPass filter(centre, q);
    for (size_t i = 0; i < len && s0 + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double envelope = t < peakAt ? Rise(t, peakAt) : Rise(length - t, length - peakAt);
        out[s0 + i] += volume * envelope * filter.Step(noise.Next());
    }
}

// The clip's last touch: scaled to its peak loudness, faded to silence at its end.
Wave Finish(Wave wave, double peak) {
    double most = 0;
    for (double v : wave) most = std::max(most, std::abs(v));
    const double gain = most > 0 ? peak / most : 0;
    const size_t fade = std::min(wave.size(), SampleAt(0.006));
    for (size_t i = 0; i < wave.size(); ++i) {
        wave[i] *= gain;
        const size_t left = wave.size() - 1 - i;
        if (left < fade) wave[i] *= Rise(static_cast<double>(left) / kRate, 0.006);
    }
    return wave;
}

// A card put down on the table: a short slide, the snap of its edge and the thump of
// its face landing.
Wave CardPlay() {
    auto b = Buffer(0.15);
    Noise noise{11};
    AddSlide(b, 0, 0.03, 0.022, 1800, 0.7, 0.25, noise);
    AddSnap(b, 0.02, 3200, 0.9, 0.0006, 0.005, 1.0, noise);
    AddThump(b, 0.02, 190, 150, 0.016, 0.55);
    AddThump(b, 0.0205, 520, 480, 0.007, 0.2);
    return Finish(std::move(b), 0.8);
}

// A card dealt: a lighter slide ending in a soft tap.
Wave CardDeal() {
    auto b = Buffer(0.1);
    Noise noise{13};
    AddSlide(b, 0, 0.07, 0.035, 2200, 0.6, 0.6, noise);
    AddSnap(b, 0.05, 2800, 1.0, 0.0008, 0.004, 0.5, noise);
    AddThump(b, 0.05, 230, 200, 0.008, 0.25);
    return Finish(std::move(b), 0.6);
}

// A riffle shuffle: the two halves' cards flick down one by one, faster in the middle,
// each a little different, then the bridge lets the deck settle.
Wave Shuffle() {
    auto b = Buffer(0.6);
    Noise noise{17};
    const int cards = 30;
    double t = 0.01;
    for (int i = 0; i < cards; ++i) {
        const double progress = static_cast<double>(i) / (cards - 1);
        const double swell = 0.55 + 0.45 * std::sin(kPi * progress);
        AddSnap(b, t, noise.Between(2200, 4200), noise.Between(1.2, 2.2), 0.0003, noise.Between(0.0018, 0.0035),
                swell * noise.Between(0.55, 1.0), noise);
        // 18 ms apart at the ends, 9 ms in the middle, never two alike.
        t += (0.018 - 0.009 * std::sin(kPi * progress)) * noise.Between(0.75, 1.25);
    }
    AddSlide(b, 0, t, t * 0.5, 1400, 0.5, 0.12, noise);
    AddSlide(b, t + 0.01, 0.14, 0.03, 900, 0.6, 0.5, noise);
    AddThump(b, t + 0.11, 170, 140, 0.012, 0.35);
    return Finish(std::move(b), 0.7);
}

Wave Compose(const std::string& name) {
    if (name == "button_click") {
        auto b = Buffer(0.08);
        Noise noise{7};
        AddSnap(b, 0, 4000, 1.5, 0.0005, 0.002, 0.6, noise);
        AddNote(b, {0, 0.05, 1400, 0.5, 0.0015, 0.02});
        return Finish(std::move(b), 0.5);
    }
    if (name == "card_playing") return CardPlay();
    if (name == "card_deal") return CardDeal();
    if (name == "card_shuffle") return Shuffle();
    if (name == "hand_win") {
        auto b = Buffer(0.4);
        AddNote(b, {0, 0.2, 660, 0.35});
        AddNote(b, {0.12, 0.28, 880, 0.35});
        return Finish(std::move(b), 0.5);
    }
    if (name == "game_win") {
        auto b = Buffer(1.2);
        const double notes[] = {523.25, 659.25, 783.99, 1046.5};
        for (int i = 0; i < 4; ++i) AddNote(b, {i * 0.16, i == 3 ? 0.7 : 0.3, notes[i], 0.3});
        return Finish(std::move(b), 0.55);
    }
    if (name == "game_lose") {
        auto b = Buffer(1.0);
        const double notes[] = {392.0, 349.23, 311.13, 261.63};
        for (int i = 0; i < 4; ++i) AddNote(b, {i * 0.2, i == 3 ? 0.4 : 0.3, notes[i], 0.3});
        return Finish(std::move(b), 0.5);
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
        out[i] = static_cast<int16_t>(std::lround(std::clamp(wave[i], -1.0, 1.0) * 32767));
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
