/*
 * Runs one audio file through the main job or the worker as a child process and turns what it
 * writes into note lists in seconds, one overall and one per lane. Both runners set ok last, and a
 * failed process leaves its reason in error. Each writes its log and output into `work`, so runs
 * going on at the same time need separate folders. trainedMultiEngine() prepares a folder that can
 * be passed to runMainJob() as its engine.
 */
#include "bench/quality/Roads.h"

#include "bench/common/ChildRun.h"
#include "engine/analysis/AnalysisFile.h"
#include "engine/analysis/OperatingPoint.h"
#include "plugin/engine/AnalysisStore.h"
#include "plugin/engine/ModelStore.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace nurvo::bench::quality
{
namespace
{

// These are part of the MIDI file names read back below, and their order is the lane index in
// RoadResult.
const char* const laneNames[3] = {"Vocals", "Music", "Bass"};

// Keeps just the last line that is not empty, for use in an error message; a log that cannot be
// opened gives an empty string.
std::string lastLines(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty())
            last = line;
    return last;
}

// Pitch breaks ties, so the notes of a chord come in a fixed order.
void sortNotes(std::vector<ScoredNote>& notes)
{
    std::sort(notes.begin(), notes.end(),
              [](const ScoredNote& a, const ScoredNote& b)
              { return a.onset != b.onset ? a.onset < b.onset : a.pitch < b.pitch; });
}

} // namespace

std::vector<ScoredNote> readMidiNotes(const std::filesystem::path& file)
{
    std::vector<ScoredNote> notes;
    juce::FileInputStream stream(juce::File(file.string()));
    juce::MidiFile midi;
    if (!stream.openedOk() || !midi.readFrom(stream))
        return notes;
    // Has to come before any time is read, as the stamps are ticks until then. At 120 BPM and 960
    // ticks per quarter, tick 480 becomes 0.25 s.
    midi.convertTimestampTicksToSeconds();
    for (int track = 0; track < midi.getNumTracks(); ++track)
    {
        // Works on a copy because pairing changes the sequence. updateMatchedPairs() links each
        // note-on to its note-off, which is where the end time comes from.
        juce::MidiMessageSequence sequence(*midi.getTrack(track));
        sequence.updateMatchedPairs();
        for (int i = 0; i < sequence.getNumEvents(); ++i)
        {
            const auto& message = sequence.getEventPointer(i)->message;
            // A note-on with velocity 0 means note-off in MIDI, and isNoteOn() leaves it out by
            // default.
            if (message.isNoteOn())
                notes.push_back(
                    {message.getTimeStamp(), sequence.getTimeOfMatchingKeyUp(i), message.getNoteNumber()});
        }
    }
    // Tracks were appended one after another, so their notes are not yet in time order.
    sortNotes(notes);
    return notes;
}

RoadResult runMainJob(const std::filesystem::path& mainJob, const std::filesystem::path& engine,
                      const std::filesystem::path& wav, const std::filesystem::path& work, bool single)
{
    RoadResult result;
    std::vector<std::string> arguments = {mainJob.string(), "--engine", engine.string(), "--out",
                                          work.string()};
    if (single)
        arguments.push_back("--single");
    arguments.push_back(wav.string());
    const auto log = work / "main-job.log";
    const ChildRun run = runWithOutputTo(arguments, log.string());
    result.seconds = run.seconds;
    if (run.exitCode != 0)
    {
        result.error = "nurvo-main-job exit " + std::to_string(run.exitCode) + ": " + lastLines(log);
        return result;
    }
    // The output names build on the audio file's stem: "lead -12 dBFS.wav" is read back from "lead
    // -12 dBFS - All.mid".
    const std::string stem = wav.stem().string();
    result.notes = readMidiNotes(work / (stem + " - All.mid"));
    for (int lane = 0; lane < 3; ++lane)
        result.lanes[lane] = readMidiNotes(work / (stem + " - " + laneNames[lane] + ".mid"));
    // Reports that the job exited with 0. A MIDI file that could not be read leaves its list empty
    // without clearing this.
    result.ok = true;
    return result;
}

RoadResult runTrainedModel(const std::filesystem::path& worker, const std::filesystem::path& noteModel,
                           const std::filesystem::path& wav, const std::filesystem::path& work)
{
    RoadResult result;
    const auto analysisFile = work / "trained.nurvoan";
    const auto log = work / "worker.log";
    const ChildRun run =
        runWithOutputTo({worker.string(), "--in", wav.string(), "--out", analysisFile.string(),
                         "--note-model", noteModel.string(), "--single", "--threads", "2"},
                        log.string());
    result.seconds = run.seconds;
    if (run.exitCode != 0)
    {
        result.error = "nurvo-worker exit " + std::to_string(run.exitCode) + ": " + lastLines(log);
        return result;
    }
    try
    {
        engine::LaneSettings settings;
        settings.sensitivity = 0.6f;
        settings.hold = 0.5f;
        settings.minLength = 20.0f;
        settings.quantize = 0;
        // Decoding and the conversion to seconds below must use the same tempo, so both take it
        // from here.
        settings.tempo = 120.0;
        const auto lanes = engine::decodeLanes(loadAnalysis(analysisFile), settings,
                                               readOperatingPoint(noteModel), nullptr, true, false);
        // Decoded notes are in beats. At 120 BPM a beat lasts 0.5 s, so a note at beat 3 of length
        // 1 runs from 1.5 to 2.0 s.
        const double secondsPerBeat = 60.0 / settings.tempo;
        for (const Lane& lane : lanes)
            for (const Note& note : lane.notes)
                if (note.active)
                {
                    const ScoredNote scored{note.start * secondsPerBeat,
                                            (note.start + note.length) * secondsPerBeat, note.pitch};
                    result.notes.push_back(scored);
                    // The clamp keeps the index within the three lanes: part -1 goes to lane 0 and
                    // part 5 to lane 2.
                    result.lanes[static_cast<std::size_t>(std::clamp(lane.part, 0, 2))].push_back(scored);
                }
    }
    catch (const std::exception& error)
    {
        // An exception while loading or decoding becomes this run's error, so it does not end the
        // whole benchmark.
        result.error = error.what();
        return result;
    }
    sortNotes(result.notes);
    result.ok = true;
    return result;
}

std::filesystem::path trainedMultiEngine(const std::filesystem::path& engine,
                                         const std::filesystem::path& noteModel,
                                         const std::filesystem::path& worker,
                                         const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    // Each call overwrites this code and only the symlink result is tested. A folder that could
    // not be created shows up there, because linking into it fails.
    std::error_code error;
    fs::create_directories(folder / "note", error);
    const std::pair<fs::path, fs::path> links[] = {
        {engine / "stems.onnx", folder / "stems.onnx"},
        {worker, folder / "nurvo-worker"},
        {noteModel / "frontend.onnx", folder / "note" / "frontend.onnx"},
        {noteModel / "notes.onnx", folder / "note" / "notes.onnx"},
        {noteModel / "operating.json", folder / "note" / "operating.json"}};
    for (const auto& [target, link] : links)
    {
        // create_symlink() fails on an existing name, so the old link goes first and the folder
        // can be used again. The target is made absolute because a relative one would be resolved
        // from the link's own folder.
        fs::remove(link, error);
        fs::create_symlink(fs::absolute(target), link, error);
        if (error)
            return {};
    }
    std::string manifest = "{\"version\":\"bench\",\"files\":[";
    // The manifest lists the three models only; the worker and operating.json are linked but not
    // listed.
    const char* listed[] = {"stems.onnx", "note/frontend.onnx", "note/notes.onnx"};
    for (const char* path : listed)
    {
        const juce::File file((folder / path).string());
        // Comparing pointers is enough to spot the first entry, which takes no comma before it.
        // Size and hash are read through the link, so they describe the real model file.
        manifest += std::string(path == listed[0] ? "" : ",") + "{\"path\":\"" + path +
                    "\",\"size\":" + std::to_string(file.getSize()) + ",\"sha256\":\"" +
                    engine::sha256OfFile(file, {}) + "\"}";
    }
    // Written after all links are in place, since the sizes and hashes are read through them.
    if (!juce::File((folder / "engine.json").string()).replaceWithText(manifest + "]}"))
        return {};
    return folder;
}

} // namespace nurvo::bench::quality
