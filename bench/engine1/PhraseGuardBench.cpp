// The phrase and guard stages on 60 s of chords every 0.5 s, laid out so that the two head-judged phrase
// steps score every chord: three-note chords that alternate with four-note ones (the masked step judges
// each member of a full chord and the missing fourth pitch of a thin one; the cadence step each pitch at
// every chord). Heads, trees and "selectors.bin" are the neutral development set's.
//
// Reported: the stages as built (one new head session per scored item) against the acoustic analysis of the
// same 60 s of chords rendered as tones (analyseDeferred, one thread, and eight), in the same run; the number of
// head calls and the cost of a new session against a run of a kept one; and the stages with one kept session
// per head (as the attempt runs them), which must give the same result.
#include "bench/common/BenchTimer.h"
#include "bench/engine1/AcousticBaseline.h"
#include "engine1/decisions/guard/GuardStage.h"
#include "engine1/decisions/heads/HeadRunner.h"
#include "engine1/decisions/heads/KeptHeadScorer.h"
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/phrase/PhraseStage.h"
#include "testing/Tones.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

using namespace nurvo;
using namespace nurvo::engine1;

const std::filesystem::path set = std::filesystem::path(NURVO_DEV_ENGINE_DIR) / "engine1";
constexpr double seconds = 60.0;

struct Input
{
    Selection selection;
    C11Maps maps;
};

Input chords()
{
    Input input;
    std::vector<Note> home;
    std::vector<Note> heard;
    for (int i = 0; i * 0.5 + 0.5 < seconds; ++i)
    {
        const double start = 0.5 + 0.5 * i;
        const std::int32_t root = 48 + (i / 8) % 12;
        for (const std::int32_t step : {0, 4, 7, 10})
        {
            const Note note{start, start + 0.4, root + step};
            heard.push_back(note);
            if (step != 10 || i % 2 == 0)
                home.push_back(note);
        }
    }
    auto& selection = input.selection;
    selection.home = selection.link = selection.raw = home;
    for (const std::size_t stream : {0u, 1u, 2u})
        selection.stream[stream] = heard;
    selection.featureRows.assign(heard.size(), std::vector<double>(25, 0.25));

    input.maps.frames = static_cast<std::uint32_t>(seconds * 22050.0 / 256.0);
    input.maps.samples = static_cast<std::int64_t>(seconds * 22050.0);
    const std::size_t cells = std::size_t{input.maps.frames} * 88;
    input.maps.attack.assign(cells, 0.01f); // enough for every doubling to be judged by the add tree
    input.maps.held.assign(cells, 0.0f);
    input.maps.end.assign(cells, 0.0f);
    return input;
}

struct Stages
{
    Phrases phrases;
    GuardResult guard;
};

Stages runStages(const Input& input, const HeadScorer& heads)
{
    const ExtraPasses noPasses = [](std::size_t) { return std::vector<Note>{}; };
    Stages stages;
    stages.phrases = tracePhrases(input.selection, input.maps, set, noPasses, heads);
    const auto& s = input.selection.stream;
    const GuardStreams streams{sorted(s[0]), sorted(s[2]), sorted(s[1])};
    stages.guard = guardNotes(stages.phrases.leader, streams, input.selection.featureRows, false, set);
    return stages;
}

bool same(const Stages& a, const Stages& b)
{
    return a.phrases == b.phrases && a.guard == b.guard;
}

// The heard notes of the input as 60 s of harmonic tones, the waveform its acoustic analysis would have had.
std::vector<std::int16_t> chordAudio(const Input& input)
{
    std::vector<nurvo::testing::Tone> tones;
    for (const Note& note : input.selection.stream[0])
        tones.push_back({note.pitch, note.start, note.end - note.start, 0.12, 4});
    const std::vector<float> audio = nurvo::testing::renderTones(tones, seconds, 22050.0);
    std::vector<std::int16_t> waveform(audio.size());
    for (std::size_t i = 0; i < audio.size(); ++i)
        waveform[i] = static_cast<std::int16_t>(std::lround(std::clamp(audio[i], -1.0f, 1.0f) * 32767.0f));
    return waveform;
}

} // namespace

int main()
{
    const Input input = chords();
    std::printf("input: %zu home notes, %zu stream-0 notes\n", input.selection.home.size(),
                input.selection.stream[0].size());

    Stages asBuilt;
    const double stages = bench::bestSeconds(3, [&] { asBuilt = runStages(input, {}); });
    const std::size_t phraseCalls =
        asBuilt.phrases.maskedScores.size() + asBuilt.phrases.cadenceScores.size();
    const std::size_t bankCalls = 8; // the shuffle and guard banks, four heads each, one run per head
    std::printf("head calls: %zu masked-phrase, %zu cadence-local, %zu bank heads\n",
                asBuilt.phrases.maskedScores.size(), asBuilt.phrases.cadenceScores.size(), bankCalls);

    // What one scored item costs: a new session (the runner) against a run of a kept session.
    constexpr int calls = 200;
    const std::vector<float> row(310, 0.0f);
    const double perCall = bench::bestSeconds(3,
                                              [&]
                                              {
                                                  for (int i = 0; i < calls; ++i)
                                                      (void)runHead(set, "masked-phrase", row, 310, 1);
                                              }) /
                           calls;
    KeptHeadScorer warm(set);
    const auto warmScorer = warm.scorer();
    std::vector<double> sink;
    const double keptCall = bench::bestSeconds(3,
                                               [&]
                                               {
                                                   for (int i = 0; i < calls; ++i)
                                                       (void)warmScorer("masked-phrase", row, sink);
                                               }) /
                            calls;
    bench::report("head call, new session", perCall, "head call, kept session", keptCall);

    Stages kept;
    const double keptStages = bench::bestSeconds(3,
                                                 [&]
                                                 {
                                                     KeptHeadScorer heads(set);
                                                     kept = runStages(input, heads.scorer());
                                                 });
    std::printf("kept sessions give the same result: %s\n", same(asBuilt, kept) ? "yes" : "NO");

    const std::vector<std::int16_t> audio = chordAudio(input);
    const double acoustic = bench::acousticAnalysisSeconds(audio, 1, 2);
    const double acousticEight = bench::acousticAnalysisSeconds(audio, 8, 2);
    const double headShare = static_cast<double>(phraseCalls) * perCall;
    bench::report("phrase + guard stages (as built)", stages, "acoustic analysis, 1 thread", acoustic);
    bench::report("  of which phrase head calls (est.)", headShare, "phrase + guard stages", stages);
    bench::report("phrase + guard, kept head sessions", keptStages, "phrase + guard (as built)", stages);
    bench::report("phrase + guard, kept head sessions", keptStages, "acoustic analysis, 1 thread", acoustic);
    bench::report("phrase + guard, kept head sessions", keptStages, "acoustic analysis, 8 threads", acousticEight);
    std::printf("goal: phrase + guard at most 0.1 x the acoustic analysis\n");
    return same(asBuilt, kept) ? 0 : 1;
}
