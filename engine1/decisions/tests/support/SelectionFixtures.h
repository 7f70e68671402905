#pragma once

// Hand-made inputs for the selection stage's tests: tree table files, engine folders that link the
// development set with a few files replaced, and Observations whose maps hold painted notes.

#include "engine/analysis/Analysis.h"
#include "engine1/acoustic/Note.h"
#include "engine1/acoustic/Observation.h"
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/tests/support/DecisionFiles.h"
#include "testing/ScratchFolder.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace nurvo::engine1::fixtures
{

inline const std::filesystem::path devSet = std::filesystem::path(NURVO_DEV_ENGINE_DIR) / "engine1";

inline std::filesystem::path devProfile(const std::string& name)
{
    return std::filesystem::path(NURVO_DEV_ENGINE_DIR) / "engine1-profiles" / name;
}

// A tree table of one tree: one leaf with `below`, or, when `above` is given, a stump that sends
// features[feature] <= threshold to `below` and larger values to `above`.
inline void writeTree(const std::filesystem::path& path, std::uint32_t featureCount, const std::vector<double>& below,
                      const std::vector<double>& above = {}, std::int32_t feature = 0, double threshold = 0.0)
{
    const TreeKind kind = below.size() > 1 ? averageTree : sumTree;
    if (above.empty())
        writeTree(path, kind, featureCount, {{-1, 0, 0, 0, 0.0, below}});
    else
        writeTree(path, kind, featureCount,
                  {{feature, 1, 2, 0, threshold, std::vector<double>(below.size(), 0.0)},
                   {-1, 0, 0, 0, 0.0, below},
                   {-1, 0, 0, 0, 0.0, above}});
}

// An engine folder of links to every file of `base`; a test then writes the files it changes in place of
// their links.
class LinkedSet
{
public:
    explicit LinkedSet(const std::filesystem::path& base = devSet) : scratch("nurvo-selection-set-")
    {
        for (const auto& entry : std::filesystem::directory_iterator(base))
            std::filesystem::create_symlink(std::filesystem::canonical(entry.path()),
                                            scratch / entry.path().filename().string());
    }

    // The path of a file to replace, its link removed.
    std::filesystem::path replace(const std::string& name) const
    {
        const auto path = scratch / name;
        std::filesystem::remove(path);
        return path;
    }

    const std::filesystem::path& path() const { return scratch.path(); }

private:
    testing::ScratchFolder scratch;
};

inline constexpr double loudAttack = 0.996f; // a -6 dBFS tone: in every level list
inline constexpr double quietAttack = 0.84f; // a -20 dBFS tone: at 0.6 and 0.2 only

struct PaintedNote
{
    Note note;
    float attack = static_cast<float>(loudAttack);
};

inline std::int32_t frameOfTime(double seconds)
{
    return static_cast<std::int32_t>(std::nearbyint(seconds * 22050.0 / 256.0));
}

// Maps of `samples` 22,050 Hz samples in which every note has an attack peak at its start frame and is held
// until its end frame; `shift` moves every pitch.
inline C11Maps paintedMaps(const std::vector<PaintedNote>& notes, std::int64_t samples, std::int32_t shift = 0)
{
    C11Maps maps;
    maps.frames = static_cast<std::uint32_t>((samples + 127) / 256 + 1);
    maps.samples = samples;
    const std::size_t cells = static_cast<std::size_t>(maps.frames) * 88;
    maps.attack.assign(cells, 0.0025f);
    maps.held.assign(cells, 0.0f);
    maps.end.assign(cells, 0.0f);
    maps.offset.assign(cells, 0.0f);
    maps.attackLogit.assign(cells, -6.0f);
    for (const PaintedNote& painted : notes)
    {
        const std::int32_t key = painted.note.pitch + shift - 21;
        if (key < 0 || key > 87)
            continue;
        const std::int32_t first = frameOfTime(painted.note.start);
        const std::int32_t last = std::min<std::int32_t>(frameOfTime(painted.note.end), maps.frames - 1);
        const auto at = [&](std::int32_t frame) { return static_cast<std::size_t>(frame) * 88 + key; };
        maps.attack[at(first)] = painted.attack;
        maps.attackLogit[at(first)] = std::log(painted.attack / (1.0f - painted.attack));
        for (std::int32_t frame = first; frame < last; ++frame)
            maps.held[at(frame)] = 1.0f;
    }
    return maps;
}

// The maps every stream and level reads; the names in `shifts` get their notes moved by that many semitones.
inline Observation paintedObservation(const std::vector<PaintedNote>& notes, std::int64_t samples,
                                      const std::map<std::string, std::int32_t>& shifts = {})
{
    Observation observation;
    for (const char* name : {"ema", "raw", "lower", "upper", "focus", "joint", "wide", "rl", "supervised"})
    {
        const auto shift = shifts.find(name);
        observation.maps[name] = paintedMaps(notes, samples, shift == shifts.end() ? 0 : shift->second);
    }
    return observation;
}

// The test melody: 60, 62, 64, 65, 67, 69, 71, 73, 0.4 s each from 0.5 s, 0.5 s apart, all loud unless
// `quiet` names a position.
inline std::vector<PaintedNote> melody(int quiet = -1)
{
    std::vector<PaintedNote> notes;
    const std::int32_t pitches[8] = {60, 62, 64, 65, 67, 69, 71, 73};
    for (int i = 0; i < 8; ++i)
        notes.push_back({{0.5 + 0.5 * i, 0.9 + 0.5 * i, pitches[i]},
                         static_cast<float>(i == quiet ? quietAttack : loudAttack)});
    return notes;
}

inline constexpr std::int64_t melodySamples = 6 * 22050;

inline std::vector<std::int32_t> pitchesOf(const std::vector<Note>& notes)
{
    std::vector<std::int32_t> pitches;
    for (const Note& note : notes)
        pitches.push_back(note.pitch);
    return pitches;
}

// What a forcing profile of the development set makes of the melody: the register values and the link list
// (from level 0). `paintedShifts` are the maps its changed acoustic models give, for tests that paint them.
struct ProfileCase
{
    enum Link
    {
        level0,
        level0Up,
        withoutFirstTwo,
        withoutQuietNote,
    };
    const char* profile;
    std::map<std::string, std::int32_t> paintedShifts;
    int quiet; // the position of a -20 dBFS note, or -1
    std::array<std::int32_t, 3> registerValues;
    Link link;

    std::vector<Note> expectedLink(std::vector<Note> level0List) const
    {
        if (link == level0Up)
            return transposed(std::move(level0List), 12);
        if (link == withoutFirstTwo)
            level0List.erase(level0List.begin(), level0List.begin() + 2);
        else if (link == withoutQuietNote)
            level0List.erase(level0List.begin() + quiet);
        return level0List;
    }

    std::string name() const { return std::string(profile) + (quiet >= 0 ? " with a quiet note" : ""); }
};

inline const std::vector<ProfileCase> profileCases{
    {"register+12", {}, -1, {12, 12, 0}, ProfileCase::level0Up},
    {"register+12-drift", {}, -1, {0, 0, 0}, ProfileCase::level0},
    {"literal+12", {}, -1, {12, 12, 0}, ProfileCase::level0Up},
    {"octave-vote", {{"upper", 12}}, -1, {12, 12, 0}, ProfileCase::level0Up},
    // The drift heads take the octave back; the octave audio check finds nothing on sines (or silence).
    {"octave-vote-drift", {{"upper", 12}}, -1, {0, 0, 0}, ProfileCase::level0},
    {"octave-vote-drift-veto", {{"upper", 12}}, -1, {12, 12, 0}, ProfileCase::level0Up},
    {"rebalance", {{"lower", 12}, {"upper", -12}}, -1, {12, 12, 0}, ProfileCase::level0Up},
    {"rebalance-control", {{"lower", 12}, {"upper", -12}}, -1, {0, 0, 0}, ProfileCase::level0},
    {"wide+12", {{"wide", 12}}, -1, {0, 12, 0}, ProfileCase::level0},
    {"pulse", {}, -1, {0, 0, 0}, ProfileCase::withoutFirstTwo},
    {"pulse-chords", {}, -1, {0, 0, 0}, ProfileCase::level0},
    {"level-2", {}, 3, {0, 0, 0}, ProfileCase::withoutQuietNote},
    {"level-2", {}, -1, {0, 0, 0}, ProfileCase::level0},
};

} // namespace nurvo::engine1::fixtures
