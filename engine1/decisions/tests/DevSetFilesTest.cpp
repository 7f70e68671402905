// The development Engine 1.0 set's decision files, opened with the readers the stages use: every tree's
// feature count, width and kind, every head's input and output widths, every slice of "selectors.bin", and
// the neutral answers that let every stage keep its notes. Then each forcing profile: links to the neutral
// files except the files it changes, and those open with the same readers.
#include "engine1/acoustic/TreeTable.h"
#include "engine1/decisions/heads/HeadBanks.h"
#include "engine1/decisions/heads/HeadRunner.h"
#include "engine1/decisions/heads/SelectorTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace nurvo::engine1
{
namespace
{

namespace fs = std::filesystem;
// NURVO_DEV_ENGINE_DIR comes from the build as a macro. This constant has to stay above setFolder,
// because namespace-scope constants in one file are initialised in the order they are written.
const fs::path engineFolder(NURVO_DEV_ENGINE_DIR);
const fs::path setFolder = engineFolder / "engine1";

// What a tree file must report once it is loaded, compared field by field with the TreeTable built
// from it.
struct TreeContract
{
    // Kind 2 changes what the tests expect: its neutral answer is 0.5, while the other kinds
    // answer 0.
    std::uint32_t kind;
    std::uint32_t featureCount;
    std::uint32_t outputWidth;
};
// The keys are file names without ".tree". The profile test looks them up with at(), so a
// profile's tree with a name not listed here throws instead of being skipped.
const std::map<std::string, TreeContract> trees{
    {"frozen-cls", {0, 252, 4}}, {"frozen-reg", {0, 220, 5}}, {"frozen-pulse", {1, 40, 1}},
    {"pulseall", {1, 40, 1}},    {"guard", {1, 40, 1}},       {"chords", {1, 18, 1}},
    {"rebal", {1, 135, 1}},      {"tied", {1, 251, 1}},       {"add", {1, 46, 1}},
    {"noisy-0", {2, 41, 1}},     {"noisy-1", {2, 41, 1}},     {"noisy-2", {2, 41, 1}},
    {"noisy-3", {2, 41, 1}},
};

struct HeadContract
{
    int featureCount;
    int outputWidth;
};
// Builds a new map on each call: 2 single heads, 3 x 3 in the first loop and 4 x 4 in the second,
// 27 in all. The four heads of a prefix form one bank, so their widths must agree.
std::map<std::string, HeadContract> headModels()
{
    std::map<std::string, HeadContract> heads{{"masked-phrase", {310, 1}}, {"cadence-local", {384, 1}}};
    for (int i = 0; i < 3; ++i)
    {
        // These heads are numbered from 351, not from 0: env-351, env-352 and env-353.
        heads["env-" + std::to_string(351 + i)] = {252, 20};
        heads["literal-" + std::to_string(i)] = {62, 5};
        heads["drift-" + std::to_string(i)] = {74, 5};
    }
    for (int i = 0; i < 4; ++i)
    {
        heads["shuffle-" + std::to_string(i)] = {189, 10};
        heads["guard-" + std::to_string(i)] = {93, 5};
        heads["replace-" + std::to_string(i)] = {75, 2};
        heads["both-" + std::to_string(i)] = {277, 1};
    }
    return heads;
}

// These names are only checked for being present; no test here runs the models, so their widths
// are not recorded.
const std::set<std::string> acousticModels{"start", "middle", "ema", "raw", "wide", "focus", "joint", "rl",
                                           "supervised", "risk2048", "risk3072", "risk4096", "transfer"};

// The total is 4 fixed names, 13 trees, 27 heads, 13 acoustic models and 8 reserve files, which
// makes 65. Adding a tree or head to the tables above changes this sum and the count the first
// test asserts.
std::set<std::string> setNames()
{
    std::set<std::string> names{"selectors.bin", "interval.norm", "interval-full-0.onnx", "interval-full-1.onnx"};
    for (const auto& [name, contract] : trees)
        names.insert(name + ".tree");
    for (const auto& [name, contract] : headModels())
        names.insert(name + ".onnx");
    for (const auto& name : acousticModels)
        names.insert(name + ".onnx");
    for (int i = 0; i < 8; ++i)
        names.insert("reserve-" + std::to_string(i) + ".bin"); // read by nothing; the manifest counts 65
    return names;
}

// Lists one level of the folder and does not follow links, so a linked file appears under the
// link's own name. The sorted std::set is what the subset check on the profiles relies on.
std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::vector<float> readFloats(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    // The length comes from the file size, so a comparison with an expected vector also checks how
    // many floats are stored: 352 bytes give 88 values. A missing file throws here, in file_size.
    std::vector<float> values(fs::file_size(path) / 4);
    stream.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
    return values;
}

TEST(DevSetFiles, TheSetHoldsItsSixtyFiveFiles)
{
    const auto names = setNames();
    // A std::set drops duplicates, so two table entries that produced the same file name would
    // show up here as fewer than 65.
    ASSERT_EQ(names.size(), 65u);
    // Equality works both ways: a missing file fails, and so does an extra one in the folder.
    EXPECT_EQ(namesIn(setFolder), names);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(fs::file_size(setFolder / ("reserve-" + std::to_string(i) + ".bin")), 1u);
}

TEST(DevSetFiles, EveryTreeLoadsWithItsShapeAndAnswersNeutrally)
{
    for (const auto& [name, contract] : trees)
    {
        const TreeTable table(setFolder / (name + ".tree"));
        EXPECT_EQ(table.kind, contract.kind) << name;
        EXPECT_EQ(table.featureCount, contract.featureCount) << name;
        EXPECT_EQ(table.outputWidth, contract.outputWidth) << name;
        // The noisy trees end in the logistic function: 0.5 is "no verdict" either way.
        const double neutral = contract.kind == 2 ? 0.5 : 0.0;
        // The vectors are compared exactly, length included: frozen-cls must give four zeros, a
        // noisy tree a single 0.5.
        EXPECT_EQ(table.evaluate(std::vector<double>(contract.featureCount, 1.0)),
                  std::vector<double>(contract.outputWidth, neutral))
            << name;
    }
}

TEST(DevSetFiles, EveryHeadAndIntervalModelRunsWithItsWidthsAndAnswersZero)
{
    for (const auto& [name, contract] : headModels())
    {
        // Three rows are passed as one flat vector, so the models must also cope with more than
        // one row. For guard-0 that is 3 x 93 = 279 inputs and 3 x 5 = 15 outputs.
        const std::vector<float> rows(3 * static_cast<std::size_t>(contract.featureCount), 0.25f);
        EXPECT_EQ(runHead(setFolder, name, rows, contract.featureCount, contract.outputWidth),
                  std::vector<float>(3 * static_cast<std::size_t>(contract.outputWidth), 0.0f))
            << name;
    }
    // The interval models are not in headModels(), so their widths, 44 in and 1 out, are written
    // out here.
    for (const char* name : {"interval-full-0", "interval-full-1"})
        EXPECT_EQ(runHead(setFolder, name, std::vector<float>(6 * 44, 1.0f), 44, 1), std::vector<float>(6, 0.0f))
            << name;

    // interval.norm: 44 means 0 and 44 scales 1.
    std::vector<float> norm(44, 0.0f);
    // resize fills only the new elements, so positions 0 to 43 stay 0 and 44 to 87 become 1.
    norm.resize(88, 1.0f);
    EXPECT_EQ(readFloats(setFolder / "interval.norm"), norm);
}

TEST(DevSetFiles, EverySliceOfTheSelectorTablesReadsWithNeutralValues)
{
    using namespace selectors;
    // A wrong total size ends the test here, before any slice is read.
    ASSERT_EQ(fs::file_size(setFolder / "selectors.bin"), selectorFileSize);
    for (const auto& group : groups)
    {
        EXPECT_EQ(loadSelectors64(setFolder, group.centre), std::vector<double>(group.size, 0.0));
        EXPECT_EQ(loadSelectors64(setFolder, group.scale), std::vector<double>(group.size, 1.0));
        // For the last three slices only the sizes are fixed. They fit a matrix product:
        // referenceRows x size times size x projectedWidth gives referenceRows x projectedWidth.
        EXPECT_EQ(loadSelectors64(setFolder, group.reference).size(), referenceRows * group.size);
        EXPECT_EQ(loadSelectors64(setFolder, group.projection).size(), group.size * projectedWidth);
        EXPECT_EQ(loadSelectors64(setFolder, group.projected).size(), referenceRows * projectedWidth);
    }
    // Every reference row is in classes 1 and 2; class 1 votes -1 (below -0.7), class 2 votes 0 (not above
    // 0.1): neither objects.
    const auto flags = loadSelectorBytes(setFolder, classFlags);
    const auto votes = loadSelectors64(setFolder, labels);
    // Both tables hold three entries per reference row, with class c of row r at 3 * r + c. The
    // sizes are asserted first because the loop indexes without bounds checks.
    ASSERT_EQ(flags.size(), 3 * referenceRows);
    ASSERT_EQ(votes.size(), 3 * referenceRows);
    for (std::size_t row = 0; row < referenceRows; ++row)
    {
        EXPECT_TRUE(flags[3 * row + 1] != 0 && flags[3 * row + 2] != 0) << row;
        EXPECT_EQ(votes[3 * row + 1], -1.0) << row;
        EXPECT_EQ(votes[3 * row + 2], 0.0) << row;
    }
    for (const auto& tables : {shuffleTables, guardTables, replaceTables, bothTables, levelTables})
        for (int head = 0; head < tables.heads; ++head)
        {
            // These tables are stored per head and in single precision, unlike the groups above,
            // which are read as doubles.
            EXPECT_EQ(loadSelectors32(setFolder, tables.centre(head)), std::vector<float>(tables.featureCount, 0.0f));
            EXPECT_EQ(loadSelectors32(setFolder, tables.scale(head)), std::vector<float>(tables.featureCount, 1.0f));
        }
}

TEST(DevSetFiles, EveryBankScoresNeutrally)
{
    for (const auto& bank : {shuffleBank, guardBank, replaceBank, bothBank})
    {
        const std::vector<std::vector<double>> rows(3, std::vector<double>(bank.tables.featureCount, 0.5));
        const auto scores = scoreBank(setFolder, bank, rows);
        // Scores are counted as 4 heads x 3 rows x outputs, so a bank with 10 outputs returns 120
        // values. The assertion stops the test before bankVote reads a vector of another size.
        ASSERT_EQ(scores, std::vector<float>(4 * 3 * static_cast<std::size_t>(bank.outputs), 0.0f)) << bank.prefix;
        EXPECT_EQ(bankVote(scores, 3, 2, static_cast<std::size_t>(bank.outputs), 0), 0.0) << bank.prefix;
    }
}

// A profile folder holds the set's names except those it deletes; each is a link to the neutral file of
// its name or a file of the profile's own that the readers accept.
TEST(DevSetFiles, EveryProfileLinksTheNeutralFilesAndItsOwnFilesOpen)
{
    const auto names = setNames();
    const auto heads = headModels();
    const fs::path profiles = engineFolder / "engine1-profiles";
    std::size_t profileCount = 0;
    for (const auto& profile : fs::directory_iterator(profiles))
    {
        ++profileCount;
        const auto folder = profile.path();
        const auto present = namesIn(folder);
        // std::includes needs both ranges sorted, which the sets provide. A profile may lack a
        // name of the set but may not add a new one.
        EXPECT_TRUE(std::includes(names.begin(), names.end(), present.begin(), present.end())) << folder;
        std::size_t own = 0;
        for (const auto& name : present)
        {
            const auto path = folder / name;
            // is_symlink looks at the entry itself, not at its target. canonical then resolves
            // both sides, so links in the path to the set do not matter, and a dangling link
            // throws.
            if (fs::is_symlink(path))
            {
                EXPECT_EQ(fs::canonical(path), fs::canonical(setFolder / name)) << path;
                continue;
            }
            ++own;
            const auto stem = fs::path(name).stem().string();
            // The profile's own files are checked for shape, not for neutral answers, since they
            // exist to answer differently. A name that matches none of the branches must be
            // interval.norm or an acoustic model, so a reserve file stored as an own file fails.
            if (name.ends_with(".tree"))
                EXPECT_EQ(TreeTable(path).featureCount, trees.at(stem).featureCount) << path;
            else if (heads.contains(stem))
                EXPECT_EQ(runHead(folder, stem, std::vector<float>(heads.at(stem).featureCount, 0.0f),
                                  heads.at(stem).featureCount, heads.at(stem).outputWidth)
                              .size(),
                          static_cast<std::size_t>(heads.at(stem).outputWidth))
                    << path;
            else if (stem.starts_with("interval-full"))
                EXPECT_EQ(runHead(folder, stem, std::vector<float>(3 * 44, 0.0f), 44, 1).size(), 3u) << path;
            else if (name == "selectors.bin")
                EXPECT_NO_THROW((void)loadSelectors64(folder, selectors::labels)) << path;
            else
                EXPECT_TRUE(name == "interval.norm" || acousticModels.contains(stem)) << path;
        }
        // A profile that only deletes has no files of its own but fewer names, for example 64 of
        // 65, and still counts as a change.
        EXPECT_TRUE(own > 0 || present.size() < names.size()) << folder << " changes nothing";
        EXPECT_LE(own, 7u) << folder;
    }
    // Without this lower bound an empty profiles folder would pass, because the loop would check
    // nothing.
    EXPECT_GE(profileCount, 20u);
}

fs::path profileFolder(const std::string& profile) { return engineFolder / "engine1-profiles" / profile; }

// Evaluates a row of zeros with one feature replaced. The defaults write 0 to feature 0 and so
// leave the row all zero; at() rejects a position beyond the tree's width.
std::vector<double> treeAnswer(const std::string& profile, const std::string& name, std::size_t feature = 0,
                               double value = 0.0)
{
    const TreeTable table(profileFolder(profile) / (name + ".tree"));
    std::vector<double> features(table.featureCount, 0.0);
    features.at(feature) = value;
    return table.evaluate(features);
}

std::vector<float> headAnswer(const std::string& profile, const std::string& name, std::size_t feature = 0,
                              float value = 0.0f)
{
    // The widths come from headModels(), so this helper serves only the heads listed there.
    const auto contract = headModels().at(name);
    std::vector<float> row(static_cast<std::size_t>(contract.featureCount), 0.0f);
    row.at(feature) = value;
    return runHead(profileFolder(profile), name, row, contract.featureCount, contract.outputWidth);
}

std::vector<float> oneAt(std::size_t width, std::size_t position, float value)
{
    std::vector<float> values(width, 0.0f);
    values.at(position) = value;
    return values;
}

// What the changed files of the profiles answer, as engine1-profiles.md states.
TEST(DevSetFiles, TheProfilesFilesGiveTheirForcingAnswers)
{
    EXPECT_EQ(treeAnswer("register+12", "frozen-reg"), (std::vector<double>{0, 1, 0, 0, 0}));
    EXPECT_EQ(treeAnswer("pulse", "frozen-cls"), (std::vector<double>{0, 0, 0, 1}));
    EXPECT_EQ(treeAnswer("pulse", "pulseall"), std::vector<double>{1});
    EXPECT_EQ(treeAnswer("pulse-chords", "chords"), std::vector<double>{1});
    EXPECT_EQ(treeAnswer("rebalance", "rebal"), std::vector<double>{1});
    EXPECT_EQ(treeAnswer("add-tree", "add"), std::vector<double>{5});
    // The two probes differ only in feature 3: 12 gives 1 and 24 gives 0, which makes the profile
    // prefer a move of one octave over two.
    EXPECT_EQ(treeAnswer("tied", "tied", 3, 12.0), std::vector<double>{1});
    EXPECT_EQ(treeAnswer("tied", "tied", 3, 24.0), std::vector<double>{0});
    // A logistic output nears 1 without a fixed exact value to compare with, so a bound is tested;
    // passing 0.999 takes a raw sum of about 6.9.
    for (const char* noisy : {"noisy-0", "noisy-1", "noisy-2", "noisy-3"})
        EXPECT_GT(treeAnswer("noisy+12", noisy).at(0), 0.999) << noisy;

    EXPECT_EQ(headAnswer("literal+12", "literal-2"), oneAt(5, 1, 10.0f));
    EXPECT_EQ(headAnswer("register+12-drift", "drift-0"), oneAt(5, 0, 10.0f));
    EXPECT_EQ(headAnswer("octave-vote-drift", "drift-1"), oneAt(5, 0, 10.0f));
    EXPECT_EQ(headAnswer("level-2", "env-353"), oneAt(20, 10, 20.0f));
    EXPECT_EQ(headAnswer("masked-add", "masked-phrase"), std::vector<float>{5.0f});
    EXPECT_EQ(headAnswer("shuffle+12", "shuffle-3"), oneAt(10, 1, 10.0f));
    EXPECT_EQ(headAnswer("quiet", "both-2"), std::vector<float>{1.0f});
    // As a link to the neutral file, this fourth head still answers 0.
    EXPECT_TRUE(fs::is_symlink(profileFolder("quiet") / "both-3.onnx")); // three positive heads suffice
    EXPECT_EQ(headAnswer("guard-drop", "guard-0"), oneAt(5, 4, 1.0f));
    // Output 4 of the short-note drop: 3 - 10 x duration (row position 26).
    EXPECT_FLOAT_EQ(headAnswer("guard-drop-short", "guard-1", 26, 0.1f).at(4), 2.0f);
    // 3 - 10 x 0.5 = -2, while 0.1 s above gives 2. The sign changes at 0.3 s, the limit between
    // dropped and kept notes.
    EXPECT_FLOAT_EQ(headAnswer("noisy+12-guard-drop-short", "guard-2", 26, 0.5f).at(4), -2.0f);
    // Six identical rows get different answers: 5 for the first row of each three, 0 for the other
    // two. runHead is called directly because headAnswer does not know the interval models.
    EXPECT_EQ(runHead(profileFolder("interval-down"), "interval-full-1", std::vector<float>(6 * 44, 0.0f), 44, 1),
              (std::vector<float>{5, 0, 0, 5, 0, 0}));

    const auto labels = loadSelectors64(profileFolder("octave-vote-drift-veto"), selectors::labels);
    // Index 301 is class 1 of reference row 100. The neutral file holds -1 there; this profile's 0
    // is no longer below -0.7.
    EXPECT_EQ(labels.at(3 * 100 + 1), 0.0);
    EXPECT_EQ(fs::file_size(profileFolder("short-selectors") / "selectors.bin"), selectors::selectorFileSize - 1);
    // 348 bytes are 87 floats, one fewer than the 88 of the neutral file.
    EXPECT_EQ(fs::file_size(profileFolder("short-norm") / "interval.norm"), 348u);
    for (const auto& [profile, missing] : std::map<std::string, std::string>{
             {"no-tied", "tied.tree"}, {"no-selectors", "selectors.bin"}, {"no-focus", "focus.onnx"}})
        EXPECT_FALSE(fs::exists(profileFolder(profile) / missing)) << profile;
}

} // namespace
} // namespace nurvo::engine1
