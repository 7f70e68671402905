/*
 * These tests pin down the binary note file that writeCompanionNotes produces and
 * readCompanionNotes takes back, working on real files in a scratch folder. The round trip fixes
 * the byte layout: a 12-byte header, then 24 bytes per note. The refusal test writes one good
 * file, spoils a fresh copy of its bytes per case and expects the reader to return no value. The
 * last test turns to the writer, which must reject notes outside the accepted ranges, say which
 * note failed and leave the earlier file as it was.
 */
#include "engine/analysis/CompanionNotes.h"
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

using nurvo::NoteEvent;

juce::File fileIn(const nurvo::testing::ScratchFolder& scratch, const char* name)
{
    return juce::File((scratch / name).string());
}

juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return block;
}

// Overwrites sizeof(Value) bytes with the value's in-memory form, so the argument's type sets the
// width: 8 for a double, 4 for std::int32_t or float, 1 for char. There is no bounds check; offset
// plus width must stay inside the block.
template <typename Value>
void poke(juce::MemoryBlock& block, std::size_t offset, Value value)
{
    std::memcpy(static_cast<char*>(block.getData()) + offset, &value, sizeof(Value));
}

// Fractions such as 1.0 / 3.0 and 0.2500001f would show any rounding on the way to disk, and
// pitches 0 and 127 with values 0 and 1 sit on the accepted limits. The refusal cases depend on
// the second note: its start near 0.1 is what makes an end of 0.05 too early.
const std::vector<NoteEvent> sample = {
    {0.0, 0.25, 57, 1.0f},
    {0.1 + 1e-13, 1.0 / 3.0, 0, 0.0f},
    {12.5, 12.500000000001, 127, 0.2500001f},
};

TEST(CompanionNotes, RoundTripsBitForBit)
{
    nurvo::testing::ScratchFolder scratch;
    const auto file = fileIn(scratch, "key.marlune");
    ASSERT_TRUE(nurvo::writeCompanionNotes(file, sample));
    EXPECT_EQ(file.getSize(), 12 + 24 * 3);
    const auto bytes = bytesOf(file);
    // After the four magic bytes come two little-endian 32-bit integers: EC FF FF FF is -20, the
    // version, and 03 00 00 00 is the note count. The length is given explicitly because the
    // literal contains zero bytes.
    EXPECT_EQ(std::memcmp(bytes.getData(), "MRL2\xEC\xFF\xFF\xFF\x03\x00\x00\x00", 12), 0);

    const auto read = nurvo::readCompanionNotes(file);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), sample.size());
    for (std::size_t i = 0; i < sample.size(); ++i)
        EXPECT_EQ(std::memcmp(&(*read)[i], &sample[i], sizeof(NoteEvent)), 0) << "note " << i;

    // An empty list replaces the three notes with a bare header, and it reads back as a present
    // but empty vector, which callers can tell from a refused file.
    ASSERT_TRUE(nurvo::writeCompanionNotes(file, {}));
    EXPECT_EQ(file.getSize(), 12);
    const auto empty = nurvo::readCompanionNotes(file);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST(CompanionNotes, EveryMalformedFileIsRefused)
{
    nurvo::testing::ScratchFolder scratch;
    const auto good = fileIn(scratch, "good.marlune");
    ASSERT_TRUE(nurvo::writeCompanionNotes(good, sample));
    const juce::MemoryBlock original = bytesOf(good);
    // Offset 36. Within a record the start is at +0, the end at +8, the pitch at +16 and the value
    // at +20.
    const std::size_t second = 12 + 24; // the second record

    struct Case
    {
        const char* name;
        std::function<void(juce::MemoryBlock&)> change;
    };
    // Where a case needs two pokes, the second keeps the rest of the note plausible: with a start
    // of 1e300 the end becomes 2e300, so the order is still right and only the size can cause the
    // refusal. The end of 86400.5 against a start of about 0.1 gives a length just over 86400 s.
    const std::vector<Case> cases = {
        {"one extra byte", [](juce::MemoryBlock& b) { b.append("\0", 1); }},
        {"one byte missing", [](juce::MemoryBlock& b) { b.setSize(b.getSize() - 1); }},
        {"header only, count 3", [](juce::MemoryBlock& b) { b.setSize(12); }},
        {"shorter than the header", [](juce::MemoryBlock& b) { b.setSize(11); }},
        {"shorter than the magic and version", [](juce::MemoryBlock& b) { b.setSize(7); }},
        {"empty", [](juce::MemoryBlock& b) { b.setSize(0); }},
        {"wrong magic", [](juce::MemoryBlock& b) { poke(b, 0, 'm'); }},
        {"version -19", [](juce::MemoryBlock& b) { poke(b, 4, std::int32_t(-19)); }},
        {"version 20", [](juce::MemoryBlock& b) { poke(b, 4, std::int32_t(20)); }},
        {"negative count", [](juce::MemoryBlock& b) { poke(b, 8, std::int32_t(-1)); }},
        {"count too small", [](juce::MemoryBlock& b) { poke(b, 8, std::int32_t(2)); }},
        {"start 0 and end 0", [=](juce::MemoryBlock& b) { poke(b, second, 0.0); poke(b, second + 8, 0.0); }},
        {"end before start", [=](juce::MemoryBlock& b) { poke(b, second + 8, 0.05); }},
        {"negative start", [=](juce::MemoryBlock& b) { poke(b, second, -0.001); }},
        {"NaN start", [=](juce::MemoryBlock& b) { poke(b, second, std::nan("")); }},
        {"infinite end", [=](juce::MemoryBlock& b) { poke(b, second + 8, std::numeric_limits<double>::infinity()); }},
        // Beyond any audio: quantizing a start of 1e300 s overflows, an end of 1.7e308 s gives an infinite length.
        {"start 1e300", [=](juce::MemoryBlock& b) { poke(b, second, 1e300); poke(b, second + 8, 2e300); }},
        {"end 1.7e308", [=](juce::MemoryBlock& b) { poke(b, second + 8, 1.7e308); }},
        {"end a day after the start", [=](juce::MemoryBlock& b) { poke(b, second + 8, 86400.5); }},
        {"pitch 128", [=](juce::MemoryBlock& b) { poke(b, second + 16, std::int32_t(128)); }},
        {"pitch -1", [=](juce::MemoryBlock& b) { poke(b, second + 16, std::int32_t(-1)); }},
        {"value 1.0000001", [=](juce::MemoryBlock& b) { poke(b, second + 20, 1.0000001f); }},
        {"value below 0", [=](juce::MemoryBlock& b) { poke(b, second + 20, -0.0001f); }},
        {"NaN value", [=](juce::MemoryBlock& b) { poke(b, second + 20, std::nanf("")); }},
    };
    const auto bad = fileIn(scratch, "bad.marlune");
    for (const Case& c : cases)
    {
        juce::MemoryBlock changed = original;
        c.change(changed);
        // The empty case passes whatever replaceWithData returns for zero bytes.
        ASSERT_TRUE(bad.replaceWithData(changed.getData(), changed.getSize()) || changed.getSize() == 0);
        EXPECT_FALSE(nurvo::readCompanionNotes(bad).has_value()) << c.name;
    }
    EXPECT_FALSE(nurvo::readCompanionNotes(fileIn(scratch, "missing.marlune")).has_value());
    EXPECT_FALSE(nurvo::readCompanionNotes(juce::File(scratch.path().string())).has_value());
}

TEST(CompanionNotes, WriterRefusesWhatTheReaderWouldRejectAndKeepsThePreviousFile)
{
    nurvo::testing::ScratchFolder scratch;
    const auto file = fileIn(scratch, "key.marlune");
    ASSERT_TRUE(nurvo::writeCompanionNotes(file, sample));
    const juce::MemoryBlock before = bytesOf(file);

    // One faulty note per list, so the message has to name note 0.
    const std::vector<NoteEvent> invalid[] = {
        {{-0.01, 0.5, 60, 1.0f}},
        {{0.5, 0.5, 60, 1.0f}},
        {{0.0, 0.5, 128, 1.0f}},
        {{0.0, 0.5, 60, 1.5f}},
        {{0.0, std::numeric_limits<double>::infinity(), 60, 1.0f}},
    };
    for (const auto& notes : invalid)
    {
        std::string error;
        EXPECT_FALSE(nurvo::writeCompanionNotes(file, notes, &error));
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        EXPECT_EQ(error.rfind("nurvo::writeCompanionNotes: note 0 has ", 0), 0u) << error;
        EXPECT_EQ(bytesOf(file), before);
    }
    // Value 0 and value 1 are accepted at the edges.
    EXPECT_TRUE(nurvo::writeCompanionNotes(file, {{0.0, 0.001, 60, 0.0f}, {1.0, 2.0, 61, 1.0f}}));
    EXPECT_TRUE(nurvo::readCompanionNotes(file).has_value());
}

} // namespace
