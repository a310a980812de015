/*
 * Synthesises stereo sound clips sample by sample from a text id. makeClip looks the id up among
 * the effect recipes, then among the music ids, and a generator seeded from that id feeds the
 * clip. Effects and songs are both built from Note events, which play renders through oscillator,
 * filter and envelope and adds into a shared Mix; toClip then normalises the sum to 16-bit
 * samples. The parts of a clip share one generator, which advances with each noise sample, so the
 * order and length of notes also shape later random choices.
 */
#include "app/assets/sound.h"

#include "app/assets/seeded_random.h"
#include "game/presentation/asset_ids.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>

namespace asset = game::asset;

namespace assets {
namespace {

constexpr int sampleRate = 44100;
constexpr float twoPi = 2 * std::numbers::pi_v<float>;

/// A stereo float buffer. A looping mix wraps whatever rings past its end back to its start,
/// so the loop point is as smooth as any other moment of the music.
class Mix {
public:
    // Both channels start as zeros. The length is cut to whole frames: 0.25 s gives 11025.
    Mix(float seconds, bool loops)
        : m_frames(static_cast<std::size_t>(seconds * sampleRate)), m_loops(loops), m_left(m_frames),
          m_right(m_frames) {}

    // Sums rather than overwrites, so overlapping notes blend and values may pass 1 until toClip
    // scales them. A non-looping mix drops frames past its end, which lets a note ring longer than
    // its clip. A looping mix needs at least one frame, as the modulo divides by m_frames.
    void add(std::size_t frame, float left, float right) {
        if (m_loops) {
            frame %= m_frames;
        } else if (frame >= m_frames) {
            return;
        }
        m_left[frame] += left;
        m_right[frame] += right;
    }
    /// Ramps the last `seconds` down to silence so an effect cut short ends without a click.
    void fadeOut(float seconds) {
        const auto count = std::min(m_frames, static_cast<std::size_t>(seconds * sampleRate));
        for (std::size_t i = 0; i < count; ++i) {
            // i counts back from the end: the last frame gets gain 0, and halfway through the ramp
            // the squared gain is 0.25.
            const float gain = static_cast<float>(i) / static_cast<float>(count);
            m_left[m_frames - 1 - i] *= gain * gain;
            m_right[m_frames - 1 - i] *= gain * gain;
        }
    }

    /// Scales the peak to `headroom` of full scale and interleaves into 16-bit samples.
    engine::SoundClip toClip(float headroom) const {
        // The tiny floor keeps the division below defined for a silent mix, which then comes out
        // as zeros.
        float peak = 1e-6f;
        for (std::size_t i = 0; i < m_frames; ++i) {
            peak = std::max({peak, std::abs(m_left[i]), std::abs(m_right[i])});
        }
        // One gain serves both channels, which keeps the stereo balance. With headroom 0.9 the
        // loudest sample lands near 29490, so note volumes set the balance within a clip, not its
        // final loudness. A headroom above 1 would not fit 16 bits.
        const float gain = headroom * 32767.0f / peak;
        engine::SoundClip clip;
        clip.sampleRate = sampleRate;
        clip.channels = 2;
        clip.loops = m_loops;
        clip.samples.reserve(2 * m_frames);
        for (std::size_t i = 0; i < m_frames; ++i) {
            clip.samples.push_back(static_cast<std::int16_t>(std::lround(m_left[i] * gain)));
            clip.samples.push_back(static_cast<std::int16_t>(std::lround(m_right[i] * gain)));
        }
        return clip;
    }

private:
    // Must be declared before the two vectors: members initialise in declaration order, and both
    // take their size from it.
    std::size_t m_frames;
    bool m_loops;
    std::vector<float> m_left;
    std::vector<float> m_right;
};

enum class Wave { Sine, Triangle, Square, Noise };

/// One sounding event with its own envelope: attack, exponential decay to sustain, release after
/// `duration`. Frequencies glide exponentially to `glideTo` when set; `brightness` is a one-pole
/// low-pass coefficient (1 = open) that may sweep to `brightnessTo`.
struct Note {
    float start = 0;
    float duration = 0.1f;
    float frequency = 440;
    float volume = 0.3f;
    Wave wave = Wave::Sine;
    float pan = 0; // -1 left .. 1 right
    float attack = 0.004f;
    float decay = 0.2f;
    float sustain = 0.0f;
    float release = 0.04f;
    float glideTo = 0;
    float brightness = 1;
    float brightnessTo = -1;
    float duty = 0.5f;
    float vibrato = 0; // depth in semitones at 5.5 Hz
    bool highpass = false;
};

// Expects phase in [0, 1). Noise ignores the phase and draws from the generator once per call,
// while the other waves leave it untouched; turning a tone into noise therefore shifts the random
// draws that follow in the clip.
float oscillator(Wave wave, float phase, float duty, SeededRandom& noise) {
    switch (wave) {
    case Wave::Sine:
        return std::sin(twoPi * phase);
    case Wave::Triangle:
        // Runs from 1 at phase 0 down to -1 at 0.5 and back up.
        return 4 * std::abs(phase - 0.5f) - 1;
    case Wave::Square: // without its DC part, which would only eat headroom
        // With duty 0.25 the plain wave averages -0.5, so the two levels become 1.5 and -0.5,
        // which average 0 over a cycle.
        return (phase < duty ? 1.0f : -1.0f) - (2 * duty - 1);
    case Wave::Noise:
        return 2 * noise.unit() - 1;
    }
    return 0;
}

// The decay runs from t = 0, not from the end of the attack, so a slow attack peaks below 1.
// attack and decay must be above 0, since both divide a t that starts at 0. With duration 0.1 and
// release 0.04, the release factor at t = 0.12 is 0.5.
float envelope(const Note& n, float t) {
    const float attack = std::min(1.0f, t / n.attack);
    const float body = n.sustain + (1 - n.sustain) * std::exp(-t / n.decay);
    const float release = t <= n.duration ? 1.0f : std::max(0.0f, 1 - (t - n.duration) / n.release);
    return attack * body * release;
}

void play(Mix& mix, const Note& n, SeededRandom& noise) {
    const auto first = static_cast<std::size_t>(n.start * sampleRate);
    // The release follows the duration, so the defaults of 0.1 s and 0.04 s sound for 0.14 s.
    const auto count = static_cast<std::size_t>((n.duration + n.release) * sampleRate);
    // Equal-power panning: the squared gains add up to the squared volume whatever the pan, and
    // the centre gives each side about 0.71 of the volume. A pan outside -1 to 1 would take the
    // root of a negative number.
    const float leftGain = n.volume * std::sqrt(0.5f * (1 - n.pan));
    const float rightGain = n.volume * std::sqrt(0.5f * (1 + n.pan));
    float phase = 0, filtered = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const float t = static_cast<float>(i) / sampleRate;
        // Reaches 1 at the end of duration and stays there, so the glide and the brightness sweep
        // hold their final values through the release.
        const float progress = std::min(1.0f, t / n.duration);
        // Equal times give equal pitch ratios: gliding from 380 to 780 Hz, the midpoint is about
        // 544 Hz, not 580.
        float frequency =
            n.glideTo > 0 ? n.frequency * std::pow(n.glideTo / n.frequency, progress) : n.frequency;
        if (n.vibrato > 0) {
            // The depth grows to full over the first quarter second, so short notes barely waver.
            // Dividing by 12 turns semitones into octaves for the power of two.
            frequency *= std::pow(2.0f, n.vibrato * std::sin(twoPi * 5.5f * t) * std::min(1.0f, t * 4) / 12);
        }
        // Accumulating the phase, rather than multiplying frequency by time, keeps the wave
        // continuous while the frequency moves. The wrap keeps it in the range the oscillator
        // expects.
        phase += frequency / sampleRate;
        phase -= std::floor(phase);
        const float raw = oscillator(n.wave, phase, n.duty, noise);
        const float brightness =
            n.brightnessTo >= 0 ? n.brightness + (n.brightnessTo - n.brightness) * progress : n.brightness;
        // Each step closes the fraction `brightness` of the gap to raw. At 1 it follows raw
        // exactly, so a high-pass note, which plays the remainder, needs a brightness below 1 to
        // be heard.
        filtered += brightness * (raw - filtered);
        const float value = (n.highpass ? raw - filtered : filtered) * envelope(n, t);
        mix.add(first + i, value * leftGain, value * rightGain);
    }
}

// Note 69 is 440 Hz and 12 more double it, so 81 gives 880. Fractional notes fall between the
// keys.
float midiToHz(float note) {
    return 440.0f * std::pow(2.0f, (note - 69) / 12);
}

// Stacks four sine partials, two of them at non-integer ratios, which gives the metallic tone.
// Higher partials are quieter and die sooner, so the sound mellows as it rings. The lowest lasts
// 2.1 s, longer than the effects that use it, so the clip's end cuts it and fadeOut smooths the
// cut.
void bell(Mix& mix, SeededRandom& noise, float start, float frequency, float volume, float pan = 0) {
    const std::array<std::array<float, 3>, 4> partials{
        {{1, 1, 0.7f}, {2, 0.3f, 0.35f}, {2.76f, 0.25f, 0.15f}, {5.4f, 0.12f, 0.06f}}};
    for (const auto& [ratio, gain, decay] : partials) {
        // After three decay times about 5% of the level is left, so the short release can end it
        // without a click.
        play(mix,
             {.start = start,
              .duration = decay * 3,
              .frequency = frequency * ratio,
              .volume = volume * gain,
              .pan = pan,
              .attack = 0.002f,
              .decay = decay,
              .release = 0.02f},
             noise);
    }
}

// ---- Effects --------------------------------------------------------------------------------

void mergePop(Mix& mix, SeededRandom& noise) {
    // The rising glide is the body of the pop; a faint high sine and a 12 ms noise burst sharpen
    // its start.
    play(mix,
         {.duration = 0.1f,
          .frequency = 380,
          .volume = 0.6f,
          .attack = 0.002f,
          .decay = 0.07f,
          .glideTo = 780},
         noise);
    play(mix, {.start = 0.01f, .duration = 0.05f, .frequency = 1560, .volume = 0.15f, .decay = 0.03f}, noise);
    play(mix,
         {.duration = 0.012f,
          .volume = 0.2f,
          .wave = Wave::Noise,
          .attack = 0.001f,
          .decay = 0.01f,
          .brightness = 0.3f},
         noise);
}

void mergeChime(Mix& mix, SeededRandom& noise) {
    const std::array<float, 4> notes{84, 88, 91, 96}; // C E G C, rising
    // The bells start 70 ms apart and move from pan -0.3 to 0.3 as they climb.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        bell(mix, noise, 0.07f * static_cast<float>(i), midiToHz(notes[i]), 0.35f,
             -0.3f + 0.2f * static_cast<float>(i));
    }
    // Six faint bells from 0.3 s on; range yields fractions, so their pitches between notes 100
    // and 108 are not held to a scale.
    for (int i = 0; i < 6; ++i) {
        bell(mix, noise, 0.3f + 0.05f * static_cast<float>(i), midiToHz(100 + noise.range(0, 8)), 0.06f,
             noise.range(-0.6f, 0.6f));
    }
    // The same sweep as in mergePop at a lower volume, so both merge sounds share one attack.
    play(mix,
         {.duration = 0.1f,
          .frequency = 380,
          .volume = 0.35f,
          .attack = 0.002f,
          .decay = 0.07f,
          .glideTo = 780},
         noise);
}

// An index outside 0 to 2 gets the chirp, so a further button sound needs its own case to differ
// from it.
void buttonSound(Mix& mix, SeededRandom& noise, int which) {
    switch (which) {
    case 0: // wooden tock
        play(mix, {.duration = 0.05f, .frequency = 820, .volume = 0.5f, .attack = 0.001f, .decay = 0.035f},
             noise);
        play(mix,
             {.duration = 0.03f,
              .frequency = 1640,
              .volume = 0.15f,
              .wave = Wave::Triangle,
              .attack = 0.001f,
              .decay = 0.015f},
             noise);
        break;
    case 1: // soft blip
        play(mix,
             {.duration = 0.07f,
              .frequency = 660,
              .volume = 0.45f,
              .wave = Wave::Triangle,
              .decay = 0.06f,
              .glideTo = 880},
             noise);
        break;
    case 2: // bubble
        play(mix, {.duration = 0.09f, .frequency = 480, .volume = 0.5f, .decay = 0.07f, .glideTo = 1300},
             noise);
        break;
    default: // two-step chirp
        play(mix,
             {.duration = 0.05f,
              .frequency = 988,
              .volume = 0.25f,
              .wave = Wave::Square,
              .decay = 0.05f,
              .brightness = 0.2f},
             noise);
        // Starts while the first note is still in its default 0.04 s release, so the two steps
        // join without a gap.
        play(mix,
             {.start = 0.055f,
              .duration = 0.06f,
              .frequency = 1319,
              .volume = 0.25f,
              .wave = Wave::Square,
              .decay = 0.05f,
              .brightness = 0.2f},
             noise);
        break;
    }
}

void deleteSound(Mix& mix, SeededRandom& noise) {
    // The slow attack and the opening filter make the noise swell and brighten towards the
    // crackles.
    play(mix,
         {.duration = 0.32f,
          .volume = 0.5f,
          .wave = Wave::Noise,
          .attack = 0.14f,
          .decay = 0.25f,
          .sustain = 0.3f,
          .release = 0.08f,
          .brightness = 0.03f,
          .brightnessTo = 0.35f},
         noise);
    // The crackles begin just before the swell's release. They start 15 to 30 ms apart, so the
    // sixth starts by 0.45 s, well inside the clip's 0.65 s.
    float t = 0.3f;
    for (int i = 0; i < 6; ++i) {
        play(mix,
             {.start = t,
              .duration = 0.012f,
              .volume = 0.4f,
              .wave = Wave::Noise,
              .pan = noise.range(-0.3f, 0.3f),
              .attack = 0.001f,
              .decay = 0.01f,
              .release = 0.01f,
              .brightness = noise.range(0.3f, 0.6f)},
             noise);
        t += noise.range(0.015f, 0.03f);
    }
    play(mix,
         {.start = 0.3f, .duration = 0.12f, .frequency = 130, .volume = 0.45f, .decay = 0.08f, .glideTo = 60},
         noise);
}

// Two bells 7 semitones apart, a rising fifth, moving from left to right.
void dialogOpen(Mix& mix, SeededRandom& noise) {
    bell(mix, noise, 0, midiToHz(79), 0.4f, -0.2f);
    bell(mix, noise, 0.09f, midiToHz(86), 0.4f, 0.2f);
}

void orderFanfare(Mix& mix, SeededRandom& noise) {
    const std::array<std::pair<float, float>, 4> notes{{{72, 0.11f}, {76, 0.11f}, {79, 0.11f}, {84, 0.55f}}};
    float t = 0;
    for (const auto& [note, length] : notes) {
        // The closing note is the one longer than 0.2 s; the flag gives it the slower decay, the
        // long release and the vibrato.
        const bool last = length > 0.2f;
        play(mix,
             {.start = t,
              .duration = length,
              .frequency = midiToHz(note),
              .volume = 0.3f,
              .wave = Wave::Square,
              .pan = -0.15f,
              .decay = last ? 0.5f : 0.2f,
              .sustain = 0.5f,
              .release = last ? 0.3f : 0.03f,
              .brightness = 0.3f,
              .duty = 0.25f,
              .vibrato = last ? 0.3f : 0.0f},
             noise);
        // A second voice five semitones lower, on the other side of the centre, thickens the tune.
        play(mix,
             {.start = t,
              .duration = length,
              .frequency = midiToHz(note - 5),
              .volume = 0.25f,
              .wave = Wave::Triangle,
              .pan = 0.15f,
              .decay = 0.3f,
              .sustain = 0.5f,
              .release = last ? 0.3f : 0.03f},
             noise);
        // The 10 ms gap puts the starts at 0, 0.12, 0.24 and 0.36 s. The bells and the low thump
        // below use fixed times that match the last start, so changing a length means moving them
        // too.
        t += length + 0.01f;
    }
    for (int i = 0; i < 5; ++i) {
        bell(mix, noise, 0.38f + 0.06f * static_cast<float>(i), midiToHz(96 + 2.0f * static_cast<float>(i)),
             0.08f, noise.range(-0.5f, 0.5f));
    }
    play(mix,
         {.start = 0.36f, .duration = 0.1f, .frequency = 90, .volume = 0.4f, .decay = 0.1f, .glideTo = 45},
         noise);
}

void click(Mix& mix, SeededRandom& noise) {
    play(mix,
         {.duration = 0.006f,
          .volume = 0.4f,
          .wave = Wave::Noise,
          .attack = 0.0005f,
          .decay = 0.004f,
          .release = 0.004f,
          .brightness = 0.8f},
         noise);
    // With the default release this lasts 0.055 s, which just fits the recipe's 0.06 s.
    play(mix, {.duration = 0.015f, .frequency = 2000, .volume = 0.3f, .attack = 0.0005f, .decay = 0.01f},
         noise);
}

// ---- Music ----------------------------------------------------------------------------------

enum class Feel { Chip, Lofi };

// The plan of one loop. chords holds one entry per four-beat bar, so its size sets the loop's
// length; rootMidi is the pitch of degree 0, and leadDuty matters only when lead is Square.
struct Song {
    float bpm;
    int rootMidi;
    bool minor;
    std::vector<int> chords; // scale degree of each bar's chord (0 = tonic)
    Feel feel;
    Wave lead;
    float leadDuty;
};

// Semitones above the root for each degree; pitchOf relies on there being exactly seven.
constexpr std::array<int, 7> majorScale{0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 7> minorScale{0, 2, 3, 5, 7, 8, 10};

int pitchOf(const Song& song, int degree) {
    const auto& scale = song.minor ? minorScale : majorScale;
    // Subtracting 6 makes the division round down for negative degrees, which keeps the index
    // within 0 to 6. With root 60 in major, degree 9 gives octave 1 and index 2, so 76; degree -1
    // gives octave -1 and index 6, so 59.
    const int octave = degree >= 0 ? degree / 7 : (degree - 6) / 7;
    return song.rootMidi + 12 * octave + scale[static_cast<std::size_t>(degree - 7 * octave)];
}

// Times stay in eighths here; melodyVoice applies tempo and swing.
struct MelodyNote {
    int step; // eighth notes from the song start
    int length;
    int degree;
};

// Two-bar-ish phrases that lean on chord tones at strong beats and move by step elsewhere; the
// second half repeats the first and ends on the tonic, which makes the loop feel closed.
std::vector<MelodyNote> composeMelody(const Song& song, SeededRandom& random) {
    // Expects an even number of bars, since the halves are taken as equal. With 8 bars the first
    // phrase fills steps 0 to 31.
    const int bars = static_cast<int>(song.chords.size());
    const int half = bars / 2;
    std::vector<MelodyNote> first;
    int degree = 7 + 2 * random.below(2);
    // The step advances by the note's length, so a two-step note begun just before a strong beat
    // passes over it.
    for (int step = 0; step < half * 8;) {
        const int chord = song.chords[static_cast<std::size_t>(step / 8)];
        const bool strong = step % 4 == 0;
        if (!strong && random.unit() < 0.22f) {
            ++step;
            continue;
        }
        if (strong) {
            // Picks the root, third or fifth of the bar's chord, an octave up. A target more than
            // three degrees away is approached by two degrees instead: from 7 towards 11 the line
            // goes to 9.
            const int target = chord + 7 + 2 * random.below(3);
            degree = std::abs(target - degree) <= 3 ? target : degree + (target > degree ? 2 : -2);
        } else {
            // The table holds 1 twice, so weak steps drift slightly upward.
            degree += std::array<int, 5>{-2, -1, 1, 1, 2}[static_cast<std::size_t>(random.below(5))];
        }
        degree = std::clamp(degree, 4, 14);
        const int length = random.unit() < 0.3f ? 2 : 1;
        first.push_back({step, length, degree});
        step += length;
    }
    std::vector<MelodyNote> melody = first;
    for (const MelodyNote& n : first) {
        // Leaves the last four steps of the repeat free for the closing note. With 8 bars, notes
        // at steps 0 to 27 are copied to 32 to 59 and the tonic lands on 60. The copies keep their
        // degrees even where the second half has other chords.
        if (n.step < half * 8 - 4) {
            melody.push_back({n.step + half * 8, n.length, n.degree});
        }
    }
    melody.push_back({bars * 8 - 4, 3, 7});
    return melody;
}

// The noise hits draw from the shared generator for each sample, so changing their number or
// length also changes the melody composed afterwards.
void drums(Mix& mix, const Song& song, SeededRandom& noise, float beat) {
    const int beats = static_cast<int>(song.chords.size()) * 4;
    const bool lofi = song.feel == Feel::Lofi;
    for (int b = 0; b < beats; ++b) {
        const float t = b * beat;
        // Kick on the first and third beat of each bar; chip songs add one on the last beat of
        // every second bar.
        if (b % 2 == 0 || (!lofi && b % 8 == 7)) {
            play(mix,
                 {.start = t,
                  .duration = 0.12f,
                  .frequency = 150,
                  .volume = lofi ? 0.45f : 0.55f,
                  .attack = 0.002f,
                  .decay = 0.1f,
                  .glideTo = 45},
                 noise);
        }
        if (b % 2 == 1) {
            play(mix,
                 {.start = t,
                  .duration = 0.1f,
                  .volume = lofi ? 0.12f : 0.2f,
                  .wave = Wave::Noise,
                  .attack = 0.002f,
                  .decay = 0.06f,
                  .brightness = lofi ? 0.25f : 0.5f},
                 noise);
            play(mix,
                 {.start = t,
                  .duration = 0.05f,
                  .frequency = 190,
                  .volume = 0.12f,
                  .wave = Wave::Triangle,
                  .decay = 0.04f},
                 noise);
        }
        for (int e = 0; e < 2; ++e) {
            // Moves the off-beat hat from 0.5 to 0.66 of the beat in lofi songs: at 84 bpm, 0.47 s
            // after the beat instead of 0.36 s.
            const float swing = lofi && e == 1 ? 0.16f : 0.0f;
            play(mix,
                 {.start = t + (0.5f + swing) * beat * static_cast<float>(e),
                  .duration = 0.02f,
                  .volume = e == 1 ? 0.09f : 0.05f,
                  .wave = Wave::Noise,
                  .pan = 0.3f,
                  .attack = 0.001f,
                  .decay = lofi ? 0.03f : 0.018f,
                  .release = 0.02f,
                  .brightness = 0.4f,
                  .highpass = true},
                 noise);
        }
    }
}

// Plays no noise waves, so the generator, and with it the melody, is unaffected by changes here.
void harmony(Mix& mix, const Song& song, SeededRandom& noise, float beat) {
    for (std::size_t bar = 0; bar < song.chords.size(); ++bar) {
        const int chord = song.chords[bar];
        const float barStart = static_cast<float>(bar) * 4 * beat;
        // Bass: root on the beat, a fifth or octave on the "and" of two.
        for (int b = 0; b < 4; ++b) {
            // Seven degrees down is one octave. Beats 0 to 2 play the chord's root, and the last
            // beat goes four degrees up, to its fifth.
            const int degree = chord - 7 + (b == 3 ? 4 : 0);
            play(mix,
                 {.start = barStart + b * beat,
                  .duration = beat * 0.7f,
                  .frequency = midiToHz(static_cast<float>(pitchOf(song, degree))),
                  .volume = 0.32f,
                  .wave = Wave::Triangle,
                  .decay = 0.3f,
                  .sustain = 0.5f,
                  .release = 0.05f,
                  .brightness = 0.5f},
                 noise);
        }
        if (song.feel == Feel::Chip) {
            for (int s = 0; s < 16; ++s) {
                // Cycles root, third and fifth over sixteen sixteenths; groups of three against
                // four shift the accent from beat to beat.
                const int degree = chord + 7 + 2 * (s % 3);
                play(mix,
                     {.start = barStart + s * beat / 4,
                      .duration = beat / 5,
                      .frequency = midiToHz(static_cast<float>(pitchOf(song, degree) + 12)),
                      .volume = 0.045f,
                      .wave = Wave::Square,
                      .pan = -0.35f,
                      .decay = 0.06f,
                      .release = 0.02f,
                      .brightness = 0.25f,
                      .duty = 0.125f},
                     noise);
            }
        } else {
            // Holds the three chord tones left, centre and right. At 84 bpm a bar is 2.86 s and a
            // tone with its release 3.01 s, so chords overlap a little and the last one wraps into
            // the start of the loop.
            for (int tone = 0; tone < 3; ++tone) {
                play(mix,
                     {.start = barStart,
                      .duration = 4 * beat * 0.95f,
                      .frequency = midiToHz(static_cast<float>(pitchOf(song, chord + 2 * tone + 7))),
                      .volume = 0.07f,
                      .wave = Wave::Triangle,
                      .pan = -0.4f + 0.4f * tone,
                      .attack = 0.25f,
                      .decay = 1.5f,
                      .sustain = 0.6f,
                      .release = 0.3f,
                      .brightness = 0.15f,
                      .vibrato = 0.08f},
                     noise);
            }
        }
    }
}

void melodyVoice(Mix& mix, const Song& song, SeededRandom& random, float beat) {
    const float eighth = beat / 2;
    const bool lofi = song.feel == Feel::Lofi;
    // The whole melody is composed before its first note is rendered.
    for (const MelodyNote& n : composeMelody(song, random)) {
        // Off-beat eighths come late by 0.08 of a beat, half the delay of the swung hats.
        const float swing = lofi && n.step % 2 == 1 ? 0.08f * beat : 0.0f;
        play(mix,
             {.start = n.step * eighth + swing,
              .duration = n.length * eighth * 0.85f,
              .frequency = midiToHz(static_cast<float>(pitchOf(song, n.degree))),
              .volume = lofi ? 0.2f : 0.16f,
              .wave = song.lead,
              .pan = 0.15f,
              .decay = lofi ? 0.35f : 0.25f,
              .sustain = 0.45f,
              .release = 0.06f,
              .brightness = lofi ? 0.2f : 0.35f,
              .duty = song.leadDuty,
              .vibrato = lofi ? 0.12f : 0.05f},
             random);
    }
}

// Eight bars at 120 bpm make a 16 s loop. The drums must stay ahead of the melody: they advance
// the generator that composes it, so swapping the calls would change the tune.
engine::SoundClip music(const Song& song, std::string_view id) {
    const float beat = 60.0f / song.bpm;
    Mix mix(static_cast<float>(song.chords.size()) * 4 * beat, true);
    SeededRandom random(id);
    drums(mix, song, random, beat);
    harmony(mix, song, random, beat);
    melodyVoice(mix, song, random, beat);
    return mix.toClip(0.85f);
}

// An unrecognised id gets the last song, so makeClip checks the id first. Tracks from index 2 on
// share that song, but each id seeds its own drum noise and melody.
Song songFor(std::string_view id) {
    if (id == asset::startMusicClip) {
        return {120, 60, false, {0, 4, 5, 3, 0, 4, 3, 4}, Feel::Chip, Wave::Square, 0.25f};
    }
    if (id == asset::musicTrackClip(0)) {
        return {132, 55, false, {0, 5, 3, 4, 0, 5, 1, 4}, Feel::Chip, Wave::Triangle, 0.5f};
    }
    if (id == asset::musicTrackClip(1)) {
        return {84, 57, true, {0, 5, 2, 6}, Feel::Lofi, Wave::Sine, 0.5f};
    }
    return {140, 53, false, {3, 4, 2, 5, 1, 4, 0, 0}, Feel::Chip, Wave::Square, 0.5f};
}

// seconds is the clip's full length; whatever compose adds beyond it is dropped.
struct EffectRecipe {
    std::string id;
    float seconds;
    std::function<void(Mix&, SeededRandom&)> compose;
};

// Serves both makeClip and allClipIds, so an effect added here is known to both.
std::vector<EffectRecipe> effectRecipes() {
    std::vector<EffectRecipe> recipes{
        {asset::mergeClip(0), 0.25f, mergePop},     {asset::mergeClip(1), 1.1f, mergeChime},
        {asset::deleteClip, 0.65f, deleteSound},    {asset::dialogClip(0), 0.9f, dialogOpen},
        {asset::dialogClip(1), 1.5f, orderFanfare}, {asset::clickClip, 0.06f, click},
    };
    for (int i = 0; i < asset::buttonClipCount; ++i) {
        // Captures i by value because the recipe outlives the loop variable.
        recipes.push_back(
            {asset::buttonClip(i), 0.2f, [i](Mix& mix, SeededRandom& noise) { buttonSound(mix, noise, i); }});
    }
    return recipes;
}

std::vector<std::string> musicIds() {
    std::vector<std::string> ids{asset::startMusicClip};
    for (int track = 0; track < asset::musicTrackCount; ++track) {
        ids.push_back(asset::musicTrackClip(track));
    }
    return ids;
}

} // namespace

std::optional<engine::SoundClip> makeClip(std::string_view id) {
    for (const EffectRecipe& recipe : effectRecipes()) {
        if (recipe.id == id) {
            Mix mix(recipe.seconds, false);
            SeededRandom noise(id);
            recipe.compose(mix, noise);
            // Short clips fade over their last quarter: 0.25 s fades for 0.0625 s, while clips of
            // 0.6 s or more fade for 0.15 s.
            mix.fadeOut(std::min(0.15f, recipe.seconds / 4));
            return mix.toClip(0.9f);
        }
    }
    for (const std::string& musicId : musicIds()) {
        if (musicId == id) {
            // Music gets no fadeOut, since a dip at the end would be heard at each loop.
            return music(songFor(id), id);
        }
    }
    return std::nullopt;
}

std::vector<std::string> allClipIds() {
    std::vector<std::string> ids;
    for (const EffectRecipe& recipe : effectRecipes()) {
        ids.push_back(recipe.id);
    }
    for (const std::string& id : musicIds()) {
        ids.push_back(id);
    }
    return ids;
}

} // namespace assets
