/*
 * Samples hidden tensors at the onsets of level 0's notes, condenses them into feature groups, and
 * lets the most similar reference cases vote on those groups. selectorFeatures builds the groups
 * through tensorGroup and interpolate and adds one from the tile guides. applySelectors normalises
 * them, sums their similarity to each reference row, and hands the scores to classObjects, first
 * for the normalised values and then for their projections. Groups and entries of
 * selectors::groups are paired by position, so the order in which selectorFeatures pushes groups
 * has to match that table.
 */
#include "engine1/decisions/selection/SelectorApplication.h"

#include "engine1/acoustic/TileGeometry.h"
#include "engine1/decisions/features/MapWindows.h"
#include "engine1/decisions/heads/SelectorTables.h"
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/notes/SelectionHelpers.h"
#include "engine1/decisions/selection/NamedTreeScoring.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace nurvo::engine1
{
namespace
{

constexpr std::size_t width = evidence::blockWidth;
constexpr std::size_t referenceRows = selectors::referenceRows;
constexpr std::size_t projectedWidth = selectors::projectedWidth;

using Vectors = std::vector<std::vector<double>>;

// The tensor at one frame and pitch column, blended over the tiles that cover the frame; empty when none does.
std::vector<double> interpolate(const Observation& observation, const std::vector<float>& tensor,
                                std::int64_t frame, std::int64_t column)
{
    const auto tileCount = static_cast<std::int64_t>(observation.tileCount());
    std::vector<double> x(width, 0.0);
    double weightSum = 0.0;
    const auto row = [&](std::int64_t tile, std::int64_t step)
    {
        // The first test keeps the unsigned subtraction from wrapping, and subtracting instead of
        // adding width keeps a huge offset from overflowing. After it, all width values behind the
        // pointer lie inside the tensor.
        const std::uint64_t offset = observation.blockRowOffset(Observation::blockRowKey(tile, step, column));
        if (offset > tensor.size() || tensor.size() - offset < width)
            throw std::out_of_range("invalid vector subscript");
        return tensor.data() + offset;
    };
    constexpr std::int64_t lastStep = evidence::blockSteps - 1;
    // For a frame at or after 0, at most two tiles are visited: the last one that starts at or
    // before the frame and the one before it.
    for (std::int64_t tile = std::max<std::int64_t>(frame / tiles::hopFrames - 1, 0);
         tile < tileCount && tiles::hopFrames * tile <= frame; ++tile)
    {
        // The earlier tile may already have ended before this frame; it then adds neither values
        // nor weight.
        const std::int64_t local = frame - tiles::hopFrames * tile;
        if (local >= tiles::frames)
            continue;
        const double weight = tileWeight(tile, local, tileCount);
        // A step spans four frames and its value sits at their middle. Local frame 10 gives 10.5 *
        // 0.25 - 0.5 = 2.125, so steps 2 and 3 are mixed with fraction 0.125. Local frame 0 gives
        // -0.375 and is clamped to step 0.
        const double position =
            std::clamp((static_cast<double>(local) + 0.5) * 0.25 - 0.5, 0.0, static_cast<double>(lastStep));
        const auto step0 = static_cast<std::int64_t>(position);
        // At the last step both rows are the same one, which keeps the read inside the tile.
        const std::int64_t step1 = std::min<std::int64_t>(step0 + 1, lastStep);
        const double fraction = position - static_cast<double>(step0);
        const float* first = row(tile, step0);
        const float* second = row(tile, step1);
        for (std::size_t j = 0; j < width; ++j)
        {
            // The subtraction is done in float and only then widened; doing it in double would
            // change the last bits of the features.
            const float difference = second[j] - first[j];
            x[j] += (static_cast<double>(difference) * fraction + first[j]) * weight;
        }
        weightSum += weight;
    }
    // Without a covering tile the blend is 0 / 0: the frame says nothing.
    if (weightSum == 0.0)
        return {};
    for (auto& value : x)
        value /= weightSum;
    return x;
}

// Appends exactly width values even without vectors, as zeros, so that what follows in the group
// keeps its position.
void appendColumnMeans(std::vector<double>& out, const Vectors& vectors)
{
    for (std::size_t j = 0; j < width; ++j)
    {
        double sum = 0.0;
        for (const auto& vector : vectors)
            sum += vector[j];
        out.push_back(vectors.empty() ? 0.0 : sum / static_cast<double>(vectors.size()));
    }
}

// The result is laid out as the statistics of the base vectors, then the mean change an octave
// down, then an octave up. Shifts that fall off the keyboard are left out of their mean and not
// counted as zero, so the three lists can differ in length.
std::vector<double> tensorGroup(const Observation& observation, const std::vector<float>& tensor,
                                const std::vector<Note>& notes, std::uint32_t frames)
{
    Vectors base, down, up;
    for (const Note& note : notes)
    {
        const std::int64_t frame = detail::frameOf(note.start, frames);
        std::vector<double> own;
        // Shift 0 has to come first, because the two octave vectors are measured against the base
        // vector it leaves in own.
        for (const std::int32_t shift : {0, -12, 12})
        {
            // Pitch 21 is column 0 and pitch 108 column 87. Pitch 30 has column 9, so its lower
            // octave at -3 is skipped and its upper one reads column 21.
            const std::int64_t column = note.pitch - 21 + shift;
            if (column < 0 || column > 87)
                continue;
            std::vector<double> x = interpolate(observation, tensor, frame, column);
            if (x.empty())
                break; // the weight depends on the frame alone, so no shift of this note has a vector
            if (shift == 0)
            {
                // Copied before x is moved away, since the octave shifts still need it.
                own = x;
                base.push_back(std::move(x));
                continue;
            }
            // A note without a base vector (pitch off the keyboard) is measured against zeros.
            if (!own.empty())
                for (std::size_t j = 0; j < width; ++j)
                    x[j] -= own[j];
            (shift < 0 ? down : up).push_back(std::move(x));
        }
    }
    std::vector<double> group;
    group.reserve(4 * width);
    appendColumnStats(group, base, static_cast<std::int32_t>(width));
    appendColumnMeans(group, down);
    appendColumnMeans(group, up);
    return group;
}

// Each group normalised by its centre and scale and clamped, NaN kept.
std::vector<double> normalised(const std::filesystem::path& folder, const selectors::SelectorGroup& table,
                               const std::vector<double>& group)
{
    const auto centre = loadSelectors64(folder, table.centre);
    const auto scale = loadSelectors64(folder, table.scale);
    std::vector<double> z(group.size());
    for (std::size_t m = 0; m < group.size(); ++m)
    {
        // The feature is narrowed to float before the double arithmetic, so the result depends on
        // that rounding. A table shorter than the group throws from at().
        const double value = (static_cast<double>(static_cast<float>(group[m])) - centre.at(m)) / scale.at(m);
        z[m] = std::isnan(value) ? value : std::clamp(value, -5.0, 5.0);
    }
    return z;
}

// Adds one group's share to the running scores. The length of z is divided out so that a group
// with large values does not outweigh the others; the rows are used as stored.
void addSimilarities(std::vector<double>& scores, const std::vector<double>& z, const std::vector<double>& rows)
{
    double norm = 0.0;
    for (const double value : z)
        norm += value * value;
    // With four groups the factor 4 turns the sum over groups into a mean. The floor of 1e-10 lets
    // an all-zero z add 0 to the scores instead of dividing by zero.
    const double divisor = std::max(std::sqrt(norm), 1e-10) * 4.0;
    const std::size_t size = z.size();
    // Checked once here because the loop below reads the rows through a raw pointer.
    if (rows.size() < referenceRows * size)
        throw std::out_of_range("invalid vector subscript");
    for (std::size_t r = 0; r < referenceRows; ++r)
    {
        const double* row = rows.data() + r * size;
        double dot = 0.0;
        for (std::size_t m = 0; m < size; ++m)
            dot += z[m] * row[m];
        scores[r] += dot / divisor;
    }
}

// Multiplies z as a row vector by a matrix that stores projectedWidth weights in a row for each
// input value, so input m feeds output u through entry m * projectedWidth + u.
std::vector<double> projected(const std::vector<double>& z, const std::vector<double>& projection)
{
    if (projection.size() < z.size() * projectedWidth)
        throw std::out_of_range("invalid vector subscript");
    std::vector<double> result(projectedWidth, 0.0);
    for (std::size_t m = 0; m < z.size(); ++m)
        for (std::size_t u = 0; u < projectedWidth; ++u)
            result[u] += z[m] * projection[m * projectedWidth + u];
    return result;
}

bool classObjects(const std::vector<double>& scores, const std::vector<std::uint8_t>& flags,
                  const std::vector<double>& labels, std::size_t classIndex)
{
    // Flags and labels hold three values for each reference row: row 2 has its class 1 entry at 3
    // * 2 + 1 = 7.
    std::vector<std::int32_t> members;
    for (std::size_t r = 0; r < referenceRows; ++r)
        if (flags.at(3 * r + classIndex) != 0)
            members.push_back(static_cast<std::int32_t>(r));
    members = rankedByScore(scores, std::move(members));
    // The vote reads ten members by index, so a smaller class must stop here.
    if (members.size() < 10)
        throw std::out_of_range("invalid vector subscript");
    double vote = 0.0;
    for (std::size_t i = 0; i < 10; ++i)
        vote += labels.at(3 * static_cast<std::size_t>(members[i]) + classIndex);
    vote /= 10.0;
    // The two classes lean opposite ways. Ten labels that sum to -7 give -0.7, which is still an
    // objection for class 1, while a sum of 1 gives 0.1, which is not yet one for class 2.
    return classIndex == 1 ? vote >= -0.7 : vote > 0.1;
}

} // namespace

std::vector<std::vector<double>> selectorFeatures(const Observation& observation, const std::vector<Note>& notes)
{
    const std::uint32_t frames = observation.maps.at("ema").frames;
    std::vector<std::vector<double>> groups;
    for (const auto& tensor : observation.blocks)
        groups.push_back(tensorGroup(observation, tensor, notes, frames));

    constexpr auto guideWidth = static_cast<std::size_t>(evidence::guideWidth);
    std::vector<std::vector<double>> summaries;
    // The guide is one flat array with guideWidth values for each tile, in tile order; here it is
    // cut into one vector per tile.
    for (std::size_t tile = 0; tile < observation.tileCount(); ++tile)
        summaries.emplace_back(observation.guide.begin() + static_cast<std::ptrdiff_t>(tile * guideWidth),
                               observation.guide.begin() + static_cast<std::ptrdiff_t>((tile + 1) * guideWidth));
    std::vector<double> summary;
    appendColumnStats(summary, summaries, static_cast<std::int32_t>(guideWidth));
    groups.push_back(std::move(summary));
    return groups;
}

bool applySelectors(const std::filesystem::path& folder, const Observation& observation, const Levels& levels)
{
    const auto& level0 = levels[0];
    // Tested before features are computed or tables loaded, so a list that does not qualify costs
    // nothing more.
    if (level0.size() < 4 || !allPitchesWithin(level0, 9, 96))
        return false;
    const auto groups = selectorFeatures(observation, level0);
    const auto flags = loadSelectorBytes(folder, selectors::classFlags);
    const auto labels = loadSelectors64(folder, selectors::labels);
    const bool secondClass = allPitchesWithin(level0, 33, 120);

    // Normalised once and used in both passes; the projection takes the normalised values, not the
    // raw features.
    std::vector<std::vector<double>> normalisedGroups;
    for (std::size_t k = 0; k < groups.size(); ++k)
        normalisedGroups.push_back(normalised(folder, selectors::groups[k], groups[k]));

    for (const bool inProjection : {false, true})
    {
        // Scores start at zero in each pass, so similarities of the two spaces are never added
        // together.
        std::vector<double> scores(referenceRows, 0.0);
        for (std::size_t k = 0; k < groups.size(); ++k)
        {
            const auto& table = selectors::groups[k];
            if (inProjection)
                addSimilarities(scores, projected(normalisedGroups[k], loadSelectors64(folder, table.projection)),
                                loadSelectors64(folder, table.projected));
            else
                addSimilarities(scores, normalisedGroups[k], loadSelectors64(folder, table.reference));
        }
        // Class 2 is evaluated only when the pitches allow it and class 1 has not objected, so its
        // member count does not matter otherwise. Either objection ends the function, and the
        // projected pass runs only after the first found none.
        if (classObjects(scores, flags, labels, 1) || (secondClass && classObjects(scores, flags, labels, 2)))
            return false;
    }
    return true;
}

} // namespace nurvo::engine1
