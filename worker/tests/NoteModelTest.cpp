/*
 * Runs the note model over rendered tones, silence and faulty model folders, and checks its maps,
 * progress, cancelling and error texts. checkTones renders tones, runs the model and compares the
 * maps and the decoded notes with those tones. Other tests compare runs with one another: several
 * signals on several threads must give exactly what one thread gives for each signal alone.
 * modelErrorOf turns a refused model folder into its message. The tests on the trained model are
 * skipped where its file is absent.
 */
#include "worker/NoteModel.h"

#include "engine/analysis/Errors.h"
#include "testing/Tones.h"
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>
#include <utility>

namespace nurvo
{
namespace
{

const std::filesystem::path classicFolder = std::filesystem::path(NURVO_DEV_ENGINE_DIR) / "classic" / "note";
const std::filesystem::path fixtures = std::filesystem::path(NURVO_MODEL_FIXTURES_DIR) / "notes";
constexpr double sampleRate = 22050.0;

double frameSeconds(std::int64_t frame)
{
    return noteFrameSeconds(frame);
}

// Finds the last frame that starts at or before the given time by stepping up from frame 0, so it
// needs frame times that grow. A time before frame 1 gives 0.
std::int64_t frameAt(double seconds)
{
    std::int64_t frame = 0;
    while (frameSeconds(frame + 1) <= seconds)
        ++frame;
    return frame;
}

// A map holds 88 values per frame, one for each pitch from 21 to 108. Pitch 69 in frame 150 is at
// 150 * 88 + 48 = 13248. Neither frame nor pitch is checked, so both must be in range.
float at(const std::vector<float>& map, std::int64_t frame, int pitch)
{
    return map[static_cast<size_t>(frame * 88 + (pitch - 21))];
}

// The frame of the largest onset value of pitch within +-window frames of frame.
std::int64_t onsetPeak(const NoteMaps& maps, int pitch, std::int64_t frame, std::int64_t window)
{
    // The search starts from the given frame, which must therefore lie inside the map. Only a
    // strictly larger value replaces it, so on a flat map the frame itself is returned.
    std::int64_t best = frame;
    for (std::int64_t f = std::max<std::int64_t>(0, frame - window);
         f < std::min<std::int64_t>(maps.frames, frame + window + 1); ++f)
        if (at(maps.onset, f, pitch) > at(maps.onset, best, pitch))
            best = f;
    return best;
}

// Each tone's pitch sounds in the middle of the tone, and no other pitch does; its onset peaks at its start.
enum class ExtraNotes
{
    refused,
    allowed
};

// With extra notes allowed, the number of decoded notes and their ends are not checked, but each
// tone still needs a note of its pitch and start. The note map is checked for wrong pitches in
// either mode. A failed ASSERT leaves only this function, and the calling test goes on.
void checkTones(NoteModel& model, const std::vector<testing::Tone>& tones, double seconds,
                ExtraNotes extra = ExtraNotes::refused)
{
    const std::vector<float> audio = testing::renderTones(tones, seconds, sampleRate);
    const NoteMaps maps = model.run(audio.data(), static_cast<std::int64_t>(audio.size()), {}, {});
    for (const testing::Tone& tone : tones)
    {
        SCOPED_TRACE("tone " + std::to_string(tone.pitch) + " at " + std::to_string(tone.start));
        const std::int64_t middle = frameAt(tone.start + tone.length / 2);
        for (int pitch = 21; pitch <= 108; ++pitch)
        {
            // Tones may overlap, so a pitch counts as sounding when any tone of it covers this
            // instant. In the chord of 60, 64 and 67 all three are expected at 1.0 s, the middle
            // of each.
            bool sounding = false;
            for (const testing::Tone& other : tones)
                sounding = sounding || (other.pitch == pitch && other.start < tone.start + tone.length / 2
                                        && other.start + other.length > tone.start + tone.length / 2);
            EXPECT_EQ(at(maps.note, middle, pitch) > 0.5f, sounding) << "pitch " << pitch;
        }
        // Ten frames are about 116 ms, as 172 frames span 43844 samples, so a peak well outside
        // the 35 ms allowed is still found and fails the check.
        const std::int64_t onset = onsetPeak(maps, tone.pitch, frameAt(tone.start), 10);
        EXPECT_NEAR(frameSeconds(onset), tone.start, 0.035);
    }

    // Decoded at the default settings, the notes are the tones.
    std::vector<NoteEvent> notes = decodeNotes(maps.frames, maps.note, maps.onset,
                                               decodeParams(0.6f, 50.0f, model.operatingPoint()));
    std::sort(notes.begin(), notes.end(), [](const NoteEvent& a, const NoteEvent& b) {
        return a.start < b.start || (a.start == b.start && a.pitch < b.pitch);
    });
    std::vector<testing::Tone> sorted = tones;
    std::sort(sorted.begin(), sorted.end(), [](const testing::Tone& a, const testing::Tone& b) {
        return a.start < b.start || (a.start == b.start && a.pitch < b.pitch);
    });
    if (extra == ExtraNotes::refused)
    {
        ASSERT_EQ(notes.size(), sorted.size());
    }
    for (const testing::Tone& tone : sorted)
    {
        // Matched by pitch and start together, because a phrase can repeat a pitch: the piano-like
        // one has 64 at 1.0 s and again at 3.0 s.
        const auto found = std::find_if(notes.begin(), notes.end(), [&](const NoteEvent& note) {
            return note.pitch == tone.pitch && std::abs(note.start - tone.start) <= 0.035;
        });
        ASSERT_NE(found, notes.end()) << "no note for pitch " << tone.pitch << " at " << tone.start;
        if (extra == ExtraNotes::refused)
        {
            EXPECT_NEAR(found->end, tone.start + tone.length, 0.1) << "pitch " << tone.pitch;
        }
    }
}

TEST(NoteModel, DevelopmentModelFindsSineTonesAtTheirPitchAndStart)
{
    NoteModel model(classicFolder, 2);
    checkTones(model,
               {{33, 0.30, 0.8}, {45, 1.40, 0.6}, {57, 2.20, 0.5}, {64, 2.90, 0.5}, {69, 3.60, 0.4},
                {76, 4.25, 0.5}, {88, 5.00, 0.4}, {100, 5.70, 0.5}},
               6.5);
}

TEST(NoteModel, DevelopmentModelSeparatesAChord)
{
    NoteModel model(classicFolder, 2);
    checkTones(model, {{60, 0.5, 1.0}, {64, 0.5, 1.0}, {67, 0.5, 1.0}}, 2.0);
}

struct LengthCase
{
    std::int64_t count;
    std::int32_t frames;
    // One value per window, the last one 1; a length that gives no frame still reports a single 1.
    std::vector<float> progress;
};

TEST(NoteModel, OutputLengthsAndProgressForEdgeCounts)
{
    NoteModel model(classicFolder, 2);
    // 254 samples are one too few for a frame. The first window fills 142 frames, yet 36164
    // samples, which give just 142, already report two windows. 43844 samples give 142 + 30 = 172
    // frames, and 100000 take three windows.
    const std::vector<LengthCase> cases{
        {0, 0, {1.0f}},
        {254, 0, {1.0f}},
        {255, 1, {1.0f}},
        {36164, 142, {0.5f, 1.0f}},
        {43844, 172, {0.5f, 1.0f}},
        {100000, 392, {1.0f / 3, 2.0f / 3, 1.0f}},
    };
    for (const LengthCase& c : cases)
    {
        SCOPED_TRACE(c.count);
        std::vector<float> audio(static_cast<size_t>(c.count), 0.0f);
        std::vector<float> progress;
        const NoteMaps maps = model.run(audio.data(), c.count, [&](float p) { progress.push_back(p); }, {});
        EXPECT_EQ(maps.frames, c.frames);
        EXPECT_EQ(maps.note.size(), static_cast<size_t>(c.frames) * 88);
        EXPECT_EQ(maps.onset.size(), static_cast<size_t>(c.frames) * 88);
        EXPECT_EQ(progress, c.progress);
    }
}

TEST(NoteModel, LastWindowFillsTheTailFrames)
{
    // 43,844 samples: window 1 fills frames 142..171 from its model frames 15..44.
    NoteModel model(classicFolder, 2);
    const std::vector<float> audio = testing::renderTones({{69, 0.0, 43844 / sampleRate}}, 43844 / sampleRate, sampleRate);
    const NoteMaps maps = model.run(audio.data(), static_cast<std::int64_t>(audio.size()), {}, {});
    ASSERT_EQ(maps.frames, 172);
    // Frame 150 belongs to the second window and comes from its model frame 15 + 150 - 142 = 23.
    // The tone lasts for the whole signal, so its pitch must still sound there.
    EXPECT_GT(at(maps.note, 150, 69), 0.5f);
}

TEST(NoteModel, CancelBeforeTheFirstWindowRunsNothing)
{
    NoteModel model(classicFolder, 2);
    std::vector<float> audio(50000, 0.0f);
    int progressCalls = 0;
    EXPECT_THROW(model.run(audio.data(), 50000, [&](float) { ++progressCalls; }, [] { return true; }), Cancelled);
    EXPECT_EQ(progressCalls, 0);

    // A cancel raised after the first window stops before the second.
    int asked = 0;
    // The first question is answered no and the second yes, so one window runs. progressCalls is
    // still 0 from the run above, hence exactly 1 below.
    EXPECT_THROW(model.run(audio.data(), 50000, [&](float) { ++progressCalls; }, [&] { return ++asked > 1; }),
                 Cancelled);
    EXPECT_EQ(progressCalls, 1);

    // Too short to give a frame: neither the cancel test nor a model is asked.
    EXPECT_NO_THROW(model.run(audio.data(), 254, {}, [] { return true; }));
}

TEST(NoteModel, WindowsSideBySideGiveTheMapsAndProgressOfOneAfterTheOther)
{
    const std::vector<float> audio = testing::renderTones(
        {{60, 0.5, 1.0}, {64, 1.0, 2.0}, {67, 2.5, 1.5}, {72, 3.0, 0.5}}, 5.0, sampleRate);
    std::vector<NoteMaps> maps;
    std::vector<std::vector<float>> progress;
    // The run with one thread comes first and is the reference. Equality is exact, so windows
    // finished out of order must still land in their own frames and be reported in the same order.
    for (const int threads : {1, 4})
    {
        NoteModel model(classicFolder, threads);
        // The callback writes to the last list, so this one must exist before the run starts. It
        // takes no lock and relies on run not calling it from two threads at once.
        progress.emplace_back();
        maps.push_back(model.run(audio.data(), static_cast<std::int64_t>(audio.size()),
                                 [&progress](float p) { progress.back().push_back(p); }, {}));
    }
    EXPECT_GT(progress[0].size(), 2u);
    EXPECT_EQ(progress[1], progress[0]);
    EXPECT_EQ(maps[1].frames, maps[0].frames);
    EXPECT_EQ(maps[1].note, maps[0].note);
    EXPECT_EQ(maps[1].onset, maps[0].onset);
}

// Takes the place of starting a thread and fails the way the constructor of std::thread does when
// the system has none to give. Passed to run as its last argument, it forces the path without a
// separate maker thread.
std::thread refuseThread(std::function<void()>)
{
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

TEST(NoteModel, SeveralSignalsGiveTheMapsAndProgressOfEachAloneOnEveryThreadCount)
{
    // Signals without a frame between and after others, and one that ends within a window's lead-in.
    const std::vector<std::vector<float>> audio{
        {},
        testing::renderTones({{60, 0.5, 1.0}, {67, 2.5, 1.5}}, 4.0, sampleRate),
        std::vector<float>(254, 0.1f),
        testing::renderTones({{72, 0.2, 1.5}}, 2.0, sampleRate),
    };
    // Each signal is run alone on one thread. The pairs of signal index and fraction, in this
    // order, are what the joint run has to report, including the single 1 of each signal without a
    // frame.
    NoteModel alone(classicFolder, 1);
    std::vector<NoteMaps> expected;
    std::vector<std::pair<std::size_t, float>> expectedProgress;
    for (std::size_t i = 0; i < audio.size(); ++i)
        expected.push_back(alone.run(audio[i].data(), static_cast<std::int64_t>(audio[i].size()),
                                     [&](float p) { expectedProgress.emplace_back(i, p); }, {}));
    // The last case: the system refuses the thread that makes the signals, so the windows' threads make them.
    for (const auto& [threads, refuseMaker] : {std::pair{1, false}, std::pair{3, false}, std::pair{3, true}})
    {
        SCOPED_TRACE(::testing::Message() << threads << " threads, maker refused " << refuseMaker);
        NoteModel model(classicFolder, threads);
        std::vector<int> madeTimes(audio.size(), 0);
        std::vector<NoteSignal> signals;
        // Each signal counts in its own element of madeTimes. It captures i by value because it is
        // called after the loop has moved on, while audio is taken by reference and outlives the
        // run.
        for (std::size_t i = 0; i < audio.size(); ++i)
            signals.push_back({static_cast<std::int64_t>(audio[i].size()), [&, i]
                               {
                                   ++madeTimes[i];
                                   return audio[i];
                               }});
        std::vector<std::pair<std::size_t, float>> progress;
        const auto onProgress = [&](std::size_t i, float p) { progress.emplace_back(i, p); };
        const std::vector<NoteMaps> maps = refuseMaker ? model.run(std::move(signals), onProgress, {}, refuseThread)
                                                       : model.run(std::move(signals), onProgress, {});
        ASSERT_EQ(maps.size(), expected.size());
        for (std::size_t i = 0; i < maps.size(); ++i)
        {
            EXPECT_EQ(maps[i].frames, expected[i].frames) << i;
            EXPECT_EQ(maps[i].note, expected[i].note) << i;
            EXPECT_EQ(maps[i].onset, expected[i].onset) << i;
        }
        EXPECT_EQ(progress, expectedProgress);
        // A signal without frames need not be made; one with frames is made once.
        EXPECT_EQ(madeTimes[1], 1);
        EXPECT_EQ(madeTimes[3], 1);
    }
}

TEST(NoteModel, ASignalMadeShortOrACancelEndsARunOfSeveral)
{
    const std::vector<float> audio(100000, 0.0f);
    // The last case: the system refuses the thread that makes the signals, so the windows' threads make them.
    for (const auto& [threads, refuseMaker] : {std::pair{1, false}, std::pair{3, false}, std::pair{3, true}})
    {
        SCOPED_TRACE(::testing::Message() << threads << " threads, maker refused " << refuseMaker);
        NoteModel model(classicFolder, threads);
        // Atomic because the signals may be made on a thread of the run rather than on the test's
        // own.
        std::atomic<int> secondMade{0};
        // Gives three signals, of which only the second has a variable count. It is made with
        // 100000 samples whatever its count, so a count of 100001 is one sample short and 100000
        // is a good run.
        const auto signals = [&](std::int64_t secondCount)
        {
            return std::vector<NoteSignal>{{100000, [&] { return audio; }},
                                           {secondCount,
                                            [&]
                                            {
                                                ++secondMade;
                                                return audio;
                                            }},
                                           {100000, [&] { return audio; }}};
        };
        const auto run = [&](std::vector<NoteSignal> of, const NoteModel::SignalProgress& progress,
                             const std::function<bool()>& cancelled)
        {
            return refuseMaker ? model.run(std::move(of), progress, cancelled, refuseThread)
                               : model.run(std::move(of), progress, cancelled);
        };
        try
        {
            run(signals(100001), {}, {});
            ADD_FAILURE() << "no error";
        }
        catch (const Error& error)
        {
            EXPECT_STREQ(error.what(), "nurvo::NoteModel: a signal was made with another length than its count");
        }
        // A signal whose making failed is not made again by its other windows.
        EXPECT_EQ(secondMade, 1);
        // Cancelled after the first signal's windows: nothing of the second is reported.
        std::vector<std::size_t> reported;
        // 100000 samples are three windows, so the cancel test turns true once the first signal
        // has reported three times. Whatever threads have already done for the second signal, it
        // must not be reported.
        EXPECT_THROW(run(signals(100000), [&](std::size_t i, float) { reported.push_back(i); },
                         [&] { return !reported.empty() && reported.back() == 0 && reported.size() == 3; }),
                     Cancelled);
        EXPECT_EQ(reported, (std::vector<std::size_t>{0, 0, 0}));
    }
}

// Loads a model folder and runs it once, so that faults found while loading and faults found while
// running both come back as text. 1000 samples are enough for a frame; below 255 no model would be
// asked, and a wrong output shape would go unseen. Errors other than ModelError pass through.
std::string modelErrorOf(const std::filesystem::path& folder)
{
    try
    {
        NoteModel model(folder, 1);
        std::vector<float> audio(1000, 0.0f);
        model.run(audio.data(), 1000, {}, {});
    }
    catch (const ModelError& error)
    {
        return error.what();
    }
    return "no error";
}

TEST(NoteModel, RefusesEveryContractViolationWithItsMessage)
{
    // The last folder shows that an output beyond the required ones is accepted; the tests below
    // copy from it as their working model.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"dynamic-frontend", "nurvo: frontend.onnx must take float32 [1, 43844] and give one output"},
        {"frontend-two-outputs", "nurvo: frontend.onnx must take float32 [1, 43844] and give one output"},
        {"notes-wrong-input", "nurvo: notes.onnx must take float32 [1, 172, 264, 8]"},
        {"notes-capital-note", "nurvo: notes.onnx must have outputs \"note\" and \"onset\""},
        {"frontend-wrong-output-shape", "nurvo: frontend.onnx gave an unexpected output shape"},
        {"notes-wrong-output-shape", "nurvo: notes.onnx gave an unexpected output shape"},
        {"good-extra-output", "no error"},
    };
    for (const auto& [folder, message] : cases)
        EXPECT_EQ(modelErrorOf(fixtures / folder), message) << folder;
}

// Gives each test an empty folder of its own, into which copy puts single files from the fixture
// that loads without error, and removes it afterwards.
class NoteModelFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = nurvo::testing::createScratchFolder("nurvo-note-model-test-");
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    void copy(const std::string& name) const
    {
        std::filesystem::copy_file(fixtures / "good-extra-output" / name, folder / name);
    }
    std::filesystem::path folder;
};

TEST_F(NoteModelFolder, MissingFilesAreNamedFrontendFirst)
{
    copy("operating.json");
    EXPECT_EQ(modelErrorOf(folder), "nurvo: missing model file " + (folder / "frontend.onnx").string());
    copy("frontend.onnx");
    EXPECT_EQ(modelErrorOf(folder), "nurvo: missing model file " + (folder / "notes.onnx").string());
    // A folder of that name still counts as missing: that something exists under the path is not
    // enough.
    std::filesystem::create_directory(folder / "notes.onnx");
    EXPECT_EQ(modelErrorOf(folder), "nurvo: missing model file " + (folder / "notes.onnx").string());
}

TEST_F(NoteModelFolder, UnloadableModelAndMissingOperatingPointAreRefused)
{
    copy("frontend.onnx");
    copy("notes.onnx");
    EXPECT_THROW(NoteModel(folder, 1), ModelError); // no operating.json
    copy("operating.json");
    // Overwrites the good copy, so the file exists and gets past the check for missing files.
    std::ofstream(folder / "notes.onnx", std::ios::trunc) << "not a model";
    EXPECT_EQ(modelErrorOf(folder).rfind("nurvo: cannot load the note model: ", 0), 0u);
}

// The trained model in the shared models folder: tests only, never copied into the repository.
class TrainedNoteModel : public ::testing::Test
{
protected:
    // A skip in SetUp keeps the test body from running, so a test here never tries to load a model
    // that is absent.
    void SetUp() override
    {
        if (!std::filesystem::exists(folder / "notes.onnx"))
            GTEST_SKIP() << "no trained note model in " << folder;
    }
    const std::filesystem::path folder = std::filesystem::path(NURVO_SHARED_MODELS_DIR) / "basic-pitch";
};

TEST_F(TrainedNoteModel, SineTonesAndAChordGiveTheirNotes)
{
    NoteModel model(folder, 4);
    checkTones(model, {{45, 0.30, 0.6}, {57, 1.10, 0.5}, {64, 1.80, 0.5}, {69, 2.50, 0.4}, {76, 3.10, 0.5}}, 4.0);
    checkTones(model, {{60, 0.5, 1.0}, {64, 0.5, 1.0}, {67, 0.5, 1.0}}, 2.0);
}

TEST_F(TrainedNoteModel, EdgeLengthsAndCancel)
{
    NoteModel model(folder, 2);
    std::vector<float> audio(43844, 0.0f);
    EXPECT_EQ(model.run(audio.data(), 255, {}, {}).frames, 1);
    EXPECT_EQ(model.run(audio.data(), 43844, {}, {}).frames, 172);
    EXPECT_THROW(model.run(audio.data(), 43844, {}, [] { return true; }), Cancelled);
}

TEST_F(TrainedNoteModel, PianoLikePhraseGivesItsNotes)
{
    NoteModel model(folder, 4);
    std::vector<testing::Tone> phrase;
    const int pitches[] = {60, 64, 67, 72, 67, 64};
    // Tones of 0.45 s start every 0.5 s, which leaves 0.05 s between them; the last ends at 3.45
    // s, inside the 4 s rendered.
    for (int i = 0; i < 6; ++i)
        phrase.push_back({pitches[i], 0.5 + 0.5 * i, 0.45, 0.3, 8});
    checkTones(model, phrase, 4.0, ExtraNotes::allowed);
}

} // namespace
} // namespace nurvo
