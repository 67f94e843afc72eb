// Makes the demo content: synthesised songs and the two sound effects, as 16-bit PCM
// WAV files. Usage:
//   klinkordemo song NUMBER SECONDS FILE   a tune of its own for each number
//   klinkordemo effect answers|start FILE
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Sample frames per second, used both to turn seconds into sample indices and in the WAV header.
constexpr int rate = 44100;
constexpr double pi = 3.14159265358979323846;

// Writes low byte first, since RIFF fields are little-endian.
void put16(std::FILE* f, std::uint16_t v) {
    std::fputc(v & 0xff, f), std::fputc(v >> 8, f);
}
void put32(std::FILE* f, std::uint32_t v) {
    put16(f, static_cast<std::uint16_t>(v & 0xffff));
    put16(f, static_cast<std::uint16_t>(v >> 16));
}

// Writes the 44-byte header, then left and right samples interleaved frame by frame; the frame
// count comes from left, so right must hold at least as many samples.
bool writewav(const char* path, const std::vector<float>& left, const std::vector<float>& right) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    const std::uint32_t frames = static_cast<std::uint32_t>(left.size());
    // Two channels of two bytes each make four bytes per frame: 10 s is 441000 frames and 1764000
    // bytes.
    const std::uint32_t bytes = frames * 4;
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size counts everything after this field: the 36 remaining header bytes plus the
    // data.
    put32(f, 36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1); // PCM
    put16(f, 2);
    put32(f, rate);
    // Byte rate is rate times the 4-byte block: 176400.
    put32(f, rate * 4);
    put16(f, 4);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, bytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        for (float s : {left[i], right[i]}) {
            // Clamps, then scales so that full scale is 32000: 1.0 becomes 32000 and -0.5 becomes
            // -16000.
            const float c = std::fmax(-1.0f, std::fmin(1.0f, s));
            put16(f, static_cast<std::uint16_t>(static_cast<std::int16_t>(c * 32000)));
        }
    }
    // Checking fclose makes a failed final flush count as a failure.
    return std::fclose(f) == 0;
}

double notefrequency(int semitone) {
    // Equal temperament counted from 220 Hz: 12 gives 440 Hz and 15 gives about 261.6 Hz.
    return 220.0 * std::pow(2.0, semitone / 12.0);
}

// One note with a soft attack and a decay; harmonics give each song its own timbre.
void addnote(std::vector<float>& out, double start, double length, double frequency, double volume,
             const std::vector<double>& harmonics) {
    // Any part of a note past the end of out is dropped by the loop bound.
    const std::size_t first = static_cast<std::size_t>(start * rate);
    const std::size_t count = static_cast<std::size_t>(length * rate);
    for (std::size_t i = 0; i < count && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        // Rises linearly over the first 10 ms, then decays; at the note's end exp(-3) leaves about
        // 5 percent.
        const double envelope = std::fmin(1.0, t / 0.01) * std::exp(-3.0 * t / length);
        double sample = 0;
        for (std::size_t h = 0; h < harmonics.size(); ++h)
            sample += harmonics[h] * std::sin(2 * pi * frequency * static_cast<double>(h + 1) * t);
        // Adding mixes overlapping notes; only writewav clamps the sum.
        out[first + i] += static_cast<float>(volume * envelope * sample);
    }
}

int song(int number, double seconds, const char* path) {
    // The seed depends only on number, so the same number always gives the same song: number 1
    // gives seed 7936.
    std::mt19937 random(static_cast<unsigned>(number) * 7919u + 17u);
    const std::vector<std::vector<int>> scales = {
        {0, 2, 4, 5, 7, 9, 11}, {0, 2, 3, 5, 7, 8, 10}, {0, 3, 5, 7, 10}, {0, 2, 4, 7, 9}};
    // The mode comes from number modulo 4; the random key then transposes it.
    const std::vector<int>& scale = scales[static_cast<std::size_t>(number) % scales.size()];
    const int key = static_cast<int>(random() % 12);
    // Tempo is 84 to 153 beats per minute: at 120, beat is 0.5 s.
    const double beat = 60.0 / (84 + static_cast<int>(random() % 70));
    std::vector<double> timbre;
    for (int h = 0; h < 5; ++h)
        timbre.push_back(1.0 / (h + 1) * (0.3 + (random() % 70) / 100.0));

    // A four-bar motif, repeated with variations, over a walking bass.
    std::vector<int> motif;
    for (int i = 0; i < 16; ++i)
        motif.push_back(static_cast<int>(random() % (scale.size() * 2)));
    std::vector<float> left(static_cast<std::size_t>(seconds * rate)), right(left.size());
    int step = 0;
    // Each step is half a beat.
    for (double t = 0; t < seconds; t += beat / 2, ++step) {
        const int degree =
            motif[static_cast<std::size_t>(step) % motif.size()] + ((step / 32) % 2 ? 2 : 0);
        // Degrees past the scale wrap into the next octave: degree 9 in a seven-note scale is
        // octave 1, scale[2].
        const int octave = degree / static_cast<int>(scale.size());
        const int semitone =
            key + 12 + octave * 12 + scale[static_cast<std::size_t>(degree) % scale.size()];
        // About one step in eight is left silent.
        if (random() % 8 != 0)
            addnote(left, t, beat * 0.9, notefrequency(semitone), 0.22, timbre);
        // Bass sounds on every beat, an octave below the key, holds almost two beats, and moves to
        // the next scale degree every 8 steps.
        if (step % 2 == 0) {
            const int bass = key - 12 + scale[static_cast<std::size_t>(step / 8) % scale.size()];
            addnote(right, t, beat * 1.8, notefrequency(bass), 0.25, {1.0, 0.4});
        }
    }
    // Crossfeeds the channels so that the melody sits mostly left and the bass mostly right.
    for (std::size_t i = 0; i < left.size(); ++i) {
        const float l = left[i], r = right[i];
        left[i] = 0.75f * l + 0.35f * r;
        right[i] = 0.35f * l + 0.75f * r;
    }
    return writewav(path, left, right) ? 0 : 1;
}

int effect(const std::string& name, const char* path) {
    // answers: a short rising blip; start: a three-note fanfare.
    const std::vector<std::pair<double, int>> notes =
        name == "answers" ? std::vector<std::pair<double, int>>{{0.0, 15}, {0.06, 22}}
                          : std::vector<std::pair<double, int>>{{0.0, 10}, {0.15, 14}, {0.30, 17}};
    // Any name other than answers gets the start sound; main passes only these two.
    const double length = name == "answers" ? 0.25 : 0.8;
    std::vector<float> left(static_cast<std::size_t>(length * rate)), right(left.size());
    for (const auto& [start, semitone] : notes)
        addnote(left, start, length - start, notefrequency(semitone), 0.4, {1.0, 0.5, 0.25});
    // Effects are mono, copied to both channels.
    right = left;
    return writewav(path, left, right) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // atoi and atof give 0 on text that is not a number; 0 seconds writes a file with an empty
    // data chunk.
    if (argc == 5 && std::strcmp(argv[1], "song") == 0)
        return song(std::atoi(argv[2]), std::atof(argv[3]), argv[4]);
    if (argc == 4 && std::strcmp(argv[1], "effect") == 0 &&
        (std::strcmp(argv[2], "answers") == 0 || std::strcmp(argv[2], "start") == 0))
        return effect(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: klinkordemo song NUMBER SECONDS FILE | effect answers|start FILE\n");
    // Exit code 2 means wrong usage, 1 a write failure.
    return 2;
}
