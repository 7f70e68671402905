// The crafted audio files that took the host down, kept as fuzz regression inputs, opened through the
// session as a dropped file is.
#include "plugin/engine/Session.h"

#include "platform/ProcessMemory.h"
#include "platform/TextCodes.h"
#include "testing/TempFolder.h"
#include "testing/TextFiles.h"
#include "testing/WavFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{

using nurvo::Session;
using nurvo::SnapshotPtr;

// The kept input fuzz/regressions/<target>/<name>.hex, written as a file with the extension.
juce::File regressionFile(const nurvo::testing::TempFolder& temp, const std::string& target,
                          const std::string& name, const std::string& extension)
{
    const auto hex =
        std::filesystem::path(NURVO_SOURCE_DIR) / "fuzz" / "regressions" / target / (name + ".hex");
    const auto bytes = nurvo::platform::bytesFromHexText(nurvo::testing::readText(hex));
    EXPECT_TRUE(bytes && !bytes->empty()) << hex;
    const auto file = temp.folder.getChildFile(juce::String(name + "." + extension));
    file.replaceWithData(bytes ? bytes->data() : "", bytes ? bytes->size() : 0);
    return file;
}

SnapshotPtr analyseToRest(Session& session, const juce::File& file)
{
    auto seen = session.snapshot();
    session.analyseFile(file, 0.0, false, false, false, {});
    do
        seen = session.waitForChange(seen);
    while (!nurvo::isResting(seen->status));
    return seen;
}

TEST(AudioRegressionTest, CraftedFilesAreRefusedOrReadWithinBoundsAndTheSessionGoesOn)
{
    struct Case
    {
        const char* target;
        const char* name;
        const char* extension;
        int channels; // 0: refused as unreadable
        int frames;
    };
    const Case cases[] = {
        // A channel count read as signed made the read copy through a wild pointer.
        {"audio-wav", "channel-count-ff14", "wav", 0, 0},
        // A frame larger than the reader's buffer made the read loop for ever.
        {"audio-wav", "frame-beyond-read-buffer", "wav", 0, 0},
        {"audio-aiff", "frame-beyond-read-buffer", "aiff", 0, 0},
        // Metadata chunk lengths were allocated as declared (3.4 GB); a chunk past the end of the file is
        // now refused before the library parses it.
        {"audio-wav", "cue-length-beyond-file", "wav", 0, 0},
        {"audio-wav", "inst-length-beyond-file", "wav", 0, 0},
        // A LIST sub-chunk of -8 bytes wrapped the library's bounds check: opening never returned.
        {"audio-wav", "list-subchunk-size-wraps", "wav", 0, 0},
        {"audio-aiff", "chunk-beyond-file", "aiff", 0, 0},
        // 200 channels: the channel layout ran past the known channel types; the first two are kept.
        {"audio-wav", "channels-past-known-layouts", "wav", 2, 1},
        // The MPEG decoder indexed past its rows on the first frame.
        {"audio-mp3", "intensity-stereo-past-rows", "mp3", 0, 0},
    };
    const nurvo::testing::TempFolder temp;
    Session session;
    const double peakBefore = nurvo::platform::peakMemory().commitBytes;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.target) + "/" + c.name);
        const auto done = analyseToRest(session, regressionFile(temp, c.target, c.name, c.extension));
        if (c.channels == 0)
        {
            EXPECT_EQ(done->error, "This file could not be read.");
            continue;
        }
        EXPECT_EQ(done->error, "The note engine is not part of this build yet.");
        const auto audio = session.audio();
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->buffer.getNumChannels(), c.channels);
        EXPECT_EQ(audio->buffer.getNumSamples(), c.frames);
    }
    EXPECT_LT(nurvo::platform::peakMemory().commitBytes - peakBefore, 1024.0 * 1024.0 * 1024.0)
        << "no input of a few hundred bytes may claim gigabytes";

    const auto tone = temp / "tone.wav";
    ASSERT_TRUE(nurvo::testing::writeSineWav(tone, 44100, 2, 4410));
    const auto after = analyseToRest(session, tone);
    EXPECT_EQ(after->error, "The note engine is not part of this build yet.");
    EXPECT_DOUBLE_EQ(after->seconds, 0.1);
}

} // namespace
