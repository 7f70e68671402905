/*
 * Turns frame-by-key maps into timed notes. A peak in the attack map opens a candidate, the held
 * and end maps decide where it stops, and a last pass may move it by an octave when the evidence
 * there is much stronger. The event and note decoders share this route and differ in rounding and
 * order; the part decoder first turns the user's settings into thresholds, or hands over to the
 * Single path. Map sizes are checked once, before the search, because the later steps index the
 * maps without bounds checks.
 */
#include "engine/analysis/C11Decoding.h"

#include "engine/analysis/C11SingleDecoding.h"
#include "engine/analysis/Errors.h"
#include "engine/analysis/RoundingMode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <tuple>

namespace nurvo
{
namespace
{

constexpr int keys = 88;
constexpr double sampleRate = 22050.0;
constexpr double hop = 256.0;
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

double roundToDecimals(double value, double scale) { return std::round(value * scale) / scale; }

// Maps are stored frame after frame with 88 keys each, so frame 2, key 5 is cell 181. The 64-bit
// frame keeps the product from overflowing an int.
std::size_t cellOf(std::int64_t frame, int key) { return static_cast<std::size_t>(frame * keys + key); }

// NaN logits sort as the lowest, which keeps the ordering strict.
float orderable(float value) { return std::isnan(value) ? minusInfinity : value; }

// PitchSpans depends on the ascending starts this order gives. Candidates equal in all three
// fields keep their input order through stable_sort.
bool byStartPitchEnd(const C11Candidate& a, const C11Candidate& b)
{
    return std::tie(a.start, a.pitch, a.end) < std::tie(b.start, b.pitch, b.end);
}

struct Peak
{
    float logit;
    std::int32_t frame;
};

// Start frame of a candidate on the map grid, clamped into the maps.
std::int64_t nearestFrame(double startSeconds, std::int64_t frames)
{
    // nearbyint follows the rounding mode in force, so the caller must hold a RoundToNearest while
    // it calls this.
    const double frame = std::nearbyint(startSeconds * sampleRate / hop);
    // Written as a negation so that NaN also lands on frame 0.
    if (!(frame > 0.0))
        return 0;
    // The cap keeps the conversion to a 64-bit integer in range. There must be at least one frame,
    // or the result would be -1.
    return std::min(static_cast<std::int64_t>(std::min(frame, 9.0e15)), frames - 1);
}

// Covers first up to but not including end; an empty range gives minus infinity.
float windowMaximum(const std::vector<float>& map, std::int64_t first, std::int64_t end, int key)
{
    float largest = minusInfinity;
    for (auto f = first; f < end; ++f)
        largest = std::max(largest, orderable(map[cellOf(f, key)]));
    return largest;
}

// Per pitch, the candidates' starts in ascending order with the running maximum of their ends, so an
// overlap test is one binary search.
struct PitchSpans
{
    std::vector<double> starts;
    std::vector<double> endsSoFar;

    // Counts the spans that start before the given end; if the latest end among them lies after
    // the given start, one of them overlaps. Spans 1 to 5 and 2 to 3 store ends 5 and 5, so a
    // query for 4 to 6 finds the first span although the second is over. Spans that only touch do
    // not overlap.
    bool overlaps(double start, double end) const
    {
        const auto before = std::lower_bound(starts.begin(), starts.end(), end) - starts.begin();
        return before > 0 && endsSoFar[static_cast<std::size_t>(before - 1)] > start;
    }
};

} // namespace

double holdThreshold(float hold)
{
    // Falls in a straight line from 0.98 at hold 0 to 0.02 at hold 1; hold 0.5 gives 0.5.
    const double h = std::clamp(static_cast<double>(hold), 0.0, 1.0);
    return std::clamp(roundToDecimals(0.98 - 0.96 * h, 10000.0), 0.02, 0.98);
}

double c11OnsetThreshold(double sensitivity)
{
    const double s = std::clamp(sensitivity, 0.0, 1.0);
    // Three straight pieces meet at (0.6, 0.6) and (0.84, 0.25). Sensitivity 0.72 gives 0.6 - 0.12
    // * 0.35 / 0.24 = 0.425.
    double threshold;
    if (s <= 0.6)
        threshold = 0.98 - s * 0.38 / 0.6;
    else if (s <= 0.84)
        threshold = 0.6 - (s - 0.6) * 0.35 / 0.24;
    else
        threshold = 0.25 - (s - 0.84) * 0.23 / 0.16;
    return std::clamp(roundToDecimals(threshold, 10000.0), 0.02, 0.98);
}

double singleOnsetThreshold(float sensitivity)
{
    // The default must come back as exactly 0.6, because decodeC11Single compares the result with
    // ==.
    if (sensitivity == 0.6f)
        return 0.6;
    const double s = std::clamp(static_cast<double>(sensitivity), 0.0, 1.0);
    const double target = s >= 0.6 ? 0.02 : 0.998;
    const double ratio = s >= 0.6 ? (s - 0.6) / 0.4 : (0.6 - s) / 0.6;
    // w is the log-odds of 0.6. The threshold moves from there in log-odds, not in a straight
    // line, and reaches 0.02 at sensitivity 1 and 0.998 at 0. Sensitivity 0.8 goes half way and
    // gives about 0.149.
    const double w = std::log(1.4999999999999998);
    const double x = w + (std::log(target / (1.0 - target)) - w) * ratio;
    return std::round(1000000.0 / (std::exp(-x) + 1.0)) / 1000000.0;
}

void c11Decode(const C11Maps& maps)
{
    const auto frames = static_cast<std::int32_t>(maps.frames);
    // A negative count makes this size meaningless, but the condition below rejects that count
    // before it looks at the size.
    const auto values = static_cast<std::size_t>(frames) * keys;
    if (frames < 0 || maps.attack.size() != values || maps.held.size() != values || maps.end.size() != values
        || maps.offset.size() != values || maps.attackLogit.size() != values)
        throw Error("nurvo::c11Decode: map size does not match frames");
}

// limit is exclusive: the key's next onset, or the frame count for its last one. The result lies
// after onsetFrame and never beyond limit.
std::int32_t findC11End(const C11Maps& maps, std::int32_t key, std::int32_t onsetFrame, std::int32_t limit,
                        float holdThreshold)
{
    const std::int64_t frames = maps.frames;
    auto held = [&](std::int64_t f) { return maps.held[cellOf(f, key)]; };
    auto endValue = [&](std::int64_t f) { return f < frames ? maps.end[cellOf(f, key)] : minusInfinity; };

    // The release is the first of two consecutive frames below the threshold, so a single low
    // frame is bridged. With threshold 0.5 and held values 0.9, 0.2, 0.9, 0.2, 0.1 from the onset
    // on, the sound ends at the fourth frame. The last frame before limit needs no second one.
    std::int32_t endFrame = limit;
    for (std::int32_t e = onsetFrame + 1; e < limit; ++e)
        if (held(e) < holdThreshold && (e + 1 >= limit || held(e + 1) < holdThreshold))
        {
            endFrame = e;
            break;
        }

    for (std::int32_t i = onsetFrame + 1; i < endFrame; ++i)
    {
        // An end peak before the release wins over it. On a plateau the last frame counts, since
        // the next value must be strictly lower.
        const float here = endValue(i);
        if (!(here >= 0.5f && here >= endValue(i - 1) && here > endValue(i + 1)))
            continue;
        // An early end peak followed by a firmly held sound is a stutter of the attack, not the note's end.
        if (i - onsetFrame > 6 || i + 2 >= frames || held(i + 1) < 0.65f || held(i + 2) < 0.65f)
            return i;
    }
    return endFrame;
}

std::vector<C11Candidate> findC11Candidates(const C11Maps& maps, double attackThreshold, double holdThreshold)
{
    // The maps hold floats, so the thresholds are narrowed too. A value equal to the narrowed
    // threshold then passes, even where that float lies just below the double.
    const auto attackLevel = static_cast<float>(attackThreshold);
    const auto holdLevel = static_cast<float>(holdThreshold);
    const auto frames = static_cast<std::int32_t>(maps.frames);
    const auto& attack = maps.attack;

    // Peaks never suppress one another across keys, so each key's peaks are accepted on their own, in the
    // order of the whole map's peaks restricted to that key. One pass in storage order finds them all.
    std::array<std::vector<Peak>, keys> peaksOf;
    for (std::int32_t i = 0; i < frames; ++i)
        for (int k = 0; k < keys; ++k)
        {
            const float v = attack[cellOf(i, k)];
            // Neighbours outside the map count as minus infinity, which lets the first and last
            // frame be peaks. A plateau yields its first frame only.
            const float before = i > 0 ? attack[cellOf(i - 1, k)] : minusInfinity;
            const float after = i + 1 < frames ? attack[cellOf(i + 1, k)] : minusInfinity;
            if (v >= attackLevel && v > before && v >= after)
                peaksOf[static_cast<std::size_t>(k)].push_back({orderable(maps.attackLogit[cellOf(i, k)]), i});
        }

    const double samples = static_cast<double>(maps.samples);
    std::vector<C11Candidate> candidates;
    std::vector<std::int32_t> onsets;
    // One array serves all keys, so each key must clear the flags it set before the next one
    // starts.
    std::vector<std::uint8_t> accepted(static_cast<std::size_t>(frames), 0); // of the key at hand
    for (int k = 0; k < keys; ++k)
    {
        std::vector<Peak>& peaks = peaksOf[static_cast<std::size_t>(k)];
        // Strongest logit first, the earlier frame on a tie, so that a weak peak can never
        // displace a stronger neighbour.
        std::sort(peaks.begin(), peaks.end(),
                  [](const Peak& a, const Peak& b) { return std::tie(b.logit, a.frame) < std::tie(a.logit, b.frame); });
        onsets.clear();
        for (const auto& peak : peaks)
        {
            // A peak within three frames of an accepted one is dropped. If frame 13 is the
            // strongest of 10, 13 and 17, then 10 goes and 17 stays.
            const auto first = std::max(peak.frame - 3, 0);
            const auto last = std::min(peak.frame + 3, frames - 1);
            bool near = false;
            for (auto f = first; f <= last && !near; ++f)
                near = accepted[static_cast<std::size_t>(f)] != 0;
            if (near)
                continue;
            accepted[static_cast<std::size_t>(peak.frame)] = 1;
            onsets.push_back(peak.frame);
        }
        // Swapping with an empty vector frees the memory, which clear() would keep.
        std::vector<Peak>().swap(peaks);
        // Back from order of strength to order of time, because each onset's successor limits its
        // end below.
        std::sort(onsets.begin(), onsets.end());
        for (const std::int32_t f : onsets)
            accepted[static_cast<std::size_t>(f)] = 0;
        for (std::size_t j = 0; j < onsets.size(); ++j)
        {
            const auto f = onsets[j];
            const auto next = j + 1 < onsets.size() ? onsets[j + 1] : frames;
            // The offset shifts the start by a fraction of a frame: frame 10 with offset 0.25
            // starts at sample 2624.
            const double startSample
                = std::max((f + static_cast<double>(maps.offset[cellOf(f, k)])) * hop, 0.0);
            const auto endFrame = findC11End(maps, k, f, next, holdLevel);
            // A note lasts at least 512 samples, two frames, unless the audio ends sooner.
            const double endSample = std::min(std::max(endFrame * hop, startSample + 512.0), samples);
            // Drops a candidate that starts at or after the end of the audio, and one whose offset
            // is NaN, since the comparison then fails.
            if (startSample < endSample)
                candidates.push_back({startSample / sampleRate, endSample / sampleRate, k + 21, f, k});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(), byStartPitchEnd);
    return candidates;
}

// Needs at least one frame, pitches from 21 to 108 and candidates in ascending start order. Sums
// and spans are taken from the uncorrected candidates, so one correction does not influence
// another.
std::vector<C11Candidate> fixC11Octaves(const C11Maps& maps, const std::vector<C11Candidate>& candidates)
{
    const std::int64_t frames = maps.frames;
    RoundToNearest roundToNearest;

    // Indexed by pitch itself, hence 109 slots to reach pitch 108.
    std::array<double, 109> attackSum{};
    std::array<PitchSpans, 109> spans;
    for (const auto& c : candidates)
    {
        attackSum[static_cast<std::size_t>(c.pitch)]
            += maps.attack[cellOf(nearestFrame(c.start, frames), c.pitch - 21)];
        auto& span = spans[static_cast<std::size_t>(c.pitch)];
        span.starts.push_back(c.start);
        span.endsSoFar.push_back(span.endsSoFar.empty() ? c.end : std::max(span.endsSoFar.back(), c.end));
    }

    std::vector<C11Candidate> corrected = candidates;
    for (auto& c : corrected)
    {
        const auto r = nearestFrame(c.start, frames);
        const auto first = std::max<std::int64_t>(r - 1, 0);
        const auto end = std::min<std::int64_t>(r + 2, frames);
        // The octave may be at most 1.5 in logit below the candidate's own pitch within one frame
        // of the start.
        const double floor = static_cast<double>(windowMaximum(maps.attackLogit, first, end, c.pitch - 21)) - 1.5;
        const double ownSum = attackSum[static_cast<std::size_t>(c.pitch)];

        // Zero can mean "no change" because real pitches start at 21.
        int chosen = 0;
        for (int v : {c.pitch - 12, c.pitch + 12})
        {
            if (v < 21 || v > 108)
                continue;
            const auto octave = static_cast<std::size_t>(v);
            if (spans[octave].overlaps(c.start, c.end))
                continue;
            if (floor > windowMaximum(maps.attackLogit, first, end, v - 21))
                continue;
            // The octave's summed attack must be at least three times the pitch's own: 0.9 needs
            // 2.7. The small minimum stops an octave without any attack from passing when the own
            // sum is zero too.
            if (attackSum[octave] < 3.0 * std::max(ownSum, 1e-9))
                continue;
            // If both octaves qualify, the larger sum wins; on a tie the lower one, tried first,
            // stays.
            if (chosen != 0 && attackSum[octave] <= attackSum[static_cast<std::size_t>(chosen)])
                continue;
            chosen = v;
        }
        // keyIndex keeps the original key, so the note can still be traced to its attack peak.
        if (chosen != 0)
            c.pitch = chosen;
    }
    // A changed pitch can break the order among candidates with equal starts.
    std::stable_sort(corrected.begin(), corrected.end(), byStartPitchEnd);
    return corrected;
}

namespace
{

// The checked maps' candidates after octave correction: what both note forms are made from.
std::vector<C11Candidate> correctedC11Candidates(const C11Maps& maps, double attackThreshold,
                                                 double holdThreshold)
{
    c11Decode(maps);
    if (maps.frames == 0)
        return {};
    return fixC11Octaves(maps, findC11Candidates(maps, attackThreshold, holdThreshold));
}

} // namespace

MillisecondSpan onMillisecondGrid(double startSeconds, double endSeconds)
{
    RoundToNearest roundToNearest;
    const double startMs = std::nearbyint(startSeconds * 1000.0);
    const double endMs = std::nearbyint(endSeconds * 1000.0);
    // A span from 0.5002 to 0.5004 rounds to 500 ms at both ends and becomes 0.500 to 0.501.
    return {startMs / 1000.0, std::max(endMs, startMs + 1.0) / 1000.0};
}

std::vector<NoteEvent> decodeC11Events(const C11Maps& maps, double attackThreshold, double holdThreshold)
{
    const auto corrected = correctedC11Candidates(maps, attackThreshold, holdThreshold);
    std::vector<NoteEvent> events;
    events.reserve(corrected.size());
    for (const auto& c : corrected)
        events.push_back({c.start, c.end, c.pitch, c11NoteValue});
    return events;
}

std::vector<C11Note> decodeC11Notes(const C11Maps& maps, double attackThreshold, double holdThreshold)
{
    const auto corrected = correctedC11Candidates(maps, attackThreshold, holdThreshold);
    std::vector<C11Note> notes;
    notes.reserve(corrected.size());
    for (const auto& c : corrected)
    {
        const auto span = onMillisecondGrid(c.start, c.end);
        notes.push_back({span.start, span.end, c.pitch, c.onsetFrame, c.keyIndex});
    }
    // Rounding can make starts equal, so the order is built anew. Onset frame and key index settle
    // every remaining tie, which makes an unstable sort repeatable.
    std::sort(notes.begin(), notes.end(), [](const C11Note& a, const C11Note& b) {
        return std::tie(a.start, a.end, a.pitch, a.onsetFrame, a.keyIndex)
               < std::tie(b.start, b.end, b.pitch, b.onsetFrame, b.keyIndex);
    });
    return notes;
}

std::vector<NoteEvent> decodeC11Part(const C11Maps& maps, float sensitivity, float hold, float minLengthMs)
{
    if (maps.single)
        return decodeC11Single(maps, sensitivity, hold, minLengthMs);

    const auto events = decodeC11Events(maps, c11OnsetThreshold(sensitivity), holdThreshold(hold));
    // A zero, negative or NaN length sets no minimum. The 1e-9 absorbs the binary error in
    // subtracting two millisecond values.
    const double minimum = (minLengthMs > 0.0f ? static_cast<double>(minLengthMs) : 0.0) / 1000.0 - 1e-9;
    std::vector<NoteEvent> notes;
    notes.reserve(events.size());
    for (const auto& event : events)
    {
        // Length is judged after rounding: 0.0004 to 0.0500 becomes 0 to 50 ms and passes a 50 ms
        // minimum.
        const auto span = onMillisecondGrid(event.start, event.end);
        if (span.end - span.start >= minimum)
            notes.push_back({span.start, span.end, event.pitch, event.value});
    }
    return notes;
}

} // namespace nurvo
