#include "engine1/decisions/interval/SoloLine.h"

#include "engine1/decisions/features/OnsetDetection.h"
#include "engine1/decisions/notes/IntervalNotes.h"
#include "engine1/decisions/notes/NoteLists.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>

namespace nurvo::engine1
{

namespace
{

constexpr double similarityFloor = 0.87;
// Single-precision dot products of unit vectors of 2724 values differ from the double ones by far less
// than this; only pairs within it of the floor are computed again in double precision.
constexpr double prefilterMargin = 1e-3;
constexpr std::size_t keptMatches = 5;

// Eight running sums, so the compiler can keep them in vector registers.
float roughDot(const std::vector<float>& x, const std::vector<float>& y)
{
    std::array<float, 8> sums{};
    const std::size_t n = x.size(), whole = n - n % sums.size();
    for (std::size_t i = 0; i < whole; i += sums.size())
        for (std::size_t k = 0; k < sums.size(); ++k)
            sums[k] += x[i + k] * y[i + k];
    float total = std::accumulate(sums.begin(), sums.end(), 0.0f);
    for (std::size_t i = whole; i < n; ++i)
        total += x[i] * y[i];
    return total;
}

struct Match
{
    std::size_t attack = 0;
    double similarity = 0.0;
    std::int32_t distanceMs = 0;
};

double roundedMedian(std::vector<std::int32_t> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 == 1 ? values[n / 2] : 0.5 * (static_cast<double>(values[n / 2 - 1]) + values[n / 2]);
    return std::nearbyint(median);
}

// Each note joins the nearest attack (the earlier on a tie) when it starts within 55 ms of it and lasts 55 to
// 500 ms; an attack keeps the first note of each pitch.
void attachNotes(std::vector<SpectralOnset>& onsets, const std::vector<Note>& inOrder)
{
    for (const Note& note : inOrder)
    {
        const std::int32_t sMs = wholeMilliseconds(note.start);
        const std::int32_t length = wholeMilliseconds(note.end) - sMs;
        auto later = std::lower_bound(onsets.begin(), onsets.end(), sMs,
                                      [](const SpectralOnset& onset, std::int32_t ms) { return onset.timeMs < ms; });
        auto nearest = later;
        if (later == onsets.end() || (later != onsets.begin() && sMs - (later - 1)->timeMs <= later->timeMs - sMs))
            nearest = later - 1;
        const std::int32_t offset = sMs - nearest->timeMs;
        if (std::abs(offset) <= 55 && length >= 55 && length <= 500)
            nearest->notes.emplace(note.pitch, OnsetNote{offset, length});
    }
}

class Similarity
{
public:
    explicit Similarity(const std::vector<SpectralOnset>& onsets) : onsets(onsets)
    {
        for (const auto& onset : onsets)
            single.emplace_back(onset.features.begin(), onset.features.end());
    }

    // The dot product of two fingerprints when it may reach the floor; otherwise a value below it.
    double of(std::size_t a, std::size_t b) const
    {
        const float rough = roughDot(single[a], single[b]);
        if (rough < similarityFloor - prefilterMargin)
            return rough;
        const auto& u = onsets[a].features;
        const auto& v = onsets[b].features;
        return std::inner_product(u.begin(), u.end(), v.begin(), 0.0);
    }

private:
    const std::vector<SpectralOnset>& onsets;
    std::vector<std::vector<float>> single;
};

std::vector<Match> bestMatches(const std::vector<SpectralOnset>& onsets, const Similarity& similarity, std::size_t r)
{
    const SpectralOnset& attack = onsets[r];
    std::vector<Match> matches;
    for (std::size_t i = 0; i < onsets.size(); ++i)
    {
        const SpectralOnset& other = onsets[i];
        const std::int32_t distance = std::abs(other.timeMs - attack.timeMs);
        if (other.notes.empty() || distance < 175 || 0.3 * other.strength > attack.strength
            || attack.strength > 3.33 * other.strength)
            continue;
        if (const double s = similarity.of(r, i); s >= similarityFloor)
            matches.push_back({i, s, distance});
    }
    std::sort(matches.begin(), matches.end(),
              [](const Match& a, const Match& b)
              {
                  if (a.similarity != b.similarity)
                      return a.similarity > b.similarity;
                  if (a.distanceMs != b.distanceMs)
                      return a.distanceMs < b.distanceMs;
                  return a.attack < b.attack;
              });
    if (matches.size() > keptMatches)
        matches.resize(keptMatches);
    return matches;
}

// Whether the kept matches agree on pitch w clearly enough to fill it in.
bool agreeOn(const std::vector<SpectralOnset>& onsets, const std::vector<Match>& matches, std::int32_t w)
{
    int holding = 0;
    double best = 0.0, bestOther = 0.0;
    for (const Match& match : matches)
    {
        if (onsets[match.attack].notes.count(w) != 0)
        {
            ++holding;
            best = std::max(best, match.similarity);
        }
        else
            bestOther = std::max(bestOther, match.similarity);
    }
    const auto nc = static_cast<int>(matches.size());
    return holding >= 2 && 2 * holding > nc && best >= 0.925
           && (best >= bestOther + 0.012 || (holding >= 3 && best >= 0.97 && best >= bestOther - 0.005));
}

bool startsNear(const std::vector<Note>& notes, std::int32_t ms)
{
    return std::any_of(notes.begin(), notes.end(),
                       [ms](const Note& note) { return std::abs(wholeMilliseconds(note.start) - ms) <= 70; });
}

} // namespace

std::vector<Note> soloLine(const Waveform& waveform, std::vector<Note> notes, int threads)
{
    if (notes.empty())
        return notes;
    auto onsets = detectOnsets(waveform, threads);
    if (onsets.empty())
        return notes;

    const auto inOrder = sorted(notes);
    const std::int32_t firstMs = wholeMilliseconds(inOrder.front().start);
    const std::int32_t guardMs = std::max(firstMs + 100, 600);
    const std::int32_t anchorMs = std::max(firstMs + 45, 545);
    const auto audioMs = static_cast<std::int32_t>(
        std::nearbyint(static_cast<double>(waveform.size()) * 1000.0 / waveformRate));
    attachNotes(onsets, inOrder);

    const Similarity similarity(onsets);
    std::vector<Note> direct, pending;
    std::vector<std::int32_t> anchors;
    std::map<std::int32_t, int> anchorCounts;
    for (std::size_t r = 0; r < onsets.size(); ++r)
    {
        const std::int32_t timeMs = onsets[r].timeMs;
        if (timeMs <= anchorMs)
            continue;
        const auto matches = bestMatches(onsets, similarity, r);
        std::map<std::int32_t, std::pair<std::vector<std::int32_t>, std::vector<std::int32_t>>> heldPitches;
        for (const Match& match : matches)
            for (const auto& [pitch, held] : onsets[match.attack].notes)
            {
                heldPitches[pitch].first.push_back(held.offsetMs);
                heldPitches[pitch].second.push_back(held.durationMs);
            }
        for (const auto& [w, held] : heldPitches)
        {
            if (!agreeOn(onsets, matches, w))
                continue;
            const auto start = static_cast<std::int32_t>(timeMs + roundedMedian(held.first));
            const auto length = static_cast<std::int32_t>(roundedMedian(held.second));
            const std::int32_t end = std::min(audioMs, start + length);
            if (start <= guardMs || end < start + 55)
                continue;
            const Note echo{start / 1000.0, end / 1000.0, w};
            if (collides(notes, echo))
                continue;
            if (startsNear(notes, start))
            {
                if (!collides(direct, echo))
                    direct.push_back(echo);
            }
            else if (!collides(pending, echo))
            {
                pending.push_back(echo);
                anchors.push_back(timeMs);
                ++anchorCounts[timeMs];
            }
        }
    }
    for (std::size_t i = 0; i < pending.size(); ++i)
        if (anchorCounts[anchors[i]] == 1 && !collides(direct, pending[i]))
            direct.push_back(pending[i]);
    if (direct.empty())
        return notes;
    notes.insert(notes.end(), direct.begin(), direct.end());
    return sorted(std::move(notes));
}

} // namespace nurvo::engine1
