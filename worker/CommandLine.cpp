/*
 * Turns the argument list into one options record in two stages: a loop stores the options as they
 * come, then checks that weigh several options against each other run on the finished record, so
 * they hold for any order of options. An early "--version" leaves the loop and skips those checks.
 * Both integer widths share one overflow-aware parser. A rejected command line leaves by
 * exception, so the caller gets no half-filled record.
 */
#include "worker/CommandLine.h"

#include <cctype>
#include <limits>
#include <stdexcept>

namespace nurvo
{
namespace
{

// Returns false on overflow; throws nothing. digitsSeen tells whether any digit was found.
template <typename Integer> bool parseDecimal(const std::string& text, Integer& value, bool& digitsSeen)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Accumulate towards the sign's side so that the most negative value parses too.
    Integer result = 0;
    bool inRange = true;
    digitsSeen = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        digitsSeen = true;
        const int digit = text[i] - '0';
        if (!inRange)
            continue;
        if (negative)
        {
            // The limit is tested before multiplying, since signed overflow is undefined. For 32
            // bits and digit 8 the bound is (-2147483648 + 8) / 10 = -214748364, so "-2147483648"
            // still fits; digit 9 gives -214748363 and is refused.
            if (result < (std::numeric_limits<Integer>::min() + digit) / 10)
                inRange = false;
            else
                result = static_cast<Integer>(result * 10 - digit);
        }
        else
        {
            // Mirror of the negative case: with 214748364 read so far, digit 7 passes and digit 8
            // sets inRange to false.
            if (result > (std::numeric_limits<Integer>::max() - digit) / 10)
                inRange = false;
            else
                result = static_cast<Integer>(result * 10 + digit);
        }
    }
    // After an overflow this is the prefix that still fitted, so callers must look at the return
    // value first.
    value = result;
    return inRange;
}

// Missing digits are reported before overflow: "" and "-" are invalid, while "12abc" gives 12.
template <typename Integer> Integer parseChecked(const std::string& text, const char* name)
{
    Integer value = 0;
    bool digitsSeen = false;
    const bool inRange = parseDecimal(text, value, digitsSeen);
    if (!digitsSeen)
        throw std::invalid_argument(std::string("invalid ") + name + " argument");
    if (!inRange)
        throw std::out_of_range(std::string(name) + " argument out of range");
    return value;
}

// Going through u8string makes the path read the bytes as UTF-8 rather than in the platform's
// narrow encoding.
std::filesystem::path pathFromUtf8(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

} // namespace

std::int32_t parseInt32(const std::string& text) { return parseChecked<std::int32_t>(text, "stoi"); }

std::int64_t parseInt64(const std::string& text) { return parseChecked<std::int64_t>(text, "stoll"); }

CommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine result;
    WorkerOptions& options = result.options;
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        if (argument == "--version")
        {
            result.versionRequested = true;
            return result;
        }
        // Steps the loop index past the value, so it is not read as an option next. The value is
        // taken as it stands, even when it begins with "--"; argument stays bound to the option,
        // which the error message names.
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size())
                throw std::invalid_argument("missing value after " + argument);
            return arguments[++i];
        };
        if (argument == "--in")
            options.input = pathFromUtf8(value());
        else if (argument == "--out")
            options.output = pathFromUtf8(value());
        else if (argument == "--stem-model")
            options.stemModel = pathFromUtf8(value());
        else if (argument == "--note-model")
            options.noteModel = pathFromUtf8(value());
        else if (argument == "--stems-dir")
            options.stemsDir = pathFromUtf8(value());
        else if (argument == "--cancel-file")
            options.cancelFile = pathFromUtf8(value());
        else if (argument == "--threads")
            options.threads = parseInt32(value());
        else if (argument == "--watch-stdin")
            options.watchStdin = true;
        else if (argument == "--engine1")
            options.engine1 = true;
        else if (argument == "--engine1-provider")
        {
            const std::string& provider = value();
            if (provider == "cpu")
                options.provider = Engine1Provider::cpu;
            else if (provider == "directml")
                options.provider = Engine1Provider::directMl;
            else
                throw std::invalid_argument("unsupported Engine 1.0 provider");
            // Tells an explicit "directml" from the same default, which the check after the loop
            // needs.
            options.providerGiven = true;
        }
        else if (argument == "--coreml-cache")
            options.coremlCache = pathFromUtf8(value());
        else if (argument == "--single")
            options.single = true;
        else if (argument == "--parent-pid")
        {
            // 0 is the field's initial value, so a given id has to be at least 1 to differ from
            // it.
            options.parentId = parseInt64(value());
            if (options.parentId < 1)
                throw std::invalid_argument("--parent-pid must be > 0");
        }
        else
            throw std::invalid_argument("unknown argument " + argument);
    }

    // An option given an empty value fails here just like one left out.
    if (options.input.empty() || options.output.empty() || options.noteModel.empty() ||
        (options.stemModel.empty() && !options.single))
        throw std::invalid_argument("--in, --out, --stem-model (not with --single) and --note-model are required");
    if (options.providerGiven && (!options.engine1 || !options.single || !options.coremlCache.empty()))
        throw std::invalid_argument("--engine1-provider requires --engine1 --single without --coreml-cache");
    // 0 is let through: it leaves the count to the flow that runs.
    if (options.threads < 0)
        throw std::invalid_argument("--threads must be >= 0");
    return result;
}

} // namespace nurvo
