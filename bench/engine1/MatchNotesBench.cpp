// The onset matcher on 20-minute lists: 10,000 notes, 500 of them at one pitch, and one pitch struck every
// 0.25 s for 20 minutes (4,800 notes), cluster by cluster against the assignment of each whole pitch on the
// same input, and a check that both pair alike.
#include "bench/common/BenchTimer.h"
#include "engine1/decisions/notes/MatchNotes.h"
#include "engine1/decisions/notes/MatchNotesImpl.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace
{

using nurvo::engine1::Note;

struct Lists
{
    std::vector<Note> a, b;
};

// A: 9,500 notes over 20 minutes at pitches 36..95 other than 60, and 500 notes at pitch 60 whose onsets
// spread over `span` seconds. B: every note of A moved by up to +-45 ms, a tenth of them dropped, and as many
// new notes at random.
Lists twentyMinutes(double span, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> minutes(0.0, 1200.0), crowded(0.0, span), jitter(-0.045, 0.045),
        unit(0.0, 1.0);
    std::uniform_int_distribution<int> pitch(36, 94);
    const auto onGrid = [](double seconds) { return std::nearbyint(seconds * 1000.0) / 1000.0; };
    Lists lists;
    for (int i = 0; i < 10000; ++i)
    {
        const int p = i < 500 ? 60 : pitch(random);
        const double start = onGrid(i < 500 ? crowded(random) : minutes(random));
        lists.a.push_back({start, start + 0.3, p == 60 && i >= 500 ? 95 : p});
    }
    for (const auto& note : lists.a)
    {
        if (unit(random) < 0.1)
        {
            const double start = onGrid(note.pitch == 60 ? crowded(random) : minutes(random));
            lists.b.push_back({start, start + 0.3, note.pitch});
            continue;
        }
        const double start = std::max(0.0, onGrid(note.start + jitter(random)));
        lists.b.push_back({start, start + 0.3, note.pitch});
    }
    return lists;
}

// One pitch every 0.25 s for 20 minutes; B: the same notes moved by up to +-30 ms and a tenth left out.
Lists repeatedPitch(unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(-0.03, 0.03), unit(0.0, 1.0);
    Lists lists;
    for (int i = 0; i < 4800; ++i)
    {
        const double start = i * 0.25;
        lists.a.push_back({start, start + 0.2, 60});
        if (unit(random) >= 0.1)
            lists.b.push_back({std::max(0.0, start + jitter(random)), start + 0.2, 60});
    }
    return lists;
}

} // namespace

int main()
{
    using namespace nurvo;
    struct Scenario
    {
        const char* name;
        Lists lists;
    };
    const Scenario scenarios[] = {{"matchNotes, pitch 60 over 20 minutes", twentyMinutes(1200.0, 20240)},
                                  {"matchNotes, pitch 60 within 25 s", twentyMinutes(25.0, 20240)},
                                  {"matchNotes, pitch 60 within 5 s", twentyMinutes(5.0, 20240)},
                                  {"matchNotes, one pitch every 0.25 s, 20 min", repeatedPitch(20240)}};
    for (const auto& scenario : scenarios)
    {
        const auto& lists = scenario.lists;
        engine1::MatchMap clustered, whole;
        const double seconds =
            bench::bestSeconds(3, [&] { clustered = engine1::matchNotes(lists.a, lists.b, 0); });
        const double baseline = bench::bestSeconds(
            1,
            [&] { whole = engine1::detail::matchNotesIn<std::int64_t>(lists.a, lists.b, 0, INT64_MAX / 4); });
        bench::report(scenario.name, seconds, "whole-pitch assignment", baseline);
        std::printf("  %zu pairs, identical to the whole-pitch pairs: %s; goal <= 300 ms per call: %s\n",
                    clustered.size(), clustered == whole ? "yes" : "NO", seconds <= 0.3 ? "met" : "MISSED");
    }
    return 0;
}
