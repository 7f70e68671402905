/*
 * Checks the text lines that report progress and errors, and the mapping from raw progress to the
 * fraction reported. The progress line functions keep what they last wrote in a state object and
 * return nothing when a call brings nothing new, so the tests feed whole sequences and compare the
 * lines that come out.
 */
#include "worker/Output.h"

#include <gtest/gtest.h>

namespace nurvo
{
namespace
{

// Feeds all calls through one fresh state, so a line can be held back only by earlier calls of the
// same list.
std::vector<std::string> stageLines(const std::vector<std::pair<Stage, float>>& calls)
{
    StageProgressState state;
    std::vector<std::string> lines;
    for (const auto& [stage, fraction] : calls)
        if (auto line = stageLine(state, stage, fraction))
            lines.push_back(*line);
    return lines;
}

// The runtime's messages come on several indented lines; the parent reads only the first of them.
TEST(Output, LinesAreJoinedIntoOne)
{
    // A run of line breaks, with the spaces or tabs after it, becomes one space, and none is left
    // at the end.
    const std::pair<std::string, std::string> cases[] = {
        {"error done", "error done"},
        {"error Got invalid dimensions for input: x8 for the following indices\n index: 3 Got: 288 Expected: 144\n "
         "Please fix either the inputs/outputs or the model.",
         "error Got invalid dimensions for input: x8 for the following indices index: 3 Got: 288 Expected: 144 Please "
         "fix either the inputs/outputs or the model."},
        {"a\r\nb\rc\n\n\td", "a b c d"},
        {"trailing\n", "trailing"},
        {"\n", ""},
    };
    for (const auto& [text, line] : cases)
        EXPECT_EQ(oneLine(text), line) << text;
}

TEST(Output, StageLinesOncePerStageAndPercent)
{
    using S = Stage;
    // The fraction is rounded to two decimals before it is compared: 0.374 and 0.376 become 0.37
    // and 0.38 and both write, while 0.371 and 0.374 below share 0.37 and write once.
    EXPECT_EQ(stageLines({{S::splitting, 0.374f}, {S::splitting, 0.376f}}),
              (std::vector<std::string>{"stage splitting 0.37", "stage splitting 0.38"}));
    EXPECT_EQ(stageLines({{S::splitting, 0.371f}, {S::splitting, 0.374f}}),
              (std::vector<std::string>{"stage splitting 0.37"}));
    // The first call always writes; a new stage at the same percent writes again.
    EXPECT_EQ(stageLines({{S::splitting, 1.0f}, {S::findingNotes, 0.0f}, {S::findingNotes, 0.0f},
                          {S::findingNotes, 1.0f}}),
              (std::vector<std::string>{"stage splitting 1.00", "stage findingNotes 0.00", "stage findingNotes 1.00"}));
    EXPECT_EQ(stageLines({{static_cast<Stage>(7), 0.5f}}), (std::vector<std::string>{"stage findingNotes 0.50"}));
}

TEST(Output, EngineLinesOnlyGrowInSteps)
{
    EngineProgressState state;
    std::vector<std::string> lines;
    // After 0.1, 0.101 is too small a step and 0.1026 is large enough; 0.05 falls back and is
    // dropped. 1.0 is written although it is only 0.001 above 0.999, but not twice.
    for (float value : {0.0f, 0.1f, 0.101f, 0.1026f, 0.05f, 0.999f, 1.0f, 1.0f})
        if (auto line = engineProgressLine(state, value))
            lines.push_back(*line);
    EXPECT_EQ(lines, (std::vector<std::string>{"stage findingNotes 0.000000", "stage findingNotes 0.100000",
                                               "stage findingNotes 0.102600", "stage findingNotes 0.999000",
                                               "stage findingNotes 1.000000"}));
}

TEST(Output, EngineProgressMaps)
{
    const EngineProgressShape directLoud{Engine1Provider::directMl, true, true};
    const EngineProgressShape direct{Engine1Provider::directMl, true, false};
    const EngineProgressShape cpuHybrid{Engine1Provider::cpu, true, false};
    const EngineProgressShape cpuPlain{Engine1Provider::cpu, false, false};
    EXPECT_FLOAT_EQ(engineProgressMap(directLoud, 1.0f), 0.99f);
    EXPECT_FLOAT_EQ(engineProgressMap(direct, 1.0f), 0.9f);
    EXPECT_FLOAT_EQ(engineProgressMap(cpuPlain, 0.5f), 0.45f);
    EXPECT_FLOAT_EQ(engineProgressMap(cpuHybrid, 0.01f), 0.009f);
    // The hybrid map is not one straight scale: 0.01 gives 0.009, but 0.59 gives 0.770, where 0.9
    // times it would be 0.531.
    EXPECT_NEAR(engineProgressMap(cpuHybrid, 0.59f), 0.770f, 1e-6);
    EXPECT_NEAR(engineProgressMap(cpuHybrid, 1.0f), 0.98f, 1e-6);
    EXPECT_FLOAT_EQ(openingProgressMap(1.0f), 0.99f);
}

} // namespace
} // namespace nurvo
