/*
 * Checks the argument parser through its two visible results: the message of the exception it
 * throws, or the options it fills in. Error cases mostly add one faulty argument to a complete
 * set, so the message can be traced to that argument, and the remaining tests read the parsed
 * fields, the early stop at the version request and the integer parsers directly. The message
 * texts are compared whole, so rewording one in the parser means changing it here too.
 */
#include "worker/CommandLine.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace nurvo
{
namespace
{

// Enough for a parse without --single; dropping any pair would make cases built on it report the
// missing paths instead of their own error.
const std::vector<std::string> required = {"--in", "a.wav", "--out", "a.nurvoan", "--stem-model", "s.onnx",
                                           "--note-model", "notes"};

// The extra arguments go last, so an option repeated there overrides the value from the required
// set, and an option left without its value really is at the end.
std::vector<std::string> with(std::vector<std::string> extra)
{
    std::vector<std::string> arguments = required;
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

// The parsed result is dropped. If nothing is thrown, the text "no error" comes back, so a case
// that wrongly passes shows up as an ordinary message mismatch.
std::string errorOf(const std::vector<std::string>& arguments)
{
    try
    {
        parseCommandLine(arguments);
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return "no error";
}

TEST(CommandLine, EveryErrorHasItsMessage)
{
    const std::string requiredMessage = "--in, --out, --stem-model (not with --single) and --note-model are required";
    const std::string providerMessage = "--engine1-provider requires --engine1 --single without --coreml-cache";
    struct Case
    {
        std::vector<std::string> arguments;
        std::string message;
    };
    // The number cases sit right on the limits: 2147483648 is one above the largest 32-bit value
    // and -2147483649 one below the smallest. "- 4" fails because a sign must be followed directly
    // by a digit. An empty --in counts as a missing path.
    const Case cases[] = {
        {{}, requiredMessage},
        {{"--in", "a.wav", "--out", "b", "--note-model", "n"}, requiredMessage},
        {{"--in", "", "--out", "b", "--note-model", "n", "--single"}, requiredMessage},
        {with({"--threads"}), "missing value after --threads"},
        {{"--in"}, "missing value after --in"},
        {with({"--bogus"}), "unknown argument --bogus"},
        {with({"--IN", "x"}), "unknown argument --IN"},
        {with({"--threads", "x"}), "invalid stoi argument"},
        {with({"--threads", ""}), "invalid stoi argument"},
        {with({"--threads", "- 4"}), "invalid stoi argument"},
        {with({"--threads", "2147483648"}), "stoi argument out of range"},
        {with({"--threads", "-2147483649"}), "stoi argument out of range"},
        {with({"--threads", "-1"}), "--threads must be >= 0"},
        {with({"--parent-pid", "abc"}), "invalid stoll argument"},
        {with({"--parent-pid", "9223372036854775808"}), "stoll argument out of range"},
        {with({"--parent-pid", "0"}), "--parent-pid must be > 0"},
        {with({"--parent-pid", "-5"}), "--parent-pid must be > 0"},
        {with({"--engine1-provider", "CPU"}), "unsupported Engine 1.0 provider"},
        {with({"--engine1-provider", "cpu"}), providerMessage},
        {with({"--engine1-provider", "cpu", "--engine1"}), providerMessage},
        {with({"--engine1-provider", "directml", "--engine1", "--single", "--coreml-cache", "c"}), providerMessage},
        // The checks after the last argument run in order: required paths first.
        {{"--threads", "-1", "--engine1-provider", "cpu"}, requiredMessage},
        {with({"--threads", "-1", "--engine1-provider", "cpu"}), providerMessage},
        {{"--bogus", "--version"}, "unknown argument --bogus"},
    };
    for (const Case& c : cases)
    {
        // Brackets keep an empty argument visible in a failure: --threads with an empty value
        // prints as [--threads][].
        std::string joined;
        for (const auto& a : c.arguments)
            joined += "[" + a + "]";
        EXPECT_EQ(errorOf(c.arguments), c.message) << joined;
    }
}

TEST(CommandLine, ParsesEveryOption)
{
    // The thread value " +4x" gives 4: leading space and a plus sign are accepted, and parsing
    // stops at the x. The parent id 4294967296 is 2^32, which would not survive a 32-bit field.
    const CommandLine parsed = parseCommandLine(
        {"--in", "in.wav", "--out", "out.nurvoan", "--stem-model", "stems.onnx", "--note-model", "notes",
         "--stems-dir", "stems", "--cancel-file", "cancel", "--threads", " +4x", "--watch-stdin", "--single",
         "--engine1", "--engine1-provider", "cpu", "--parent-pid", "4294967296", "--out", "second.nurvoan"});
    const WorkerOptions& o = parsed.options;
    EXPECT_FALSE(parsed.versionRequested);
    EXPECT_EQ(o.input, "in.wav");
    EXPECT_EQ(o.output, "second.nurvoan"); // the last value wins
    EXPECT_EQ(o.stemModel, "stems.onnx");
    EXPECT_EQ(o.noteModel, "notes");
    EXPECT_EQ(o.stemsDir, "stems");
    EXPECT_EQ(o.cancelFile, "cancel");
    EXPECT_EQ(o.threads, 4);
    EXPECT_TRUE(o.watchStdin);
    EXPECT_TRUE(o.single);
    EXPECT_TRUE(o.engine1);
    EXPECT_TRUE(o.providerGiven);
    EXPECT_EQ(o.provider, Engine1Provider::cpu);
    EXPECT_EQ(o.parentId, 4294967296);

    // Copied by value, since the parse result is a temporary. An empty --stems-dir is accepted,
    // unlike an empty --in, and --coreml-cache raises no provider error because the provider here
    // is only the default, not one given.
    const WorkerOptions defaults = parseCommandLine(with({"--stems-dir", "", "--coreml-cache", "c"})).options;
    EXPECT_TRUE(defaults.stemsDir.empty());
    EXPECT_EQ(defaults.provider, Engine1Provider::directMl);
    EXPECT_FALSE(defaults.providerGiven);
    EXPECT_EQ(defaults.coremlCache, "c");
    EXPECT_EQ(defaults.threads, 0);
    EXPECT_EQ(defaults.parentId, 0);

    // A value is taken as it stands even when it looks like an option.
    const WorkerOptions dashed =
        parseCommandLine({"--in", "--out", "--out", "o", "--note-model", "n", "--single"}).options;
    EXPECT_EQ(dashed.input, "--out");
    EXPECT_EQ(dashed.output, "o");
}

TEST(CommandLine, VersionStopsTheParse)
{
    // None of these lists has the required paths, and -3 is out of range, yet nothing throws:
    // those checks wait until the last argument, which a version request prevents. The --bogus
    // after --version is never looked at.
    EXPECT_TRUE(parseCommandLine({"--version"}).versionRequested);
    EXPECT_TRUE(parseCommandLine({"--in", "a", "--version", "--bogus"}).versionRequested);
    EXPECT_TRUE(parseCommandLine({"--threads", "-3", "--version"}).versionRequested);
}

TEST(CommandLine, IntegerParsesFollowTheStandardForms)
{
    EXPECT_EQ(parseInt32("\t\n 12"), 12);
    // The LL suffix matters because 2147483648 does not fit an int before the minus is applied.
    EXPECT_EQ(parseInt32("-2147483648"), -2147483648LL);
    EXPECT_EQ(parseInt32("2147483647abc"), 2147483647);
    EXPECT_EQ(parseInt32("0007"), 7);
    EXPECT_EQ(parseInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parseInt64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    // Too large even for 64 bits, so the overflow must be reported rather than wrapped. These two
    // lines check the exception type, which the message cases above do not see.
    EXPECT_THROW(parseInt32("99999999999999999999999"), std::out_of_range);
    EXPECT_THROW(parseInt64("+"), std::invalid_argument);
}

} // namespace
} // namespace nurvo
