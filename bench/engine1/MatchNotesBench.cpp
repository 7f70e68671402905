// The onset matcher on 20-minute lists: 10,000 notes, 500 of them at one pitch, against the same assignment
// in 32-bit arithmetic on the same input (which does not overflow there), and a check that both pair alike.
#include "bench/common/BenchTimer.h"
#include "engine1/decisions/notes/MatchNotes.h"
#include "engine1/decisions/notes/MatchNotesImpl.h"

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

} // namespace

int main()
{
    using namespace nurvo;
    struct Scenario
    {
        const char* name;
        const char* baselineName;
        double span;
    };
    for (const auto& scenario :
         {Scenario{"matchNotes, pitch 60 over 20 minutes", "32-bit assignment, same lists", 1200.0},
          Scenario{"matchNotes, pitch 60 within 25 s", "32-bit assignment, same lists", 25.0},
          Scenario{"matchNotes, pitch 60 within 5 s", "32-bit assignment, same lists", 5.0}})
    {
        const auto lists = twentyMinutes(scenario.span, 20240);
        engine1::MatchMap wide, narrow;
        const double seconds =
            bench::bestSeconds(5, [&] { wide = engine1::matchNotes(lists.a, lists.b, 0); });
        const double baseline = bench::bestSeconds(
            5, [&]
            { narrow = engine1::detail::matchNotesIn<std::int32_t>(lists.a, lists.b, 0, 1'000'000'000); });
        bench::report(scenario.name, seconds, scenario.baselineName, baseline);
        std::printf("  %zu pairs, identical to the 32-bit pairs: %s; goal <= 300 ms per call: %s\n",
                    wide.size(), wide == narrow ? "yes" : "NO", seconds <= 0.3 ? "met" : "MISSED");
    }
    return 0;
}
