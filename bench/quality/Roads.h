#pragma once

#include "bench/quality/NoteScore.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace nurvo::bench::quality
{

// What one road gave for one audio file: every note, and the notes of each lane (Vocals, Music, Bass).
struct RoadResult
{
    bool ok = false;
    std::string error;
    std::vector<ScoredNote> notes;
    std::array<std::vector<ScoredNote>, 3> lanes;
    double seconds = 0.0; // wall time of the run
};

// The plug-in's whole road: nurvo-main-job (the real processor, its engine link and the worker) in Single
// or Multi mode at the plug-in defaults, its drag-out MIDI files read back. `work` is an empty folder.
RoadResult runMainJob(const std::filesystem::path& mainJob, const std::filesystem::path& engine,
                      const std::filesystem::path& wav, const std::filesystem::path& work, bool single);

// The baseline: the worker's classic flow over the unsplit audio with a trained note-model folder
// (frontend.onnx, notes.onnx, operating.json), decoded as the engine link decodes a Single analysis, with
// the lane settings a Single load sets.
RoadResult runTrainedModel(const std::filesystem::path& worker, const std::filesystem::path& noteModel,
                           const std::filesystem::path& wav, const std::filesystem::path& work);

// An engine folder for the main job's Multi mode with the trained note model on every part: the stem model
// of `engine`, the note-model folder and the built worker, linked into `folder`, with their manifest. The
// folder, or empty when it cannot be made.
std::filesystem::path trainedMultiEngine(const std::filesystem::path& engine,
                                         const std::filesystem::path& noteModel,
                                         const std::filesystem::path& worker,
                                         const std::filesystem::path& folder);

// Every note of a Standard MIDI File, in seconds through its tempo map; none when it cannot be read.
std::vector<ScoredNote> readMidiNotes(const std::filesystem::path& file);

} // namespace nurvo::bench::quality
