/*
 * Synthesizes notes sample by sample and adds them to the caller's mono buffer, so voices and
 * overlapping notes mix. Instrument voices are rendered note by note, most as a list of partials
 * summed under a shared envelope, the plucked one as a string model. A sung line is first split
 * into runs of touching notes, and each run keeps its oscillators going across note boundaries.
 * Random values are drawn in note order, so the same notes and generator state give the same
 * samples.
 */
#include "bench/quality/Voices.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace nurvo::bench::quality
{
namespace
{

constexpr double pi = 3.14159265358979323846;
// 19404 Hz, which leaves a margin below half the sample rate; partials above that half would fold
// back as false tones.
constexpr double highestPartial = 0.44 * sampleRate;

// Takes a fractional pitch so that glides, vibrato and drift can be expressed in semitones: 69
// gives 440 Hz, 57 gives 220 Hz.
double hertzOf(double pitch)
{
    return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0);
}

std::size_t sampleAt(double seconds)
{
    // Times before zero land on sample 0; converting a negative double to an unsigned type would
    // be undefined.
    return static_cast<std::size_t>(std::max(0.0, std::round(seconds * sampleRate)));
}

void growTo(std::vector<float>& out, std::size_t size)
{
    if (out.size() < size)
        out.resize(size, 0.0f);
}

// Amplitude that falls by 60 dB over `release` seconds after the key is let go.
double releaseGain(double sinceEnd, double release)
{
    // exp(-6.9) is about 0.001, so the gain is 60 dB down when sinceEnd equals release. While the
    // key is held it is 1.
    return sinceEnd <= 0.0 ? 1.0 : std::exp(-6.9 * sinceEnd / release);
}

struct Partial
{
    double ratio = 1.0; // frequency over the fundamental
    double amplitude = 1.0;
    double decay = 0.0; // per second, exponential
};

struct Shape
{
    double attack = 0.005;   // seconds
    bool slowAttack = false; // a raised-cosine swell instead of a linear ramp
    double release = 0.05;   // seconds to -60 dB after the key is let go
    double sustain = 1.0;    // level the note settles to after the attack...
    double settle = 0.0;     // ...over this many seconds
    // Cycles per second, peak deviation in cents, and seconds before the vibrato starts to fade
    // in. Zero cents switches it off.
    double vibratoRate = 0.0;
    double vibratoCents = 0.0;
    double vibratoDelay = 0.0;
};

double attackGain(double t, const Shape& shape)
{
    // Also keeps an attack of zero from reaching the division.
    if (t >= shape.attack)
        return 1.0;
    const double x = t / shape.attack;
    return shape.slowAttack ? 0.5 - 0.5 * std::cos(pi * x) : x;
}

double sustainGain(double t, const Shape& shape)
{
    if (shape.settle <= 0.0 || t <= shape.attack)
        return 1.0;
    // A straight line from 1 to the sustain level. With attack 0.005, settle 0.25 and sustain
    // 0.75, t = 0.13 is halfway and gives 0.875.
    const double x = std::min(1.0, (t - shape.attack) / shape.settle);
    return 1.0 + (shape.sustain - 1.0) * x;
}

void addPartials(std::vector<float>& out, const PhraseNote& note, const std::vector<Partial>& partials,
                 const Shape& shape, double vibratoPhase)
{
    const double f0 = hertzOf(note.pitch);
    const std::size_t first = sampleAt(note.start);
    // The note sounds on past its end until the release has taken it down by 60 dB, where cutting
    // it off leaves no click to speak of.
    const std::size_t last = sampleAt(note.end + shape.release);
    growTo(out, last);
    std::vector<Partial> audible;
    // Drops partials that would pass the limit at the top of the vibrato. The allowance is
    // generous: 14 cents raise the frequency by 0.8 %, while the test allows for 1.4 %.
    for (const Partial& partial : partials)
        if (partial.ratio * f0 * (1.0 + shape.vibratoCents / 1000.0) < highestPartial)
            audible.push_back(partial);
    // Phase is accumulated, not computed from t, because the frequency changes from sample to
    // sample and a product with t would make the wave jump.
    std::vector<double> phase(audible.size(), 0.0);
    const double noteLength = note.end - note.start;
    for (std::size_t i = first; i < last; ++i)
    {
        const double t = static_cast<double>(i - first) / sampleRate;
        double factor = 1.0;
        if (shape.vibratoCents > 0.0)
        {
            // Fades in from the delay to full depth 0.2 s later, for the bowed voice from 0.25 to
            // 0.45 s.
            const double depth = std::clamp((t - shape.vibratoDelay) / 0.2, 0.0, 1.0) * shape.vibratoCents;
            factor =
                std::pow(2.0, depth / 1200.0 * std::sin(2.0 * pi * shape.vibratoRate * t + vibratoPhase));
        }
        // The gains multiply, so a note let go during its attack fades from the level it had
        // reached and not from full level.
        const double gain = note.velocity * attackGain(t, shape) * sustainGain(t, shape) *
                            releaseGain(t - noteLength, shape.release);
        double value = 0.0;
        for (std::size_t k = 0; k < audible.size(); ++k)
        {
            phase[k] += 2.0 * pi * f0 * audible[k].ratio * factor / sampleRate;
            value += audible[k].amplitude * std::exp(-audible[k].decay * t) * std::sin(phase[k]);
        }
        out[i] += static_cast<float>(gain * value);
    }
}

std::vector<Partial> pianoPartials(const PhraseNote& note)
{
    // Stiffness stretches the upper partials and doubles every 24 semitones. At pitch 40 the tenth
    // partial lies at 10.05 times the fundamental, not 10.
    const double stiffness = 1e-4 * std::pow(2.0, (note.pitch - 40) / 24.0);
    const double damping = std::pow(2.0, (note.pitch - 60) / 18.0);
    std::vector<Partial> partials;
    // The sine weakens partials near multiples of 7.3, as on a string struck at that fraction of
    // its length. The exponent falls from 1.1 to 0.8 with velocity, so louder notes are brighter.
    // Higher partials and higher notes die sooner. Partials too high to play are dropped in
    // addPartials.
    for (int n = 1; n <= 40; ++n)
        partials.push_back({n * std::sqrt(1.0 + stiffness * n * n),
                            std::fabs(std::sin(pi * n / 7.3)) / std::pow(n, 1.1 - 0.3 * note.velocity),
                            (0.5 + 0.18 * n) * damping});
    return partials;
}

// The felt hitting the string: a few milliseconds of soft noise.
void addHammer(std::vector<float>& out, const PhraseNote& note, Random& random)
{
    const std::size_t first = sampleAt(note.start);
    const std::size_t count = sampleAt(0.008);
    growTo(out, first + count);
    double smooth = 0.0;
    for (std::size_t i = 0; i < count; ++i)
    {
        // A one-pole low pass takes the edge off the noise, and the linear fade brings it towards
        // zero over the 353 samples, so the burst ends without a step.
        smooth += 0.3 * (random.uniform(-1.0, 1.0) - smooth);
        out[first + i] +=
            static_cast<float>(0.08 * note.velocity * smooth * (1.0 - static_cast<double>(i) / count));
    }
}

// A body resonance for the bowed voice: a few broad peaks over a gentle roll-off.
double bodyGain(double hertz)
{
    const auto peak = [hertz](double centre, double width)
    {
        const double x = (hertz - centre) / width;
        return std::exp(-x * x);
    };
    // At 450 Hz the first peak dominates and the gain is about 1.24. The constant 0.35 keeps
    // harmonics between the peaks audible.
    return (0.35 + 0.9 * peak(450.0, 150.0) + 0.7 * peak(1100.0, 300.0) + 0.5 * peak(2700.0, 500.0)) /
           (1.0 + (hertz / 3500.0) * (hertz / 3500.0));
}

std::vector<Partial> harmonicPartials(const PhraseNote& note, Voice voice)
{
    const double f0 = hertzOf(note.pitch);
    std::vector<Partial> partials;
    // The number of harmonics depends on the pitch: at 440 Hz there are 44, the last at 19360 Hz.
    for (int n = 1; n * f0 < highestPartial; ++n)
    {
        const double hertz = n * f0;
        switch (voice)
        {
        case Voice::Saw:
        case Voice::Square:
            // This break leaves the switch, not the loop, so a square skips its even harmonics and
            // goes on to the next one.
            if (voice == Voice::Square && n % 2 == 0)
                break;
            // The 1/n series of a sawtooth, rounded off towards the top: at 6000 Hz the extra
            // factor is 0.71.
            partials.push_back(
                {static_cast<double>(n), 1.0 / n / std::sqrt(1.0 + std::pow(hertz / 6000.0, 4.0)), 0.0});
            break;
        case Voice::Bowed:
            partials.push_back({static_cast<double>(n), bodyGain(hertz) / n, 0.0});
            break;
        case Voice::Bass:
            // Beyond 30 the loop runs on without adding anything. Slight stiffness and a decay
            // that rises with n give the plucked character.
            if (n <= 30)
                partials.push_back({n * std::sqrt(1.0 + 5e-5 * n * n),
                                    (0.4 + 0.6 * std::fabs(std::sin(pi * n / 5.3))) / std::pow(n, 0.9),
                                    0.9 + 0.5 * n});
            break;
        default:
            break;
        }
    }
    return partials;
}

const std::vector<Partial>& organPartials()
{
    static const std::vector<Partial> drawbars = {{1.0, 1.0, 0.0},  {2.0, 0.5, 0.0},  {3.0, 0.35, 0.0},
                                                  {4.0, 0.25, 0.0}, {6.0, 0.12, 0.0}, {8.0, 0.1, 0.0}};
    return drawbars;
}

// A plucked string: a delay line one period long, filled with noise, whose loop averages neighbouring
// samples (the string's losses) and tunes the fractional part of the period with an all-pass filter.
void addPluckedString(std::vector<float>& out, const PhraseNote& note, Random& random)
{
    const double f0 = hertzOf(note.pitch);
    // At 440 Hz the period is 100.23 samples, which leaves 99.73 for the line and the all-pass: 99
    // whole samples and a fraction of 0.73.
    const double period = sampleRate / f0 - 0.5; // the averaging filter delays by half a sample
    int whole = static_cast<int>(std::floor(period));
    double fraction = period - whole;
    // A fraction near zero would push the coefficient towards 1, where the all-pass itself rings
    // for long. Borrowing a sample keeps the fraction between 0.1 and 1.1; 99.05 becomes 98 and
    // 1.05. Even pitch 127 leaves a line of two samples.
    if (fraction < 0.1)
    {
        whole -= 1;
        fraction += 1.0;
    }
    const double allpass = (1.0 - fraction) / (1.0 + fraction);
    std::vector<double> line(static_cast<std::size_t>(whole));
    double mean = 0.0;
    for (double& sample : line)
        mean += sample = random.uniform(-1.0, 1.0);
    // The loop's filters pass a constant offset unchanged, so a mean left in the noise would
    // linger as an offset under the note.
    mean /= whole;
    double previous = 0.0;
    for (double& sample : line)
    {
        const double raw = sample - mean;
        sample = 0.5 * (raw + previous) * note.velocity;
        previous = raw;
    }
    const double ringing = 10.0 * std::pow(2.0, -(note.pitch - 48) / 24.0); // seconds to -60 dB
    // The string goes round f0 times a second, so this loss per pass adds up to 60 dB after
    // `ringing` seconds: 10 s at pitch 48, 5 s at pitch 72.
    const double heldLoss = std::pow(10.0, -3.0 / (ringing * f0));
    const double dampedLoss = std::pow(10.0, -3.0 / (0.08 * f0));
    const std::size_t first = sampleAt(note.start);
    const std::size_t released = sampleAt(note.end);
    // Released strings lose 60 dB in 0.08 s, so 0.1 s is enough for them to die away.
    const std::size_t last = sampleAt(note.end + 0.1);
    growTo(out, last);
    double lastOut = 0.0, allpassIn = 0.0, allpassOut = 0.0;
    std::size_t at = 0;
    for (std::size_t i = first; i < last; ++i)
    {
        const double current = line[at];
        out[i] += static_cast<float>(current);
        const double averaged = 0.5 * (current + lastOut);
        lastOut = current;
        const double tuned = allpass * averaged + allpassIn - allpass * allpassOut;
        allpassIn = averaged;
        allpassOut = tuned;
        // The sample goes back to the place it was read from and returns one line length later.
        // Letting go of the key merely switches to the stronger loss.
        line[at] = tuned * (i < released ? heldLoss : dampedLoss);
        at = (at + 1) % line.size();
    }
}

Shape shapeOf(Voice voice)
{
    // Fields a case leaves alone keep the defaults of Shape, so voices without vibrato or settling
    // need not mention them.
    Shape shape;
    switch (voice)
    {
    case Voice::Piano:
        shape.attack = 0.002;
        shape.release = 0.25;
        break;
    case Voice::Bowed:
        shape.attack = 0.22;
        shape.slowAttack = true;
        shape.release = 0.18;
        shape.vibratoRate = 5.5;
        shape.vibratoCents = 14.0;
        shape.vibratoDelay = 0.25;
        break;
    case Voice::Organ:
        shape.attack = 0.008;
        shape.release = 0.04;
        break;
    case Voice::Saw:
    case Voice::Square:
        shape.attack = 0.005;
        shape.release = 0.03;
        shape.sustain = 0.75;
        shape.settle = 0.25;
        break;
    case Voice::Bass:
        shape.attack = 0.004;
        shape.release = 0.08;
        break;
    // The string model sets its own decay and takes no shape.
    case Voice::Plucked:
        break;
    }
    return shape;
}

} // namespace

void renderNotes(Voice voice, const std::vector<PhraseNote>& notes, std::vector<float>& out, Random& random)
{
    const Shape shape = shapeOf(voice);
    for (const PhraseNote& note : notes)
    {
        switch (voice)
        {
        case Voice::Plucked:
            addPluckedString(out, note, random);
            break;
        case Voice::Piano:
            addPartials(out, note, pianoPartials(note), shape, 0.0);
            addHammer(out, note, random);
            break;
        case Voice::Organ:
            addPartials(out, note, organPartials(), shape, 0.0);
            break;
        default:
            // Drawn for each note even where the voice has no vibrato; leaving it out there would
            // change all later draws from the same generator.
            addPartials(out, note, harmonicPartials(note, voice), shape, random.uniform(0.0, 2.0 * pi));
            break;
        }
    }
}

namespace
{

struct Formants
{
    std::array<double, 3> hertz;
};

// a, e, i, o, u.
constexpr std::array<Formants, 5> highVowels = {
    {{{850, 1220, 2810}}, {{600, 2350, 3000}}, {{310, 2790, 3310}}, {{450, 830, 2830}}, {{370, 950, 2670}}}};
// Same vowel order as highVowels, since one index picks from either table.
constexpr std::array<Formants, 5> lowVowels = {
    {{{730, 1090, 2440}}, {{530, 1840, 2480}}, {{270, 2290, 3010}}, {{570, 840, 2410}}, {{300, 870, 2240}}}};
constexpr std::array<double, 3> formantWidths = {90.0, 110.0, 140.0};
constexpr std::array<double, 3> formantGains = {1.0, 0.5, 0.3};

double vocalTract(double hertz, const std::array<double, 3>& formants)
{
    double gain = 0.03;
    for (std::size_t k = 0; k < 3; ++k)
    {
        // x is 1 at half the width from the centre, where a formant gives half its peak gain; the
        // widths are thus full widths at half height.
        const double x = (hertz - formants[k]) / (formantWidths[k] * 0.5);
        gain += formantGains[k] / (1.0 + x * x);
    }
    return gain / (1.0 + std::pow(hertz / 5000.0, 4.0));
}

constexpr double glideHalf = 0.04;  // seconds either side of the boundary between touching notes
constexpr double blockSamples = 32; // harmonic amplitudes follow the pitch block by block

// One run of touching notes, sung in one breath.
void addSungRun(std::vector<float>& out, const PhraseNote* notes, std::size_t count, Register singer,
                Random& random)
{
    const auto& vowels = singer == Register::High ? highVowels : lowVowels;
    std::vector<int> vowel(count);
    for (int& v : vowel)
        v = random.integer(0, 4);
    const double vibratoRate = random.uniform(5.0, 6.0);
    const double vibratoCents = random.uniform(25.0, 50.0);
    const double vibratoPhase = random.uniform(0.0, 2.0 * pi);
    const std::array<double, 2> driftPhase = {random.uniform(0.0, 2.0 * pi), random.uniform(0.0, 2.0 * pi)};
    constexpr double attack = 0.07, release = 0.1;

    // Needs at least one note; the caller does not pass empty runs.
    const double start = notes[0].start, end = notes[count - 1].end;
    const std::size_t first = sampleAt(start), last = sampleAt(end + release);
    growTo(out, last);
    const int harmonics = 40;
    // One set of phases for the whole run, so the oscillators slide from note to note without
    // restarting.
    std::vector<double> phase(harmonics, 0.0), amplitude(harmonics, 0.0);
    std::size_t index = 0; // the note sounding (or gliding out)
    double lastBoundary = start;
    for (std::size_t i = first; i < last; ++i)
    {
        const double time = static_cast<double>(i) / sampleRate;
        // A note stays current until the glide out of it is over. For a boundary at 1.0 s the
        // blend is 0 at 0.96, 0.5 at 1.0 and 1 at 1.04; then the next note takes over with blend
        // 0, which is the same pitch and level as long as notes outlast the glide.
        while (index + 1 < count && time >= notes[index].end + glideHalf)
        {
            lastBoundary = notes[index].end;
            ++index;
        }
        // Where in the glide towards the next note, 0 before it and 1 after it.
        double blend = 0.0;
        if (index + 1 < count && time > notes[index].end - glideHalf)
            blend = 0.5 - 0.5 * std::cos(pi * (time - (notes[index].end - glideHalf)) / (2.0 * glideHalf));
        const PhraseNote& now = notes[index];
        // The last note has no successor and stands in for its own, so the blending below changes
        // nothing.
        const PhraseNote& next = notes[std::min(index + 1, count - 1)];
        const double sinceStart = time - lastBoundary;
        // Vibrato sets in 0.12 s after the last boundary and is full at 0.37 s, so short notes
        // stay nearly straight.
        const double depth = vibratoCents * std::clamp((sinceStart - 0.12) / 0.25, 0.0, 1.0);
        const double vibrato = std::sin(2.0 * pi * vibratoRate * (time - start) + vibratoPhase);
        // Two slow waves of up to 4 cents each keep the pitch from standing still. Dividing by 100
        // turns cents into semitones.
        const double drift = 4.0 * std::sin(2.0 * pi * 0.7 * time + driftPhase[0]) +
                             4.0 * std::sin(2.0 * pi * 1.3 * time + driftPhase[1]);
        const double pitch = now.pitch + (next.pitch - now.pitch) * blend + (depth * vibrato + drift) / 100.0;
        const double f0 = hertzOf(pitch);
        // Formants are costly, so they are evaluated every 32 samples, about 0.7 ms. The first
        // sample of the run is one of these, so the amplitudes are filled before use. Harmonics
        // that are too high get zero and come back if the pitch falls.
        if ((i - first) % static_cast<std::size_t>(blockSamples) == 0)
        {
            std::array<double, 3> formants{};
            const auto& a = vowels[static_cast<std::size_t>(vowel[index])].hertz;
            const auto& b = vowels[static_cast<std::size_t>(vowel[std::min(index + 1, count - 1)])].hertz;
            for (std::size_t k = 0; k < 3; ++k)
                formants[k] = a[k] + (b[k] - a[k]) * blend;
            for (int n = 1; n <= harmonics; ++n)
                amplitude[n - 1] = n * f0 < highestPartial ? vocalTract(n * f0, formants) / n : 0.0;
        }
        const double t = time - start;
        // The attack belongs to the run's start and the release to its end, so touching notes get
        // no new onset between them. The last factor lets loudness follow the vibrato, by 8 % at a
        // depth of 50 cents.
        const double envelope = (t < attack ? 0.5 - 0.5 * std::cos(pi * t / attack) : 1.0) *
                                releaseGain(time - end, release) * (1.0 + 0.08 * depth / 50.0 * vibrato);
        const double level = now.velocity + (next.velocity - now.velocity) * blend;
        double value = 0.0;
        for (int n = 0; n < harmonics; ++n)
        {
            phase[n] += 2.0 * pi * (n + 1) * f0 / sampleRate;
            value += amplitude[n] * std::sin(phase[n]);
        }
        out[i] += static_cast<float>(envelope * level * value);
    }
}

} // namespace

void renderSungLine(const std::vector<PhraseNote>& notes, Register singer, std::vector<float>& out,
                    Random& random)
{
    std::size_t runStart = 0;
    // Runs one past the last note so that the final run is sung too; with no notes the loop does
    // not start.
    for (std::size_t i = 1; i <= notes.size(); ++i)
    {
        // Only neighbours are compared, so notes must be in time order. Notes at 0 to 0.5, 0.5 to
        // 1.0 and 1.2 to 1.5 s make a run of two and a run of one; a gap or an overlap begins a
        // new run.
        if (i < notes.size() && std::fabs(notes[i].start - notes[i - 1].end) < 1e-9)
            continue;
        addSungRun(out, notes.data() + runStart, i - runStart, singer, random);
        runStart = i;
    }
}

} // namespace nurvo::bench::quality
