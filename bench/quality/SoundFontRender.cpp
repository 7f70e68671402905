/*
 * Renders a phrase by way of an external synthesizer: its notes become a MIDI file, a child
 * process turns that into a float WAV, and the WAV is read back into the phrase's left and right
 * channels. The lookup comes first, since the paths it finds are what the render function runs
 * with. The MIDI, WAV and log paths all derive from the phrase's name inside the work directory.
 * Room and hiss are added last, drawing from one generator seeded by that name.
 */
#include "bench/quality/SoundFontRender.h"

#include "bench/common/ChildRun.h"
#include "bench/quality/Surroundings.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace nurvo::bench::quality
{
namespace
{

// Only this font: the system's default General MIDI font is another one, and no set of the benchmark may
// be made with it, so that nothing is tuned to it.
const char* const soundFontPath = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";
const char* const synthesizerPath = "/usr/bin/fluidsynth";

constexpr int ticksPerQuarter = 480;
// 960 ticks a second. This holds only together with the 500000 microseconds per quarter written to
// the tempo track below; changing one without the other shifts every note.
constexpr double ticksPerSecond = ticksPerQuarter * 2.0; // at 120 BPM

double tickOf(double seconds)
{
    // One tick is about 1.04 ms, so rounding moves a note's edge by at most about half a
    // millisecond.
    return std::round(seconds * ticksPerSecond);
}

// program < 0: none (the percussion channel).
juce::MidiMessageSequence trackOf(int channel, int program, const std::vector<PhraseNote>& notes)
{
    juce::MidiMessageSequence track;
    // Goes in ahead of the notes, so that at tick 0 the program is chosen before a first note
    // sounds.
    if (program >= 0)
        track.addEvent(juce::MidiMessage::programChange(channel, program), 0.0);
    for (const PhraseNote& note : notes)
    {
        // 0.8 gives 101.6 and so 102. The lower bound is 1 because a note-on with velocity 0 means
        // note-off in MIDI.
        const auto velocity = static_cast<juce::uint8>(std::clamp(std::lround(note.velocity * 127.0), 1L, 127L));
        track.addEvent(juce::MidiMessage::noteOn(channel, note.pitch, velocity), tickOf(note.start));
        track.addEvent(juce::MidiMessage::noteOff(channel, note.pitch), tickOf(note.end));
    }
    track.updateMatchedPairs();
    return track;
}

juce::MidiFile midiOf(const SoundFontPhrase& phrase)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote(ticksPerQuarter);
    juce::MidiMessageSequence tempo;
    tempo.addEvent(juce::MidiMessage::tempoMetaEvent(500000), 0.0);
    midi.addTrack(tempo);
    for (int lane = 0; lane < 3; ++lane)
    {
        const auto& notes = phrase.phrase.parts[static_cast<std::size_t>(lane)];
        if (notes.empty())
            continue;
        // The channel follows the lane, not the track count, so an empty lane leaves the other
        // parts on their own channels 1 to 3.
        midi.addTrack(trackOf(lane + 1, phrase.programs[static_cast<std::size_t>(lane)], notes));
    }
    constexpr int percussion = 10;
    if (!phrase.drumHits.empty())
        midi.addTrack(trackOf(percussion, -1, phrase.drumHits));
    return midi;
}

} // namespace

std::optional<SoundFontTools> findSoundFontTools()
{
    if (!std::filesystem::exists(soundFontPath) || !std::filesystem::exists(synthesizerPath))
        return std::nullopt;
    return SoundFontTools{synthesizerPath, soundFontPath};
}

bool renderWithSoundFont(SoundFontPhrase& phrase, const SoundFontTools& tools,
                         const std::filesystem::path& work, std::string& error)
{
    const auto midiFile = work / (phrase.phrase.name + ".mid");
    const auto wavFile = work / (phrase.phrase.name + " rendered.wav");
    {
        // The inner scope closes the stream, and so flushes it, before the child process opens the
        // file.
        juce::FileOutputStream stream{juce::File(midiFile.string())};
        if (!stream.openedOk() || !midiOf(phrase).writeTo(stream, 1))
        {
            error = "cannot write " + midiFile.string();
            return false;
        }
    }
    // Without MIDI input and without the shell the process ends by itself once the file is
    // rendered. The rate given here has to match sampleRate, which is checked on the result.
    const ChildRun run =
        runWithOutputTo({tools.synthesizer.string(), "-n", "-i", "-q", "-F", wavFile.string(), "-r", "44100",
                         "-T", "wav", "-O", "float", tools.soundFont.string(), midiFile.string()},
                        (work / (phrase.phrase.name + " synthesizer.log")).string());
    if (run.exitCode != 0)
    {
        error = "the synthesizer failed on " + midiFile.string();
        return false;
    }
    juce::WavAudioFormat wav;
    // The released stream now belongs to the reader; the last argument has it deleted if no reader
    // can be made.
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(juce::File(wavFile.string()).createInputStream().release(), true));
    if (reader == nullptr || reader->numChannels < 1 || std::abs(reader->sampleRate - sampleRate) > 0.5)
    {
        error = "cannot read the rendered " + wavFile.string();
        return false;
    }
    const int frames = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> buffer(2, frames);
    // The buffer has two channels whatever the file holds; a mono file is copied to both.
    reader->read(&buffer, 0, frames, 0, true, true);
    phrase.phrase.left.assign(buffer.getReadPointer(0), buffer.getReadPointer(0) + frames);
    phrase.phrase.right.assign(buffer.getReadPointer(1), buffer.getReadPointer(1) + frames);
    // The room and the hiss come from the phrase's name, so that every run of a seed hears the same.
    std::uint64_t nameSeed = 1469598103934665603ull;
    // The cast keeps bytes above 127 from being sign-extended, which would make the seed depend on
    // the platform's char. The multiplication wraps, as unsigned arithmetic may.
    for (const char c : phrase.phrase.name)
        nameSeed = (nameSeed ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    Random random(nameSeed);
    // The room comes before the hiss, so the hiss also covers the tail and is set against the peak
    // with the echoes in it.
    if (phrase.roomSeconds > 0.0)
        addRoom(phrase.phrase.left, phrase.phrase.right, phrase.roomSeconds, random);
    if (phrase.hissDb < 0.0)
        addHiss(phrase.phrase.left, phrase.phrase.right, phrase.hissDb, random);
    return true;
}

} // namespace nurvo::bench::quality
