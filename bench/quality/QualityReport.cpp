/*
 * Keeps one result per phrase, level and road in a flat vector and turns them into a printed
 * report of scores, means and goal verdicts. The keys from runs() say what to run, put() files
 * each result under a lock, and print() then walks the whole table. Reading takes no lock, so a
 * result may be read only after its put() has finished. Scores are not stored: each section works
 * them out again from the notes. A slot that was never filled reads as not ok and without notes.
 */
#include "bench/quality/QualityReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nurvo::bench::quality
{
namespace
{

// Must equal the number of Road enumerators: it is the stride in indexOf() and the size of the
// per-road arrays. roadNames follows the order of the enum.
constexpr std::size_t roadCount = 4;
const char* const roadNames[roadCount] = {"Single", "Multi", "trained", "Multi+trained"};
// Paired with groupTitles by index, so a new group needs an entry at the same place in both.
const char* const groups[] = {"mono", "voice", "poly", "mix"};
const char* const groupTitles[] = {"monophonic lines", "voice-like", "polyphonic", "three-part mix"};
const char* const laneTitles[3] = {"Vocals/melody", "Music/chords", "Bass/bass"};

const char* nameOf(Road road)
{
    return roadNames[static_cast<std::size_t>(road)];
}

std::string levelText(std::size_t level)
{
    // Rounded to whole decibels, so -12.0 gives "-12". Two levels that round to the same number
    // would get the same audio and run names.
    char text[16];
    std::snprintf(text, sizeof text, "%.0f", levels[level]);
    return text;
}

// The tuned phrases (not held out) of a group (empty: every group).
std::function<bool(const Phrase&)> tunedIn(const std::string& group)
{
    // The group is captured by value because the predicate outlives the argument it was made from.
    return [group](const Phrase& phrase) { return !phrase.heldOut && (group.empty() || phrase.group == group); };
}

} // namespace

std::vector<ScoredNote> scoredOf(const std::vector<PhraseNote>& notes)
{
    std::vector<ScoredNote> scored;
    for (const PhraseNote& note : notes)
        scored.push_back({note.start, note.end, note.pitch});
    return scored;
}

// Only a reference to the phrases is kept: the caller's vector must outlive the table and keep its
// size, as the results are sized here once. All four roads get slots even without the trained
// ones, so 10 phrases at 3 levels take 120.
Table::Table(const std::vector<Phrase>& phrases, bool withTrained)
    : phrases(phrases), withTrained(withTrained), results(phrases.size() * levels.size() * roadCount)
{
}

// Gives both the roads to run and the report's columns, so headings and cells stay in step as long
// as both loop over this list.
std::vector<Road> Table::roads() const
{
    std::vector<Road> list = {Road::Single, Road::Multi};
    if (withTrained)
    {
        list.push_back(Road::Trained);
        list.push_back(Road::MultiTrained);
    }
    return list;
}

// The road is the outermost loop, so one road finishes before the next begins. With 2 phrases, 3
// levels and no trained model there are 12 keys, and the seventh is phrase 0, level 0, Multi.
std::vector<RunKey> Table::runs() const
{
    std::vector<RunKey> list;
    for (const Road road : roads())
        for (std::size_t p = 0; p < phrases.size(); ++p)
            for (std::size_t l = 0; l < levels.size(); ++l)
                list.push_back({p, l, road});
    return list;
}

// Has no road in it, since the same audio serves every road. Phrase names must differ, or their
// files would collide.
std::string Table::audioName(std::size_t phrase, std::size_t level) const
{
    return phrases[phrase].name + " " + levelText(level) + " dBFS.wav";
}

std::string Table::runName(const RunKey& key) const
{
    return phrases[key.phrase].name + " " + levelText(key.level) + " dBFS " + nameOf(key.road);
}

// Road varies fastest, then level, then phrase. With 3 levels, phrase 2, level 1, Trained (2)
// lands at (2 * 3 + 1) * 4 + 2 = 30. The key is not range-checked.
std::size_t Table::indexOf(const RunKey& key) const
{
    return (key.phrase * levels.size() + key.level) * roadCount + static_cast<std::size_t>(key.road);
}

void Table::put(const RunKey& key, RoadResult result)
{
    // Results arrive from several threads. A second put() for the same key replaces the first.
    std::lock_guard lock(mutex);
    results[indexOf(key)] = std::move(result);
}

// The vector never grows after construction, so the reference stays valid as long as the table
// does, though a later put() for the key changes what it shows.
const RoadResult& Table::result(const RunKey& key) const
{
    return results[indexOf(key)];
}

// The played notes of all parts are the reference and the found notes the estimate. It does not
// look at ok, so callers that must tell a failed run from a poor one check that first, as
// printCases() does.
NoteScore Table::score(const RunKey& key) const
{
    return scoreNotes(scoredOf(phrases[key.phrase].allNotes()), result(key).notes);
}

void Table::print() const
{
    printCases();
    printLanes();
    printMeans();
    printLevelInvariance();
    printSilenceLike();
    printGoals();
}

void Table::printCases() const
{
    std::printf("\nnote F1 (notes found / notes played), onsets within 50 ms, exact pitch\n");
    std::printf("%-14s %-6s %5s", "phrase", "group", "dBFS");
    for (const Road road : roads())
        std::printf("  %-18s", nameOf(road));
    std::printf("\n");
    // Error texts are gathered and printed below the table so that they don't break up its rows.
    std::vector<std::string> failures;
    for (std::size_t p = 0; p < phrases.size(); ++p)
        for (std::size_t l = 0; l < levels.size(); ++l)
        {
            std::printf("%-14s %-6s %5s", phrases[p].name.c_str(), phrases[p].group.c_str(),
                        levelText(l).c_str());
            for (const Road road : roads())
            {
                const RunKey key{p, l, road};
                if (!result(key).ok)
                {
                    std::printf("  %-18s", "failed");
                    failures.push_back(runName(key) + ": " + result(key).error);
                    continue;
                }
                const NoteScore s = score(key);
                std::printf("  %.3f (%3d / %3d)  ", s.f1, s.estimated, s.reference);
            }
            std::printf("\n");
        }
    for (const auto& failure : failures)
        std::printf("failed: %s\n", failure.c_str());
    std::printf("\nphrases:\n");
    for (const Phrase& phrase : phrases)
        std::printf("  %-14s %s\n", phrase.name.c_str(), phrase.description.c_str());
}

// A phrase in the "mix" group must have three parts in the order of laneTitles, because part and
// lane are matched by index.
void Table::printLanes() const
{
    std::vector<Road> multi = {Road::Multi};
    if (withTrained)
        multi.push_back(Road::MultiTrained);
    bool header = false;
    for (std::size_t p = 0; p < phrases.size(); ++p)
    {
        if (phrases[p].group != "mix")
            continue;
        // Printed at the first mix only, so a phrase set without mixes gets no heading either.
        if (!header)
            std::printf("\nMulti mode on the mixes: F1 of each lane against the part that belongs in it\n");
        header = true;
        for (const Road road : multi)
            for (std::size_t l = 0; l < levels.size(); ++l)
            {
                const RoadResult& run = result({p, l, road});
                std::printf("%-14s %5s %-13s", phrases[p].name.c_str(), levelText(l).c_str(), nameOf(road));
                for (int lane = 0; lane < 3; ++lane)
                {
                    const NoteScore s = scoreNotes(scoredOf(phrases[p].parts[static_cast<std::size_t>(lane)]),
                                                   run.lanes[static_cast<std::size_t>(lane)]);
                    std::printf("   %s %.3f (%3d / %3d)", laneTitles[lane], s.f1, s.estimated, s.reference);
                }
                std::printf("\n");
            }
    }
}

// Each phrase at each level weighs the same, however many notes it has: a phrase of 5 notes counts
// as much as one of 50. Phrases without notes are left out, as there is nothing in them to find.
// `level` is an index into levels, not a dBFS value, so 1 means -12.
double Table::meanF1(Road road, const std::function<bool(const Phrase&)>& take, int level) const
{
    double sum = 0.0;
    int count = 0;
    for (std::size_t p = 0; p < phrases.size(); ++p)
        for (std::size_t l = 0; l < levels.size(); ++l)
            if (take(phrases[p]) && !phrases[p].allNotes().empty() && (level < 0 || static_cast<int>(l) == level))
            {
                sum += score({p, l, road}).f1;
                ++count;
            }
    // NaN tells "no such phrase" apart from a true score of 0; the callers print a dash or skip
    // the goal.
    return count > 0 ? sum / count : std::nan("");
}

double Table::meanF1(Road road, const std::string& group, int level) const
{
    return meanF1(road, tunedIn(group), level);
}

double Table::notesPerMinute(const RunKey& key) const
{
    // The length comes from the left channel. Two notes in 10 seconds give 12 a minute; the tiny
    // floor below avoids a division by zero for empty audio.
    const double minutes = static_cast<double>(phrases[key.phrase].left.size()) / sampleRate / 60.0;
    return static_cast<double>(result(key).notes.size()) / std::max(minutes, 1e-9);
}

void Table::printMeans() const
{
    std::printf("\nmean note F1");
    if (withTrained)
        std::printf(" (in brackets: the ratio to the trained model's)");
    std::printf("\n%-22s", "");
    for (const Road road : roads())
        std::printf("  %-16s", nameOf(road));
    std::printf("\n");
    // Prints one row with a cell per road. The ratio appears on the roads without the trained
    // model: 0.600 against a trained 0.800 prints as 0.75x. The test trained > 0.0 rules out a
    // zero divisor and is also false for NaN.
    const auto printRow = [this](const char* title, const std::function<bool(const Phrase&)>& take, int level)
    {
        std::printf("%-22s", title);
        const double trained = withTrained ? meanF1(Road::Trained, take, level) : 0.0;
        for (const Road road : roads())
        {
            const double mean = meanF1(road, take, level);
            if (std::isnan(mean))
                std::printf("  %-16s", "-");
            else if (withTrained && road != Road::Trained && road != Road::MultiTrained && trained > 0.0)
                std::printf("  %.3f (%.2fx)    ", mean, mean / trained);
            else
                std::printf("  %.3f           ", mean);
        }
        std::printf("\n");
    };
    const auto row = [&printRow](const char* title, const std::string& group, int level)
    { printRow(title, tunedIn(group), level); };
    row("all phrases", "", -1);
    for (std::size_t g = 0; g < std::size(groups); ++g)
        row(groupTitles[g], groups[g], -1);
    // The temporary title string lives until the end of the full call, so its c_str() is valid
    // while the row prints.
    for (std::size_t l = 0; l < levels.size(); ++l)
        row(("all at " + levelText(l) + " dBFS").c_str(), "", static_cast<int>(l));

    // Held-out phrases without notes don't count here, because meanF1() skips them and the "all
    // held-out" row would only show a dash.
    bool anyHeldOut = false;
    for (const Phrase& phrase : phrases)
        anyHeldOut = anyHeldOut || (phrase.heldOut && !phrase.allNotes().empty());
    if (!anyHeldOut)
        return;
    // The held-out phrases, and beside the room and the hiss the same lines without them.
    const auto heldRow = [&printRow](const char* title, const std::function<bool(const Phrase&)>& take)
    { printRow(title, take, -1); };
    // The captured pointer is not copied into a string, so it has to outlive the predicate; the
    // string literals passed below do.
    const auto inGroup = [](const char* group)
    { return [group](const Phrase& phrase) { return phrase.heldOut && phrase.group == group; }; };
    // Accepts a phrase when another one has its name plus the suffix: "lead" passes for "-room" if
    // "lead-room" exists. Only the names are compared, so the plain phrase need not be held out
    // itself.
    const auto dryOf = [this](const char* suffix)
    {
        return [this, suffix](const Phrase& phrase)
        {
            for (const Phrase& other : phrases)
                if (other.name == phrase.name + suffix)
                    return true;
            return false;
        };
    };
    std::printf("held out (never tuned on)\n");
    heldRow("all held-out", [](const Phrase& phrase) { return phrase.heldOut; });
    heldRow("programs by family", inGroup("family"));
    heldRow("sound-font voices", inGroup("voices"));
    heldRow("room sound", inGroup("room"));
    heldRow("  the same lines dry", dryOf("-room"));
    heldRow("in hiss", inGroup("hiss"));
    heldRow("  the same lines clean", dryOf("-hiss"));
    heldRow("band", inGroup("band"));
    heldRow("  the same with drums", inGroup("drums"));
}

void Table::printSilenceLike() const
{
    bool header = false;
    for (std::size_t p = 0; p < phrases.size(); ++p)
    {
        if (!phrases[p].allNotes().empty())
            continue;
        if (!header)
            std::printf("\nphrases without notes (noise, drums alone): notes found (per minute) at each level "
                        "(dBFS peak, with the phrase's offset)\n");
        header = true;
        std::printf("%-18s", phrases[p].name.c_str());
        for (const Road road : roads())
        {
            std::printf("  %s", nameOf(road));
            // The printed level includes the phrase's own offset: -12 with an offset of -6 shows
            // as -18.
            for (std::size_t l = 0; l < levels.size(); ++l)
                std::printf(" %.0f: %zu (%.1f)", levels[l] + phrases[p].levelOffsetDb,
                            result({p, l, road}).notes.size(), notesPerMinute({p, l, road}));
        }
        std::printf("\n");
    }
}

// Compares every pair of levels once, for three levels 0-1, 0-2 and 1-2, and keeps the worst F1.
// The phrase's true notes play no part, so a road that makes the same mistakes at every level
// still scores 1.
double Table::levelAgreement(Road road, std::size_t phrase, bool& silentLevel) const
{
    double lowest = 1.0;
    silentLevel = false;
    for (std::size_t a = 0; a < levels.size(); ++a)
    {
        const auto& first = result({phrase, a, road}).notes;
        silentLevel = silentLevel || first.empty();
        for (std::size_t b = a + 1; b < levels.size(); ++b)
        {
            const auto& second = result({phrase, b, road}).notes;
            // Two empty lists agree fully and count as 1.0; silentLevel is what reveals that
            // nothing was found.
            const double f1 = first.empty() && second.empty() ? 1.0 : scoreNotes(second, first).f1;
            lowest = std::min(lowest, f1);
        }
    }
    return lowest;
}

// Phrases without notes are included, so noise in which a road finds nothing shows as 1.000 with a
// '!' and adds to the silent count.
void Table::printLevelInvariance() const
{
    std::printf(
        "\nlevel invariance: the lowest F1 between the notes found at two levels of a phrase ('!': a level "
        "found no note)\n%-14s",
        "phrase");
    for (const Road road : roads())
        std::printf("  %-8s", nameOf(road));
    std::printf("\n");
    // The minimum needs a starting 1.0 for each road. Omitted entries would start at 0.0 and stay
    // the lowest.
    std::array<double, roadCount> sum{}, worst{1.0, 1.0, 1.0, 1.0};
    std::array<int, roadCount> silent{};
    for (std::size_t p = 0; p < phrases.size(); ++p)
    {
        std::printf("%-14s", phrases[p].name.c_str());
        for (const Road road : roads())
        {
            bool silentLevel = false;
            const double agreement = levelAgreement(road, p, silentLevel);
            const auto r = static_cast<std::size_t>(road);
            sum[r] += agreement;
            worst[r] = std::min(worst[r], agreement);
            // Adds 0 or 1 per phrase: a phrase silent at two levels still counts once.
            silent[r] += silentLevel;
            std::printf("  %.3f%c   ", agreement, silentLevel ? '!' : ' ');
        }
        std::printf("\n");
    }
    std::printf("%-14s", "mean");
    // The divisor is at least 1, so an empty phrase set prints 0.000 rather than dividing by zero.
    for (const Road road : roads())
        std::printf("  %.3f    ",
                    sum[static_cast<std::size_t>(road)] / std::max<std::size_t>(1, phrases.size()));
    std::printf("\n%-14s", "lowest");
    for (const Road road : roads())
        std::printf("  %.3f    ", worst[static_cast<std::size_t>(road)]);
    std::printf("\n%-14s", "silent levels");
    for (const Road road : roads())
        std::printf("  %-8d ", silent[static_cast<std::size_t>(road)]);
    std::printf("\n");
}

void Table::printGoals() const
{
    const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    // These means cover tuned phrases only, and a goal whose mean is NaN is skipped. The level
    // goal further down takes in held-out phrases as well.
    const double single = meanF1(Road::Single, "", -1);
    const double mono = meanF1(Road::Single, "mono", -1);
    const double voice = meanF1(Road::Single, "voice", -1);
    std::printf("\ngoals (Single mode unless said)\n");
    if (!std::isnan(single))
        std::printf("  mean note F1 >= 0.60: %.3f %s\n", single, verdict(single >= 0.60));
    if (!std::isnan(mono))
        std::printf("  monophonic lines >= 0.85: %.3f %s\n", mono, verdict(mono >= 0.85));
    if (!std::isnan(voice))
        std::printf("  voice-like >= 0.85: %.3f %s\n", voice, verdict(voice >= 0.85));
    double lowest = 1.0;
    bool anySilent = false;
    for (std::size_t p = 0; p < phrases.size(); ++p)
    {
        if (phrases[p].allNotes().empty())
            continue;
        // levelAgreement() resets this flag on each call, so it is gathered into anySilent across
        // phrases.
        bool silentLevel = false;
        lowest = std::min(lowest, levelAgreement(Road::Single, p, silentLevel));
        anySilent = anySilent || silentLevel;
    }
    std::printf("  F1 between levels >= 0.95 and no level without notes: %.3f%s %s\n", lowest,
                anySilent ? ", a level found none" : "", verdict(lowest >= 0.95 && !anySilent));
    // Both means pick the same phrases, so they are NaN together and testing one is enough.
    const double mixSingle = meanF1(Road::Single, "mix", -1), mixMulti = meanF1(Road::Multi, "mix", -1);
    if (!std::isnan(mixSingle))
        std::printf("  Multi on the mixes >= Single: %.3f vs %.3f %s\n", mixMulti, mixSingle,
                    verdict(mixMulti >= mixSingle));
    // Noise alone gives no note and a drum kit alone at most 10 a minute, in both modes and at every level.
    std::size_t noiseNotes = 0;
    // Noise notes are summed but the drum rate keeps its worst run, so one bad level is not
    // averaged away. A 30-second drum phrase may give 5 notes (10.0 a minute); 6 give 12.0 and
    // miss the goal.
    double drumRate = 0.0;
    bool anyNoise = false, anyDrums = false;
    for (std::size_t p = 0; p < phrases.size(); ++p)
        if (phrases[p].allNotes().empty())
            for (const Road road : {Road::Single, Road::Multi})
                for (std::size_t l = 0; l < levels.size(); ++l)
                {
                    // Any phrase without notes that is not in the "noise" group is judged as
                    // drums.
                    if (phrases[p].group == "noise")
                    {
                        anyNoise = true;
                        noiseNotes += result({p, l, road}).notes.size();
                    }
                    else
                    {
                        anyDrums = true;
                        drumRate = std::max(drumRate, notesPerMinute({p, l, road}));
                    }
                }
    if (anyNoise)
        std::printf("  noise alone gives no notes (Single and Multi): %zu %s\n", noiseNotes,
                    verdict(noiseNotes == 0));
    if (anyDrums)
        std::printf("  drums alone <= 10 notes a minute (Single and Multi): %.1f %s\n", drumRate,
                    verdict(drumRate <= 10.0));
}

} // namespace nurvo::bench::quality
