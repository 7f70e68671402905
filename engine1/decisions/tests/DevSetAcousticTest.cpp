// The development Engine 1.0 set's acoustic models, opened and run the way the acoustic engine opens them:
// every name and shape the tile pass relies on, and maps that decode to the tones of the features.
#include "engine1/acoustic/AcousticImpl.h"
#include "engine1/acoustic/MapDecoding.h"
#include "engine/analysis/HarmonicFeatures.h"
#include "testing/Tones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace nurvo::engine1
{
namespace
{

// Runs the development set's ONNX models through the acoustic engine's own sessions, checking
// first their ports against a written contract and then what they compute for one tile with two
// sine tones. The tile's features enter "start", whose outputs lead through "middle" to "ema" and
// the heads, while "raw" and "wide" read the features directly. Logits become maps and maps become
// notes, so the checks can speak of pitches and onsets. The last test swaps in profile folders and
// changes the gain to see the maps move. Tensors borrow the vectors they are made from, so those
// vectors must outlive the runs.
const std::filesystem::path setFolder = std::filesystem::path(NURVO_DEV_ENGINE_DIR) / "engine1";

using Shape = std::vector<std::int64_t>;
// One input or output of a model. Its place in the list matters too, because expectPorts compares
// by position.
struct Port
{
    std::string name;
    Shape shape;
};
struct ModelContract
{
    std::string model;
    std::vector<Port> inputs;
    std::vector<Port> outputs;
};

const Shape spec{1, 27, 690, 264};
// The sizes asserted after the runs follow from these shapes: 173 * 88 * 288 = 4384512 values for
// `steps`, 690 * 88 * 96 = 5829120 for `fine` and 690 * 88 = 60720 for `map`.
const Shape steps{1, 173, 88, 288};
const Shape fine{1, 690, 88, 96};
const Shape map{1, 690, 88};
const Shape gain{1080};
// The order is relied on: mapsOf takes attack, held, end and offset from positions 0 to 3.
const std::vector<Port> four{{"attack_logit", map}, {"held_logit", map}, {"end_logit", map}, {"offset", map}};
// These models share one set of ports, and in the neutral set each must return exactly the maps of
// "ema".
const std::array<const char*, 8> heads{"focus", "joint", "rl", "supervised", "risk2048", "risk3072", "risk4096",
                                       "transfer"};

std::vector<ModelContract> contracts()
{
    // The extra outputs of "ema" go after the common four, so the first four positions mean the
    // same for each model that produces maps.
    auto seven = four;
    seven.insert(seven.end(), {{"hidden", fine}, {"block10", steps}, {"guide", {1, 128}}});
    std::vector<ModelContract> all{
        {"start", {{"spec", spec}}, {{"x4", steps}, {"fine", fine}, {"block2", steps}}},
        {"middle", {{"x4", steps}, {"gain", gain}}, {{"x8", steps}, {"block6", steps}}},
        {"ema", {{"x8", steps}, {"fine", fine}, {"gain", gain}}, seven},
        {"raw", {{"spec", spec}}, four},
        {"wide", {{"spec", spec}}, four},
    };
    for (const char* head : heads)
        all.push_back({head, {{"x8", steps}, {"fine", fine}}, four});
    return all;
}

std::vector<Port> portsOf(Ort::Session& session, bool inputs)
{
    Ort::AllocatorWithDefaultOptions allocator;
    std::vector<Port> ports;
    const std::size_t count = inputs ? session.GetInputCount() : session.GetOutputCount();
    for (std::size_t i = 0; i < count; ++i)
    {
        // `info` needs a name of its own: the tensor description taken from it is a view into it
        // and would dangle if it came from a temporary.
        const auto info = inputs ? session.GetInputTypeInfo(i) : session.GetOutputTypeInfo(i);
        const auto tensor = info.GetTensorTypeAndShapeInfo();
        EXPECT_EQ(tensor.GetElementType(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
        // The allocated name is freed at the end of this statement; by then the std::string in
        // Port holds its own copy.
        ports.push_back({inputs ? session.GetInputNameAllocated(i, allocator).get()
                                : session.GetOutputNameAllocated(i, allocator).get(),
                         tensor.GetShape()});
    }
    return ports;
}

void expectPorts(const std::vector<Port>& actual, const std::vector<Port>& expected, const std::string& what)
{
    // A differing count ends this helper before the loop could index past `actual`. It does not
    // end the calling test, which goes on to the next model.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(actual[i].name, expected[i].name) << what << " " << i;
        EXPECT_EQ(actual[i].shape, expected[i].shape) << what << " " << expected[i].name;
    }
}

TEST(DevSetAcoustic, EveryModelHasTheNamesAndShapesTheTilePassReads)
{
    Acoustic acoustic(setFolder, 1, {}, cpuProvider);
    for (const auto& contract : contracts())
    {
        const bool secondary = contract.model == "raw" || contract.model == "wide";
        auto session = acoustic.impl().createSession(contract.model, secondary);
        expectPorts(portsOf(session, true), contract.inputs, contract.model + " inputs");
        expectPorts(portsOf(session, false), contract.outputs, contract.model + " outputs");
    }
}

// The harmonic features of one tile with two sine tones: a loud one (-6 dBFS) and, soon after it (loudness is
// graded against the loudest tone within half a second), one 20 dB quieter; silence elsewhere.
struct TileTone
{
    int pitch;
    double amplitude;
    // Frames are 256 samples at 22050 Hz and the end is exclusive: 50 to 200 is 150 frames, about
    // 1.74 s.
    int firstFrame;
    int endFrame;
};
// The quiet tone begins 30 frames, about 0.35 s, after the loud one ends, which keeps it within
// the half second that the grading looks at.
const std::array<TileTone, 2> tileTones{{{69, 0.5, 50, 200}, {76, 0.05, 230, 380}}};

std::vector<float> toneFeatures()
{
    constexpr double hop = 256.0, rate = 22050.0;
    std::vector<testing::Tone> tones;
    for (const auto& tone : tileTones)
        tones.push_back({tone.pitch, tone.firstFrame * hop / rate, (tone.endFrame - tone.firstFrame) * hop / rate,
                         tone.amplitude});
    // Rendered at 44.1 kHz and brought to the tile's rate as the worker does.
    const auto audio = testing::renderTones(tones, 176400 / rate, 2.0 * rate);
    // harmonicFeatures receives a bare pointer without a length, so the audio has to fill the
    // whole tile: 176400 / 22050 = 8 s. The converted samples are a temporary that lives until the
    // call has returned.
    return harmonicFeatures(toInt16(audio.data(), audio.size()).data());
}

// Nothing is copied: the tensor points at the vector's storage. The vector must stay alive and
// must not be resized while the tensor is in use, which is why callers keep named vectors beside
// their inputs.
Ort::Value wrap(std::vector<float>& values, const Shape& shape)
{
    static const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    return Ort::Value::CreateTensor<float>(memory, values.data(), values.size(), shape.data(), shape.size());
}

std::vector<float> valuesOf(const Ort::Value& value)
{
    // The values are copied out, so they remain usable after the session's output tensors are
    // released.
    const auto count = value.GetTensorTypeAndShapeInfo().GetElementCount();
    const float* data = value.GetTensorData<float>();
    return {data, data + count};
}

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// Turns the first four outputs into the form decodeMaps reads; further outputs, such as those of
// "ema", are ignored. Attack, held and end are logits and go through the sigmoid, the offset is
// taken as it is, and the attack logit is kept beside its probability.
C11Maps mapsOf(const std::vector<std::vector<float>>& outputs)
{
    C11Maps maps;
    maps.frames = 690;
    maps.samples = 176400;
    for (std::size_t i = 0; i < 690 * 88; ++i)
    {
        maps.attack.push_back(sigmoid(outputs[0][i]));
        maps.held.push_back(sigmoid(outputs[1][i]));
        maps.end.push_back(sigmoid(outputs[2][i]));
        maps.offset.push_back(outputs[3][i]);
        maps.attackLogit.push_back(outputs[0][i]);
    }
    return maps;
}

// The results come back in the order of `outputNames`, and callers index them by that order. A
// caller may ask for a subset, as the profile test does when it leaves out "block2".
std::vector<std::vector<float>> run(Acoustic::Impl& impl, const std::string& model,
                                    const std::vector<const char*>& inputNames, const std::vector<Ort::Value>& inputs,
                                    const std::vector<const char*>& outputNames)
{
    std::vector<std::vector<float>> values;
    for (const auto& output : impl.run(model, inputNames, inputs.data(), outputNames))
        values.push_back(valuesOf(output));
    return values;
}

// The caller varies the first threshold only; the second stays at 0.5. Callers compare the whole
// list, so one spurious note fails a check just as a lost one does.
std::vector<int> pitchesOf(const std::vector<std::vector<float>>& fourMaps, double threshold)
{
    std::vector<int> pitches;
    for (const auto& note : decodeMaps(mapsOf(fourMaps), threshold, 0.5))
        pitches.push_back(note.pitch);
    return pitches;
}

TEST(DevSetAcoustic, TheChainAndEveryHeadMapTheTonesWithAttackPeaksGradedByLevel)
{
    Acoustic acoustic(setFolder, 1, {}, cpuProvider);
    auto& impl = acoustic.impl();
    auto features = toneFeatures();
    // Ort::Value can be moved but not copied, so the inputs are pushed one by one instead of given
    // as an initializer list.
    std::vector<Ort::Value> specInput;
    specInput.push_back(wrap(features, spec));

    auto start = run(impl, "start", {"spec"}, specInput, {"x4", "fine", "block2"});
    ASSERT_EQ(start[0].size(), 4384512u);
    ASSERT_EQ(start[1].size(), 5829120u);
    ASSERT_EQ(start[2].size(), 4384512u);
    // A gain of 1 in all 1080 places is the plain chain; the profile test lowers parts of it.
    std::vector<float> gainValues(1080, 1.0f);
    std::vector<Ort::Value> middleInputs;
    middleInputs.push_back(wrap(start[0], steps));
    middleInputs.push_back(wrap(gainValues, gain));
    auto middle = run(impl, "middle", {"x4", "gain"}, middleInputs, {"x8", "block6"});
    ASSERT_EQ(middle[0].size(), 4384512u);
    ASSERT_EQ(middle[1].size(), 4384512u);

    std::vector<Ort::Value> emaInputs;
    emaInputs.push_back(wrap(middle[0], steps));
    emaInputs.push_back(wrap(start[1], fine));
    emaInputs.push_back(wrap(gainValues, gain));
    const auto ema = run(impl, "ema", {"x8", "fine", "gain"}, emaInputs,
                         {"attack_logit", "held_logit", "end_logit", "offset", "hidden", "block10", "guide"});
    ASSERT_EQ(ema.size(), 7u);
    EXPECT_EQ(ema[4], start[1]) << "hidden is fine";
    // The neutral set gives a guide of zeros, one per column of its {1, 128} shape.
    EXPECT_EQ(ema[6], std::vector<float>(128, 0.0f));

    const std::vector<std::vector<float>> emaMaps(ema.begin(), ema.begin() + 4);
    for (const auto& values : emaMaps)
    {
        ASSERT_EQ(values.size(), 60720u);
        // ASSERT rather than EXPECT, so that a broken map stops at its first bad value instead of
        // reporting up to 60720 of them.
        for (float value : values)
            ASSERT_TRUE(std::isfinite(value));
    }
    for (float offset : emaMaps[3])
        ASSERT_TRUE(offset >= -1.0f && offset <= 0.0f) << offset;

    const auto maps = mapsOf(emaMaps);
    const auto both = decodeMaps(maps, 0.6, 0.5);
    // The count has to hold before the two notes are indexed.
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].pitch, 69);
    EXPECT_EQ(both[1].pitch, 76);
    // Frame 50 starts at 50 * 256 / 22050 = 0.580 s and frame 230 at 2.670 s. A frame lasts 11.6
    // ms, so the tolerance is less than two frames.
    EXPECT_NEAR(both[0].start, 50 * 256 / 22050.0, 0.02);
    EXPECT_NEAR(both[1].start, 230 * 256 / 22050.0, 0.02);
    // The loud tone's attack peak passes the two highest thresholds, the quiet one's only the lower ones.
    const auto loudOnly = decodeMaps(maps, 0.9, 0.5);
    ASSERT_EQ(loudOnly.size(), 1u);
    EXPECT_EQ(loudOnly[0].pitch, 69);
    EXPECT_EQ(decodeMaps(maps, 0.99, 0.5).size(), 1u);
    EXPECT_EQ(decodeMaps(maps, 0.2, 0.5).size(), 2u);
    // Between onsets the attack stays below the onset candidates' 0.02.
    int candidates = 0;
    // This counts cells of the map, not peaks, so each tone may reach 0.02 in one cell only. A
    // wider attack would raise the count even if the decoded notes stayed the same.
    for (float attack : maps.attack)
        candidates += attack >= 0.02f ? 1 : 0;
    EXPECT_EQ(candidates, 2);

    // The heads take no gain. The same two tensors serve all of them, since a run only reads its
    // inputs.
    std::vector<Ort::Value> headInputs;
    headInputs.push_back(wrap(middle[0], steps));
    headInputs.push_back(wrap(start[1], fine));
    for (const char* head : heads)
        EXPECT_EQ(run(impl, head, {"x8", "fine"}, headInputs, {"attack_logit", "held_logit", "end_logit", "offset"}),
                  emaMaps)
            << head;
    // "raw" and "wide" hear the same tones by their own means.
    for (const char* secondary : {"raw", "wide"})
        EXPECT_EQ(pitchesOf(run(impl, secondary, {"spec"}, specInput,
                                {"attack_logit", "held_logit", "end_logit", "offset"}),
                            0.6),
                  (std::vector<int>{69, 76}))
            << secondary;
}

// The acoustic files of the forcing profiles move or raise the tones as their table says.
TEST(DevSetAcoustic, TheProfilesShiftOrBoostTheirMaps)
{
    const auto profiles = std::filesystem::path(NURVO_DEV_ENGINE_DIR) / "engine1-profiles";
    const std::vector<const char*> fourNames{"attack_logit", "held_logit", "end_logit", "offset"};
    auto features = toneFeatures();
    std::vector<Ort::Value> specInput;
    specInput.push_back(wrap(features, spec));
    Acoustic neutral(setFolder, 1, {}, cpuProvider);
    // "start" of the neutral set runs once and feeds the models of the different profiles, so a
    // difference in pitch comes from the profile's own model or the gain.
    auto start = run(neutral.impl(), "start", {"spec"}, specInput, {"x4", "fine"});

    // ema with the gain of the plain chain, of "lower" (values 288..359 at 0.5) and of "upper" (720..791).
    const auto emaPitches = [&](const char* profile, int lowered)
    {
        // `lowered` is the first of 72 gain values to halve, and 0 means none, so a band starting
        // at 0 cannot be requested this way.
        std::vector<float> gainValues(1080, 1.0f);
        if (lowered != 0)
            std::fill_n(gainValues.begin() + lowered, 72, 0.5f);
        std::vector<Ort::Value> inputs;
        inputs.push_back(wrap(start[0], steps)); // middle passes x4 on as x8
        inputs.push_back(wrap(start[1], fine));
        inputs.push_back(wrap(gainValues, gain));
        Acoustic acoustic(profiles / profile, 1, {}, cpuProvider);
        return pitchesOf(run(acoustic.impl(), "ema", {"x8", "fine", "gain"}, inputs, fourNames), 0.6);
    };
    const std::vector<int> plain{69, 76};
    // An octave is 12 semitones: 69 and 76 become 81 and 88 here, and 57 and 64 in `down`.
    const std::vector<int> up{81, 88};
    const std::vector<int> down{57, 64};
    EXPECT_EQ(emaPitches("octave-vote", 0), plain);
    // "octave-vote" must react to the upper band alone; lowering 288 to 359 leaves its pitches
    // where they were.
    EXPECT_EQ(emaPitches("octave-vote", 288), plain);
    EXPECT_EQ(emaPitches("octave-vote", 720), up);
    EXPECT_EQ(emaPitches("rebalance", 0), plain);
    EXPECT_EQ(emaPitches("rebalance", 288), up);
    EXPECT_EQ(emaPitches("rebalance-control", 720), down);
    EXPECT_EQ(emaPitches("register+12", 720), plain); // a neutral ema through the profile's link

    Acoustic wide(profiles / "wide+12", 1, {}, cpuProvider);
    // Both secondary models come from the same profile folder, yet only "wide" is shifted, so the
    // effect can be traced to that one file.
    EXPECT_EQ(pitchesOf(run(wide.impl(), "wide", {"spec"}, specInput, fourNames), 0.6), up);
    EXPECT_EQ(pitchesOf(run(wide.impl(), "raw", {"spec"}, specInput, fourNames), 0.6), plain);

    // The quiet profile's risk4096 lifts every onset by 4 logits: the quiet tone passes 0.9 there too.
    std::vector<Ort::Value> headInputs;
    headInputs.push_back(wrap(start[0], steps));
    headInputs.push_back(wrap(start[1], fine));
    Acoustic quiet(profiles / "quiet", 1, {}, cpuProvider);
    // At 0.6 the quiet tone is found and at 0.9 it is not, so its attack logit lies between about
    // 0.41 and 2.20. Adding 4 gives at least 4.41, a probability near 0.988.
    EXPECT_EQ(pitchesOf(run(quiet.impl(), "risk4096", {"x8", "fine"}, headInputs, fourNames), 0.9), plain);
    // The other risk model of the profile is not lifted, so at 0.9 it finds the loud tone alone.
    EXPECT_EQ(pitchesOf(run(quiet.impl(), "risk2048", {"x8", "fine"}, headInputs, fourNames), 0.9),
              std::vector<int>{69});
}

} // namespace
} // namespace nurvo::engine1
