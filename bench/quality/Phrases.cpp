/*
 * Composes test phrases from a seed and, for the synthesized ones, renders them to audio; the
 * sound-font phrases leave here as notes, program numbers and effect settings. Each public
 * generator seeds a Random of its own, draws a key and, where chords or bass are needed, a
 * harmony, and has the compose functions write the notes into lanes. Synthesized phrases then pass
 * through finish, which renders each filled lane, scales it to its share of the peak and mixes it
 * in. Composing and rendering share one stream, so adding, removing or reordering a draw changes
 * what is drawn after it.
 */
#include "bench/quality/Phrases.h"

#include "testing/Noise.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

namespace nurvo::bench::quality
{
namespace
{

// The composers and the drum beat all start their clock here, which keeps the parts of a mix
// aligned.
constexpr double phraseStart = 0.3; // seconds of silence before the first note
constexpr double phraseSeconds = 10.0;

// A scale whose notes are numbered across octaves, seven degrees to each, with degree 0 on the
// tonic of the MIDI octave that starts at pitch 0. Steps and thirds counted in degrees therefore
// stay in the key.
struct Key
{
    int tonic = 0; // pitch class
    bool minor = false;

    int pitchOf(int degree) const
    {
        static constexpr int major[7] = {0, 2, 4, 5, 7, 9, 11};
        static constexpr int naturalMinor[7] = {0, 2, 3, 5, 7, 8, 10};
        // Division rounded down, also for negative degrees, so that step stays within 0 to 6.
        // Degree -1 gives octave -1 and step 6, which in C major is pitch -12 + 11 = -1; plain
        // integer division would give octave 0 and index the scale at -1.
        const int octave = degree >= 0 ? degree / 7 : -((6 - degree) / 7);
        const int step = degree - 7 * octave;
        return 12 * octave + tonic + (minor ? naturalMinor[step] : major[step]);
    }

    // The lowest degree whose pitch is at least `pitch`.
    int degreeAtOrAbove(int pitch) const
    {
        // Pitch rises strictly with the degree, so walking up and then down ends on the lowest
        // match from either side. In C major, 60 gives degree 35 and 61 gives degree 36 (pitch
        // 62).
        int degree = 0;
        while (pitchOf(degree) < pitch)
            ++degree;
        while (pitchOf(degree - 1) >= pitch)
            --degree;
        return degree;
    }
};

Key randomKey(Random& random)
{
    // A braced list is evaluated from left to right, so the tonic is drawn before the mode.
    return {random.integer(0, 11), random.chance(0.4)};
}

// Repeating a value in choices makes it more likely. The list must not be empty, and the reference
// returned points into it.
template <typename T> const T& pick(Random& random, const std::vector<T>& choices)
{
    return choices[static_cast<std::size_t>(random.integer(0, static_cast<int>(choices.size()) - 1))];
}

// The tables below fill this by position, so a field that is moved or inserted changes the meaning
// of their numbers.
struct LineStyle
{
    int low = 60, high = 84;               // MIDI range
    double tempo = 120.0;                  // BPM
    std::vector<double> beats;             // note lengths to choose from
    double gateLow = 0.8, gateHigh = 0.95; // sounding share of each note's length
    bool legato = false;                   // notes touch (unless a rest comes)
    double restChance = 0.1;
    double seconds = phraseSeconds;
};

// Draws a step in scale degrees: 4 % repeat the note, 50 % move by one degree, 26 % by two, 10 %
// by three, 6 % by four and 4 % by an octave. The direction is a fair coin, drawn even for a
// repeat.
int melodicStep(Random& random)
{
    const double x = random.uniform();
    const int size = x < 0.04 ? 0 : x < 0.54 ? 1 : x < 0.80 ? 2 : x < 0.90 ? 3 : x < 0.96 ? 4 : 7;
    return random.chance(0.5) ? size : -size;
}

// A random walk over scale degrees within the style's range. It draws a length, a gate (unless
// legato), a velocity, perhaps a rest and then the next step. Notes come out in time order and do
// not overlap as long as the gate is at most 1.
std::vector<PhraseNote> composeLine(Random& random, const Key& key, const LineStyle& style)
{
    std::vector<PhraseNote> notes;
    const double beat = 60.0 / style.tempo;
    const int lowest = key.degreeAtOrAbove(style.low);
    // The first degree at or above the upper limit may lie outside the range, hence the step back.
    // In D major, a range of 60 to 84 ends up as 61 to 83.
    int highest = key.degreeAtOrAbove(style.high);
    if (key.pitchOf(highest) > style.high)
        --highest;
    // The first note comes from the middle third of the range, which leaves the walk room both
    // ways. For C major from 60 to 84 these are degrees 39 to 45 out of 35 to 49.
    int degree = random.integer(lowest + (highest - lowest) / 3, highest - (highest - lowest) / 3);
    double t = phraseStart;
    // The limit applies to where a note starts, so the last note may sound beyond it.
    while (t < phraseStart + style.seconds)
    {
        const double length = pick(random, style.beats) * beat;
        // With a gate of 1 a note ends exactly where the next one starts, which is what makes
        // legato notes touch. No gate is drawn then.
        const double gate = style.legato ? 1.0 : random.uniform(style.gateLow, style.gateHigh);
        notes.push_back({key.pitchOf(degree), t, t + length * gate, random.uniform(0.6, 1.0)});
        t += length;
        if (random.chance(style.restChance))
            t += (random.chance(0.5) ? 0.5 : 1.0) * beat;
        int step = melodicStep(random);
        // A step that would leave the range turns back instead. The clamp below catches a range so
        // narrow that the reversed step leaves it too.
        if (degree + step < lowest || degree + step > highest)
            step = -step;
        degree = std::clamp(degree + step, lowest, highest);
    }
    return notes;
}

// Scale degrees of the chords, from the tonic.
const std::vector<std::vector<int>> progressions = {{0, 5, 3, 4}, {0, 3, 4, 0}, {5, 3, 0, 4},
                                                    {0, 4, 5, 3}, {1, 4, 0, 0}, {0, 3, 5, 4}};

// A triad or a seventh chord on the degree, its root between C3 and B3, sometimes inverted.
std::vector<int> chordPitches(Random& random, const Key& key, int degree, bool seventh)
{
    // Seven degrees are exactly 12 semitones and the window of 48 to 59 holds 12 pitches, so each
    // chord root has one place in it and the two loops cannot undo each other. Degree 4 in C major
    // lands on 55.
    int root = degree;
    while (key.pitchOf(root) < 48)
        root += 7;
    while (key.pitchOf(root) > 59)
        root -= 7;
    std::vector<int> pitches;
    // Every other scale degree from the root, so the key decides whether a third is major or
    // minor.
    for (int k = 0; k < (seventh ? 4 : 3); ++k)
        pitches.push_back(key.pitchOf(root + 2 * k));
    // Each inversion lifts the lowest note by an octave. It stops early if that would pass pitch
    // 74 or if the chord already spans more than an octave: 59, 63, 66 becomes 63, 66, 71, but a
    // second inversion would put 63 at 75 and is skipped.
    for (int inversions = random.integer(0, 2); inversions > 0; --inversions)
    {
        std::sort(pitches.begin(), pitches.end());
        if (pitches.back() + 12 - pitches.front() > 24 || pitches.front() + 12 > 74)
            break;
        pitches.front() += 12;
    }
    // The last inversion leaves the lifted note in front, so the chord is sorted once more to be
    // returned from low to high.
    std::sort(pitches.begin(), pitches.end());
    return pitches;
}

// The chord sequence and its clock, shared by the chords and the bass of a mix so that both change
// harmony at the same moment.
struct Harmony
{
    std::vector<int> degrees; // one per chord
    double chordBeats = 2.0;
    double tempo = 110.0;
};

// Repeats one progression until there are enough chords: eight chords play a progression of four
// twice.
Harmony randomHarmony(Random& random, int chords, double chordBeats, double tempo)
{
    Harmony harmony{{}, chordBeats, tempo};
    const auto& progression = pick(random, progressions);
    for (int i = 0; i < chords; ++i)
        harmony.degrees.push_back(progression[static_cast<std::size_t>(i) % progression.size()]);
    return harmony;
}

// Block chords; each chord's time is played as one stroke or as two.
std::vector<PhraseNote> composeChords(Random& random, const Key& key, const Harmony& harmony, double gate)
{
    std::vector<PhraseNote> notes;
    const double beat = 60.0 / harmony.tempo;
    double t = phraseStart;
    for (const int degree : harmony.degrees)
    {
        const auto pitches = chordPitches(random, key, degree, random.chance(0.3));
        const double span = harmony.chordBeats * beat;
        const bool split = random.chance(0.35);
        // A split chord is struck again halfway through its time, with the same pitches and half
        // the length. A span of 1 s and a gate of 0.9 give two strokes of 0.45 s, 0.5 s apart.
        for (const double offset : split ? std::vector<double>{0.0, span / 2} : std::vector<double>{0.0})
        {
            const double length = (split ? span / 2 : span) * gate;
            // One velocity per stroke, so the notes of a chord are equally strong.
            const double velocity = random.uniform(0.6, 0.9);
            for (const int pitch : pitches)
                notes.push_back({pitch, t + offset, t + offset + length, velocity});
        }
        t += span;
    }
    return notes;
}

// Roots of the chords between E1 and D#3, as held notes, repeated quarters or root-fifth-octave figures.
std::vector<PhraseNote> composeBass(Random& random, const Key& key, const Harmony& harmony)
{
    std::vector<PhraseNote> notes;
    const double beat = 60.0 / harmony.tempo;
    double t = phraseStart;
    for (const int degree : harmony.degrees)
    {
        // The same octave shift as in chordPitches, here into 28 to 39. The octave in the figure
        // below can therefore reach 51.
        int root = degree;
        while (key.pitchOf(root) < 28)
            root += 7;
        while (key.pitchOf(root) > 39)
            root -= 7;
        const int pitch = key.pitchOf(root);
        // Fractions of a beat are dropped here, but t below still advances by the full chordBeats,
        // which keeps the bass in step with the chords.
        const int beats = static_cast<int>(harmony.chordBeats);
        // 0 holds the root for the whole chord, 1 repeats it on each beat, and 2 answers it on
        // every second beat with the fifth and the octave.
        const int figure = random.integer(0, 2);
        for (int b = 0; b < beats; ++b)
        {
            const double at = t + b * beat;
            if (figure == 0 && b > 0)
                break;
            // The fifth and the octave share one beat as eighths. At 120 BPM the beat is 0.5 s, so
            // the fifth sounds from 0 to 0.225 s and the octave from 0.25 to 0.475 s.
            if (figure == 2 && b % 2 == 1)
            {
                notes.push_back({pitch + 7, at, at + 0.45 * beat, random.uniform(0.6, 0.9)});
                notes.push_back({pitch + 12, at + 0.5 * beat, at + 0.95 * beat, random.uniform(0.6, 0.9)});
                continue;
            }
            const double length = figure == 0 ? beats * beat * 0.95 : 0.9 * beat;
            notes.push_back({pitch, at, at + length, random.uniform(0.7, 1.0)});
        }
        t += harmony.chordBeats * beat;
    }
    return notes;
}

double peakOf(const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (const float s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

void addScaled(std::vector<float>& mix, const std::vector<float>& part, double peak)
{
    // The lower bound keeps a silent part from dividing by zero. Otherwise the part's largest
    // sample ends up at peak, whatever level its renderer produced.
    const double scale = peak / std::max(1e-9, peakOf(part));
    // Parts differ in length, so the mix grows to the longest one and the new samples start as
    // silence.
    if (mix.size() < part.size())
        mix.resize(part.size(), 0.0f);
    for (std::size_t i = 0; i < part.size(); ++i)
        mix[i] += static_cast<float>(part[i] * scale);
}

using PartRenderer = std::function<void(const std::vector<PhraseNote>&, std::vector<float>&)>;

// Renders each part with its renderer, gives it its share of the peak and adds them up, in both channels.
Phrase finish(Phrase phrase, const std::array<PartRenderer, 3>& renderers, const std::array<double, 3>& peaks)
{
    std::vector<float> mix;
    for (std::size_t lane = 0; lane < 3; ++lane)
    {
        // Callers pass a null renderer for a lane without notes, and calling an empty
        // std::function would throw, so this check has to come first.
        if (phrase.parts[lane].empty())
            continue;
        std::vector<float> part;
        renderers[lane](phrase.parts[lane], part);
        addScaled(mix, part, peaks[lane]);
    }
    // Silence at the end, 0.3 s after the longest part. The summed mix may exceed 1, since the
    // level is set when the audio is written out.
    mix.resize(mix.size() + static_cast<std::size_t>(0.3 * sampleRate), 0.0f);
    phrase.left = mix;
    phrase.right = std::move(mix);
    return phrase;
}

// The lambda holds the Random by reference, so it must run while that Random is alive. The stream
// is used when finish calls the renderer, after the notes have been composed.
PartRenderer voiceRenderer(Voice voice, Random& random)
{
    return [voice, &random](const std::vector<PhraseNote>& notes, std::vector<float>& out)
    { renderNotes(voice, notes, out, random); };
}

PartRenderer singerRenderer(Register singer, Random& random)
{
    return [singer, &random](const std::vector<PhraseNote>& notes, std::vector<float>& out)
    { renderSungLine(notes, singer, out, random); };
}

// One row of the table of solo lines. The tempo is drawn between tempoLow and tempoHigh and
// replaces the one in style.
struct SoloLine
{
    const char* name;
    Voice voice;
    LineStyle style;
    double tempoLow, tempoHigh;
    const char* description;
};

// Repeated values are weights for pick: one beat is chosen three times out of six here, and twice
// out of six in longBeats.
const std::vector<double> evenBeats = {0.5, 1.0, 1.0, 1.0, 1.5, 2.0};
const std::vector<double> longBeats = {1.0, 1.0, 1.5, 2.0, 2.0, 3.0};

} // namespace

// Merges the lanes into one list, as the reference a transcription is compared with. Sorting by
// start and then by pitch gives chords a fixed order.
std::vector<PhraseNote> Phrase::allNotes() const
{
    std::vector<PhraseNote> notes;
    for (const auto& part : parts)
        notes.insert(notes.end(), part.begin(), part.end());
    std::sort(notes.begin(), notes.end(),
              [](const PhraseNote& a, const PhraseNote& b)
              { return a.start != b.start ? a.start < b.start : a.pitch < b.pitch; });
    return notes;
}

// One stream runs through all of these phrases, so inserting a phrase or changing a draw alters
// the ones that follow. New phrases at the end leave the earlier ones as they are.
std::vector<Phrase> synthesizedPhrases(std::uint64_t seed)
{
    Random random(seed);
    std::vector<Phrase> phrases;
    const SoloLine solos[] = {
        {"piano-line",
         Voice::Piano,
         {55, 84, 0, evenBeats, 0.8, 0.95, false, 0.1},
         100,
         130,
         "piano-like melody (inharmonic, decaying)"},
        {"plucked-line",
         Voice::Plucked,
         {50, 79, 0, evenBeats, 0.85, 0.98, false, 0.1},
         95,
         125,
         "plucked-string melody"},
        {"bowed-line",
         Voice::Bowed,
         {55, 84, 0, longBeats, 0.95, 0.99, false, 0.1},
         70,
         95,
         "bowed melody, slow attack, vibrato"},
        {"organ-line",
         Voice::Organ,
         {53, 81, 0, evenBeats, 0.8, 0.95, false, 0.1},
         95,
         125,
         "organ-like melody (drawbar partials)"},
        {"saw-lead",
         Voice::Saw,
         {55, 81, 0, evenBeats, 1.0, 1.0, true, 0.12},
         100,
         130,
         "sawtooth lead, legato"},
        {"square-lead",
         Voice::Square,
         {55, 81, 0, evenBeats, 0.8, 0.95, false, 0.1},
         100,
         130,
         "square lead, detached"},
    };
    for (const SoloLine& solo : solos)
    {
        const Key key = randomKey(random);
        LineStyle style = solo.style;
        // The rows hold 0 as tempo, which composeLine would divide by, so a drawn tempo must be
        // set first.
        style.tempo = random.uniform(solo.tempoLow, solo.tempoHigh);
        Phrase phrase{solo.name, "mono", solo.description, {}, {}, {}};
        phrase.parts[musicLane] = composeLine(random, key, style);
        phrases.push_back(finish(std::move(phrase), {{nullptr, voiceRenderer(solo.voice, random), nullptr}},
                                 {0.0, 1.0, 0.0}));
    }
    {
        const Key key = randomKey(random);
        const Harmony harmony = randomHarmony(random, 8, 2.0, random.uniform(95.0, 125.0));
        Phrase phrase{"bass-line", "mono", "bass line (E1..D#3)", {}, {}, {}};
        phrase.parts[bassLane] = composeBass(random, key, harmony);
        phrases.push_back(finish(std::move(phrase), {{nullptr, nullptr, voiceRenderer(Voice::Bass, random)}},
                                 {0.0, 0.0, 1.0}));
    }
    // Sung lines are legato, so their notes touch except where a rest falls; a rest follows a
    // quarter of the notes on average.
    for (const auto& [name, singer, low, high] :
         {std::tuple{"voice-high", Register::High, 57, 79}, std::tuple{"voice-low", Register::Low, 45, 67}})
    {
        const Key key = randomKey(random);
        LineStyle style{low, high, random.uniform(75.0, 105.0), longBeats, 1.0, 1.0, true, 0.25};
        style.seconds = 14.0; // long notes: as many as the other lines have
        Phrase phrase{name, "voice", "sung line: vibrato, glides between touching notes, vowels", {}, {}, {}};
        phrase.parts[vocalsLane] = composeLine(random, key, style);
        phrases.push_back(
            finish(std::move(phrase), {{singerRenderer(singer, random), nullptr, nullptr}}, {1.0, 0.0, 0.0}));
    }
    for (const auto& [name, voice, gate, description] :
         {std::tuple{"piano-chords", Voice::Piano, 0.9, "piano-like block chords, triads and sevenths"},
          std::tuple{"string-chords", Voice::Bowed, 0.97, "bowed chords, slow attack"}})
    {
        const Key key = randomKey(random);
        const Harmony harmony = randomHarmony(random, 8, 2.0, random.uniform(90.0, 120.0));
        Phrase phrase{name, "poly", description, {}, {}, {}};
        phrase.parts[musicLane] = composeChords(random, key, harmony, gate);
        phrases.push_back(
            finish(std::move(phrase), {{nullptr, voiceRenderer(voice, random), nullptr}}, {0.0, 1.0, 0.0}));
    }
    // Melody, chords and bass over one harmony: a sung melody with piano, and a sawtooth lead with organ.
    for (const bool sung : {true, false})
    {
        const Key key = randomKey(random);
        const Harmony harmony = randomHarmony(random, 8, 2.0, random.uniform(90.0, 120.0));
        LineStyle melody{sung ? 60 : 62, sung ? 79 : 84, harmony.tempo, sung ? longBeats : evenBeats,
                         0.85,           0.95,           sung,          sung ? 0.25 : 0.1};
        // The length of the harmony less half a second: eight chords of two beats at 120 BPM last
        // 8 s, so the last melody note starts before 7.5 s. It may still ring past the final
        // chord.
        melody.seconds = harmony.degrees.size() * harmony.chordBeats * 60.0 / harmony.tempo - 0.5;
        Phrase phrase{sung ? "mix-sung" : "mix-lead",
                      "mix",
                      sung ? "sung melody + piano-like chords + bass" : "sawtooth lead + organ chords + bass",
                      {},
                      {},
                      {}};
        phrase.parts[vocalsLane] = composeLine(random, key, melody);
        phrase.parts[musicLane] = composeChords(random, key, harmony, 0.92);
        phrase.parts[bassLane] = composeBass(random, key, harmony);
        const PartRenderer lead =
            sung ? singerRenderer(Register::High, random) : voiceRenderer(Voice::Saw, random);
        // The melody gets the full peak, the chords 0.55 and the bass 0.75, in lane order. These
        // are peaks before summing, not loudness.
        phrases.push_back(finish(std::move(phrase),
                                 {{lead, voiceRenderer(sung ? Voice::Piano : Voice::Organ, random),
                                   voiceRenderer(Voice::Bass, random)}},
                                 {1.0, 0.55, 0.75}));
    }
    return phrases;
}

std::vector<SoundFontPhrase> soundFontPhrases(std::uint64_t seed)
{
    // The constant gives these phrases a different stream from the synthesized ones, so a change
    // in one generator leaves the other's melodies alone.
    Random random(seed ^ 0x5f0u);
    std::vector<SoundFontPhrase> phrases;
    {
        const Key key = randomKey(random);
        const Harmony harmony = randomHarmony(random, 8, 2.0, random.uniform(90.0, 115.0));
        LineStyle right{64, 86, harmony.tempo, evenBeats, 0.8, 0.95, false, 0.1};
        right.seconds = harmony.degrees.size() * harmony.chordBeats * 60.0 / harmony.tempo - 0.5;
        // Programs are listed by lane and counted from 0. An empty lane's program has no notes to
        // play.
        SoundFontPhrase piano{{"sf-piano", "poly", "sound-font piano: melody over chords", {}, {}, {}},
                              {0, 0, 0}};
        auto notes = composeLine(random, key, right);
        const auto chords = composeChords(random, key, harmony, 0.9);
        // Both hands share the music lane, since one instrument plays them. The joined list is no
        // longer in time order; allNotes sorts its own copy.
        notes.insert(notes.end(), chords.begin(), chords.end());
        piano.phrase.parts[musicLane] = std::move(notes);
        phrases.push_back(std::move(piano));
    }
    for (const auto& [name, program, low, high, tempo, legato, description] :
         {std::tuple{"sf-guitar", 24, 52, 76, 110.0, false, "sound-font nylon guitar line"},
          std::tuple{"sf-violin", 40, 55, 88, 80.0, true, "sound-font violin line, legato"},
          std::tuple{"sf-flute", 73, 60, 89, 105.0, false, "sound-font flute line"}})
    {
        const Key key = randomKey(random);
        // These tempos are fixed, and legato also selects the longer note values.
        const LineStyle style{low, high, tempo, legato ? longBeats : evenBeats, 0.85, 0.95, legato, 0.15};
        SoundFontPhrase solo{{name, "mono", description, {}, {}, {}}, {0, program, 0}};
        solo.phrase.parts[musicLane] = composeLine(random, key, style);
        phrases.push_back(std::move(solo));
    }
    {
        const Key key = randomKey(random);
        const Harmony harmony = randomHarmony(random, 8, 2.0, random.uniform(95.0, 120.0));
        LineStyle melody{60, 82, harmony.tempo, evenBeats, 0.85, 0.95, false, 0.15};
        melody.seconds = harmony.degrees.size() * harmony.chordBeats * 60.0 / harmony.tempo - 0.5;
        SoundFontPhrase band{
            {"sf-band", "mix", "sound-font trumpet + electric piano + fingered bass", {}, {}, {}},
            {56, 4, 33}};
        band.phrase.parts[vocalsLane] = composeLine(random, key, melody);
        band.phrase.parts[musicLane] = composeChords(random, key, harmony, 0.92);
        band.phrase.parts[bassLane] = composeBass(random, key, harmony);
        phrases.push_back(std::move(band));
    }
    return phrases;
}

namespace
{

// A General MIDI kit's beat: kick and snare, closed hi-hats in eighths or sixteenths (a ride in some bars), a
// tom fill at the end of every fourth bar and a crash on the first beat after it.
std::vector<PhraseNote> drumBeat(Random& random, double tempo, double seconds)
{
    std::vector<PhraseNote> hits;
    // Seconds per eighth at a tempo in quarters: 30 / 120 = 0.25 s, which makes a bar of eight
    // eighths 2 s long.
    const double eighth = 30.0 / tempo;
    const bool sixteenths = random.chance(0.4);
    // Each hit lasts 0.1 s, and its velocity varies by up to 0.08 around the given one.
    const auto hit = [&](int key, double t, double velocity)
    { hits.push_back({key, t, t + 0.1, std::clamp(velocity + random.uniform(-0.08, 0.08), 0.1, 1.0)}); };
    // Whole bars only: 20 s at 120 BPM gives ten, and less than one bar of time gives no hits.
    const int bars = static_cast<int>(seconds / (8.0 * eighth));
    for (int bar = 0; bar < bars; ++bar)
    {
        const double start = phraseStart + bar * 8.0 * eighth;
        const bool fill = bar % 4 == 3;
        // Only the second half of each group of eight bars may use the ride. The coin is not
        // tossed in the other bars.
        const bool ride = bar % 8 >= 4 && random.chance(0.5);
        if (bar % 4 == 0)
            hit(49, start, 0.8);
        for (int e = 0; e < 8; ++e)
        {
            const double t = start + e * eighth;
            // Kicks fall on beats one and three, with occasional extra ones on the eighths after
            // beat three and before it.
            if (e == 0 || e == 4 || (e == 5 && random.chance(0.4)) || (e == 3 && random.chance(0.3)))
                hit(36, t, 0.85);
            if (e == 2 || e == 6)
                hit(38, t, 0.8);
            if (fill && e >= 4)
            {
                // The toms go from high to low over the last four eighths and replace the hi-hat
                // or ride there; the kick and snare above still play.
                hit(std::array{50, 48, 45, 43}[static_cast<std::size_t>(e - 4)], t, 0.8);
                continue;
            }
            hit(ride ? 51 : 42, t, 0.55);
            // The sixteenths between the eighths stay on the closed hi-hat even when the ride
            // plays the eighths.
            if (sixteenths)
                hit(42, t + 0.5 * eighth, 0.4);
        }
    }
    return hits;
}

} // namespace

std::vector<SoundFontPhrase> heldOutSoundFontPhrases(std::uint64_t seed)
{
    Random random(seed ^ 0x4e1d0u);
    std::vector<SoundFontPhrase> phrases;
    // Takes the phrase by value and marks the copy, so a caller can go on deriving variants from
    // its own unmarked phrase.
    const auto held = [](SoundFontPhrase phrase)
    {
        phrase.phrase.heldOut = true;
        return phrase;
    };
    // Lines of programs whose families no tuned phrase plays; some again in a room of 1.2 to 1.8 s, and in
    // hiss 45 dB under the peak.
    struct Line
    {
        const char* name;
        const char* group;
        int program;
        int low, high;
        bool legato;
        const char* description;
        bool room, hiss;
    };
    const Line lines[] = {
        {"ho-vibraphone", "family", 11, 53, 89, false, "held-out family: vibraphone line", true, false},
        {"ho-marimba", "family", 12, 48, 84, false, "held-out family: marimba line", false, true},
        {"ho-organ", "family", 19, 48, 84, true, "held-out family: church organ line, legato", false, false},
        {"ho-alto-sax", "family", 65, 49, 80, true, "held-out family: alto sax line, legato", true, true},
        {"ho-clarinet", "family", 71, 50, 86, false, "held-out family: clarinet line", false, false},
        {"ho-saw-lead", "family", 81, 48, 84, false, "held-out family: sound-font sawtooth lead", false, false},
        {"ho-banjo", "family", 105, 50, 81, false, "held-out family: banjo line", false, false},
        {"ho-choir", "voices", 52, 55, 79, true, "held-out voice: choir aahs line", true, false},
        {"ho-oohs", "voices", 53, 55, 79, true, "held-out voice: voice oohs line", false, true},
        {"ho-synth-voice", "voices", 54, 55, 79, true, "held-out voice: synth voice line", false, false},
    };
    for (const Line& line : lines)
    {
        const Key key = randomKey(random);
        const double tempo = random.uniform(85.0, 120.0);
        const LineStyle style{line.low, line.high, tempo, line.legato ? longBeats : evenBeats, 0.85, 0.95,
                              line.legato, 0.15};
        SoundFontPhrase solo{{line.name, line.group, line.description, {}, {}, {}}, {0, line.program, 0}};
        solo.phrase.parts[musicLane] = composeLine(random, key, style);
        phrases.push_back(held(solo));
        // The variants copy the dry phrase, so they have the same notes and differ only in the
        // room or the hiss. A line with both flags gets two separate variants, not one with both
        // effects.
        if (line.room)
        {
            SoundFontPhrase wet = solo;
            wet.phrase.name += "-room";
            wet.phrase.group = "room";
            // Drawn only for lines with a room, so switching this flag on or off changes the lines
            // after it.
            wet.roomSeconds = random.uniform(1.2, 1.8);
            wet.phrase.description += ", in a room";
            phrases.push_back(held(wet));
        }
        if (line.hiss)
        {
            SoundFontPhrase hissed = solo;
            hissed.phrase.name += "-hiss";
            hissed.phrase.group = "hiss";
            hissed.hissDb = -45.0;
            hissed.phrase.description += ", in hiss 45 dB under its peak";
            phrases.push_back(held(hissed));
        }
    }
    {
        // String ensemble chords (a held-out family) and a band of held-out programs with a drum kit.
        const Key key = randomKey(random);
        const Harmony harmony = randomHarmony(random, 8, 2.0, random.uniform(80.0, 110.0));
        SoundFontPhrase strings{{"ho-strings", "family", "held-out family: string ensemble chords", {}, {}, {}},
                                {0, 48, 0}};
        strings.phrase.parts[musicLane] = composeChords(random, key, harmony, 0.95);
        phrases.push_back(held(strings));
    }
    {
        const Key key = randomKey(random);
        const Harmony harmony = randomHarmony(random, 8, 2.0, random.uniform(95.0, 125.0));
        LineStyle melody{60, 82, harmony.tempo, evenBeats, 0.85, 0.95, false, 0.15};
        melody.seconds = harmony.degrees.size() * harmony.chordBeats * 60.0 / harmony.tempo - 0.5;
        SoundFontPhrase band{{"ho-band-drums", "drums",
                              "held-out band: alto sax + rock organ + picked bass, with a drum kit", {}, {}, {}},
                             {65, 18, 34}};
        band.phrase.parts[vocalsLane] = composeLine(random, key, melody);
        band.phrase.parts[musicLane] = composeChords(random, key, harmony, 0.92);
        band.phrase.parts[bassLane] = composeBass(random, key, harmony);
        // Copied before the drums are added: both bands play the same notes, and a difference in
        // their scores comes from the kit.
        SoundFontPhrase plain = band;
        plain.phrase.name = "ho-band";
        plain.phrase.group = "band";
        plain.phrase.description = "held-out band: alto sax + rock organ + picked bass";
        phrases.push_back(held(plain));
        band.drumHits = drumBeat(random, harmony.tempo, melody.seconds);
        phrases.push_back(held(band));
        SoundFontPhrase kit{{"ho-drums-alone", "drums", "held-out: a General MIDI drum kit alone (no notes)",
                             {}, {}, {}},
                            {0, 0, 0}};
        // The lanes stay empty, so the reference has no notes and whatever is found here is a
        // false detection.
        kit.drumHits = drumBeat(random, random.uniform(90.0, 130.0), 20.0);
        phrases.push_back(held(kit));
    }
    return phrases;
}

// With all lanes empty, every note found in these phrases is a false one. Each phrase draws its
// own noise seed, so the quiet versions are not scaled copies of the loud ones.
std::vector<Phrase> heldOutNoisePhrases(std::uint64_t seed)
{
    Random random(seed ^ 0x7015eu);
    std::vector<Phrase> phrases;
    for (const bool pink : {false, true})
        for (const double offset : {0.0, -40.0})
        {
            Phrase noise{std::string(pink ? "pink" : "white") + "-noise" + (offset < 0.0 ? "-quiet" : ""),
                         "noise",
                         std::string(pink ? "pink" : "white") + " noise alone (no notes), 10 s" +
                             (offset < 0.0 ? ", 40 dB under the runs' levels" : ""),
                         {},
                         {},
                         {}};
            noise.left = testing::steadyNoise(static_cast<std::size_t>(10.0 * sampleRate), 0.0, pink,
                                              static_cast<std::uint32_t>(random.next()));
            noise.right = noise.left;
            noise.heldOut = true;
            // Kept apart from the samples, because scaling to a peak when the file is written
            // would cancel a quieter signal.
            noise.levelOffsetDb = offset;
            phrases.push_back(std::move(noise));
        }
    return phrases;
}

} // namespace nurvo::bench::quality
