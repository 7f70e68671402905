#include "engine1/decisions/interval/SoloLine.h"

#include "engine/analysis/LaneMath.h"
#include "engine/analysis/SharedWork.h"
#include "engine1/decisions/features/OnsetDetection.h"
#include "engine1/decisions/notes/IntervalNotes.h"
#include "engine1/decisions/notes/NoteLists.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>

// As in LaneMath.h: the four-wide helpers below are always inlined.
#pragma GCC diagnostic ignored "-Wpsabi"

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
float roughDot(const float* x, const float* y, std::size_t n)
{
    std::array<float, 8> sums{};
    const std::size_t whole = n - n % sums.size();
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

// The double products of u with four vectors side by side, each product added in order from 0.0 as
// std::inner_product adds them: four samples of each vector at a time, turned into four rows of lanes.
NURVO_LANE_INLINE void exactDotsBody(const double* u, const double* const v[4], std::size_t width,
                                     double* out)
{
    using lanes::Doubles;
    Doubles sums = lanes::broadcast(0.0);
    std::size_t k = 0;
    for (; k + 4 <= width; k += 4)
    {
        const Doubles a = lanes::load(v[0] + k), b = lanes::load(v[1] + k), c = lanes::load(v[2] + k),
                      d = lanes::load(v[3] + k);
        const Doubles ab0 = __builtin_shufflevector(a, b, 0, 4, 2, 6),
                      ab1 = __builtin_shufflevector(a, b, 1, 5, 3, 7);
        const Doubles cd0 = __builtin_shufflevector(c, d, 0, 4, 2, 6),
                      cd1 = __builtin_shufflevector(c, d, 1, 5, 3, 7);
        sums = sums + lanes::broadcast(u[k]) * __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
        sums = sums + lanes::broadcast(u[k + 1]) * __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
        sums = sums + lanes::broadcast(u[k + 2]) * __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
        sums = sums + lanes::broadcast(u[k + 3]) * __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
    }
    for (; k < width; ++k)
        sums = sums + lanes::broadcast(u[k]) * Doubles{v[0][k], v[1][k], v[2][k], v[3][k]};
    lanes::store(out, sums);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void exactDotsAvx2(const double* u, const double* const v[4],
                                                   std::size_t width, double* out)
{
    exactDotsBody(u, v, width, out);
}
#endif

void exactDotsBaseline(const double* u, const double* const v[4], std::size_t width, double* out)
{
    exactDotsBody(u, v, width, out);
}

void exactDots(const double* u, const double* const v[4], std::size_t width, double* out)
{
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
    {
        exactDotsAvx2(u, v, width, out);
        return;
    }
#endif
    exactDotsBaseline(u, v, width, out);
}

// The single-precision fingerprints, to rule pairs out: their product differs from the double one by far
// less than the margin, so a pair it puts below floor - margin stays below the floor.
class RoughFingerprints
{
public:
  explicit RoughFingerprints(const std::vector<SpectralOnset>& onsets)
  {
      width = onsets.empty() ? 0 : onsets.front().features.size();
      values.reserve(onsets.size() * width);
      for (const auto& onset : onsets)
          values.insert(values.end(), onset.features.begin(), onset.features.end());
    }

    bool mayReach(std::size_t a, std::size_t b) const
    {
        return roughDot(values.data() + a * width, values.data() + b * width, width) >=
               similarityFloor - prefilterMargin;
    }

private:
  std::size_t width = 0;
  std::vector<float> values;
};

// Best first, then nearer, then earlier: a strict order, as no two matches of one attack share an attack.
bool better(const Match& a, const Match& b)
{
    if (a.similarity != b.similarity)
        return a.similarity > b.similarity;
    if (a.distanceMs != b.distanceMs)
        return a.distanceMs < b.distanceMs;
    return a.attack < b.attack;
}

// The best keptMatches matches offered, best first.
struct KeptMatches
{
    std::array<Match, keptMatches> best;
    std::size_t count = 0;

    void offer(const Match& match)
    {
        if (count == keptMatches && !better(match, best[count - 1]))
            return;
        std::size_t at = std::min(count, keptMatches - 1);
        while (at > 0 && better(match, best[at - 1]))
        {
            best[at] = best[at - 1];
            --at;
        }
        best[at] = match;
        count = std::min(count + 1, keptMatches);
    }
};

// For every attack after the anchor its kept matches: the other attacks that carry notes, lie 175 ms or more
// away, have a strength within 0.3 to 3.33 times its own and a similarity of at least the floor, best
// first. The similarity of a pair is the same either way round, so each pair is measured once, for both
// attacks that may keep it; the rows of pairs are shared among the threads, each keeping its own best ones.
std::vector<std::vector<Match>> keptMatchesOfAll(const std::vector<SpectralOnset>& onsets,
                                                 std::int32_t anchorMs, int threads)
{
    const std::size_t n = onsets.size();
    const RoughFingerprints rough(onsets);
    const auto wants = [&](std::size_t r, std::size_t i)
    {
        const SpectralOnset& attack = onsets[r];
        const SpectralOnset& other = onsets[i];
        return attack.timeMs > anchorMs && !other.notes.empty() &&
               std::abs(other.timeMs - attack.timeMs) >= 175 && !(0.3 * other.strength > attack.strength) &&
               !(attack.strength > 3.33 * other.strength);
    };
    const int workers = sharingThreads(n, threads);
    std::vector<std::vector<KeptMatches>> kept(static_cast<std::size_t>(workers),
                                               std::vector<KeptMatches>(n));
    shareWork(n, threads,
              [&](int worker, std::size_t a)
              {
                  std::vector<KeptMatches>& own = kept[static_cast<std::size_t>(worker)];
                  std::vector<std::size_t> pairs;
                  for (std::size_t b = a + 1; b < n; ++b)
                      if ((wants(a, b) || wants(b, a)) && rough.mayReach(a, b))
                          pairs.push_back(b);
                  const std::vector<double>& u = onsets[a].features;
                  double values[4];
                  for (std::size_t first = 0; first < pairs.size(); first += 4)
                  {
                      const std::size_t count = std::min<std::size_t>(4, pairs.size() - first);
                      const double* v[4];
                      for (std::size_t j = 0; j < 4; ++j)
                          v[j] = onsets[pairs[first + std::min(j, count - 1)]].features.data();
                      exactDots(u.data(), v, u.size(), values);
                      for (std::size_t j = 0; j < count; ++j)
                      {
                          if (!(values[j] >= similarityFloor))
                              continue;
                          const std::size_t b = pairs[first + j];
                          const std::int32_t distance = std::abs(onsets[b].timeMs - onsets[a].timeMs);
                          if (wants(a, b))
                              own[a].offer({b, values[j], distance});
                          if (wants(b, a))
                              own[b].offer({a, values[j], distance});
                      }
                  }
              });
    std::vector<std::vector<Match>> matches(n);
    for (std::size_t r = 0; r < n; ++r)
    {
        KeptMatches best;
        for (const auto& own : kept)
            for (std::size_t j = 0; j < own[r].count; ++j)
                best.offer(own[r].best[j]);
        matches[r].assign(best.best.begin(), best.best.begin() + static_cast<std::ptrdiff_t>(best.count));
    }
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

    const std::vector<std::vector<Match>> matchesOf = keptMatchesOfAll(onsets, anchorMs, threads);
    std::vector<Note> direct, pending;
    std::vector<std::int32_t> anchors;
    std::map<std::int32_t, int> anchorCounts;
    for (std::size_t r = 0; r < onsets.size(); ++r)
    {
        const std::int32_t timeMs = onsets[r].timeMs;
        if (timeMs <= anchorMs)
            continue;
        const auto& matches = matchesOf[r];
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
