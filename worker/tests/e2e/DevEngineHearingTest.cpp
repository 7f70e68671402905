// What the generated development engine hears through the built nurvo-worker, in Single mode with Engine 1.0
// (its accepted notes) and with the C11 model (its maps decoded at the plug-in's default settings): the same
// notes whatever the input level, one note at the fundamental of a harmonic tone and the notes of a chord;
// none from steady noise, hardly any from a drum beat, and music in hiss or after a louder passage keeps its
// own.
#include "engine/analysis/AnalysisFile.h"
#include "engine/analysis/C11Decoding.h"
#include "testing/Noise.h"
#include "testing/ScratchFolder.h"
#include "testing/TestMelody.h"
#include "worker/Wav.h"
#include "worker/tests/support/WorkerProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace nurvo
{
namespace
{

namespace fs = std::filesystem;

const fs::path devEngine = NURVO_DEV_ENGINE_DIR;

struct Heard
{
    int pitch;
    double start;
    double end;
};

class DevEngineHearing : public ::testing::Test
{
protected:
    // The notes of both Single engines (Engine 1.0's first; only it without withC11) for audio at 44.1 kHz,
    // scaled so that its peak lies at peakDb dBFS.
    std::vector<std::vector<Heard>> hear(std::vector<float> audio, double peakDb, bool withC11 = true)
    {
        float peak = 0.0f;
        for (const float sample : audio)
            peak = std::max(peak, std::abs(sample));
        const auto gain = static_cast<float>(std::pow(10.0, peakDb / 20.0) / peak);
        for (float& sample : audio)
            sample *= gain;
        return hearAsIs(audio, withC11);
    }

    // The same for audio at its own level.
    std::vector<std::vector<Heard>> hearAsIs(const std::vector<float>& audio, bool withC11 = true)
    {
        const fs::path input = scratch / "input.wav";
        writeWav(input, 44100, {audio.data(), audio.data()}, audio.size());
        const std::string output = (scratch / "result.nurvoan").string();

        std::vector<std::vector<Heard>> heard;
        for (const bool engine1 : {true, false})
        {
            if (!engine1 && !withC11)
                break;
            std::vector<std::string> arguments{"--in", input.string(), "--out", output, "--threads", "2", "--single"};
            if (engine1)
                arguments.insert(arguments.end(), {"--note-model", (devEngine / "engine1").string(), "--engine1",
                                                   "--engine1-provider", "cpu"});
            else
                arguments.insert(arguments.end(), {"--note-model", (devEngine / "note").string()});
            const auto run = test::runWorkerProgram(arguments);
            EXPECT_EQ(run.exitCode, 0) << run.lastLine();
            const auto analysis = loadAnalysis(fs::path(output));
            std::vector<Heard> notes;
            for (const auto& note : decodeC11Part(analysis.parts[1].c11, 0.6f, 0.5f, 20.0f))
                notes.push_back({note.pitch, note.start, note.end});
            heard.push_back(std::move(notes));
        }
        return heard;
    }

    testing::ScratchFolder scratch{"nurvo-dev-engine-hearing-"};
};

std::vector<int> pitchesOf(const std::vector<Heard>& notes)
{
    std::vector<int> pitches;
    for (const auto& note : notes)
        pitches.push_back(note.pitch);
    return pitches;
}

const double levels[] = {-40.0, -20.0, -1.0};

TEST_F(DevEngineHearing, AMelodyGivesItsNotesAtEveryLevel)
{
    const auto audio = testing::renderTones(testing::melodyTones(), testing::melodySeconds, 44100.0);
    const std::vector<int> expected(testing::melodyPitches.begin(), testing::melodyPitches.end());
    for (const double level : levels)
    {
        SCOPED_TRACE(std::to_string(level) + " dBFS");
        for (const auto& notes : hear(audio, level))
        {
            EXPECT_EQ(pitchesOf(notes), expected);
            for (std::size_t i = 0; i < notes.size() && i < expected.size(); ++i)
                EXPECT_NEAR(notes[i].start, testing::melodyStart(i), 0.03) << i;
        }
    }
}

// A sung-like tone: partials under two vowel formants, a 60 ms swell, vibrato of +-50 cents at 5.5 Hz that
// starts after 0.3 s.
std::vector<float> sungTone(int pitch, double start, double length, double seconds)
{
    constexpr double rate = 44100.0;
    const double pi = std::acos(-1.0);
    const double f0 = 440.0 * std::pow(2.0, (pitch - 69) / 12.0);
    const auto formant = [](double hertz, double centre, double width)
    { return std::exp(-0.5 * std::pow((hertz - centre) / width, 2.0)); };
    std::vector<float> audio(static_cast<std::size_t>(seconds * rate), 0.0f);
    double phase = 0.0;
    for (std::size_t i = static_cast<std::size_t>(start * rate); i < audio.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate - start;
        if (t >= length)
            break;
        const double depth = std::min(1.0, std::max(0.0, (t - 0.3) / 0.2)) * 0.5;
        phase += 2.0 * pi * f0 * std::pow(2.0, depth * std::sin(2.0 * pi * 5.5 * t) / 12.0) / rate;
        const double envelope = std::min(1.0, t / 0.06) * std::min(1.0, (length - t) / 0.05);
        double value = 0.0;
        for (int h = 1; h * f0 < 8000.0; ++h)
            value += (0.3 + formant(h * f0, 700.0, 150.0) + 0.6 * formant(h * f0, 1200.0, 200.0)) / h
                     * std::sin(h * phase);
        audio[i] = static_cast<float>(0.3 * envelope * value);
    }
    return audio;
}

// A tone of the given partials (partial h decaying as exp(-partialDecay h t)) under an envelope of its
// time t, with a 50 ms release at its end.
std::vector<float> partialTone(int pitch, double start, double length, const std::vector<double>& partials,
                               double partialDecay, const std::function<double(double)>& envelope)
{
    constexpr double rate = 44100.0;
    const double pi = std::acos(-1.0);
    const double f0 = 440.0 * std::pow(2.0, (pitch - 69) / 12.0);
    std::vector<float> audio(static_cast<std::size_t>((start + length + 0.5) * rate), 0.0f);
    for (std::size_t i = static_cast<std::size_t>(start * rate); i < audio.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate - start;
        if (t >= length)
            break;
        double value = 0.0;
        for (std::size_t h = 1; h <= partials.size(); ++h)
            value += partials[h - 1] * std::sin(2.0 * pi * f0 * h * t) * std::exp(-partialDecay * h * t);
        audio[i] = static_cast<float>(0.2 * envelope(t) * std::min(1.0, (length - t) / 0.05) * value);
    }
    return audio;
}

const std::vector<double> tenPartials{1.0,     1.0 / 2, 1.0 / 3, 1.0 / 4, 1.0 / 5,
                                      1.0 / 6, 1.0 / 7, 1.0 / 8, 1.0 / 9, 1.0 / 10};

// A held tone whose level dips by dipDb around dipAt seconds into it and comes back, as a looped or layered
// sample does.
std::vector<float> dippingTone(int pitch, double start, double length, double dipAt, double dipDb)
{
    const double floor = std::pow(10.0, -dipDb / 20.0);
    return partialTone(pitch, start, length, tenPartials, 0.0,
                       [=](double t)
                       {
                           const double dip = std::exp(-0.5 * std::pow((t - dipAt) / 0.05, 2.0));
                           return std::min(1.0, t / 0.01) * (1.0 - (1.0 - floor) * dip);
                       });
}

// A held tone that swells in unevenly, as an ensemble's bows do: to -9 dB in 80 ms, back to -18 dB at 100 ms,
// then up to full level at 200 ms.
std::vector<float> waveringSwell(int pitch, double start, double length)
{
    return partialTone(pitch, start, length, tenPartials, 0.0,
                       [](double t)
                       {
                           const auto ramp = [t](double t0, double t1, double a0, double a1)
                           { return a0 + (a1 - a0) * (t - t0) / (t1 - t0); };
                           if (t < 0.08)
                               return ramp(0.0, 0.08, 0.0, 0.35);
                           if (t < 0.1)
                               return ramp(0.08, 0.1, 0.35, 0.125);
                           if (t < 0.2)
                               return ramp(0.1, 0.2, 0.125, 1.0);
                           return 1.0;
                       });
}

// A plucked bass tone whose fundamental is 12 dB weaker than its second partial and about as strong as its
// fifth, as a fingered electric bass sounds in its lowest octave.
std::vector<float> bassTone(int pitch, double start, double length)
{
    return partialTone(pitch, start, length, {0.25, 1.0, 0.8, 0.5, 0.3, 0.3, 0.2, 0.15}, 0.3,
                       [](double t) { return std::min(1.0, t / 0.005) * std::exp(-t / 1.2); });
}

TEST_F(DevEngineHearing, HarmonicTonesGiveTheirFundamentalsOnly)
{
    struct Case
    {
        const char* what;
        std::vector<float> audio;
        std::vector<int> pitches;
        std::vector<double> levels;
        std::vector<double> starts = {0.5};
    };
    // Piano-like tones: eight partials at 1 / h^2, decaying.
    const auto harmonic = [](std::vector<testing::Tone> tones)
    {
        for (auto& tone : tones)
            tone.harmonics = 8;
        return testing::renderTones(tones, 3.0, 44100.0);
    };
    const Case cases[] = {
        {"a harmonic tone", harmonic({{57, 0.5, 1.5, 0.5}}), {57}, {-40.0, -20.0, -1.0}},
        {"a two-note chord", harmonic({{60, 0.5, 1.5, 0.5}, {64, 0.5, 1.5, 0.5}}), {60, 64}, {-40.0, -20.0, -1.0}},
        // Its half-amplitude point comes 125 ms after it begins.
        {"a tone that swells in over 250 ms", harmonic({{57, 0.5, 1.5, 0.5, 1, 0.25}}), {57}, {-40.0, -20.0, -1.0}},
        {"a sung tone with vibrato", sungTone(64, 0.5, 2.0, 3.0), {64}, {-40.0, -20.0, -1.0}},
        {"a tone that swells in unevenly", waveringSwell(60, 0.5, 1.5), {60}, {-40.0, -20.0, -1.0}},
        {"a held tone whose level dips 18 dB and comes back", dippingTone(62, 0.5, 1.5, 0.25, 18.0), {62},
         {-40.0, -20.0, -1.0}},
        {"an E1 bass tone with a weak fundamental", bassTone(28, 0.5, 1.5), {28}, {-40.0, -20.0, -1.0}},
        {"a B1 bass tone with a weak fundamental", bassTone(35, 0.5, 1.5), {35}, {-40.0, -20.0, -1.0}},
        // By then the first stroke has decayed 15 dB; nothing falls silent between the two.
        {"a ringing tone struck again", harmonic({{57, 0.5, 0.7, 0.5}, {57, 1.2, 1.2, 0.5}}), {57, 57},
         {-40.0, -20.0, -1.0}, {0.5, 1.2}},
    };
    for (const auto& c : cases)
        for (const double level : c.levels)
        {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(level) + " dBFS");
            const auto heard = hear(c.audio, level);
            for (std::size_t engine = 0; engine < heard.size(); ++engine)
            {
                SCOPED_TRACE(engine == 0 ? "Engine 1.0" : "C11");
                const auto& notes = heard[engine];
                // The C11 flow takes a part below -50 dBFS RMS for silence: a decaying tone peaking at -40 dBFS.
                if (engine == 1 && level < -30.0 && notes.empty())
                    continue;
                auto pitches = pitchesOf(notes);
                std::sort(pitches.begin(), pitches.end());
                EXPECT_EQ(pitches, c.pitches);
                for (const auto& note : notes)
                {
                    double distance = 1.0e9;
                    for (const double start : c.starts)
                        distance = std::min(distance, std::abs(note.start - start));
                    EXPECT_LT(distance, 0.05) << note.start;
                }
            }
        }
}

// `audio` convolved with a room's response: a direct path, then exponentially decaying noise that falls
// 60 dB in rt60 seconds.
std::vector<float> inARoom(const std::vector<float>& audio, double rt60)
{
    constexpr double rate = 44100.0;
    const auto noise = testing::steadyNoise(static_cast<std::size_t>(rt60 * rate), -20.0, false, 7);
    std::vector<float> response(noise.size());
    for (std::size_t i = 0; i < response.size(); ++i)
        response[i] =
            static_cast<float>(noise[i] * std::pow(10.0, -3.0 * static_cast<double>(i) / (rt60 * rate)));
    response[0] = 1.0f;
    std::vector<float> wet(audio.size() + response.size(), 0.0f);
    for (std::size_t i = 0; i < audio.size(); ++i)
        if (audio[i] != 0.0f)
            for (std::size_t j = 0; j < response.size(); ++j)
                wet[i + j] += audio[i] * response[j];
    return wet;
}

TEST_F(DevEngineHearing, SteadyNoiseGivesNoNotesAndTheMusicInItKeepsItsOwn)
{
    constexpr double rate = 44100.0;
    const auto seconds = [](double s) { return static_cast<std::size_t>(s * rate); };
    struct Case
    {
        std::string what;
        std::vector<float> audio;
        std::vector<int> pitches;
        std::vector<double> starts;
    };
    std::vector<Case> cases;
    for (const bool pink : {false, true})
        for (const double rms : {-80.0, -60.0, -40.0})
            cases.push_back(
                {std::string(pink ? "pink" : "white") + " noise at " + std::to_string(rms) + " dBFS RMS",
                 testing::steadyNoise(seconds(10.0), rms, pink),
                 {},
                 {}});
    const std::vector<int> melody(testing::melodyPitches.begin(), testing::melodyPitches.end());
    const auto melodyAudio = testing::renderTones(testing::melodyTones(), testing::melodySeconds, rate);
    {
        // 9 s of hiss at -60 dBFS RMS, the melody (peak -6 dBFS), 9 s more of hiss: a whole tile of hiss
        // before, and hiss in the tiles the melody shares.
        auto audio = testing::steadyNoise(seconds(24.0), -60.0, true, 3);
        for (std::size_t i = 0; i < melodyAudio.size(); ++i)
            audio[seconds(9.0) + i] += melodyAudio[i];
        std::vector<double> starts;
        for (std::size_t i = 0; i < melody.size(); ++i)
            starts.push_back(9.0 + testing::melodyStart(i));
        cases.push_back({"the melody between stretches of hiss", audio, melody, starts});
    }
    {
        // The melody, then again 30 dB quieter from 6 s, the two in one tile.
        auto audio = melodyAudio;
        const auto quiet = testing::renderTones(testing::melodyTones(0.5 * std::pow(10.0, -30.0 / 20.0)),
                                                testing::melodySeconds, rate);
        audio.insert(audio.end(), quiet.begin(), quiet.end());
        std::vector<int> pitches = melody;
        pitches.insert(pitches.end(), melody.begin(), melody.end());
        std::vector<double> starts;
        for (std::size_t i = 0; i < pitches.size(); ++i)
            starts.push_back(testing::melodyStart(i % melody.size()) + (i < melody.size() ? 0.0 : 6.0));
        cases.push_back({"a quiet passage after a loud one", audio, pitches, starts});
    }
    {
        testing::Tone tone{57, 0.5, 1.5, 0.5, 8};
        auto wet = inARoom(testing::renderTones({tone}, 2.0, rate), 1.2);
        cases.push_back({"a harmonic tone in a room of 1.2 s", wet, {57}, {0.5}});
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto heard = hearAsIs(c.audio);
        for (std::size_t engine = 0; engine < heard.size(); ++engine)
        {
            SCOPED_TRACE(engine == 0 ? "Engine 1.0" : "C11");
            const auto& notes = heard[engine];
            EXPECT_EQ(pitchesOf(notes), c.pitches);
            for (std::size_t i = 0; i < notes.size() && i < c.starts.size(); ++i)
                EXPECT_NEAR(notes[i].start, c.starts[i], 0.05) << i;
        }
    }
}

// A drum beat at 120 beats a minute: a kick (a sine falling from 150 to 50 Hz) on beats 1 and 3, a snare
// (noise and a 185 Hz body) on 2 and 4, a closed hi-hat (differenced noise) on every eighth.
std::vector<float> drumBeat(double seconds)
{
    constexpr double rate = 44100.0;
    const double pi = std::acos(-1.0);
    std::vector<float> audio(static_cast<std::size_t>(seconds * rate), 0.0f);
    const auto noise = testing::steadyNoise(audio.size(), -10.0, false, 11);
    const auto add = [&](double at, double length, const std::function<double(double, std::size_t)>& hit)
    {
        const auto first = static_cast<std::size_t>(at * rate);
        for (std::size_t i = 0; i < static_cast<std::size_t>(length * rate) && first + i < audio.size(); ++i)
            audio[first + i] += static_cast<float>(hit(static_cast<double>(i) / rate, first + i));
    };
    for (int beat = 0; beat * 0.5 < seconds; ++beat)
    {
        const double at = beat * 0.5;
        if (beat % 2 == 0)
            add(at, 0.4,
                [&](double t, std::size_t)
                {
                    // The phase of a frequency 50 + 100 exp(-t / 0.03) Hz.
                    const double phase = 2.0 * pi * (50.0 * t + 3.0 * (1.0 - std::exp(-t / 0.03)));
                    return 0.8 * std::sin(phase) * std::exp(-t / 0.12);
                });
        else
            add(at, 0.3,
                [&](double t, std::size_t i)
                { return 0.9 * noise[i] * std::exp(-t / 0.07) + 0.25 * std::sin(2.0 * pi * 185.0 * t) * std::exp(-t / 0.05); });
        for (const double eighth : {0.0, 0.25})
            add(at + eighth, 0.08,
                [&](double t, std::size_t i) { return 0.4 * (noise[i] - (i > 0 ? noise[i - 1] : 0.0f)) * std::exp(-t / 0.02); });
    }
    return audio;
}

// In a room the tail of a lower tone still sounds when a tone an octave or a twelfth above it begins, and
// the tail can pass for the fundamental of which the new tone is a partial; the new tone starts later than
// the lower one, so it is a note of its own, and it lasts (the 1 s tone, not the two frames of its onset).
TEST_F(DevEngineHearing, ANoteAnOctaveOrATwelfthAboveALowerNotesRoomTailIsHeard)
{
    constexpr double rate = 44100.0;
    struct Case
    {
        const char* what;
        int upper;
        double rt60;
    };
    const Case cases[] = {
        {"an octave above, in a room of 1.2 s", 69, 1.2},
        {"an octave above, in a room of 1.8 s", 69, 1.8},
        {"a twelfth above, in a room of 1.2 s", 76, 1.2},
    };
    for (const auto& c : cases)
    {
        const auto dry = testing::renderTones({{57, 0.5, 0.7, 0.5, 8}, {c.upper, 1.4, 1.0, 0.25, 8}}, 3.0, rate);
        const auto wet = inARoom(dry, c.rt60);
        for (const double level : {-30.0, -1.0})
        {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(level) + " dBFS");
            const auto notes = hear(wet, level, false)[0];
            ASSERT_EQ(pitchesOf(notes), (std::vector<int>{57, c.upper}));
            EXPECT_NEAR(notes[0].start, 0.5, 0.05);
            EXPECT_NEAR(notes[1].start, 1.4, 0.05);
            EXPECT_GT(notes[1].end - notes[1].start, 0.3);
        }
    }
}

TEST_F(DevEngineHearing, ADrumBeatGivesAtMostTenNotesAMinute)
{
    constexpr double seconds = 18.0;
    const auto beat = drumBeat(seconds);
    for (const double level : {-20.0, -1.0})
    {
        SCOPED_TRACE(std::to_string(level) + " dBFS");
        const auto heard = hear(beat, level);
        for (std::size_t engine = 0; engine < heard.size(); ++engine)
        {
            SCOPED_TRACE(engine == 0 ? "Engine 1.0" : "C11");
            EXPECT_LE(static_cast<double>(heard[engine].size()), 10.0 * seconds / 60.0)
                << ::testing::PrintToString(pitchesOf(heard[engine]));
        }
    }
}

} // namespace
} // namespace nurvo
