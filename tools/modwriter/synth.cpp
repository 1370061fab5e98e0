// Synthesises the song's samples from their settings, deterministically: the
// noise comes from a seeded generator of our own, never from the C library.
#include "tools/modwriter/song.h"

#include <cmath>
#include <cstdio>
#include <cstring>

static const double SYNTH_PI = 3.14159265358979323846;
static const double SYNTH_MIDDLE_C_HZ = 261.6255653005986;  // the pitch note C-5 plays at
static const int SYNTH_DRUM_RATE = 44100;
static const double SYNTH_MAX_TONE_TERMS = 4e8;  // sine terms a tone may take: a few seconds' work
static const double SYNTH_TAIL_FADE = 0.002;  // seconds faded out at a one-shot's end

// Settings that only take whole numbers.
static const char* const SYNTH_WHOLE[] = {"bursts", "cycle", "harmonics", "voices", "loop_cycles", "volume", "seed"};

// A numeric setting a kind accepts: its default and its range.
struct SynthNumber {
    const char* key;
    double fallback;
    double low;
    double high;
};

// A word setting a kind accepts and the words it may be.
struct SynthWord {
    const char* key;
    const char* fallback;
    const char* choices[6];
};

// The settings of one kind of sample.
struct SynthKind {
    const char* name;
    SynthNumber numbers[20];
    SynthWord words[3];
};

// Every kind; "volume", "level" and "seed" are accepted by all of them.
static const SynthKind SYNTH_KINDS[] = {
    {"kick",
     {{"length", 0.45, 0.01, 4}, {"start", 150, 20, 4000}, {"end", 45, 20, 4000}, {"sweep", 0.04, 0.001, 1},
      {"decay", 0.25, 0.005, 4}, {"click", 0.2, 0, 1}, {"drive", 1.5, 0.1, 20}},
     {}},
    {"snare",
     {{"length", 0.3, 0.01, 4}, {"tone", 185, 20, 4000}, {"tone_decay", 0.05, 0.002, 2}, {"noise", 0.65, 0, 1},
      {"noise_decay", 0.13, 0.002, 4}, {"bright", 1500, 20, 20000}, {"drive", 1, 0.1, 20}},
     {}},
    {"noise",
     {{"rate", 44100, 8000, 96000}, {"length", 0.1, 0.005, 30}, {"cutoff", 7000, 20, 40000},
      {"cutoff_end", -1, 20, 40000}, {"q", 0.7, 0.1, 20}, {"attack", 0.001, 0, 30}, {"decay", 0.05, 0, 30},
      {"bursts", 1, 1, 8}, {"burst_gap", 0.012, 0.001, 0.1}},
     {{"filter", "highpass", {"highpass", "lowpass", "bandpass"}}}},
    {"tone",
     {{"width", 0.25, 0.01, 0.99}, {"cycle", 256, 16, 2048}, {"harmonics", 64, 1, 1024}, {"voices", 1, 1, 7},
      {"detune", 0, 0, 100}, {"loop_cycles", 128, 2, 1024}, {"attack", 0.003, 0, 10}, {"decay", 0, 0, 10},
      {"sustain", 1, 0, 1}, {"cutoff", 1000, 0.5, 1000}, {"env_cutoff", -1, 0.5, 1000}, {"env_time", 0, 0, 10},
      {"resonance", 0.707, 0.5, 10}},
     {{"wave", "saw", {"saw", "square", "triangle", "sine", "pulse"}}, {"base", "C-5", {}}}},
};

static const SynthNumber SYNTH_COMMON[] = {{"volume", 64, 0, 64}, {"level", 0.9, 0.05, 1}, {"seed", -1, 0, 4294967295.0}};

// A sample's settings checked against its kind, ready to be read.
struct SynthSettings {
    const SongSampleDef* def;
    const SynthKind* kind;
};

// A small, fixed pseudo-random generator (xorshift32): same seed, same noise everywhere.
struct SynthRandom {
    uint32_t state;
};

// The next value of the generator, uniform in [-1, 1).
static double synth_random(SynthRandom& random) {
    uint32_t x = random.state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    random.state = x;
    return (double)x / 2147483648.0 - 1.0;
}

// A two-pole filter section (the well-known "cookbook" biquad) with its memory.
struct SynthBiquad {
    double b0, b1, b2, a1, a2;
    double x1, x2, y1, y2;
};

// Sets the filter's coefficients for a type, a cutoff and a Q, keeping its memory.
static void synth_biquad_set(SynthBiquad& f, const std::string& type, double cutoff, double q, double rate) {
    double w = 2 * SYNTH_PI * std::fmin(cutoff, rate * 0.45) / rate;
    double alpha = std::sin(w) / (2 * q), c = std::cos(w);
    double a0 = 1 + alpha;
    if (type == "lowpass") {
        f.b0 = (1 - c) / 2, f.b1 = 1 - c, f.b2 = (1 - c) / 2;
    } else if (type == "highpass") {
        f.b0 = (1 + c) / 2, f.b1 = -(1 + c), f.b2 = (1 + c) / 2;
    } else {
        f.b0 = alpha, f.b1 = 0, f.b2 = -alpha;
    }
    f.b0 /= a0, f.b1 /= a0, f.b2 /= a0;
    f.a1 = -2 * c / a0, f.a2 = (1 - alpha) / a0;
}

// Runs one sample through the filter.
static double synth_biquad_run(SynthBiquad& f, double x) {
    double y = f.b0 * x + f.b1 * f.x1 + f.b2 * f.x2 - f.a1 * f.y1 - f.a2 * f.y2;
    f.x2 = f.x1, f.x1 = x, f.y2 = f.y1, f.y1 = y;
    return y;
}

// A number as a person would write it.
static std::string synth_format(double value) {
    char text[32];
    snprintf(text, sizeof text, "%g", value);
    return text;
}

// Checks every setting of a definition against its kind; throws on an unknown or out-of-range one.
static SynthSettings synth_check(const SongSampleDef& def) {
    const SynthKind* kind = nullptr;
    for (const SynthKind& k : SYNTH_KINDS)
        if (def.kind == k.name) kind = &k;
    if (!kind) throw SongError(def.line, "unknown sample kind \"" + def.kind + "\" (kick, snare, noise or tone)");
    for (const auto& entry : def.numbers) {
        const SynthNumber* found = nullptr;
        for (const SynthNumber& n : SYNTH_COMMON)
            if (entry.first == n.key) found = &n;
        for (const SynthNumber& n : kind->numbers)
            if (n.key && entry.first == n.key) found = &n;
        if (!found) throw SongError(def.lines.at(entry.first), "a " + def.kind + " has no setting \"" + entry.first + "\"");
        if (!(entry.second >= found->low && entry.second <= found->high))
            throw SongError(def.lines.at(entry.first), "\"" + entry.first + "\" must be from " +
                                                           synth_format(found->low) + " to " + synth_format(found->high));
        bool whole = false;
        for (const char* key : SYNTH_WHOLE) whole = whole || entry.first == key;
        if (whole && entry.second != std::floor(entry.second))
            throw SongError(def.lines.at(entry.first), "\"" + entry.first + "\" must be a whole number");
    }
    for (const auto& entry : def.words) {
        const SynthWord* found = nullptr;
        for (const SynthWord& w : kind->words)
            if (w.key && entry.first == w.key) found = &w;
        if (!found) throw SongError(def.lines.at(entry.first), "a " + def.kind + " has no word setting \"" + entry.first + "\"");
        bool listed = !found->choices[0];
        for (const char* choice : found->choices)
            if (choice && entry.second == choice) listed = true;
        if (!listed) throw SongError(def.lines.at(entry.first), "\"" + entry.second + "\" is not a choice for \"" + entry.first + "\"");
    }
    return {&def, kind};
}

// A word setting, or its default.
static std::string synth_word(const SynthSettings& s, const char* key);

// The note at which a tone's envelope times are true; throws when it is not a note.
static int synth_base_note(const SynthSettings& s) {
    std::string name = synth_word(s, "base");
    size_t pos = 0;
    int base = song_note_parse(name, pos);
    if (base < 0 || pos != name.size())
        throw SongError(s.def->lines.count("base") ? s.def->lines.at("base") : s.def->line, "\"base\" must be a note such as C-3");
    return base;
}

// A numeric setting, or its default.
static double synth_number(const SynthSettings& s, const char* key) {
    auto given = s.def->numbers.find(key);
    if (given != s.def->numbers.end()) return given->second;
    for (const SynthNumber& n : SYNTH_COMMON)
        if (strcmp(n.key, key) == 0) return n.fallback;
    for (const SynthNumber& n : s.kind->numbers)
        if (n.key && strcmp(n.key, key) == 0) return n.fallback;
    return 0;
}

// A word setting, or its default.
static std::string synth_word(const SynthSettings& s, const char* key) {
    auto given = s.def->words.find(key);
    if (given != s.def->words.end()) return given->second;
    for (const SynthWord& w : s.kind->words)
        if (w.key && strcmp(w.key, key) == 0) return w.fallback;
    return "";
}

// The seed of a sample's noise: the given one, or one made from its name.
static SynthRandom synth_seed(const SynthSettings& s) {
    double given = synth_number(s, "seed");
    uint32_t seed = 2166136261u;  // FNV-1a of the name
    if (given >= 0) {
        seed = (uint32_t)given;
    } else {
        for (char c : s.def->name) seed = (seed ^ (uint8_t)c) * 16777619u;
    }
    return {seed ? seed : 1u};  // xorshift never leaves zero
}

// Smooth 0-to-1 ramp over [0, 1].
static double synth_smoothstep(double x) {
    x = std::fmin(1.0, std::fmax(0.0, x));
    return x * x * (3 - 2 * x);
}

// A bass drum: a sine swept down in pitch, decaying, lightly saturated, with a click.
static std::vector<double> synth_kick(const SynthSettings& s) {
    double rate = SYNTH_DRUM_RATE;
    size_t length = (size_t)(synth_number(s, "length") * rate);
    double start = synth_number(s, "start"), end = synth_number(s, "end"), sweep = synth_number(s, "sweep");
    double decay = synth_number(s, "decay"), click = synth_number(s, "click"), drive = synth_number(s, "drive");
    SynthRandom random = synth_seed(s);
    std::vector<double> out(length);
    double phase = 0;
    for (size_t i = 0; i < length; i++) {
        double t = (double)i / rate;
        double hz = end + (start - end) * std::exp(-t / sweep);
        phase += 2 * SYNTH_PI * hz / rate;
        double body = std::tanh(drive * std::sin(phase)) / std::tanh(drive);
        out[i] = body * std::exp(-t / decay) + click * synth_random(random) * std::exp(-t / 0.003);
    }
    return out;
}

// A snare drum: a short falling tone under bright noise, saturated to taste.
static std::vector<double> synth_snare(const SynthSettings& s) {
    double rate = SYNTH_DRUM_RATE;
    size_t length = (size_t)(synth_number(s, "length") * rate);
    double tone = synth_number(s, "tone"), tone_decay = synth_number(s, "tone_decay");
    double mix = synth_number(s, "noise"), noise_decay = synth_number(s, "noise_decay");
    double drive = synth_number(s, "drive");
    SynthRandom random = synth_seed(s);
    SynthBiquad filter = {};
    synth_biquad_set(filter, "highpass", synth_number(s, "bright"), 0.7, rate);
    std::vector<double> out(length);
    double phase = 0;
    for (size_t i = 0; i < length; i++) {
        double t = (double)i / rate;
        phase += 2 * SYNTH_PI * tone * (1 + 0.5 * std::exp(-t / 0.01)) / rate;
        double body = std::sin(phase) * std::exp(-t / tone_decay);
        double hiss = synth_biquad_run(filter, synth_random(random)) * std::exp(-t / noise_decay);
        out[i] = std::tanh(drive * ((1 - mix) * body + mix * 2 * hiss)) / std::tanh(drive);
    }
    return out;
}

// Filtered noise: hi-hats, cymbals, claps (several bursts) and sweeping risers.
static std::vector<double> synth_noise(const SynthSettings& s, double rate) {
    size_t length = (size_t)(synth_number(s, "length") * rate);
    std::string type = synth_word(s, "filter");
    double cutoff = synth_number(s, "cutoff"), cutoff_end = synth_number(s, "cutoff_end"), q = synth_number(s, "q");
    if (cutoff_end < 0) cutoff_end = cutoff;
    double attack = synth_number(s, "attack"), decay = synth_number(s, "decay");
    int bursts = (int)synth_number(s, "bursts");
    double gap = synth_number(s, "burst_gap");
    double body_start = (bursts - 1) * gap;  // the last burst carries the tail
    SynthRandom random = synth_seed(s);
    SynthBiquad filter = {};
    std::vector<double> out(length);
    for (size_t i = 0; i < length; i++) {
        double t = (double)i / rate;
        double along = length > 1 ? (double)i / (double)(length - 1) : 0;
        synth_biquad_set(filter, type, cutoff * std::pow(cutoff_end / cutoff, along), q, rate);
        double envelope;
        if (t < body_start) {
            envelope = std::exp(-std::fmod(t, gap) / (gap / 3));
        } else {
            double u = t - body_start;
            envelope = attack > 0 ? synth_smoothstep(u / attack) : 1;
            if (decay > 0 && u > attack) envelope *= std::exp(-(u - attack) / decay);
        }
        out[i] = synth_biquad_run(filter, synth_random(random)) * envelope;
    }
    return out;
}

// The amplitude of harmonic m of a waveform (the sign carries the phase of odd ones).
static double synth_harmonic(const std::string& wave, int m, double width) {
    if (wave == "saw") return 1.0 / m;
    if (wave == "square") return m % 2 ? 1.0 / m : 0;
    if (wave == "triangle") return m % 2 ? ((m / 2) % 2 ? -1.0 : 1.0) / ((double)m * m) : 0;
    if (wave == "pulse") return std::sin(m * SYNTH_PI * width) / m;
    return m == 1 ? 1 : 0;
}

// A resonant two-pole low-pass's gain at a harmonic, both measured in harmonics.
static double synth_lowpass_gain(double harmonic, double cutoff, double q) {
    double r = harmonic / cutoff;
    return 1 / std::sqrt((1 - r * r) * (1 - r * r) + (r / q) * (r / q));
}

// A pitched sound made by adding harmonics: detuned voices beat exactly once
// per loop, so the loop is seamless; envelopes settle before the loop starts.
static std::vector<double> synth_tone(const SynthSettings& s, SongSample& sample) {
    std::string wave = synth_word(s, "wave");
    int cycle = (int)synth_number(s, "cycle");
    double width = synth_number(s, "width"), harmonics = synth_number(s, "harmonics");
    int voices = (int)synth_number(s, "voices");
    double detune = synth_number(s, "detune");
    int loop_cycles = voices > 1 ? (int)synth_number(s, "loop_cycles") : 1;
    double attack = synth_number(s, "attack"), decay = synth_number(s, "decay"), sustain = synth_number(s, "sustain");
    double cutoff = synth_number(s, "cutoff"), env_cutoff = synth_number(s, "env_cutoff");
    double env_time = synth_number(s, "env_time"), q = synth_number(s, "resonance");
    if (env_cutoff < 0) env_cutoff = cutoff;
    int base = synth_base_note(s);
    if (harmonics > cycle / 2) harmonics = cycle / 2;

    sample.c5_rate = (uint32_t)std::lround(SYNTH_MIDDLE_C_HZ * cycle);
    // Envelope times are true where the sample is played at its base note.
    double time_rate = SYNTH_MIDDLE_C_HZ * cycle * std::pow(2.0, (base - SONG_NOTE_MIDDLE_C) / 12.0);
    size_t loop_length = (size_t)cycle * loop_cycles;
    double settle = std::fmax(attack + decay, env_time);
    size_t settle_frames = (size_t)std::ceil(settle * time_rate);
    size_t length;
    if (sustain > 0) {
        size_t loop_begin = (settle_frames + loop_length - 1) / loop_length * loop_length;
        length = loop_begin + loop_length;
        sample.loop = true;
        sample.loop_begin = (uint32_t)loop_begin;
        sample.loop_end = (uint32_t)length;
    } else {
        length = settle_frames > 0 ? settle_frames : 1;
    }

    if ((double)length * voices * harmonics > SYNTH_MAX_TONE_TERMS)
        throw SongError(s.def->line, "this tone would take too long to make: lower its harmonics, voices, "
                                     "loop_cycles or envelope times");

    // Each voice runs a whole number of cycles per loop, spread over the detune in cents.
    SynthRandom random = synth_seed(s);
    std::vector<int> voice_cycles(voices);
    std::vector<double> voice_phase(voices);
    for (int v = 0; v < voices; v++) {
        double cents = voices > 1 ? detune * ((double)v / (voices - 1) - 0.5) : 0;
        voice_cycles[v] = loop_cycles + (int)std::lround(loop_cycles * (std::pow(2.0, cents / 1200) - 1));
        voice_phase[v] = (synth_random(random) + 1) * SYNTH_PI;
    }
    std::vector<double> out(length);
    std::vector<double> gains;
    double gains_cutoff = -1;
    for (size_t i = 0; i < length; i++) {
        double t = (double)i / time_rate;
        double level = attack > 0 ? synth_smoothstep(t / attack) : 1;
        if (t > attack && decay > 0) {
            double x = std::fmin(1.0, (t - attack) / decay);
            level *= sustain + (1 - sustain) * (1 - x) * (1 - x) * (1 - x);
        } else if (t > attack) {
            level *= sustain > 0 ? sustain : 1;
        }
        double x = env_time > 0 ? std::fmin(1.0, t / env_time) : 1;
        double now_cutoff = cutoff + (env_cutoff - cutoff) * (1 - x) * (1 - x) * (1 - x);
        if (now_cutoff != gains_cutoff) {
            gains.clear();
            for (int v = 0; v < voices; v++)
                for (int m = 1; m * (double)voice_cycles[v] / loop_cycles <= harmonics; m++)
                    gains.push_back(synth_harmonic(wave, m, width) *
                                    synth_lowpass_gain(m * (double)voice_cycles[v] / loop_cycles, now_cutoff, q));
            gains_cutoff = now_cutoff;
        }
        double value = 0;
        size_t g = 0;
        for (int v = 0; v < voices; v++) {
            double step = 2 * SYNTH_PI * voice_cycles[v] * (double)(i % loop_length) / (double)loop_length;
            for (int m = 1; m * (double)voice_cycles[v] / loop_cycles <= harmonics; m++, g++)
                if (gains[g] != 0) value += gains[g] * std::sin(m * (step + voice_phase[v]));
        }
        out[i] = value * level;
    }
    return out;
}

// Scales to the wanted peak, fades a one-shot's tail, and rounds to 16 bits.
static void synth_finish(const SynthSettings& s, const std::vector<double>& signal, double rate, SongSample& sample) {
    double peak = 0;
    for (double v : signal) peak = std::fmax(peak, std::fabs(v));
    double gain = peak > 0 ? synth_number(s, "level") / peak : 0;
    size_t fade = sample.loop ? 0 : (size_t)(SYNTH_TAIL_FADE * rate);
    sample.pcm.resize(signal.size());
    for (size_t i = 0; i < signal.size(); i++) {
        double v = signal[i] * gain;
        size_t left = signal.size() - i;
        if (left <= fade) v *= (double)(left - 1) / (double)fade;
        sample.pcm[i] = (int16_t)std::lround(std::fmax(-1.0, std::fmin(1.0, v)) * 32767);
    }
}

void synth_check_settings(const SongSampleDef& def) {
    SynthSettings settings = synth_check(def);
    if (def.kind == "tone") synth_base_note(settings);
}

void synth_samples(Song& song) {
    song.samples.clear();
    for (const SongSampleDef& def : song.sample_defs) {
        SynthSettings settings = synth_check(def);
        SongSample sample;
        sample.name = def.name;
        sample.default_volume = (int)synth_number(settings, "volume");
        std::vector<double> signal;
        double rate = SYNTH_DRUM_RATE;
        if (def.kind == "kick") {
            signal = synth_kick(settings);
        } else if (def.kind == "snare") {
            signal = synth_snare(settings);
        } else if (def.kind == "noise") {
            rate = synth_number(settings, "rate");
            signal = synth_noise(settings, rate);
        } else {
            signal = synth_tone(settings, sample);
            rate = sample.c5_rate;
        }
        if (def.kind != "tone") sample.c5_rate = (uint32_t)rate;
        synth_finish(settings, signal, rate, sample);
        song.samples.push_back(sample);
    }
}
