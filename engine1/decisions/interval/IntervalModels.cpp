/*
 * Turns a note list and its waveform into octave corrections: feature rows are built per
 * candidate, normalised in place, scored by two ONNX models and grouped by pitch for a verdict. A
 * pitch is judged as a whole from its candidates, then tested for collisions, and either all its
 * notes after the opening cutoff move down 12 or none do. Three consecutive values per candidate,
 * for -12, 0 and +12, is the layout shared by the tensor shape, the scores and the probabilities,
 * so a change to one must reach them all.
 */
#include "engine1/decisions/interval/IntervalModels.h"

#include "engine/analysis/Errors.h"
#include "engine1/decisions/features/IntervalFeatures.h"
#include "engine1/decisions/notes/IntervalNotes.h"
#include "engine1/decisions/notes/NoteLists.h"

#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

namespace nurvo::engine1
{

namespace
{

constexpr std::size_t shiftCount = 3; // -12, 0, +12
// The means of all columns come first, then the scales, as raw floats in the machine's byte order.
// With 44 columns that is 2 * 44 * 4 = 352 bytes.
constexpr std::size_t normBytes = 2 * intervalRowWidth * sizeof(float);

struct FeatureNorm
{
    std::array<float, intervalRowWidth> mean{};
    std::array<float, intervalRowWidth> scale{};
};

FeatureNorm readNorm(const std::filesystem::path& modelFolder)
{
    std::ifstream file(modelFolder / "interval.norm", std::ios::binary);
    std::array<char, normBytes> bytes{};
    // A short read fails the stream, so a truncated file ends in the same error as an absent one.
    // Bytes after the first normBytes are not looked at.
    if (!file || !file.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        throw ModelError("interval normalization missing");
    FeatureNorm norm;
    std::memcpy(norm.mean.data(), bytes.data(), sizeof norm.mean);
    std::memcpy(norm.scale.data(), bytes.data() + sizeof norm.mean, sizeof norm.scale);
    return norm;
}

void normalise(std::vector<float>& features, const FeatureNorm& norm)
{
    for (std::size_t i = 0; i < features.size(); ++i)
    {
        // The rows lie back to back, so the remainder is the column: with 44 columns, index 45 is
        // column 1 of the second row.
        const std::size_t k = i % intervalRowWidth;
        // Written as a negated comparison so that a NaN scale is refused along with zero and
        // negative ones.
        if (!(norm.scale[k] > 0.0f))
            throw ModelError("bad feature scale");
        // With mean 2 and scale 0.5, a value of 9 becomes 14 and enters the models as 6.
        features[i] = std::clamp((features[i] - norm.mean[k]) / norm.scale[k], -6.0f, 6.0f);
    }
}

// The two models' mean softmax probability of each candidate's three shifts; their raw outputs go to scores.
std::vector<float> shiftProbabilities(std::vector<float>& features, std::size_t candidates,
                                      const std::filesystem::path& modelFolder, std::vector<float>& scores)
{
    Ort::Env environment(ORT_LOGGING_LEVEL_WARNING, "interval");
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    options.SetInterOpNumThreads(1);
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    const std::array<std::int64_t, 2> shape{static_cast<std::int64_t>(shiftCount * candidates),
                                            static_cast<std::int64_t>(intervalRowWidth)};
    // The tensor borrows the vector's memory instead of copying it, so features must not be
    // resized or destroyed until both sessions have run.
    const Ort::Value input =
        Ort::Value::CreateTensor<float>(memory, features.data(), features.size(), shape.data(), shape.size());
    const char* inputName = "x";
    const char* outputName = "y";

    std::vector<float> probabilities(shiftCount * candidates, 0.0f);
    for (const char* model : {"interval-full-0.onnx", "interval-full-1.onnx"})
    {
        Ort::Session session(environment, (modelFolder / model).c_str(), options);
        const auto outputs = session.Run(Ort::RunOptions{nullptr}, &inputName, &input, 1, &outputName, 1);
        const auto info = outputs.front().GetTensorTypeAndShapeInfo();
        // Only the count decides; a tensor of another element type cannot be read as floats.
        if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT
            || info.GetElementCount() != shiftCount * candidates)
            throw ModelError("interval shape");
        const float* logits = outputs.front().GetTensorData<float>();
        // Stored model after model: two candidates give six values of the first model, then six of
        // the second. They are appended before the finiteness check, so they remain in scores if
        // that check throws.
        scores.insert(scores.end(), logits, logits + shiftCount * candidates);
        for (std::size_t i = 0; i < candidates; ++i)
        {
            const float* o = logits + shiftCount * i;
            // Subtracting the largest logit makes the greatest exponent 0, so exp cannot overflow
            // and a finite row sums to at least 1. Logits 2, 0, 0 become 1, 0.135, 0.135, which
            // gives about 0.79 for the first shift.
            const float m = std::max({o[0], o[1], o[2]});
            const std::array<float, shiftCount> e{std::exp(o[0] - m), std::exp(o[1] - m), std::exp(o[2] - m)};
            const float sum = e[0] + e[1] + e[2];
            // A NaN or +infinity among the logits makes the sum NaN. A lone -infinity passes, as
            // it just contributes 0.
            if (!std::isfinite(sum))
                throw ModelError("nonfinite interval");
            // The factor 0.5 averages exactly two models: 0.8 and 0.6 add up to 0.7. Another model
            // in the list would need a different weight.
            for (std::size_t s = 0; s < shiftCount; ++s)
                probabilities[shiftCount * i + s] += 0.5f * e[s] / sum;
        }
    }
    return probabilities;
}

} // namespace

bool octaveTooHigh(std::int32_t pitch, const std::vector<std::array<float, 3>>& candidates)
{
    // Leaving here with fewer than three candidates also keeps the division below from seeing an
    // empty list.
    if (candidates.size() < 3 || pitch < 33)
        return false;
    float lowerSum = 0.0f;
    std::size_t lowerVotes = 0;
    for (const auto& p : candidates)
    {
        lowerSum += p[0];
        lowerVotes += p[0] >= p[1] && p[0] >= p[2] ? 1 : 0;
    }
    const float mean = lowerSum / static_cast<float>(candidates.size());
    // The two-thirds test stays in whole numbers to avoid rounding: of 3 candidates 2 votes
    // suffice (6 >= 6), of 4 it takes 3 (9 >= 8).
    return mean >= 0.68f && 3 * lowerVotes >= 2 * candidates.size();
}

std::vector<Note> intervalModels(std::vector<Note> notes, const Waveform& waveform,
                                 const std::filesystem::path& modelFolder, std::vector<float>& scores,
                                 int threads)
{
    auto candidates = intervalFeatures(waveform, notes, threads);
    if (candidates.pitches.empty())
        return notes;
    normalise(candidates.features, readNorm(modelFolder));
    const auto probabilities =
        shiftProbabilities(candidates.features, candidates.pitches.size(), modelFolder, scores);

    std::map<std::int32_t, std::vector<std::array<float, shiftCount>>> groups;
    for (std::size_t i = 0; i < candidates.pitches.size(); ++i)
        groups[candidates.pitches[i]].push_back(
            {probabilities[shiftCount * i], probabilities[shiftCount * i + 1], probabilities[shiftCount * i + 2]});

    // Each pitch is judged on the input notes alone, so the moves of one pitch cannot block or carry
    // another's.
    const double cutoff = openingCutoff(notes);
    std::set<std::int32_t> lowered;
    for (const auto& [r, group] : groups)
    {
        const std::int32_t pitch = r; // a plain variable, for the lambda below
        if (!octaveTooHigh(pitch, group))
            continue;
        // One colliding note holds back every note of its pitch, because mergeIntervals rejects a
        // pitch that moved only in part. Notes up to the cutoff are skipped here since they would
        // not move anyway.
        const bool blocked = std::any_of(notes.begin(), notes.end(),
                                         [&](const Note& x)
                                         {
                                             return x.start > cutoff && x.pitch == pitch
                                                    && collides(notes, {x.start, x.end, pitch - 12});
                                         });
        if (!blocked)
            lowered.insert(pitch);
    }
    auto out = notes;
    bool moved = false;
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (notes[i].start > cutoff && lowered.count(notes[i].pitch) != 0)
        {
            out[i].pitch = notes[i].pitch - 12;
            moved = true;
        }
    // A lowered pitch can change a note's place in the order, so the list is sorted again. Without
    // a move it keeps the caller's order.
    return moved ? sorted(std::move(out)) : out;
}

} // namespace nurvo::engine1
