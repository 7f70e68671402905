#include "engine1/acoustic/AdapterChoice.h"

#include "engine/analysis/Errors.h"

#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace nurvo::engine1
{
namespace
{

constexpr std::uint64_t gib = 1073741824;

// An empty memory stands for a failed budget query. The flag comes last with a default, so a
// braced list of two members gives an adapter that can be described.
struct FakeAdapter
{
    platform::GraphicsAdapterDescription description;
    std::optional<platform::LocalVideoMemory> memory;
    bool describable = true;
};

class FakeAdapters final : public platform::GraphicsAdapters
{
public:
    explicit FakeAdapters(std::vector<FakeAdapter> list) : adapters(std::move(list)) {}
    bool exists(unsigned index) const override { return index < adapters.size(); }
    std::optional<platform::GraphicsAdapterDescription> description(unsigned index) const override
    {
        // The index is not checked here or in localVideoMemory, so callers must first ask
        // exists().
        if (!adapters[index].describable)
            return std::nullopt;
        return adapters[index].description;
    }
    std::optional<platform::LocalVideoMemory> localVideoMemory(unsigned index) const override
    {
        return adapters[index].memory;
    }

private:
    std::vector<FakeAdapter> adapters;
};

// The budget is passed before usage is taken off: 6 GiB with 1 GiB in use leaves 5 GiB to choose
// by. The trailing false marks the adapter as not software.
FakeAdapter hardware(std::uint32_t vendor, std::uint64_t dedicated, std::uint64_t budget, std::uint64_t usage = 0)
{
    return {{vendor, 0x2204, 0x1234abcd, dedicated, false}, platform::LocalVideoMemory{budget, usage}};
}

class AdapterChoice : public ::testing::Test
{
protected:
    nurvo::testing::ScratchFolder scratch{"nurvo-adapters-"};
    // Refers into scratch, so it must be declared after it: members are initialised in the order
    // of declaration.
    const std::filesystem::path& folder = scratch.path();

    void SetUp() override { std::ofstream(folder / "DirectML.dll") << "library"; }

    struct Choice
    {
        unsigned index = 0;
        bool extended = false;
        std::string error;
    };

    // A refusal leaves index at 0, which is also a valid choice, so tests that expect an adapter
    // check that error is empty too. Exceptions other than ModelError pass through and fail the
    // test.
    Choice choose(std::vector<FakeAdapter> adapters)
    {
        const FakeAdapters list(std::move(adapters));
        Choice choice;
        try
        {
            choice.index = chooseAdapter(choice.extended, folder, &list);
        }
        catch (const ModelError& error)
        {
            choice.error = error.what();
        }
        return choice;
    }
};

TEST_F(AdapterChoice, PrefersDedicatedMemoryThenBudgetThenTheLowerIndex)
{
    struct Case
    {
        const char* name;
        std::vector<FakeAdapter> adapters;
        unsigned index;
    };
    // The expected index counts the skipped adapters as well: two unusable ones ahead of a good
    // one give 2, not 0. The budget case sets the limit at exactly 4 GiB: one byte less rules out
    // even 24 GiB of dedicated memory.
    const std::vector<Case> cases{
        {"more dedicated wins", {hardware(0x1002, 8 * gib, 5 * gib), hardware(0x1002, 12 * gib, 5 * gib)}, 1},
        {"equal dedicated, more budget", {hardware(0x1002, 8 * gib, 5 * gib), hardware(0x1002, 8 * gib, 6 * gib)}, 1},
        {"complete tie keeps the first", {hardware(0x1002, 8 * gib, 5 * gib), hardware(0x1002, 8 * gib, 5 * gib)}, 0},
        {"usage counts against the budget",
         {hardware(0x1002, 8 * gib, 6 * gib, 1 * gib), hardware(0x1002, 8 * gib, 6 * gib)}, 1},
        {"too little budget is no candidate",
         {hardware(0x10DE, 24 * gib, 4 * gib - 1), hardware(0x1002, 8 * gib, 4 * gib)}, 1},
        {"software adapters are skipped",
         {{{0x1414, 0x8c, 0, 64 * gib, true}, platform::LocalVideoMemory{64 * gib, 0}}, hardware(0x8086, 4 * gib, 4 * gib)},
         1},
        {"adapters without a description or memory answer are skipped",
         {{{0x10DE, 1, 0, 16 * gib, false}, platform::LocalVideoMemory{16 * gib, 0}, false},
          {{0x10DE, 1, 0, 16 * gib, false}, std::nullopt}, hardware(0x1002, 8 * gib, 5 * gib)},
         2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        const Choice choice = choose(c.adapters);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(choice.error, "");
        EXPECT_EQ(choice.index, c.index);
    }
}

TEST_F(AdapterChoice, ExtendedModeNeedsALargeNvidiaAdapter)
{
    struct Case
    {
        FakeAdapter adapter;
        bool extended;
    };
    // Extended mode needs vendor 0x10DE, at least 7 GiB dedicated and at least 6 GiB of budget.
    // Each refused case breaks just one of these, the sizes by a single byte.
    for (const Case& c : {Case{hardware(0x10DE, 7 * gib, 6 * gib), true}, Case{hardware(0x1002, 7 * gib, 6 * gib), false},
                          Case{hardware(0x10DE, 7 * gib - 1, 6 * gib), false},
                          Case{hardware(0x10DE, 7 * gib, 6 * gib - 1), false}, Case{hardware(0x10DE, 24 * gib, 20 * gib), true}})
    {
        ::testing::internal::CaptureStderr();
        const Choice choice = choose({c.adapter});
        const std::string lines = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(choice.error, "");
        EXPECT_EQ(choice.extended, c.extended) << c.adapter.description.vendorId;
        EXPECT_NE(lines.find(c.extended ? "engine1 extended DirectML=1\n" : "engine1 extended DirectML=0\n"),
                  std::string::npos)
            << lines;
    }
}

TEST_F(AdapterChoice, WritesOneLinePerAdapterWithABudget)
{
    ::testing::internal::CaptureStderr();
    // The software adapter at index 0 gets no line, though it answers with a budget. The second
    // has 6 - 1 = 5 GiB left, printed as 5368709120, and this remainder falls below the 6 GiB for
    // extended mode despite 8 GiB dedicated.
    const Choice choice = choose({{{0x1414, 0x8c, 0, 0, true}, platform::LocalVideoMemory{1, 0}},
                                  hardware(0x10DE, 8 * gib, 6 * gib, 1 * gib)});
    const std::string lines = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(choice.index, 1u);
    EXPECT_EQ(lines, "engine1 adapter=1 vendor=10de device=2204 luid=1234abcd dedicated=8589934592 budget=5368709120\n"
                     "engine1 extended DirectML=0\n");
}

TEST_F(AdapterChoice, RefusesWithTheMessageOfTheFirstMissingPiece)
{
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(choose({}).error, "no hardware adapter with DXGI budget");
    EXPECT_EQ(choose({{{0x1414, 0x8c, 0, 8 * gib, true}, platform::LocalVideoMemory{8 * gib, 0}}}).error,
              "no hardware adapter with DXGI budget");
    EXPECT_EQ(choose({hardware(0x10DE, 8 * gib, 4 * gib - 1)}).error, "insufficient GPU memory budget");
    // Usage above the budget must count as nothing left: 8 GiB - 9 GiB in unsigned arithmetic
    // would wrap round to a huge budget.
    EXPECT_EQ(choose({hardware(0x10DE, 8 * gib, 8 * gib, 9 * gib)}).error, "insufficient GPU memory budget");
    ::testing::internal::GetCapturedStderr();

    bool extended = false;
    auto messageOf = [&](const std::optional<std::filesystem::path>& programFolder,
                         const platform::GraphicsAdapters* adapters) {
        try
        {
            (void)chooseAdapter(extended, programFolder, adapters);
        }
        catch (const ModelError& error)
        {
            return std::string(error.what());
        }
        // Returned only when nothing was thrown, so an unexpected success shows up as a wrong
        // message.
        return std::string("chosen");
    };
    const FakeAdapters good({hardware(0x10DE, 8 * gib, 8 * gib)});
    EXPECT_EQ(messageOf(std::nullopt, &good), "cannot locate engine directory");
    EXPECT_EQ(messageOf(folder, nullptr), "DXGI unavailable");
    // From here on the adapter list is good and only the library is at fault. The file has to go
    // before a directory can take its name, and that directory must be refused like a missing
    // file.
    std::filesystem::remove(folder / "DirectML.dll");
    EXPECT_EQ(messageOf(folder, &good), "missing private DirectML.dll");
    std::filesystem::create_directory(folder / "DirectML.dll");
    EXPECT_EQ(messageOf(folder, &good), "missing private DirectML.dll");
}

TEST(AdapterChoiceOnThisSystem, FallsShortAtThePrivateLibrary)
{
    // The test program's folder holds no DirectML library, and the system lists no adapter.
    ASSERT_TRUE(platform::runningProgramFolder().has_value());
    EXPECT_TRUE(std::filesystem::exists(*platform::runningProgramFolder() / "nurvo_engine1_acoustic_tests"));
    bool extended = true;
    try
    {
        (void)chooseAdapter(extended);
        ADD_FAILURE() << "chosen";
    }
    catch (const ModelError& error)
    {
        // The adapter list is empty too, as checked below, so this message shows that the library
        // is looked for before the adapters are judged.
        EXPECT_STREQ(error.what(), "missing private DirectML.dll");
    }
    const auto adapters = platform::openGraphicsAdapters();
    ASSERT_NE(adapters, nullptr);
    EXPECT_FALSE(adapters->exists(0));
}

} // namespace
} // namespace nurvo::engine1
