/*
 * Tests the step that turns an Analysis of three part records into three lanes of notes measured
 * in beats. Most tests pass ready-made single notes for part 0, which makes starts, lengths and
 * order predictable without any maps. The map tests use synthetic analyses and compare
 * decodeParts, which uses threads, with decodePart called record by record on one shared context.
 * The last test breaks a record on purpose and expects the decoder's own error to reach the
 * caller.
 */
#include "engine/analysis/PartDecoding.h"

#include "engine/analysis/Errors.h"
#include "engine/analysis/tests/support/SyntheticMaps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <system_error>

namespace nurvo
{
namespace
{

// Sets only the part ids. The silent flags keep their default, so a test that wants a silent part
// sets the flag itself, and parts left alone come back as Done.
Analysis silentAnalysis(std::uint8_t first, std::uint8_t second, std::uint8_t third)
{
    Analysis analysis;
    analysis.parts[0].partId = first;
    analysis.parts[1].partId = second;
    analysis.parts[2].partId = third;
    return analysis;
}

// Fixes the arguments that don't matter to these tests. The notes are passed by address and stand
// in for the decoded notes of each record whose part id is 0.
Lanes decodeWithSingleNotes(const Analysis& analysis, const std::vector<NoteEvent>& notes, double bpm,
                            double leadBeats, float minLengthMs = 0.0f, std::int32_t vocalsOnly = 0)
{
    return decodeParts(analysis, 0.5f, minLengthMs, 0, bpm, leadBeats, NoteThresholds{}, 0.5f, &notes, vocalsOnly);
}

// Compares floating-point fields exactly, with no tolerance, because the threaded and sequential
// paths must do the same arithmetic.
void expectSameLanes(const Lanes& a, const Lanes& b)
{
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(a[i].part, b[i].part);
        EXPECT_EQ(a[i].status, b[i].status) << "lane " << i;
        EXPECT_EQ(a[i].tracked, b[i].tracked) << "lane " << i;
        // An ASSERT in a helper leaves only the helper. Here it keeps the loop below from indexing
        // past the shorter list, while the calling test goes on.
        ASSERT_EQ(a[i].notes.size(), b[i].notes.size()) << "lane " << i;
        for (std::size_t n = 0; n < a[i].notes.size(); ++n)
        {
            EXPECT_EQ(a[i].notes[n].start, b[i].notes[n].start);
            EXPECT_EQ(a[i].notes[n].length, b[i].notes[n].length);
            EXPECT_EQ(a[i].notes[n].pitch, b[i].notes[n].pitch);
            EXPECT_EQ(a[i].notes[n].velocity, b[i].notes[n].velocity);
        }
    }
}

TEST(PartDecoding, QuantizeModeForClampsTheChoice)
{
    // Choices outside 0 to 6 move to the nearest end: -3 becomes 0 and 9 becomes 6.
    EXPECT_EQ(quantizeModeFor(-3), 0);
    EXPECT_EQ(quantizeModeFor(3), 3);
    EXPECT_EQ(quantizeModeFor(6), 6);
    EXPECT_EQ(quantizeModeFor(9), 6);
}

TEST(PartDecoding, SilentPartsAndTheSingleFlag)
{
    auto analysis = silentAnalysis(0, 1, 2);
    for (auto& part : analysis.parts)
        part.silent = true;
    // A note is supplied although every part is silent. The silent flag wins and lane 0 stays
    // empty.
    const std::vector<NoteEvent> single = {{0.1, 0.5, 60, 0.5f}};
    const auto lanes = decodeWithSingleNotes(analysis, single, 120.0, 0.0);
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(lanes[i].part, static_cast<int>(i));
        EXPECT_EQ(lanes[i].status, LaneStatus::Silent);
        EXPECT_TRUE(lanes[i].notes.empty());
        EXPECT_FALSE(lanes[i].modelLengths);
    }
    // The tracked flag depends on single notes being supplied, not on notes coming out, so it's
    // set even for the silent lane 0.
    EXPECT_TRUE(lanes[0].tracked);
    EXPECT_FALSE(lanes[1].tracked);
}

TEST(PartDecoding, BeatsLeadInAndTempo)
{
    const auto analysis = silentAnalysis(0, 1, 2);
    const std::vector<NoteEvent> single = {{0.5, 1.0, 62, 0.7f}, {0.5, 0.75, 60, 0.4f}, {0.25, 2.0, 64, 0.2f}};
    // All four tempos must give the same beats, so zero, negative and NaN count as 120. At 120 a
    // second is two beats: a start at 0.5 s becomes beat 1, and the lead of 2 moves it to 3.0. The
    // note at 0.25 s lands on 2.5.
    for (double bpm : {120.0, 0.0, -5.0, std::nan("")})
    {
        auto silentOthers = analysis;
        silentOthers.parts[1].silent = silentOthers.parts[2].silent = true;
        const auto lanes = decodeWithSingleNotes(silentOthers, single, bpm, 2.0);
        ASSERT_EQ(lanes[0].status, LaneStatus::Done);
        ASSERT_EQ(lanes[0].notes.size(), 3u);
        EXPECT_EQ(lanes[0].notes[0].start, 2.5);
        EXPECT_EQ(lanes[0].notes[1].start, 3.0);
        EXPECT_EQ(lanes[0].notes[1].pitch, 60); // equal starts: lower pitch first
        EXPECT_EQ(lanes[0].notes[2].start, 3.0);
        EXPECT_EQ(lanes[0].notes[2].length, 1.0);
        EXPECT_EQ(lanes[0].notes[2].velocity, 0.7f);
        EXPECT_TRUE(lanes[0].notes[2].active);
        EXPECT_FALSE(lanes[0].notes[2].selected);
    }

    auto noLead = analysis;
    noLead.parts[1].silent = noLead.parts[2].silent = true;
    // A negative lead counts as zero. At 60 BPM a second is one beat, so 0.25 s stays at 0.25 and
    // isn't moved back by four beats.
    EXPECT_EQ(decodeWithSingleNotes(noLead, single, 60.0, -4.0)[0].notes[0].start, 0.25);
}

TEST(PartDecoding, SingleNotesKeepTheMinimumLength)
{
    auto analysis = silentAnalysis(0, 1, 2);
    analysis.parts[1].silent = analysis.parts[2].silent = true;
    // The lengths are 50 ms, 49.9 ms and zero. A minimum of 50 ms keeps the first alone, so the
    // limit itself is included. A minimum of -10 acts as zero and keeps even the empty note.
    const std::vector<NoteEvent> single = {{1.0, 1.05, 60, 0.5f}, {2.0, 2.0499, 61, 0.5f}, {3.0, 3.0, 62, 0.5f}};
    EXPECT_EQ(decodeWithSingleNotes(analysis, single, 120.0, 0.0, 50.0f)[0].notes.size(), 1u);
    EXPECT_EQ(decodeWithSingleNotes(analysis, single, 120.0, 0.0, -10.0f)[0].notes.size(), 3u);
}

TEST(PartDecoding, WhichRecordsAreDecoded)
{
    const std::vector<NoteEvent> single = {{1.0, 2.0, 60, 0.5f}};

    // With the last argument at 1 only part 0 is decoded. The other lanes keep the Waiting status
    // they start with.
    const auto vocalsOnly = decodeWithSingleNotes(silentAnalysis(0, 1, 2), single, 120.0, 0.0, 0.0f, 1);
    EXPECT_EQ(vocalsOnly[0].status, LaneStatus::Done);
    EXPECT_EQ(vocalsOnly[1].status, LaneStatus::Waiting);
    EXPECT_EQ(vocalsOnly[2].status, LaneStatus::Waiting);

    // Two records for Vocals: both land in lane 0, sorted together; the later record's status holds.
    auto shared = silentAnalysis(0, 0, 2);
    shared.parts[1].silent = true;
    const auto lanes = decodeWithSingleNotes(shared, single, 120.0, 0.0);
    // Record 0 adds its note first, then silent record 1 overwrites the status without removing
    // that note. Lane 1 has no record at all and stays Waiting.
    EXPECT_EQ(lanes[0].status, LaneStatus::Silent);
    EXPECT_EQ(lanes[0].notes.size(), 1u);
    EXPECT_EQ(lanes[1].status, LaneStatus::Waiting);
    EXPECT_EQ(lanes[2].status, LaneStatus::Done);
    shared.parts[1].silent = false;
    // Both records now add the same single note. The lane holds it twice, as equal notes from
    // different records aren't merged.
    EXPECT_EQ(decodeWithSingleNotes(shared, single, 120.0, 0.0)[0].notes.size(), 2u);
}

// The parameter is the map kind handed to syntheticAnalysis, so the comparison runs once for each
// kind.
class PartDecodingMaps : public ::testing::TestWithParam<std::uint8_t>
{
};

// The threaded layout must give exactly what one step after another gives, for both map kinds.
TEST_P(PartDecodingMaps, ThreadedEqualsSequential)
{
    // A new seed on each run varies the maps. The trace prints it with a failure, and putting that
    // number here repeats the run.
    const auto seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    testing::SyntheticMapOptions options;
    options.frames = 1500;
    const auto analysis = testing::syntheticAnalysis(random, GetParam(), options);

    const auto threaded = decodeParts(analysis, 0.7f, 40.0f, 3, 100.0, 1.0, NoteThresholds{}, 0.4f, nullptr, 0);
    const auto context =
        makeDecodingContext(analysis, 0.7f, 40.0f, 3, 100.0, 1.0, NoteThresholds{}, 0.4f, nullptr);
    // Starts from fresh lanes and visits the records in array order, which gives the reference for
    // all the comparisons below.
    auto sequential = makeLanes();
    for (const auto& part : analysis.parts)
        decodePart(context, part, sequential);
    expectSameLanes(threaded, sequential);
    for (const auto& lane : threaded)
    {
        EXPECT_EQ(lane.status, LaneStatus::Done);
        EXPECT_FALSE(lane.notes.empty());
    }

    // A refused thread start, first or second, decodes the rest on the caller.
    for (int refused : {0, 1})
    {
        int starts = 0;
        const auto lanes = decodePartsWith(context, 0, [&](std::function<void()> task) {
            // Throws the error std::thread gives when the system can't start another thread. With
            // refused at 0 the first start fails. With 1, one task is already running when the
            // second start fails, so its result must be combined with those decoded on the caller.
            if (starts++ == refused)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return startThread(std::move(task));
        });
        expectSameLanes(lanes, sequential);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, PartDecodingMaps, ::testing::Values(std::uint8_t{0}, std::uint8_t{1}));

TEST(PartDecoding, AStepsErrorIsRethrownAfterEveryStepEnded)
{
    std::mt19937 random(3);
    testing::SyntheticMapOptions options;
    options.frames = 200;
    auto analysis = testing::syntheticAnalysis(random, 0, options);
    // One value short, the note map no longer matches its frame count, and the decoder must refuse
    // it.
    analysis.parts[1].note.pop_back();
    try
    {
        decodeParts(analysis, 0.5f, 50.0f, 0, 120.0, 0.0, NoteThresholds{}, 0.5f, nullptr, 0);
        ADD_FAILURE() << "a broken part was decoded";
    }
    catch (const Error& error)
    {
        // The type and text must survive the trip from the failing step to the caller, so the
        // exact message is compared.
        EXPECT_STREQ(error.what(), "nurvo::decodeNotes: posterior size");
    }

    auto sequentialBroken = analysis;
    // Records 1 and 2 now share part 1 and thus a lane. The broken record's error must come out of
    // this layout as well.
    sequentialBroken.parts[2].partId = 1;
    EXPECT_THROW(decodeParts(sequentialBroken, 0.5f, 50.0f, 0, 120.0, 0.0, NoteThresholds{}, 0.5f, nullptr, 0), Error);
}

} // namespace
} // namespace nurvo
