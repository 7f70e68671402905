// From an audio file to decoded lanes through the analysis session, the worker runner and the real
// nurvo-worker with the development engine; live re-decoding through the engine link.
#include "plugin/engine/AnalysisStore.h"
#include "plugin/engine/EngineFiles.h"
#include "plugin/engine/EngineLink.h"
#include "plugin/engine/Session.h"
#include "plugin/engine/WorkerRunner.h"
#include "plugin/engine/WorkerSentences.h"
#include "platform/ChildProcess.h"

#include "plugin/engine/tests/e2e/EndToEndSupport.h"
#include "plugin/engine/tests/support/LoopbackServer.h"
#include "testing/TestMelody.h"

#include <gtest/gtest.h>

#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nurvo::engine
{
namespace
{

using namespace nurvo::testing;
using nurvo::testing::LoopbackServer;

// A program's standard output and its exit code.
struct ChildProcessRun
{
    // Runs the command to its end inside the constructor, so the object holds a finished result. A
    // command that cannot be started leaves the output empty and the exit code at -1.
    explicit ChildProcessRun(const std::vector<std::string>& command)
    {
        nurvo::platform::ChildProcess child;
        if (!child.start(command))
            return;
        char buffer[4096];
        // The output is drained before the wait: a child that fills its pipe blocks until someone
        // reads, and waiting first could then last until the timeout.
        for (int read; (read = child.readOutput(buffer, sizeof buffer)) > 0;)
            output.append(buffer, static_cast<std::size_t>(read));
        // After two minutes the wait gives up and the exit code stays -1, which is also the value
        // for a child that ended without a code.
        if (child.waitForExit(120000))
            exitCode = child.exitCode().value_or(-1);
    }
    std::string output;
    int exitCode = -1;
};

// Gives the permission bits of a file or folder, or -1 if it cannot be examined, which equals no
// real mode.
int modeOf(const juce::File& file)
{
    struct stat status{};
    // The mask drops the file type and keeps the permission, set-id and sticky bits: a private
    // folder with st_mode 040700 gives 0700.
    return ::stat(file.getFullPathName().toRawUTF8(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

// Two tones analysed as one part with the classic algorithm: where the cache and restore tests start.
struct TwoToneAnalysis
{
    juce::File wav;
    Trace trace;
};

TwoToneAnalysis analyseTwoTones(TestBed& bed)
{
    // Each tone is a pitch with its start and end in seconds, so 60 sounds from 0.5 to 1.5 and 67
    // follows it directly.
    const auto wav = bed.writeTones("single.wav", 3.0, {{60, 0.5, 1.5}, {67, 1.5, 2.5}});
    return {wav, bed.analyse(wav, AnalysisKind::SingleClassic)};
}

// The three pitches are chosen to fall into different bands of the stem model: 45 is 110 Hz and
// belongs to the bass, 69 is 440 Hz and belongs to the vocals, and 108 is about 4186 Hz, just
// above the 4 kHz limit of the music.
TEST(AnalysisEndToEnd, multiAnalysisPutsEachToneInItsPart)
{
    TestBed bed(classicEngineFolder());
    // A bed that is not ready gives its reason and the test is skipped, not failed. The skip
    // returns from the test body, so nothing below touches a half-made bed.
    if (!bed.ready())
        GTEST_SKIP() << bed.why();
    // Vocals 250 Hz to 4 kHz, bass below 250 Hz, music above 4 kHz in the development stem model.
    const auto wav = bed.writeTones("mix.wav", 4.0, {{45, 0.5, 2.0}, {69, 1.0, 3.0}, {108, 1.5, 3.5}});
    const auto trace = bed.analyse(wav, AnalysisKind::Multi);
    ASSERT_EQ(trace.last->status, SessionStatus::Ready) << trace.last->error;
    EXPECT_TRUE(trace.sawProgress);
    // The lanes are ordered vocals, music, bass, so the bass tone is expected at index 2 and not
    // at index 1.
    EXPECT_TRUE(hasPitch(trace.last->lanes[0], 69));
    EXPECT_TRUE(hasPitch(trace.last->lanes[1], 108));
    EXPECT_TRUE(hasPitch(trace.last->lanes[2], 45));
    // The tones overlap in time, so these two checks show that the parts were separated and not
    // merely copied into each lane.
    EXPECT_FALSE(hasPitch(trace.last->lanes[1], 45));
    EXPECT_FALSE(hasPitch(trace.last->lanes[2], 69));
    EXPECT_TRUE(bed.workFolderIsEmpty());
}

TEST(AnalysisEndToEnd, singleAnalysisPutsTheTonesInMusicAndIsCachedTheSecondTime)
{
    TestBed bed(c11EngineFolder());
    if (!bed.ready())
        GTEST_SKIP() << bed.why();
    const auto [wav, first] = analyseTwoTones(bed);
    ASSERT_EQ(first.last->status, SessionStatus::Ready) << first.last->error;
    EXPECT_TRUE(first.sawProgress);
    EXPECT_TRUE(hasPitch(first.last->lanes[1], 60));
    EXPECT_TRUE(hasPitch(first.last->lanes[1], 67));
    // A single analysis has no stems to tell apart: its notes go to the music lane, and the other
    // two must stay empty.
    EXPECT_TRUE(first.last->lanes[0].notes.empty());
    EXPECT_TRUE(first.last->lanes[2].notes.empty());
    EXPECT_TRUE(bed.log().contains("SINGLE start classic C11"));
    EXPECT_TRUE(bed.log().contains("SINGLE analysis complete"));

    // The counter covers the whole process, so only its change matters. It is read after the first
    // analysis, and an equal value after the second proves that no worker was started for it.
    const auto processes = platform::ChildProcess::startedCount();
    const auto second = bed.analyse(wav, AnalysisKind::SingleClassic);
    ASSERT_EQ(second.last->status, SessionStatus::Ready) << second.last->error;
    EXPECT_EQ(platform::ChildProcess::startedCount(), processes);
    EXPECT_TRUE(bed.log().contains("SINGLE classic cache hit"));
    EXPECT_EQ(second.last->lanes[1].notes.size(), first.last->lanes[1].notes.size());
}

// An engine folder that holds only the manifest and the worker, as after a fresh install; the server offers
// the manifest's files and its Engine 1.0 set.
EngineChoice freshInstall(const TempFolder& temp, LoopbackServer& server, bool serveModels)
{
    const juce::File devEngine(NURVO_DEV_ENGINE_DIR);
    const auto installed = temp / "installed";
    installed.createDirectory();
    devEngine.getChildFile("engine.json").copyFileTo(installed.getChildFile("engine.json"));
    // The link lends the folder the real worker, while the models are left out and have to come
    // from the server.
    devEngine.getChildFile("nurvo-worker").createSymbolicLink(installed.getChildFile("nurvo-worker"), true);
    if (serveModels)
    {
        // The list is read from the copied manifest, the one the session will use. If it cannot be
        // read, nothing is offered and the download fails in the test that needs it.
        const auto engine = readEngine(installed);
        auto offered = engine ? engine->files : std::vector<ModelFile>{};
        if (engine)
            offered.insert(offered.end(), engine->singleModels.begin(), engine->singleModels.end());
        for (const auto& file : offered)
        {
            juce::MemoryBlock bytes;
            devEngine.getChildFile(juce::String(file.path)).loadFileAsData(bytes);
            // The address of a model is its digest followed by its name, below the same prefix
            // that the base address at the end of this function carries.
            server.serveFile("/nurvo-models/" + file.sha256 + "/" + file.name,
                             std::string(static_cast<const char*>(bytes.getData()), bytes.getSize()));
        }
    }
    const auto base = juce::String(server.base() + "/nurvo-models/");
    // The base address is captured by value, because the function that sets it in the options runs
    // after this one has returned.
    return {installed, {}, [base](EngineOptions& options) { options.modelBaseUrl = base; }};
}

TEST(AnalysisEndToEnd, aFreshInstallDownloadsItsModelsThenAnalyses)
{
    TempFolder install;
    LoopbackServer server;
    TestBed bed(freshInstall(install, server, true));
    if (!bed.ready())
        GTEST_SKIP() << bed.why();
    const auto wav = bed.writeTones("single.wav", 2.0, {{64, 0.5, 1.5}});
    bool sawDownload = false;
    // The snapshot is taken before the start, so the first wait compares against the state before
    // the analysis and cannot miss an early change.
    auto seen = bed.session->snapshot();
    bed.startAnalysis(wav, AnalysisKind::SingleClassic);
    for (;;)
    {
        seen = bed.session->waitForChange(seen);
        // A later snapshot may no longer carry download figures, so one sighting is kept. It takes
        // both a fraction of at least zero and a positive byte count.
        sawDownload = sawDownload || (seen->downloadFraction >= 0.0f && seen->downloadBytes > 0);
        // Failure ends the loop as well, otherwise a failed download would leave the test waiting;
        // the assertion below then prints the error.
        if (seen->status == SessionStatus::Ready || seen->status == SessionStatus::Failed)
            break;
    }
    ASSERT_EQ(seen->status, SessionStatus::Ready) << seen->error;
    EXPECT_TRUE(sawDownload);
    EXPECT_TRUE(hasPitch(seen->lanes[1], 64));
    EXPECT_FALSE(server.requests().empty());
}

TEST(AnalysisEndToEnd, aFreshInstallDownloadsTheEngine1SetThenAnalysesTheMelody)
{
    TempFolder install;
    LoopbackServer server;
    TestBed bed(freshInstall(install, server, true));
    if (!bed.ready())
        GTEST_SKIP() << bed.why();
    constexpr double rate = 44100.0;
    const auto audio = renderTones(melodyTones(), melodySeconds, rate);
    juce::AudioBuffer<float> buffer(2, static_cast<int>(audio.size()));
    // The rendered melody is one channel, and both channels of the stereo file get the same
    // samples.
    for (int channel = 0; channel < 2; ++channel)
        buffer.copyFrom(channel, 0, audio.data(), static_cast<int>(audio.size()));
    const auto wav = bed.temp / "melody.wav";
    ASSERT_TRUE(writeWavFile(wav, buffer, rate, 32));

    const auto trace = bed.analyse(wav, AnalysisKind::SingleEngine1);
    ASSERT_EQ(trace.last->status, SessionStatus::Ready) << trace.last->error;
    EXPECT_TRUE(trace.sawProgress);
    std::vector<int> pitches;
    for (const auto& note : trace.last->lanes[1].notes)
        pitches.push_back(note.pitch);
    // The whole sequence is compared, so a missing, extra or misplaced note fails the test, which
    // single pitch checks would not notice.
    EXPECT_EQ(pitches, std::vector<int>(melodyPitches.begin(), melodyPitches.end()));

    // Every file of the set came from the server, once.
    const auto engine = readEngine(bed.options.engineFolder);
    ASSERT_TRUE(engine);
    std::set<std::string> fetched;
    for (const auto& request : server.requests())
        fetched.insert(request.path);
    for (const auto& model : engine->singleModels)
        EXPECT_EQ(fetched.count("/nurvo-models/" + model.sha256 + "/" + model.name), 1u) << model.name;
    EXPECT_EQ(engine->singleModels.size(), 65u);
}

TEST(AnalysisEndToEnd, aFailedDownloadEndsInItsSentence)
{
    TempFolder install;
    LoopbackServer server; // serves nothing: every model is missing
    TestBed bed(freshInstall(install, server, false));
    if (!bed.ready())
        GTEST_SKIP() << bed.why();
    const auto wav = bed.writeTones("single.wav", 2.0, {{64, 0.5, 1.5}});
    // Read before the analysis so that the comparison below shows that the missing models stopped
    // the job before a worker was started.
    const auto processes = platform::ChildProcess::startedCount();
    const auto trace = bed.analyse(wav, AnalysisKind::SingleClassic);
    EXPECT_EQ(trace.last->status, SessionStatus::Failed);
    // Only the beginning of the sentence is fixed here; what follows it is left open and printed
    // on failure.
    EXPECT_TRUE(juce::String(trace.last->error).startsWith("Nurvo could not download its engine")) << trace.last->error;
    EXPECT_EQ(platform::ChildProcess::startedCount(), processes);
    EXPECT_TRUE(bed.workFolderIsEmpty());
}

TEST(AnalysisEndToEnd, aRestoredStateReadmitsItsCachedAnalysisWithoutTheWorker)
{
    TestBed bed(c11EngineFolder());
    if (!bed.ready())
        GTEST_SKIP() << bed.why();
    const auto [wav, analysed] = analyseTwoTones(bed);
    ASSERT_EQ(analysed.last->status, SessionStatus::Ready) << analysed.last->error;
    // One reading serves all three restores below: the final comparison fails if a single one of
    // them started a process.
    const auto processes = platform::ChildProcess::startedCount();

    // The saved notes are the analysis's own: the store takes the cached analysis back.
    bed.recreate();
    bed.session->restore(wav, *analysed.last, false, true);
    // The restore is finished in the background, so the store may be asked only once the session
    // is idle. This matters even more for the two negative checks below, which would pass too
    // early without the wait.
    bed.session->waitUntilIdle();
    EXPECT_TRUE(bed.link->store()->find(wav, true));

    // Edited notes (one fewer) are not what the analysis gives: nothing is admitted.
    auto edited = *analysed.last;
    // Removing the last note of an empty lane would be undefined, and without a note to remove the
    // edited state would not differ.
    ASSERT_FALSE(edited.lanes[1].notes.empty());
    edited.lanes[1].notes.pop_back();
    bed.recreate();
    bed.session->restore(wav, edited, false, true);
    bed.session->waitUntilIdle();
    EXPECT_FALSE(bed.link->store()->find(wav, true));

    // No duration: nothing either.
    auto timeless = *analysed.last;
    // The notes still match here, so the missing duration alone must keep the analysis out of the
    // store.
    timeless.seconds = 0.0;
    bed.recreate();
    bed.session->restore(wav, timeless, false, true);
    bed.session->waitUntilIdle();
    EXPECT_FALSE(bed.link->store()->find(wav, true));
    EXPECT_EQ(platform::ChildProcess::startedCount(), processes);
}

TEST(AnalysisEndToEnd, changedSettingsAreDecodedAgainWithoutTheWorker)
{
    TestBed bed(classicEngineFolder());
    if (!bed.ready())
        GTEST_SKIP() << bed.why();
    const auto wav = bed.writeTones("mix.wav", 3.0, {{45, 0.5, 2.0}, {69, 1.0, 2.5}});
    const auto trace = bed.analyse(wav, AnalysisKind::Multi);
    ASSERT_EQ(trace.last->status, SessionStatus::Ready) << trace.last->error;
    // Read once the first analysis is done, so that the later comparison covers the decoding that
    // follows the changed settings.
    const auto processes = platform::ChildProcess::startedCount();

    // Sensitivity: the link notices within its interval and decodes the stored analysis again.
    const auto sensitive = bed.changeSettings([](LaneSettings& settings) { settings.sensitivity = 0.9f; }, trace.last);
    ASSERT_NE(sensitive, nullptr);
    EXPECT_EQ(sensitive->status, SessionStatus::Ready);
    EXPECT_TRUE(hasPitch(sensitive->lanes[0], 69));
    std::printf("re-decoded %.1f ms after the sensitivity change (interval %d ms)\n", bed.lastChangeMs,
                bed.options.linkIntervalMs);

    // A minimum length longer than every note empties the lanes.
    const auto redecoded = bed.changeSettings([](LaneSettings& settings) { settings.minLength = 5000.0f; },
                                              sensitive);
    ASSERT_NE(redecoded, nullptr);
    EXPECT_EQ(redecoded->status, SessionStatus::Ready);
    for (const auto& lane : redecoded->lanes)
        EXPECT_TRUE(lane.notes.empty());
    EXPECT_EQ(platform::ChildProcess::startedCount(), processes);
    // The stored entry must carry the settings of the latest decoding, not those of the first
    // analysis.
    const auto entry = bed.link->store()->find(wav, false);
    ASSERT_TRUE(entry);
    EXPECT_FLOAT_EQ(entry->settings.minLength, 5000.0f);

    // Back to the defaults: the notes come back.
    const auto restored = bed.changeSettings([](LaneSettings& settings) { settings.minLength = 50.0f; }, redecoded);
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(hasPitch(restored->lanes[0], 69));
}

TEST(AnalysisEndToEnd, aVocalAlgorithmChangeDecodesOnlyTheVocals)
{
    TestBed bed(classicEngineFolder());
    if (!bed.ready())
        GTEST_SKIP() << bed.why();
    const auto wav = bed.writeTones("mix.wav", 3.0, {{45, 0.5, 2.0}, {69, 1.0, 2.5}, {108, 0.5, 2.5}});
    const auto trace = bed.analyse(wav, AnalysisKind::Multi);
    ASSERT_EQ(trace.last->status, SessionStatus::Ready) << trace.last->error;
    const auto entry = bed.link->store()->find(wav, false);
    ASSERT_TRUE(entry);
    // The tracked algorithm needs these notes. Without them the change has nothing to show in the
    // vocal lane, so the test is skipped instead of failing.
    if (entry->companionNotes == nullptr)
        GTEST_SKIP() << "no pitch-tracked vocal notes for this audio";

    const auto changed = bed.changeSettings([](LaneSettings& settings) { settings.vocalAlgo = 1; }, trace.last);
    ASSERT_NE(changed, nullptr);
    EXPECT_TRUE(changed->lanes[0].tracked);
    // Lanes 1 and 2 keep their notes exactly.
    for (std::size_t lane = 1; lane < 3; ++lane)
    {
        // The sizes must agree before the loop reads both lists with one index, otherwise it could
        // run past the end of the shorter one.
        ASSERT_EQ(changed->lanes[lane].notes.size(), trace.last->lanes[lane].notes.size());
        for (std::size_t i = 0; i < changed->lanes[lane].notes.size(); ++i)
            EXPECT_EQ(changed->lanes[lane].notes[i].start, trace.last->lanes[lane].notes[i].start);
    }
    EXPECT_EQ(bed.link->store()->find(wav, false)->settings.vocalAlgo, 1);
}

TEST(AnalysisEndToEnd, cancelWritesTheCancelFileAndTheWorkerEndsItself)
{
    TestBed bed(classicEngineFolder());
    if (!bed.ready())
        GTEST_SKIP() << bed.why();
    // Two minutes of audio keep the worker busy long enough for the cancel to reach it in the
    // middle of its job.
    const auto wav = bed.writeTones("long.wav", 120.0, {{69, 0.0, 120.0}});
    bed.startAnalysis(wav, AnalysisKind::Multi);
    const auto worker = bed.waitForWorker();
    ASSERT_GT(worker, 0);

    // The clock is read before the cancel, so the measured time includes all that the cancel
    // itself takes.
    const auto cancelled = Clock::now();
    EXPECT_TRUE(bed.session->cancel());
    // Seeing the file shows how the worker was told to stop; the time below then shows that it
    // obeyed.
    const auto cancelFileSeen = bed.waitForWorkFile(".cancel");
    EXPECT_TRUE(cancelFileSeen);
    const double gone = bed.waitForProcessGone(worker, cancelled);
    // The worker's own grace period is one second after it polled the file.
    std::printf("worker ended %.2f s after the cancel\n", gone);
    EXPECT_LT(gone, 1.9); // it ended itself: a kill would have come only after 2 s

    bed.session->waitUntilIdle();
    EXPECT_NE(bed.session->snapshot()->status, SessionStatus::Failed); // a cancel reports nothing
    // The work folder outlives a cancelled job and goes only with the session, so its absence is
    // checked after this call.
    bed.destroySession();
    EXPECT_FALSE(bed.workFolder().exists());
}

TEST(AnalysisEndToEnd, aWorkerThatIgnoresTheCancelFileIsKilled)
{
    TestBed bed(fakeEngineFolder("ignore"));
    if (!bed.ready())
        GTEST_SKIP() << bed.why();
    const auto wav = bed.writeTones("tone.wav", 2.0, {{69, 0.0, 2.0}});
    bed.startAnalysis(wav, AnalysisKind::SingleClassicFresh);
    const auto worker = bed.waitForWorker();
    ASSERT_GT(worker, 0);
    const auto cancelled = Clock::now();
    EXPECT_TRUE(bed.session->cancel());
    const double gone = bed.waitForProcessGone(worker, cancelled);
    std::printf("ignoring worker killed %.2f s after the cancel\n", gone);
    // The kill comes after about 2 s. The bound sits a little lower to allow for timing, yet an
    // end before 1.5 s would mean that the worker was not given its time to stop.
    EXPECT_GT(gone, 1.5);
    bed.destroySession();
    EXPECT_FALSE(bed.workFolder().exists());
}

TEST(AnalysisEndToEnd, destroyingTheRunnerWaitsForItsWorkerAndRemovesTheWorkFolder)
{
    TestBed bed(fakeEngineFolder("cancel")); // ends like the worker, a second after it saw its cancel file
    if (!bed.ready())
        GTEST_SKIP() << bed.why();
    const auto wav = bed.writeTones("tone.wav", 2.0, {{69, 0.0, 2.0}});
    bed.startAnalysis(wav, AnalysisKind::SingleClassicFresh);
    const auto worker = bed.waitForWorker();
    ASSERT_GT(worker, 0);
    // Checked while the session is alive, because the folder and its mode can no longer be
    // examined after the destruction.
    ASSERT_TRUE(bed.workFolder().isDirectory());
    // On disk in the cache folder, readable by this user alone, and nothing in the RAM-backed runtime folder.
    EXPECT_EQ(bed.workFolder().getParentDirectory(), bed.workFolderPlace());
    EXPECT_EQ(modeOf(bed.workFolder()), 0700);
    EXPECT_EQ(modeOf(bed.workFolderPlace()), 0700);
    EXPECT_TRUE(bed.runtimeFolderIsEmpty());
    bed.destroySession();
    // The job and its worker had ended when the runner's destructor returned.
    EXPECT_NEAR(TestBed::waitForProcessGone(worker, Clock::now()), 0.0, 0.05);
    EXPECT_FALSE(bed.workFolder().exists());
}

TEST(AnalysisEndToEnd, aWorkFolderLeftByACrashGoesAtTheNextStartAndOneInUseStays)
{
    TestBed bed(fakeEngineFolder("done"));
    if (!bed.ready())
        GTEST_SKIP() << bed.why();
    const auto place = bed.workFolderPlace();
    const auto abandoned = place.getChildFile("nurvo-jobs-Crash1");
    const auto held = place.getChildFile("nurvo-jobs-InUse1");
    // The abandoned folder gets a subfolder as well as a file, so the cleanup has to remove a
    // whole tree and not just an empty folder.
    ASSERT_TRUE(abandoned.getChildFile("job1-1f-stems").createDirectory());
    ASSERT_TRUE(abandoned.getChildFile("job1-1f.wav").replaceWithText("audio"));
    ASSERT_TRUE(held.createDirectory());
    ASSERT_TRUE(held.getChildFile("job1-2e.wav").replaceWithText("audio"));
    // A lock needs an open descriptor, and a folder can be opened for reading only. Closing it on
    // exec keeps a started child from inheriting the descriptor and holding the lock after it is
    // closed here.
    const int holder = ::open(held.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // Such a lock belongs to the opened descriptor, not to the process, so this test can play the
    // other host from within the same process. The non-blocking flag makes a lock that is already
    // taken fail at once instead of hanging the test.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0); // as a running host holds its own
    bed.recreate();
    EXPECT_FALSE(abandoned.exists());
    EXPECT_TRUE(held.getChildFile("job1-2e.wav").existsAsFile());
    ::close(holder);
    // Closing the descriptor released the lock, so to this start the folder looks like one left by
    // a crash.
    bed.recreate();
    EXPECT_FALSE(held.exists());
}

TEST(AnalysisEndToEnd, anUnusableCacheFolderSendsTheWorkFilesToTmpdirAndNoPlaceAtAllIsSaidPlainly)
{
    TestBed bed(c11EngineFolder());
    if (!bed.ready())
        GTEST_SKIP() << bed.why();
    const auto wav = bed.writeTones("tone.wav", 2.0, {{69, 0.0, 2.0}});
    // A file where the cache folder should be stands for a folder of another user or one that refuses writes.
    const auto blocked = bed.temp / "blocked";
    ASSERT_TRUE(blocked.replaceWithText("not a folder"));
    // Set after the tone is written and kept to the end of the test, so both halves run without a
    // usable cache folder.
    ScopedEnvironment cache("XDG_CACHE_HOME", blocked.getFullPathName().toRawUTF8());
    {
        const auto temporary = bed.temp / "tmp";
        ASSERT_TRUE(temporary.createDirectory());
        // This value lasts only for the inner block; the second half sets its own, which is
        // unusable.
        ScopedEnvironment tmpdir("TMPDIR", temporary.getFullPathName().toRawUTF8());
        const auto trace = bed.analyse(wav, AnalysisKind::SingleClassicFresh);
        ASSERT_EQ(trace.last->status, SessionStatus::Ready) << trace.last->error;
        const auto made = temporary.findChildFiles(juce::File::findDirectories, false, "nurvo-jobs-*");
        // The count is asserted first, because the mode below is read from the first entry found.
        ASSERT_EQ(made.size(), 1);
        EXPECT_EQ(modeOf(made.getFirst()), 0700);
        EXPECT_TRUE(bed.runtimeFolderIsEmpty());
    }
    // A new session starts without the work folder that the first half made, so it has to look for
    // a place again.
    bed.recreate();
    ScopedEnvironment tmpdir("TMPDIR", blocked.getFullPathName().toRawUTF8());
    const auto trace = bed.analyse(wav, AnalysisKind::SingleClassicFresh);
    EXPECT_EQ(trace.last->status, SessionStatus::Failed);
    // The sentence names both places that were tried, in order: the jobs folder below the cache
    // folder, then the temporary folder itself.
    EXPECT_EQ(trace.last->error, "Nurvo cannot write its work files in " +
                                     blocked.getFullPathName().toStdString() + "/Zorvane Sound/Nurvo/jobs or " +
                                     blocked.getFullPathName().toStdString() +
                                     ". Please make sure that you can write there and try again.");
}

// A full disk, as a small file system of a private mount namespace over the cache folder: the test runs itself
// again inside one, where the analysis finds its work folder on that file system.
TEST(AnalysisEndToEnd, aFullDiskIsSaidPlainly)
{
    // The size goes to the mount as it stands, and the kind decides both the analysis and the
    // engine folder of the inner run.
    struct Case
    {
        const char* what;
        const char* size;
        AnalysisKind kind;
    };
    const Case cases[] = {
        {"no room for the input", "64k", AnalysisKind::SingleClassicFresh},
        {"room for the input, none for the stems", "1m", AnalysisKind::Multi},
    };
    // The variable is set only by the shell script further down, so it tells the inner run from
    // the outer one. The inner branch returns at its end and therefore never starts another copy.
    if (const char* inside = std::getenv("NURVO_TEST_FULL_CACHE_HOME"))
    {
        // The index comes from the same command that sets the folder, so it is present whenever
        // this branch runs.
        const Case& c = cases[std::atoi(std::getenv("NURVO_TEST_FULL_CASE"))];
        TestBed bed(c.kind == AnalysisKind::Multi ? classicEngineFolder() : c11EngineFolder());
        if (!bed.ready())
            GTEST_SKIP() << bed.why();
        const auto wav = bed.writeTones("tone.wav", 2.0, {{69, 0.0, 2.0}});
        // The tone already lies in the bed's own folder, outside the small file system, so the
        // analysis alone has to fill that one.
        ScopedEnvironment cache("XDG_CACHE_HOME", inside);
        const auto trace = bed.analyse(wav, c.kind);
        EXPECT_EQ(trace.last->status, SessionStatus::Failed) << c.what;
        const auto place = juce::File(inside).getChildFile("Zorvane Sound/Nurvo/jobs");
        const auto made = place.findChildFiles(juce::File::findDirectories, false, "nurvo-jobs-*");
        ASSERT_EQ(made.size(), 1) << c.what;
        EXPECT_EQ(trace.last->error, "There is not enough free disk space for the analysis in " +
                                         made.getFirst().getFullPathName().toStdString() +
                                         ". Please free some space and try again.")
            << c.what;
        // The folder itself stays while the session lives, but the files of the failed job must be
        // gone, or they would go on filling the disk.
        EXPECT_EQ(made.getFirst().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0) << c.what;
        return;
    }
    TempFolder temp;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The filter names exactly this test, so the inner run executes nothing else.
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    for (std::size_t index = 0; index < std::size(cases); ++index)
    {
        const auto mount = temp.folder.getChildFile("full" + juce::String(static_cast<int>(index)));
        ASSERT_TRUE(mount.createDirectory());
        // The arguments are the size, the mount folder, the case index, this program and the
        // filter. A refused mount leaves with 77 so that it can be told from a failed test. The
        // mount lives in the private namespace and vanishes with its last process, so nobody has
        // to unmount it.
        const std::string inside = "mount -t tmpfs -o size=$1 full \"$2\" || exit 77; "
                                   "NURVO_TEST_FULL_CACHE_HOME=\"$2\" NURVO_TEST_FULL_CASE=$3 exec \"$4\" \"$5\"";
        // The outer shell receives the script as its $0 and passes it to an inner shell, followed
        // by the word sh as the new $0, so the remaining arguments keep their numbers from $1 on.
        // Mapping the user to root lets an ordinary user mount inside the namespace. Standard
        // error joins the output, so a complaint from unshare can be found in it.
        ChildProcessRun run(std::vector<std::string>{"/bin/sh", "-c",
                             "exec /usr/bin/unshare --mount --map-root-user /bin/sh -c \"$0\" sh \"$@\" 2>&1",
                             inside, cases[index].size, mount.getFullPathName().toStdString(), std::to_string(index),
                             juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                                 .getFullPathName()
                                 .toStdString(),
                             filter});
        // Either the mount was refused, or the namespace was, which shows as a failure with the
        // tool's name in the output. Any other failure belongs to the inner test and is reported
        // below.
        if (run.exitCode == 77 || (run.exitCode != 0 && run.output.find("unshare") != std::string::npos))
            GTEST_SKIP() << "no private mount namespace here: " << run.output;
        EXPECT_EQ(run.exitCode, 0) << cases[index].what << "\n" << run.output;
        // The exit code is zero as well when the inner test was skipped or the filter matched
        // nothing; this line proves that one test ran and passed.
        EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << cases[index].what << "\n" << run.output;
    }
}

TEST(AnalysisEndToEnd, workerFailuresEndInTheirSentences)
{
    const struct
    {
        const char* behaviour;
        const char* sentence;
    } cases[] = {
        {"exit:2", sentences::unreadableFile},
        {"exit:3", sentences::modelsUnloadable},
        {"nodone", sentences::engineStopped},
        {"done", sentences::engineStopped}, // "done", but no readable analysis file
    };
    for (const auto& c : cases)
    {
        // Each case gets a bed of its own, so the checks for an empty work folder and cache speak
        // for this case alone.
        TestBed bed(fakeEngineFolder(c.behaviour));
        if (!bed.ready())
            GTEST_SKIP() << bed.why();
        const auto wav = bed.writeTones("tone.wav", 2.0, {{69, 0.0, 2.0}});
        const auto trace = bed.analyse(wav, AnalysisKind::SingleClassicFresh);
        EXPECT_EQ(trace.last->status, SessionStatus::Failed) << c.behaviour;
        EXPECT_EQ(trace.last->error, c.sentence) << c.behaviour;
        // A failed job must leave neither its work files nor a cache entry, since a later analysis
        // could otherwise take up a broken result.
        EXPECT_TRUE(bed.workFolderIsEmpty()) << c.behaviour;
        EXPECT_TRUE(bed.cacheIsEmpty()) << c.behaviour;
    }
}

TEST(AnalysisEndToEnd, aWorkerKilledWhileWritingPublishesNothing)
{
    TestBed bed(fakeEngineFolder("ignore")); // writes half an analysis into its ".part" file, then waits
    if (!bed.ready())
        GTEST_SKIP() << bed.why();
    const auto wav = bed.writeTones("tone.wav", 2.0, {{69, 0.0, 2.0}});
    bed.startAnalysis(wav, AnalysisKind::SingleClassicFresh);
    const auto worker = bed.waitForWorker();
    // The signal below needs a real process number: zero or a negative one would address a whole
    // group of processes.
    ASSERT_GT(worker, 0);
    // Waiting for the partial file places the kill in the middle of the writing, after some output
    // exists and before it is complete.
    ASSERT_TRUE(bed.waitForWorkFile(".part"));
    ::kill(worker, SIGKILL);
    // The runner has to notice the death and finish the job first; a snapshot taken at once could
    // still show the analysis running.
    bed.session->waitUntilIdle();
    const auto last = bed.session->snapshot();
    EXPECT_EQ(last->status, SessionStatus::Failed);
    EXPECT_EQ(last->error, sentences::engineStopped);
    EXPECT_TRUE(bed.workFolderIsEmpty());
    EXPECT_TRUE(bed.cacheIsEmpty());
    // Besides the disk, the store must stay without an entry, so the half-written analysis cannot
    // be decoded from memory either.
    EXPECT_FALSE(bed.link->store()->find(wav, true));
}

} // namespace
} // namespace nurvo::engine
