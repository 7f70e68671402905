#pragma once

#include "engine1/acoustic/TreeTable.h"
#include "engine1/decisions/notes/StageResults.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace nurvo::engine1
{

// The four tables "noisy-0.tree" to "noisy-3.tree" (41 features, first output: how sure the list belongs an
// octave higher), and the score list that every evaluation appends to.
struct OctaveTreeSet
{
    std::vector<TreeTable> tables;
    std::vector<double>& scores;

    // Loads the four tables in file order; throws the tree table's errors.
    static OctaveTreeSet load(const std::filesystem::path& modelFolder, std::vector<double>& scores);

    // +12 or -12 when the tables, shown the profile of `profiled`, agree on that move (a mean confidence and
    // at least three confidences of 0.9 or more) and `subject` allows it (more than 3 notes, none starting
    // before 0.1 s, every moved pitch on the keyboard); 0 otherwise and when both moves hold. Appends 8
    // scores.
    std::int32_t decide(const std::vector<Note>& subject, const std::vector<Note>& profiled) const;
};

// The guard stage's second octave judge: the verdict on the leader list, kept only when at least three of
// the transpositions by -2, -1, +1 and +2 semitones, a 10 % stretched and a 10 % compressed time axis all
// repeat it, no leader pitch lies within two semitones of the keyboard's ends before or after the move, and
// at least two of the stream lists, each matching 80 % of the leader, get the same verdict. 0, 12 or -12;
// appends 80 scores to treeScores. Throws the tree table's errors.
std::int32_t noisyTrees(const std::vector<Note>& leader, const GuardStreams& streams,
                        const std::filesystem::path& modelFolder, std::vector<double>& treeScores);

// 41 values that profile a note list (zeros for 3 notes or fewer): pitch quantiles, how many distinct pitches
// and pitch classes, how chordal and polyphonic its onsets are, and statistics of its durations, chord sizes,
// sounding counts, chord spans, onset intervals and pitch steps.
std::vector<double> listProfile(const std::vector<Note>& notes);

// The number of notes of a for which b holds a note of the same pitch starting within 0.05 s.
std::size_t countOnsetMatches(const std::vector<Note>& a, const std::vector<Note>& b);

} // namespace nurvo::engine1
