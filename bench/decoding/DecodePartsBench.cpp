// decodeParts over a 5-minute analysis of three parts, for the classic posteriors and for C11 maps, against
// one plain pass that reads every value of the same maps.

#include "bench/common/BenchTimer.h"
#include "engine/analysis/PartDecoding.h"
#include "engine/analysis/tests/support/SyntheticMaps.h"

#include <cstdio>
#include <cstdlib>
#include <random>

namespace
{

// Adds up all seven maps of each part, whichever model is in use, and returns the sum so that the
// reads have a result the caller can keep; an empty map adds nothing.
double readEveryValue(const nurvo::Analysis& analysis)
{
    double sum = 0.0;
    auto add = [&sum](const std::vector<float>& map) {
        for (float v : map)
            sum += v;
    };
    for (const auto& part : analysis.parts)
    {
        add(part.note);
        add(part.onset);
        for (const auto* map : {&part.c11.attack, &part.c11.held, &part.c11.end, &part.c11.offset,
                                &part.c11.attackLogit})
            add(*map);
    }
    return sum;
}

std::size_t noteCount(const nurvo::Lanes& lanes)
{
    std::size_t count = 0;
    for (const auto& lane : lanes)
        count += lane.notes.size();
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    // An argument that does not start with a number gives seed 0, since strtoul returns 0 then.
    const unsigned seed = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 20261230u;
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    nurvo::testing::SyntheticMapOptions options;
    // The product is about 25,839.84, cut to 25,839 frames.
    options.frames = static_cast<std::uint32_t>(300.0 * 22050.0 / 256.0); // 5 minutes

    for (std::uint8_t model : {std::uint8_t{0}, std::uint8_t{1}})
    {
        // Both passes draw from the one generator, so the C11 maps depend on the draws already
        // made for the classic ones as well as on the seed.
        const auto analysis = nurvo::testing::syntheticAnalysis(random, model, options);
        // Writing the sum to a volatile keeps the compiler from dropping the reads as unused work.
        volatile double sink = 0.0;
        const double plainRead = nurvo::bench::bestSeconds(10, [&] { sink = sink + readEveryValue(analysis); });

        std::size_t notes = 0;
        const double decoding = nurvo::bench::bestSeconds(10, [&] {
            const auto lanes = nurvo::decodeParts(analysis, 0.6f, 50.0f, 3, 120.0, 0.0, nurvo::NoteThresholds{},
                                                  0.5f, nullptr, 0);
            // Counting inside the timed run uses the decoded lanes; the count kept is the last
            // run's, not a total over the ten.
            notes = noteCount(lanes);
        });
        std::printf("%s maps, %u frames x 3 parts, %zu notes\n", model == 0 ? "classic" : "C11", options.frames,
                    notes);
        nurvo::bench::report(model == 0 ? "decodeParts (classic)" : "decodeParts (C11)", decoding,
                             "plain read of the maps", plainRead);
    }
    return 0;
}
