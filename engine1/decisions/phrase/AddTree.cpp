/*
 * Scores an octave doubling for the eligible stream-0 notes and adds the accepted ones to the note
 * list. It works in two phases: each doubling is first scored against the unchanged stream 0, then
 * the candidates go in by falling score, each checked against the list as it has grown. A score
 * therefore never depends on what else was added. The feature row is positional, so the order of
 * values in contextValues and noteMapFeatures must stay as the tree table expects it.
 */
#include "engine1/decisions/phrase/AddTree.h"

#include "engine1/acoustic/TreeTable.h"
#include "engine1/decisions/notes/NoteLists.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

namespace nurvo::engine1
{

namespace
{

// A frame is 256 samples at 22050 Hz, about 11.6 ms, so 1.0 s (86.13 frames) gives frame 86.
std::int32_t frameOf(double seconds)
{
    return static_cast<std::int32_t>(std::nearbyint(seconds * 22050.0 / 256.0));
}

double largest(const std::vector<double>& values)
{
    // Needs a non-empty vector, which mapColumn guarantees.
    return *std::max_element(values.begin(), values.end());
}

double smallest(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

// The set needs equal notes to hash alike, so this fits only an equality that compares the fields
// exactly, without a tolerance.
struct NoteHash
{
    std::size_t operator()(const Note& note) const
    {
        const auto h = std::hash<double>{};
        return h(note.start) ^ (h(note.end) * 31) ^ (static_cast<std::size_t>(note.pitch) * 1000003);
    }
};

struct Candidate
{
    Note upper;
    // Index of the lower note in stream 0, which breaks ties between equal scores.
    std::size_t position = 0;
    double score = 0.0;
};

// The ten values that place the doubling among the stream-0 notes around it, the first being a constant 12.
std::array<double, 10> contextValues(const std::vector<Note>& stream0, const Note& n)
{
    const double o = n.start;
    const std::int32_t v = n.pitch + 12;
    double near = 0, octaves = 0, sounding = 0, same = 0, upper = 0;
    // Start values outside any real pitch distance. As addTree takes n from stream 0, n counts
    // itself at distance -12, so they do not survive there.
    std::int32_t low = 200, high = -200, closest = 200;
    for (const auto& s : stream0)
    {
        const std::int32_t d = s.pitch - v;
        if (std::abs(s.start - o) <= 0.05)
        {
            ++near;
            octaves += d % 12 == 0 ? 1 : 0;
            low = std::min(low, d);
            high = std::max(high, d);
        }
        // A note that ended up to 25 ms before the onset still counts as sounding.
        if (s.start <= o + 0.05 && s.end >= o - 0.025)
        {
            ++sounding;
            closest = std::min(closest, std::abs(d));
        }
        // These two counts span the whole stream, with no time limit.
        same += s.pitch == n.pitch ? 1 : 0;
        upper += s.pitch == v ? 1 : 0;
    }
    return {12.0,
            n.end - n.start,
            near,
            sounding,
            same,
            upper,
            static_cast<double>(closest),
            octaves,
            static_cast<double>(low),
            static_cast<double>(high)};
}

} // namespace

std::vector<double> mapColumn(const C11Maps& maps, int map, const Note& note, std::int32_t first,
                              std::int32_t end)
{
    assert(map >= 0 && map <= 2);
    const std::vector<float>& values = map == 0 ? maps.attack : map == 1 ? maps.held : maps.end;
    const auto frames = static_cast<std::int64_t>(maps.frames);
    assert(values.size() >= static_cast<std::size_t>(frames) * 88);
    // Each frame holds 88 keys from pitch 21 up, so the pitch must be 21 to 108. Frame 100 at
    // pitch 60 reads index 100 * 88 + 39 = 8839.
    const std::int64_t key = note.pitch - 21;
    std::vector<double> column;
    for (std::int64_t f = std::max<std::int64_t>(first, 0); f < std::min<std::int64_t>(end, frames); ++f)
        column.push_back(values[static_cast<std::size_t>(f * 88 + key)]);
    if (column.empty())
        column.push_back(0.0);
    return column;
}

std::array<double, 12> noteMapFeatures(const C11Maps& maps, const Note& note)
{
    const std::int32_t s = frameOf(note.start);
    const std::int32_t e = frameOf(note.end);
    // At least one frame of body, even when start and end round to the same frame.
    const std::int32_t bodyEnd = std::max(s + 1, e);

    const auto onset = mapColumn(maps, 0, note, s - 4, s + 5);
    // The column starts at frame 0 when s is below 4, so the onset sits at index min(s, 4). With s
    // = 2 and the peak at index 3, the offset returned below is +1.
    const auto peak = std::max_element(onset.begin(), onset.end()) - onset.begin();
    // The body is capped at 40 frames, about 0.46 s.
    const auto body = mapColumn(maps, 1, note, s, std::min(s + 40, bodyEnd));
    const auto start = mapColumn(maps, 1, note, s, s + 5);
    return {
        largest(onset),
        meanOf(onset),
        static_cast<double>(peak - std::min(s, 4)),
        meanOf(mapColumn(maps, 1, note, s - 8, s - 2)),
        largest(start),
        meanOf(start),
        meanOf(body),
        smallest(body),
        largest(mapColumn(maps, 2, note, bodyEnd - 5, bodyEnd + 6)),
        meanOf(mapColumn(maps, 1, note, bodyEnd, bodyEnd + 6)),
        largest(mapColumn(maps, 0, note, s - 18, s - 4)),
        largest(mapColumn(maps, 0, note, s + 5, s + 19)),
    };
}

std::vector<Note> addTree(const std::vector<Note>& notes, const std::vector<Note>& stream0,
                          const C11Maps& maps, const std::filesystem::path& modelFolder,
                          std::vector<double>& addScores)
{
    const auto table = TreeTable::load(modelFolder / "add.tree");
    // Matching is exact: a stream-0 note whose start, end or pitch an earlier step changed no
    // longer counts as kept.
    const std::unordered_set<Note, NoteHash> kept(notes.begin(), notes.end());

    std::vector<Candidate> candidates;
    for (std::size_t g = 0; g < stream0.size(); ++g)
    {
        const Note& n = stream0[g];
        // The limit of 96 keeps the doubling at or below 108, the last key of the maps.
        if (n.start < 0.1 || n.end - n.start < 0.04 || n.pitch > 96 || !kept.contains(n))
            continue;
        const Note c{n.start, n.end, n.pitch + 12};
        if (conflictsWith(stream0, c))
            continue;
        const auto a = noteMapFeatures(maps, n);
        const auto b = noteMapFeatures(maps, c);
        // Skipped only when both the strongest attack and the strongest early held value are tiny.
        // Such a doubling leaves no entry in addScores.
        if (b[0] < 0.002 && b[4] < 0.05)
            continue;

        std::vector<double> features;
        features.reserve(46);
        const auto context = contextValues(stream0, n);
        features.insert(features.end(), context.begin(), context.end());
        features.insert(features.end(), a.begin(), a.end());
        features.insert(features.end(), b.begin(), b.end());
        // Doubling minus lower note, which completes the 10 + 12 + 12 + 12 = 46 values.
        for (std::size_t i = 0; i < 12; ++i)
            features.push_back(b[i] - a[i]);
        const double score = table.evaluate(features).front();
        addScores.push_back(score);
        if (score > 4)
            candidates.push_back({c, g, score});
    }

    // Equal scores go to the earlier stream-0 note, so the result does not hinge on std::sort,
    // which keeps no order among equals.
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& x, const Candidate& y)
              {
                  if (x.score != y.score)
                      return x.score > y.score;
                  if (x.position != y.position)
                      return x.position < y.position;
                  return notePrecedes(x.upper, y.upper);
              });
    std::vector<Note> current = notes;
    for (const auto& candidate : candidates)
        if (!conflictsWith(current, candidate.upper))
            current.push_back(candidate.upper);
    // Notes are only ever appended, so an equal size means nothing was added, and the caller's own
    // order is kept.
    if (current.size() == notes.size())
        return notes;
    return sorted(std::move(current));
}

} // namespace nurvo::engine1
