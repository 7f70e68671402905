/*
 * Tests the two feature sets of a candidate note: pulseGridFeatures, which rates how regularly the
 * onset clusters fall, and pulseFeatures, whose 40 columns combine map evidence, the neighbouring
 * candidates and, from column 22 on, the 18 pulse values. A fixture paints five notes into a map
 * and decodes them, so the expected columns can be worked out by hand. A plain scan over all pairs
 * of notes then serves as the reference for the columns that depend on neighbours, using random
 * lists.
 */
#include "engine1/decisions/features/PulseFeatures.h"

#include "engine1/acoustic/MapDecoding.h"
#include "engine1/decisions/tests/support/FeatureFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <tuple>

namespace nurvo::engine1
{
namespace
{

using fixtures::blankMaps;
using fixtures::cell;
using fixtures::paintNote;

std::vector<Note> startingAt(const std::vector<double>& starts)
{
    std::vector<Note> notes;
    for (double start : starts)
        notes.push_back({start, start + 0.2, 60});
    return notes;
}

TEST(PulseGridFeatures, FewerThanFiveClustersGiveZeros)
{
    // 0.50 and 0.52 form one cluster, so five notes make only four clusters. There is still one
    // row for each note.
    const auto rows = pulseGridFeatures(startingAt({0.0, 0.5, 0.52, 1.0, 1.5}));
    ASSERT_EQ(rows.size(), 5u);
    for (const auto& row : rows)
        EXPECT_EQ(row, std::vector<double>(18, 0.0));
    EXPECT_TRUE(pulseGridFeatures({}).empty());
}

TEST(PulseGridFeatures, AnEvenPulseIsCoherentAtItsPeriod)
{
    // Starts 0.5 s apart fit 2 Hz as well as 4 Hz, and both lie in the band. The samples are about
    // 0.0149 Hz apart; the nearest to 4 Hz misses it by 0.003 Hz and the nearest to 2 Hz by 0.006
    // Hz, so the faster pulse comes out more coherent.
    const auto rows = pulseGridFeatures(startingAt({0.0, 0.5, 1.0, 1.5, 2.0, 2.5}));
    ASSERT_EQ(rows.size(), 6u);
    // Band 1 (0.24 to 0.56 s) samples 161 frequencies; the one nearest 4 Hz is number 149.
    const double period = 1.0 / (1.0 / 0.56 + 149 * (1.0 / 0.24 - 1.0 / 0.56) / 160.0);
    for (const auto& row : rows)
    {
        ASSERT_EQ(row.size(), 18u);
        EXPECT_GT(row[6], 0.9998);
        EXPECT_DOUBLE_EQ(row[7], period);
        EXPECT_NEAR(row[7], 0.2498, 0.0001);
        EXPECT_LT(row[8], 0.05); // in phase with the others, so near a whole period
        // Column 9 is the phase distance of column 8 turned into seconds by the period.
        EXPECT_NEAR(row[9], row[8] * period, 1e-12);
    }
}

TEST(PulseGridFeatures, NotesOfOneOnsetClusterShareItsRow)
{
    const auto rows = pulseGridFeatures(startingAt({0.0, 0.5, 0.54, 1.1, 1.5, 2.3, 2.5}));
    EXPECT_EQ(rows[1], rows[2]);
    EXPECT_NE(rows[0], rows[1]);
    // The cluster test allows 0.045000001 s.
    const auto close = pulseGridFeatures(startingAt({0.0, 0.3, 0.3450000005, 1.1, 1.5, 2.3}));
    EXPECT_EQ(close[1], close[2]);
}

class PulseRows : public ::testing::Test
{
  protected:
    // The map is a member with an initialiser, so it exists before this body paints it. Decoding
    // has to come last, after all cells are set.
    PulseRows()
    {
        paintNote(ema, 20, 60, 20, 3.0f);
        paintNote(ema, 20, 48, 10, 1.0f);
        paintNote(ema, 20, 72, 10, 2.0f);
        paintNote(ema, 30, 64, 60, 0.5f); // sounds across the next note's onset
        paintNote(ema, 60, 60, 10, 1.5f);
        // The window runs from frame 14 up to the onset frame 20, so column 4 sees 0.3 and not the
        // larger 0.8.
        cell(ema.end, 14, 60 - 21) = 0.3f; // first frame of the end window of the first 60
        cell(ema.end, 21, 60 - 21) = 0.8f; // one past it
        notes = decodeMaps(ema, 0.6, 0.5);
    }

    // The first note of the pitch starting after `after`.
    const Note& find(std::int32_t pitch, double after = -1.0)
    {
        // The result is dereferenced without a check, so the wanted note must exist.
        return *std::find_if(notes.begin(), notes.end(),
                             [&](const Note& n) { return n.pitch == pitch && n.start > after; });
    }

    // Works by address: the argument must be a reference into the member list, as find returns it.
    // A copy of the note would give a meaningless index.
    std::size_t position(const Note& note) { return static_cast<std::size_t>(&note - notes.data()); }

    C11Maps ema = blankMaps(200);
    std::vector<Note> notes;
};

TEST_F(PulseRows, LocalContextOfEachCandidate)
{
    ASSERT_EQ(notes.size(), 5u);
    const auto rows = pulseFeatures(ema, notes, 0.6);
    ASSERT_EQ(rows.size(), 5u);
    const Note& low = find(48);
    const Note& first = find(60);
    const Note& sustained = find(64);
    const Note& second = find(60, first.start);
    const auto& a = rows[position(first)];
    const auto& b = rows[position(second)];
    ASSERT_EQ(a.size(), 40u);

    // Summed in list order, because the comparison with column 19 is exact and the rounding
    // depends on the order.
    double durations = 0.0;
    for (const auto& note : notes)
        durations += note.end - note.start;
    const double medianValue = 1.5; // of 3, 1, 2, 0.5, 1.5

    EXPECT_EQ(a[0], first.end - first.start);
    EXPECT_EQ(a[1], 3.0);
    EXPECT_EQ(a[2], 1.0); // held through frames 20..29
    EXPECT_EQ(a[3], 0.0);
    EXPECT_EQ(a[4], static_cast<double>(0.3f));
    // 10 s stands for "none" in the gap columns, here and in columns 6, 20 and 21.
    EXPECT_EQ(a[5], 10.0); // no earlier note of its pitch
    EXPECT_EQ(a[6], 10.0);
    EXPECT_EQ(a[7], 3.0); // 48, 60 and 72 start together
    EXPECT_EQ(a[8], 0.0); // it has the largest logit of its cluster
    EXPECT_EQ(a[9], 3.0 - medianValue);
    EXPECT_EQ(a[10], 0.0);
    EXPECT_EQ(a[11], 24.0);
    EXPECT_EQ(a[12], 0.0);
    EXPECT_EQ(a[13], 1.0); // 72 lies above
    EXPECT_EQ(a[14], 2.0); // 48 and 72 are octaves of it
    EXPECT_EQ(a[15], 0.0);
    EXPECT_EQ(a[16], 2.0); // two notes of pitch 60
    EXPECT_EQ(a[18], medianValue);
    // Total note time divided by the map's length, 200 frames or about 2.32 s.
    EXPECT_EQ(a[19], durations / (200.0 * 256.0 / 22050.0));
    EXPECT_EQ(a[20], 10.0);
    EXPECT_EQ(a[21], sustained.start - first.start);
    // Onsets at frames 20, 30 and 60 make three clusters, fewer than the five that the pulse
    // values need.
    EXPECT_EQ(std::vector<double>(a.begin() + 22, a.end()), std::vector<double>(18, 0.0)); // three clusters

    EXPECT_EQ(rows[position(low)][8], 2.0); // 3 - 1
    // Measured from the end of the earlier 60, while the next column measures from its start.
    EXPECT_EQ(b[5], second.start - first.end);
    EXPECT_EQ(b[6], second.start - first.start);
    EXPECT_EQ(b[7], 1.0);
    EXPECT_EQ(b[12], 1.0); // the long 64
    EXPECT_EQ(b[15], 0.0);
    EXPECT_EQ(b[20], second.start - sustained.start);
    EXPECT_EQ(b[21], 10.0);
}

TEST_F(PulseRows, ClusterAndNeighbourTestsUseTheirOwnLimits)
{
    // Two candidates 0.0450000005 s apart: one onset cluster, yet each other's neighbours.
    const std::vector<Note> pair{{0.3, 0.5, 60}, {0.3450000005, 0.5, 67}};
    const auto rows = pulseFeatures(ema, pair, 0.6);
    EXPECT_EQ(rows[0][7], 2.0);
    EXPECT_EQ(rows[1][7], 2.0);
    EXPECT_EQ(rows[0][21], 0.3450000005 - 0.3);
    EXPECT_EQ(rows[1][20], 0.3450000005 - 0.3);
}

TEST_F(PulseRows, MoreCandidatesThanTheMapDecodesIsAnError)
{
    // The painted map decodes to five notes, and this list has six.
    auto more = notes;
    more.push_back({1.9, 2.0, 80});
    EXPECT_THROW(pulseFeatures(ema, more, 0.6), std::out_of_range);
}

// The columns that the other candidates give a row (5 to 8, 10 to 16, 20 and 21), found by the plain rule:
// every candidate against every other in list order. Each note's own attack logit is its row's column 1.
std::vector<std::vector<double>> surroundingsByScan(const std::vector<Note>& notes,
                                                    const std::vector<PulseRow>& rows)
{
    const auto octaveOf = [](std::int32_t pitch, std::int32_t of)
    { return pitch != of && (pitch - of) % 12 == 0; };
    std::vector<std::vector<double>> all;
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const Note& note = notes[i];
        const double h = note.start, value = rows[i][1];
        double count = 0, above = 0, octaveCluster = 0, sustained = 0, octaveSustained = 0, samePitch = 0;
        double earliest = h, maxValue = value, lowest = note.pitch, highest = note.pitch;
        double gapEnd = 10.0, gapOnset = 10.0, previous = 10.0, next = 10.0;
        // The scan includes the note itself: it falls in its own cluster, so count and samePitch
        // are at least 1, and it is not earlier than itself, so the gaps ignore it.
        for (std::size_t w = 0; w < notes.size(); ++w)
        {
            const Note& other = notes[w];
            if (std::abs(other.start - h) <= 0.045000001)
            {
                ++count;
                earliest = std::min(earliest, other.start);
                lowest = std::min(lowest, static_cast<double>(other.pitch));
                highest = std::max(highest, static_cast<double>(other.pitch));
                above += other.pitch > note.pitch ? 1 : 0;
                octaveCluster += octaveOf(other.pitch, note.pitch) ? 1 : 0;
                maxValue = std::max(maxValue, rows[w][1]);
            }
            else if (other.start < h && other.end > h - 0.025)
            {
                ++sustained;
                octaveSustained += octaveOf(other.pitch, note.pitch) ? 1 : 0;
            }
            if (other.pitch == note.pitch)
            {
                ++samePitch;
                if (other.start < h)
                {
                    // Negative when the earlier note of this pitch still sounds at the onset.
                    gapEnd = h - other.end;
                    gapOnset = h - other.start;
                }
            }
            // These limits are slightly tighter than the cluster's, so a note can be counted in
            // the cluster and be the previous or next one too. Distances above 10 s stay at 10.
            if (other.start < h - 0.045)
                previous = std::min(previous, h - other.start);
            if (other.start > h + 0.045)
                next = std::min(next, other.start - h);
        }
        all.push_back({gapEnd, gapOnset, count, maxValue - value, h - earliest, highest - lowest, sustained,
                       above, octaveCluster, octaveSustained, samePitch, previous, next});
    }
    return all;
}

TEST_F(PulseRows, TheSweepOverAscendingStartsAgreesWithTheFullScan)
{
    // Enough decoded notes for any candidate list of up to 60 notes.
    C11Maps many = blankMaps(900);
    for (std::int32_t k = 0; k < 60; ++k)
        paintNote(many, 10 + 14 * k, 40 + k % 40, 10, 0.1f * static_cast<float>(k % 9));
    std::mt19937 random(41);
    std::uniform_int_distribution<int> pitch(48, 72), gapMs(0, 120), lengthMs(1, 900);
    for (int trial = 0; trial < 30; ++trial)
    {
        std::vector<Note> list;
        double start = 0.1;
        for (int k = 0; k < 60; ++k)
        {
            // Adding 0.045 repeatedly rounds to either side of the neighbour limit but stays
            // within the cluster limit, which tests the boundary itself. The random gaps can also
            // be 0 and give equal starts.
            start += (trial % 3 == 0 ? 45 : gapMs(random)) / 1000.0; // exactly 45 ms apart, or anything
            list.push_back({start, start + lengthMs(random) / 1000.0, pitch(random)});
        }
        // Equal starts need a fixed order, since the last earlier note of a pitch decides columns
        // 5 and 6.
        std::sort(list.begin(), list.end(),
                  [](const Note& a, const Note& b)
                  { return std::tie(a.start, a.end, a.pitch) < std::tie(b.start, b.end, b.pitch); });
        const auto rows = pulseFeatures(many, list, 0.6);
        const auto expected = surroundingsByScan(list, rows);
        for (std::size_t i = 0; i < rows.size(); ++i)
        {
            const auto& row = rows[i];
            // Listed in the order in which the scan returns its values.
            const std::vector<double> columns{row[5],  row[6],  row[7],  row[8],  row[10], row[11], row[12],
                                              row[13], row[14], row[15], row[16], row[20], row[21]};
            EXPECT_EQ(columns, expected[i]) << trial << " " << i;
        }
    }
}

} // namespace
} // namespace nurvo::engine1
