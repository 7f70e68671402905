/*
 * Runs one PreviewPlayer from two threads at once: a second thread renders 4000 blocks while the
 * test's own thread issues random requests and swaps schedules. Two atomic flags carry results
 * back, one ending the request loop and one recording any sample that is not finite. After the
 * join a single thread checks that the player still stops and plays.
 */
#include "plugin/processor/PreviewPlayer.h"
#include "plugin/processor/tests/support/PreviewFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace
{

using nurvo::preview::PreviewEvent;
using nurvo::preview::PreviewPlayer;

// The message thread sends every kind of request and new schedules while the audio thread
// renders. Run it in the ThreadSanitizer build to check the hand-over.
TEST(PreviewPlayerStressTest, MessageAndAudioThreadsShareThePlayerSafely)
{
    // A new seed for each run, printed on failure. It repeats the sequence of requests but not the
    // timing between the threads.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);

    const auto audio = nurvo::test::makeAudio(
        48000.0, 2, 48000 * 4, [](int c, int i) { return static_cast<float>(std::sin(0.01 * i + c)) * 0.5f; });
    auto scheduleWithNotes = [&](int shift)
    {
        std::vector<PreviewEvent> events;
        // A note starts every 60 ms and lasts 200 ms, so up to four overlap. The shift changes the
        // pitches, all within 40 to 79, so successive schedules differ while sharing the same
        // audio.
        for (int n = 0; n < 64; ++n)
            events.push_back({n * 0.06, n * 0.06 + 0.2, 40 + (n * 7 + shift) % 40, 100, n % 10, 1 + n % 3});
        return nurvo::test::audioSchedule(audio, std::move(events));
    };

    PreviewPlayer player;
    player.prepare(44100.0);
    player.setSchedule(scheduleWithNotes(0));

    std::atomic<bool> audioDone{false};
    std::atomic<bool> sawNonFinite{false};
    std::thread audioThread(
        [&]
        {
            std::vector<float> left(128), right(128);
            for (int block = 0; block < 4000; ++block)
            {
                std::fill(left.begin(), left.end(), 0.0f);
                std::fill(right.begin(), right.end(), 0.0f);
                // Block lengths run from 1 to 128, the size of the buffers. The volume below runs
                // down to -69 dB, past the -60 dB floor.
                const int count = 1 + block % 128;
                player.render(left.data(), right.data(), count, static_cast<float>(block % 101),
                              {static_cast<float>(-(block % 70)), 0.0f, -6.0f, 3.0f});
                for (int i = 0; i < count; ++i)
                    if (!std::isfinite(left[std::size_t(i)]) || !std::isfinite(right[std::size_t(i)]))
                        sawNonFinite = true;
            }
            audioDone = true;
        });

    std::uniform_int_distribution<int> action(0, 9);
    // Reaches past both ends of the four seconds of audio, and may give ranges whose end lies
    // before their start.
    std::uniform_real_distribution<double> seconds(-0.5, 4.5);
    int operations = 0;
    // Both conditions must be met, so requests continue for as long as rendering does, and at
    // least 2000 are made even if rendering finishes early.
    while (!audioDone.load() || operations < 2000)
    {
        switch (action(random))
        {
        case 0:
        case 1: player.play(seconds(random), seconds(random), seconds(random)); break;
        case 2: player.stop(); break;
        case 3: player.seek(seconds(random)); break;
        case 4: player.audition(60 + operations % 12, 90, operations % 10, 1 + operations % 3); break;
        // Releases before replacing; case 6 replaces without releasing and case 7 only releases,
        // so the calls arrive in many orders.
        case 5: player.releaseRetired(); player.setSchedule(scheduleWithNotes(operations)); break;
        case 6: player.setSchedule(nullptr); break;
        case 7: player.releaseRetired(); break;
        default: (void)player.isPlaying(); (void)player.position(); break;
        }
        ++operations;
        if (operations % 64 == 0)
            std::this_thread::yield();
    }
    audioThread.join();
    EXPECT_FALSE(sawNonFinite.load());

    // Afterwards the player still obeys: a stop silences it and a play is heard.
    player.stop();
    // One second of output lets waiting requests, fades and auditioned notes run out before the
    // state is checked.
    nurvo::test::renderPreview(player, 44100, 0.0f);
    EXPECT_FALSE(player.isPlaying());
    player.releaseRetired();
    player.setSchedule(nurvo::test::audioSchedule(audio));
    ASSERT_NE(player.play(1.0, 0.0, 0.0), 0);
    const auto out = nurvo::test::renderPreview(player, 2048, 0.0f);
    EXPECT_TRUE(player.isPlaying());
    float peak = 0.0f;
    for (float sample : out.left)
        peak = std::max(peak, std::abs(sample));
    // The source swings to 0.5 and repeats about every 628 samples, so 2048 output samples cover
    // several full swings.
    EXPECT_GT(peak, 0.1f);
}

} // namespace
