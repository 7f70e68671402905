/*
 * Proposes notes from the native, soft and floor decodes that the control list lacks, scores them
 * with a model bank and adds the winners. Proposals pass through ranked buckets, lose their
 * duplicates, become feature rows that may be built on several threads, and are then added
 * greedily by vote. Two pitches travel with a proposal: the decode's own pitch for comparison with
 * the decodes and the audio, and the shifted pitch for the control list.
 */
#include "engine1/decisions/openings/QuietProposals.h"

#include "engine/analysis/SharedWork.h"
#include "engine1/decisions/features/NoteEvidenceFeatures.h"
#include "engine1/decisions/heads/HeadBanks.h"
#include "engine1/decisions/notes/NoteIndex.h"
#include "engine1/decisions/notes/NoteLists.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <utility>

namespace nurvo::engine1
{

namespace
{

// This is also the width of the bucket flags in each feature row, so changing it changes the row
// layout the bank is given.
constexpr std::size_t bucketCount = 5;

void append(std::vector<double>& row, const std::vector<double>& values)
{
    row.insert(row.end(), values.begin(), values.end());
}

// Whether the control list (in note order) holds a note of any pitch starting with the proposal that lasts
// past its first 50 ms.
bool hasOnsetSupport(const std::vector<Note>& controlByStart, double start)
{
    // The search window is 1e-6 s wider on both sides than the test inside the loop, so rounding
    // in the bounds cannot hide a borderline note. The list must be sorted by start.
    auto it = std::lower_bound(controlByStart.begin(), controlByStart.end(), start - 0.065000001 - 1e-6,
                               [](const Note& note, double time) { return note.start < time; });
    for (; it != controlByStart.end() && it->start <= start + 0.065000001 + 1e-6; ++it)
        if (std::abs(it->start - start) <= 0.065000001 && it->end > start + 0.05)
            return true;
    return false;
}

// The first rule that fits decides, and a lower bucket is walked earlier. With no native clash, a
// soft note of pitch 65 without onset support gets 3, one of pitch 75 lasting 0.06 s gets 2, and
// one of pitch 75 lasting 0.3 s gets 0, or 1 if it comes from the floor list.
std::size_t bucketOf(std::size_t list, const Note& x, const PitchIndex& native,
                     const std::vector<Note>& controlByStart)
{
    // Native support is asked at the decode's own pitch: the native list lives in that pitch space.
    if (list == 0 || native.clashes(x, clashOnsetSeconds))
        return 4;
    if (!hasOnsetSupport(controlByStart, x.start) && x.pitch < 72)
        return 3;
    if (x.end - x.start < 0.079999999)
        return 2;
    return list == 1 ? 0 : 1;
}

std::array<std::vector<QuietProposal>, bucketCount>
proposalsByBucket(const Modes& modes, const std::vector<Note>& control, std::int32_t s)
{
    const PitchIndex controlIndex(control);
    const PitchIndex native(modes.native);
    const auto controlByStart = sorted(control);
    std::array<std::vector<QuietProposal>, bucketCount> buckets;
    const std::array<const std::vector<Note>*, 3> lists{&modes.native, &modes.soft, &modes.floor};
    for (std::size_t list = 0; list < lists.size(); ++list)
        for (const Note& x : *lists[list])
        {
            // The shifted copy is tested against the control list, while the unshifted note goes
            // to bucketOf, which compares it with the native list.
            const Note q{x.start, x.end, x.pitch + s};
            if (x.start < 0.1 || x.start >= x.end || !isOnKeyboard(q.pitch) ||
                controlIndex.clashes(q, clashOnsetSeconds))
                continue;
            const std::size_t bucket = bucketOf(list, x, native, controlByStart);
            buckets[bucket].push_back({q, x.pitch, bucket});
        }
    return buckets;
}

} // namespace

// Describes one note, given at the decode's pitch, as a fixed sequence of columns. The order of
// the appends is the column order, so moving one changes what each column means to the bank. The
// restored lists must be filled beforehand, or their columns describe empty lists.
std::vector<double> openingFeatures(FrameSpectrum& spectrum, const Waveform& waveform, const Waveform& reversed,
                                    const Modes& modes, const Note& note)
{
    const double a = note.start, b = note.end;
    const std::int32_t p = note.pitch;
    std::vector<double> row = contextFeatures(modes.native, note);
    row.reserve(openingFeatureWidth);

    // The starting values are also the caps: with no neighbour in the native list the row gets
    // 0.25, 1.0 and 3.0, not an unbounded distance.
    double nearestOther = 0.25, nearestOtherEnd = 1.0, nearestOwn = 3.0;
    int endsTogether = 0, octaves = 0, ownApart = 0;
    for (const Note& x : modes.native)
    {
        const double d = std::abs(x.start - a);
        if (x.pitch == p)
        {
            // Repeats of the pitch are counted at any distance beyond the clash window, while
            // notes of other pitches count below only when they start together with this one.
            ownApart += d > clashOnsetSeconds ? 1 : 0;
            nearestOwn = std::min(nearestOwn, d);
        }
        else if (d <= sameOnsetSeconds)
        {
            nearestOther = std::min(nearestOther, d);
            nearestOtherEnd = std::min(nearestOtherEnd, std::abs(x.end - b));
            endsTogether += std::abs(x.end - b) <= 0.080000001 ? 1 : 0;
            octaves += (x.pitch - p) % 12 == 0 ? 1 : 0;
        }
    }
    // The counts need the casts because a braced list of doubles does not accept a narrowing
    // conversion from int.
    row.insert(row.end(), {nearestOther, nearestOtherEnd, static_cast<double>(endsTogether),
                           static_cast<double>(octaves), static_cast<double>(ownApart), nearestOwn});

    append(row, matchFeatures(modes.soft, note));
    append(row, matchFeatures(modes.floor, note));
    append(row, harmonicProfile(spectrum, waveform, note));
    append(row, matchFeatures(modes.nativeRestored, note));
    append(row, matchFeatures(modes.softRestored, note));
    append(row, matchFeatures(modes.floorRestored, note));
    // The reversed soft decode is also asked an octave below and above, which shows whether it
    // heard the note in another octave.
    append(row, matchFeatures(modes.softRestored, {a, b, p - 12}));
    append(row, matchFeatures(modes.softRestored, {a, b, p + 12}));

    const double total = static_cast<double>(waveform.size()) / waveformRate;
    // The same note in reversed audio has its ends swapped: with 10 s in total, 2 to 3 s is read
    // at 7 to 8 s. An end past the audio is clamped to 0.
    append(row, harmonicProfile(spectrum, reversed, {std::max(total - b, 0.0), total - a, p}));
    return row;
}

std::vector<std::vector<double>> quietRows(FrameSpectrum& spectrum, const Waveform& waveform,
                                           const Waveform& reversed, const Modes& modes,
                                           const std::vector<Note>& control,
                                           const std::vector<QuietProposal>& proposals, int threads)
{
    std::vector<FrameSpectrum> helperSpectra;
    // Worker 0 uses the caller's spectrum and each further worker gets its own, so 4 workers need
    // 3 helpers. They are built before the work starts, so the vector does not grow while
    // references into it are in use.
    for (int worker = sharingThreads(proposals.size(), threads); worker > 1; --worker)
        helperSpectra.emplace_back(spectrum.windowLength, spectrum.fftSize);
    std::vector<std::vector<double>> rows(proposals.size());
    // Each call writes only its own slot of a vector sized in advance. That needs no lock and
    // keeps the rows in proposal order however the work is divided.
    shareWork(proposals.size(), threads,
              [&](int worker, std::size_t j)
              {
                  FrameSpectrum& own =
                      worker == 0 ? spectrum : helperSpectra[static_cast<std::size_t>(worker - 1)];
                  const QuietProposal& proposal = proposals[j];
                  const Note& q = proposal.note;
                  const Note atSource{q.start, q.end, proposal.sourcePitch};
                  // Decode features use the source pitch, and the control context on the next line
                  // uses the shifted one. Mixing them up would compare notes an octave or more
                  // apart whenever the shift is not 0.
                  auto row = openingFeatures(own, waveform, reversed, modes, atSource);
                  append(row, contextFeatures(control, q));
                  // One flag per bucket: bucket 2 gives 0, 0, 1, 0, 0.
                  for (std::size_t i = 0; i < bucketCount; ++i)
                      row.push_back(i == proposal.bucket ? 1.0 : 0.0);
                  append(row, matchFeatures(modes.native, atSource));
                  // This second profile spans a fixed 0.4 s from the onset, so it does not depend
                  // on the decoded end.
                  append(row, harmonicProfile(own, waveform, {q.start, q.start + 0.4, proposal.sourcePitch}));
                  rows[j] = std::move(row);
              });
    return rows;
}

std::vector<Note> addQuietNotes(FrameSpectrum& spectrum, const Waveform& waveform, const Modes& modes,
                                const std::vector<Note>& control, std::int32_t s,
                                const std::filesystem::path& modelFolder, std::vector<float>& quietScores,
                                int threads)
{
    const auto buckets = proposalsByBucket(modes, control, s);
    const Waveform reversed(waveform.rbegin(), waveform.rend());

    std::vector<QuietProposal> proposals;
    // Decodes often agree on a note, so the first proposal with a given start and pitch wins, with
    // its end and bucket. As the buckets are walked from 0 up, that is the one from the lowest
    // bucket. The starts must be exactly equal; near misses are left to the clash test below.
    std::set<std::pair<double, std::int32_t>> walked;
    for (const auto& bucket : buckets)
        for (const QuietProposal& proposal : bucket)
            if (walked.emplace(proposal.note.start, proposal.note.pitch).second)
                proposals.push_back(proposal);
    const auto rows = quietRows(spectrum, waveform, reversed, modes, control, proposals, threads);
    quietScores = scoreBank(modelFolder, bothBank, rows);

    std::vector<std::pair<double, std::size_t>> candidates;
    for (std::size_t j = 0; j < proposals.size(); ++j)
        if (const double vote = bankVote(quietScores, proposals.size(), j, 1, 0); vote != 0.0)
            candidates.emplace_back(-vote, j);
    // Negated votes put the highest vote first, and equal votes fall back to the proposal index,
    // which favours the lower bucket.
    std::sort(candidates.begin(), candidates.end());

    auto out = control;
    bool gained = false;
    for (const auto& [score, j] : candidates)
    {
        const Note& q = proposals[j].note;
        const bool clash =
            std::any_of(out.begin(), out.end(),
                        [&q](const Note& x)
                        {
                            // The list includes the winners so far, so a stronger proposal blocks
                            // a weaker one of the same pitch that starts close to it or overlaps
                            // it. Notes that merely touch, one ending at 2.0 s and the next
                            // starting there, do not overlap.
                            return x.pitch == q.pitch && (std::abs(x.start - q.start) <= clashOnsetSeconds ||
                                                          (q.end > x.start && x.end > q.start));
                        });
        if (!clash)
        {
            out.push_back(q);
            gained = true;
        }
    }
    // With nothing added, the control list is returned in its own order, without sorting.
    return gained ? sorted(std::move(out)) : out;
}

} // namespace nurvo::engine1
