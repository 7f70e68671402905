/*
 * Builds analysis files in memory field by field and checks what the parser makes of them and how
 * it words a refusal. The helpers append fields in file order, each with the message expected when
 * the image breaks off inside it, so one image yields the answer for every cut. Most refusals go
 * through parseError, which turns them into text that can be compared; two tests also write images
 * to a scratch folder for the disk reader. Field order and widths matter beyond the helpers,
 * because several tests patch or cut images at fixed byte offsets.
 */
#include "engine/analysis/AnalysisFile.h"

#include "engine/analysis/Errors.h"
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace nurvo
{
namespace
{

// Builds a file image field by field and remembers, for each field, what the reader must say when the
// image ends inside it.
class ImageBuilder
{
public:
    // Appends the value's raw bytes in the machine's own byte order. The type sets the width in
    // the file, which is why callers name it: a plain put(1) would write a whole int.
    template <typename Value> ImageBuilder& put(Value value, const std::string& whenCut)
    {
        const auto at = bytes.size();
        bytes.resize(at + sizeof(Value));
        std::memcpy(bytes.data() + at, &value, sizeof(Value));
        fields.push_back({bytes.size(), whenCut});
        return *this;
    }

    // One field a character, so a cut anywhere in the first eight bytes expects the wrong-magic
    // message, not a truncation.
    ImageBuilder& magic()
    {
        for (char c : analysisMagic)
            put<char>(c, "not a nurvo analysis file (wrong magic)");
        return *this;
    }

    // Writes 88 floats a frame, counting up by one, so the value expected at an index is first
    // plus that index.
    ImageBuilder& map(std::size_t frames, float first, const std::string& whenCut)
    {
        for (std::size_t i = 0; i < frames * 88; ++i)
            put<float>(first + static_cast<float>(i), whenCut);
        return *this;
    }

    // The message for an image cut to `length` bytes.
    std::string messageWhenCutAt(std::size_t length) const
    {
        // A cut exactly at a field's end belongs to the next field: 8 bytes hold the whole magic,
        // and the version is what is missing. The full length matches no field and gives an empty
        // string.
        for (const auto& field : fields)
            if (length < field.end)
                return field.whenCut;
        return {};
    }

    std::vector<std::uint8_t> bytes;

private:
    struct Field
    {
        std::size_t end;
        std::string whenCut;
    };
    std::vector<Field> fields;
};

std::string truncated(const std::string& label) { return "nurvo analysis file truncated (" + label + ")"; }

ImageBuilder& header(ImageBuilder& image, std::uint32_t version, double seconds)
{
    image.magic().put<std::uint32_t>(version, truncated("version")).put<double>(seconds, truncated("seconds"));
    // Version 1 has no model byte, so its parts begin one byte earlier than those of versions 2
    // and 3.
    if (version >= 2)
        image.put<std::uint8_t>(1, truncated("model"));
    return image;
}

// Ten bytes of fields, then the note map from 0.25 and the onset map from 0.5. The fractions tell
// the two maps apart and are exact in float, so the tests can compare for equality.
ImageBuilder& posteriorPart(ImageBuilder& image, std::uint8_t id, std::uint32_t frames)
{
    return image.put<std::uint8_t>(id, truncated("part id"))
        .put<std::uint8_t>(0, truncated("silent flag"))
        .put<float>(-12.5f, truncated("rms"))
        .put<std::uint32_t>(frames, truncated("frames"))
        .map(frames, 0.25f, truncated("posteriors"))
        .map(frames, 0.5f, truncated("posteriors"));
}

// Eighteen bytes of fields, then five maps starting at 0, 1, 2, 3 and 4, so that maps read in the
// wrong order show up.
ImageBuilder& c11Part(ImageBuilder& image, std::uint8_t id, std::uint32_t frames, std::int64_t samples,
                      const std::string& whenMapsCut = truncated("maps"))
{
    image.put<std::uint8_t>(id, truncated("part id"))
        .put<std::uint8_t>(1, truncated("silent flag"))
        .put<float>(-3.0f, truncated("rms"))
        .put<std::uint32_t>(frames, truncated("frames"))
        .put<std::int64_t>(samples, truncated("samples"));
    for (int m = 0; m < 5; ++m)
        image.map(frames, static_cast<float>(m), whenMapsCut);
    return image;
}

struct SingleNote
{
    double start;
    double end;
    std::int32_t pitch;
};

// A note takes 20 bytes. With no notes and no padded frames the whole block is 20 bytes, the last
// 12 being the padded frames and samples, which later tests cut off and replace. The opening maps
// start at 0, 10, 20, 30 and 40.
ImageBuilder& singleEvidence(ImageBuilder& image, std::int32_t registerOffset, const std::vector<SingleNote>& notes,
                             std::uint32_t paddedFrames, std::int64_t paddedSamples)
{
    image.put<std::int32_t>(registerOffset, truncated("register"))
        .put<std::uint32_t>(static_cast<std::uint32_t>(notes.size()), truncated("accepted"));
    for (const auto& note : notes)
        image.put<double>(note.start, "bad SINGLE evidence")
            .put<double>(note.end, "bad SINGLE evidence")
            .put<std::int32_t>(note.pitch, "bad SINGLE evidence");
    image.put<std::uint32_t>(paddedFrames, truncated("padded frames"))
        .put<std::int64_t>(paddedSamples, truncated("padded samples"));
    for (int m = 0; m < 5; ++m)
        image.map(paddedFrames, 10.0f * static_cast<float>(m), "bad opening maps");
    return image;
}

// Only FormatError is caught, so an exception of another type fails the test instead of passing as
// a refusal.
std::string parseError(const std::vector<std::uint8_t>& bytes)
{
    try
    {
        parseAnalysis(bytes.data(), bytes.size());
    }
    catch (const FormatError& error)
    {
        return error.what();
    }
    return "(accepted)";
}

ImageBuilder version1(std::uint32_t frames)
{
    ImageBuilder image;
    header(image, 1, 12.5);
    posteriorPart(image, 0, frames);
    posteriorPart(image, 1, 0);
    posteriorPart(image, 2, frames);
    return image;
}

// The part ids run 2, 2, 0 and the sample counts 1000, 2000, 0, so the first two parts differ by
// their samples alone. The evidence comes once, after all three parts.
ImageBuilder version3(std::uint32_t frames, std::int32_t registerOffset, const std::vector<SingleNote>& notes,
                      std::uint32_t paddedFrames)
{
    ImageBuilder image;
    header(image, 3, 4.0);
    c11Part(image, 2, frames, 1000);
    c11Part(image, 2, frames, 2000);
    c11Part(image, 0, 0, 0);
    singleEvidence(image, registerOffset, notes, paddedFrames, 3000);
    return image;
}

TEST(AnalysisFile, ReadsVersion1Posteriors)
{
    const auto image = version1(2);
    const auto analysis = parseAnalysis(image.bytes.data(), image.bytes.size());
    EXPECT_EQ(analysis.seconds, 12.5);
    EXPECT_EQ(analysis.model, 0);
    EXPECT_EQ(analysis.parts[0].frames, 2u);
    // Two frames of 88 values; a wrong size ends the test before the indexing below.
    ASSERT_EQ(analysis.parts[0].note.size(), 176u);
    EXPECT_EQ(analysis.parts[0].note[5], 5.25f);
    EXPECT_EQ(analysis.parts[0].onset[175], 175.5f);
    EXPECT_EQ(analysis.parts[0].rms, -12.5f);
    EXPECT_TRUE(analysis.parts[1].note.empty());
    EXPECT_EQ(analysis.parts[2].partId, 2);
    EXPECT_TRUE(analysis.parts[2].c11.attack.empty());
}

TEST(AnalysisFile, ReadsVersion3WithSingleEvidenceInMusicSlot)
{
    const auto image = version3(1, -24, {{0.0, 0.5, 21}, {1.0, 1.25, 108}}, 1);
    const auto analysis = parseAnalysis(image.bytes.data(), image.bytes.size());
    EXPECT_EQ(analysis.model, 1);
    // Repeated part ids stay in the slot of their position.
    EXPECT_EQ(analysis.parts[0].partId, 2);
    EXPECT_EQ(analysis.parts[1].partId, 2);
    EXPECT_TRUE(analysis.parts[0].silent);
    EXPECT_EQ(analysis.parts[1].c11.samples, 2000);
    // The second map of the second part starts at 1, and index 3 lies 3 above that.
    EXPECT_EQ(analysis.parts[1].c11.held[3], 1.0f + 3.0f);
    // The image gives this part one frame of maps, yet the count stays 0: it covers the posteriors
    // only.
    EXPECT_EQ(analysis.parts[0].frames, 0u);
    EXPECT_TRUE(analysis.parts[0].note.empty());
    EXPECT_FALSE(analysis.parts[0].c11.single);
    ASSERT_TRUE(analysis.parts[1].c11.single);
    const auto& evidence = *analysis.parts[1].c11.single;
    EXPECT_EQ(evidence.registerOffset, -24);
    ASSERT_EQ(evidence.accepted.size(), 2u);
    EXPECT_EQ(evidence.accepted[1].pitch, 108);
    EXPECT_EQ(evidence.accepted[1].end, 1.25);
    // The image stores only start, end and pitch for a note, so this value comes from the reader.
    EXPECT_EQ(evidence.accepted[0].value, static_cast<float>(80.0 / 127.0));
    EXPECT_EQ(evidence.opening.frames, 1u);
    EXPECT_EQ(evidence.opening.samples, 3000);
    EXPECT_EQ(evidence.opening.attackLogit[87], 40.0f + 87.0f);
}

TEST(AnalysisFile, EmptyPartsAreValidInEveryVersion)
{
    const auto v1 = version1(0);
    // 8 bytes of magic, 4 of version, 8 of seconds and three parts of 10.
    EXPECT_EQ(v1.bytes.size(), 50u);
    EXPECT_EQ(parseError(v1.bytes), "(accepted)");

    ImageBuilder v2;
    header(v2, 2, 1.0);
    for (std::uint8_t id = 0; id < 3; ++id)
        c11Part(v2, id, 0, 0);
    // 21 bytes of header, the model included, and three parts of 18.
    EXPECT_EQ(v2.bytes.size(), 75u);
    EXPECT_EQ(parseError(v2.bytes), "(accepted)");

    EXPECT_EQ(parseError(version3(0, 0, {}, 0).bytes), "(accepted)");
}

TEST(AnalysisFile, RefusesMalformedHeadersAndFields)
{
    const std::vector<std::uint8_t> magic(analysisMagic, analysisMagic + 8);
    // The image stops after the version, so the expected message also shows that the version is
    // judged before the missing seconds are.
    auto withVersion = [&](std::uint32_t version) {
        auto bytes = magic;
        bytes.resize(12);
        std::memcpy(bytes.data() + 8, &version, 4);
        return bytes;
    };
    auto changed = [](std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t value) {
        bytes[at] = value;
        return bytes;
    };
    const auto v1 = version1(0).bytes;
    ImageBuilder v2Builder;
    header(v2Builder, 2, 1.0);
    for (std::uint8_t id = 0; id < 3; ++id)
        c11Part(v2Builder, id, 0, 0);
    const auto v2 = v2Builder.bytes;

    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    auto withTrailer = v1;
    withTrailer.push_back(0);
    auto sevenBytes = magic;
    sevenBytes.resize(7);
    auto threeVersionBytes = magic;
    threeVersionBytes.resize(11);
    // Offset 20 follows the magic, version and seconds. In version 1 it is the first part id, with
    // the silent flag at 21; in version 2 it is the model.
    const std::vector<Case> cases = {
        {"empty", {}, "not a nurvo analysis file (wrong magic)"},
        {"seven bytes", sevenBytes, "not a nurvo analysis file (wrong magic)"},
        {"no zero byte", changed(v1, 7, '2'), "not a nurvo analysis file (wrong magic)"},
        {"three version bytes", threeVersionBytes, "nurvo analysis file truncated (version)"},
        {"version 0", withVersion(0), "nurvo analysis file version 0 is not supported (expected 1, 2 or 3)"},
        {"version 4", withVersion(4), "nurvo analysis file version 4 is not supported (expected 1, 2 or 3)"},
        {"model 0", changed(v2, 20, 0), "nurvo analysis file: bad model 0"},
        {"part id 3", changed(v1, 20, 3), "nurvo analysis file: bad part id 3"},
        {"silent 2", changed(v1, 21, 2), "nurvo analysis file: bad silent flag"},
        {"trailing byte", withTrailer, "nurvo analysis file has 1 trailing bytes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseError(c.bytes), c.message) << c.name;
}

TEST(AnalysisFile, RefusesEveryTruncationWithTheFieldsMessage)
{
    // One frame is enough to fill the maps and keeps the byte-by-byte loop short: the version 1
    // image has 1458 bytes.
    const std::vector<ImageBuilder> images = {version1(1), version3(1, 12, {{0.5, 0.75, 60}}, 1)};
    for (const auto& image : images)
        for (std::size_t length = 0; length < image.bytes.size(); ++length)
        {
            const std::vector<std::uint8_t> cut(image.bytes.begin(), image.bytes.begin() + length);
            EXPECT_EQ(parseError(cut), image.messageWhenCutAt(length)) << "length " << length;
        }
}

// The disk reader takes the maps straight from the file rather than from an image in memory: it must
// accept and refuse exactly what the image parser does, with the same messages.
TEST(AnalysisFile, ReadingFromDiskMatchesParsingTheImage)
{
    const nurvo::testing::ScratchFolder folder("nurvo-analysis-disk-");
    const auto path = folder / "take.nurvoan";
    auto loadError = [&](const std::vector<std::uint8_t>& bytes) -> std::string {
        {
            // The inner scope closes the stream, so the bytes are written out before loadAnalysis
            // opens the file.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        try
        {
            const auto loaded = loadAnalysis(path);
            const auto parsed = parseAnalysis(bytes.data(), bytes.size());
            for (std::size_t p = 0; p < 3; ++p)
            {
                const auto& a = loaded.parts[p];
                const auto& b = parsed.parts[p];
                if (a.note != b.note || a.onset != b.onset || a.c11.attack != b.c11.attack
                    || a.c11.attackLogit != b.c11.attackLogit || a.c11.samples != b.c11.samples)
                    return "(different content)";
            }
            // The version 3 image that loads here has two notes, so back() has an element to give.
            if (loaded.parts[1].c11.single)
            {
                const auto& single = *loaded.parts[1].c11.single;
                const auto& expected = *parsed.parts[1].c11.single;
                if (single.accepted.size() != expected.accepted.size()
                    || single.accepted.back().end != expected.accepted.back().end
                    || single.opening.end != expected.opening.end)
                    return "(different evidence)";
            }
        }
        catch (const FormatError& error)
        {
            return error.what();
        }
        return "(accepted)";
    };

    const std::vector<ImageBuilder> images = {version1(2), version3(1, 12, {{0.5, 0.75, 60}, {1.0, 2.0, 61}}, 1)};
    for (const auto& image : images)
    {
        EXPECT_EQ(loadError(image.bytes), "(accepted)");
        // Tries every length up to 64, then steps that grow with the length, such as 11 bytes at
        // 640, which limits the number of file writes.
        for (std::size_t length = 0; length < image.bytes.size(); length += 1 + length / 64)
        {
            const std::vector<std::uint8_t> cut(image.bytes.begin(), image.bytes.begin() + length);
            EXPECT_EQ(loadError(cut), parseError(cut)) << "length " << length;
        }
        auto withTrailer = image.bytes;
        withTrailer.push_back(7);
        EXPECT_EQ(loadError(withTrailer), "nurvo analysis file has 1 trailing bytes");
    }
    // The first note is valid and the second ends before it starts, so the refusal shows that
    // later notes are checked too.
    auto badNote = version3(0, 0, {{0.0, 1.0, 60}, {2.0, 1.0, 60}}, 0).bytes;
    EXPECT_EQ(loadError(badNote), "bad SINGLE note");
}

TEST(AnalysisFile, RefusesFrameCountsTheBytesCannotHoldBeforeAllocating)
{
    // 268435457 is 2^28 + 1: at 352 bytes for one frame of a map, the size wraps round to 352 in
    // 32 bits. A million frames do not wrap but would need 352 MB a map.
    for (std::uint32_t frames : {268435457u, 0xffffffffu, 1000000u})
    {
        ImageBuilder v1;
        header(v1, 1, 0.0);
        // The image ends at the count, without a single map byte. The cut messages are empty
        // because messageWhenCutAt is not used here.
        v1.put<std::uint8_t>(0, "").put<std::uint8_t>(0, "").put<float>(0.0f, "").put<std::uint32_t>(frames, "");
        EXPECT_EQ(parseError(v1.bytes), truncated("posteriors"));

        ImageBuilder v2;
        header(v2, 2, 0.0);
        v2.put<std::uint8_t>(0, "").put<std::uint8_t>(0, "").put<float>(0.0f, "").put<std::uint32_t>(frames, "");
        v2.put<std::int64_t>(0, "");
        EXPECT_EQ(parseError(v2.bytes), truncated("maps"));
    }
    ImageBuilder negativeSamples;
    header(negativeSamples, 2, 0.0);
    // With zero frames no map bytes are missing, so the negative sample count must be refused, and
    // before the absent second part is noticed.
    c11Part(negativeSamples, 0, 0, -1);
    EXPECT_EQ(parseError(negativeSamples.bytes), truncated("maps"));

    auto hugeOpening = version3(0, 0, {}, 0);
    // Drops the padded frames and samples, 4 + 8 bytes, to write new ones in their place.
    hugeOpening.bytes.resize(hugeOpening.bytes.size() - 12);
    hugeOpening.put<std::uint32_t>(0xffffffffu, "").put<std::int64_t>(0, "");
    EXPECT_EQ(parseError(hugeOpening.bytes), "bad opening maps");
    auto negativeOpening = version3(0, 0, {}, 0);
    negativeOpening.bytes.resize(negativeOpening.bytes.size() - 8);
    negativeOpening.put<std::int64_t>(-5, "");
    EXPECT_EQ(parseError(negativeOpening.bytes), "bad opening maps");
}

TEST(AnalysisFile, ChecksSingleEvidenceRanges)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        std::int32_t registerOffset;
        SingleNote note;
        const char* message;
    };
    // The offsets that pass are multiples of 12: 6 is small enough but no multiple, 60 is a
    // multiple but beyond 48. Pitches 20 and 109 lie just outside 21 to 108, a span of 88 like the
    // width of the maps. The last five cases cover a note of no length, an infinite end, NaN at
    // either end and a negative start.
    const std::vector<Case> cases = {
        {-48, {0.0, 1.0, 60}, "(accepted)"},
        {48, {0.0, 1.0, 60}, "(accepted)"},
        {6, {0.0, 1.0, 60}, "bad SINGLE evidence"},
        {60, {0.0, 1.0, 60}, "bad SINGLE evidence"},
        {0, {0.0, 1.0, 20}, "bad SINGLE note"},
        {0, {0.0, 1.0, 109}, "bad SINGLE note"},
        {0, {1.0, 1.0, 60}, "bad SINGLE note"},
        {0, {0.0, inf, 60}, "bad SINGLE note"},
        {0, {nan, 1.0, 60}, "bad SINGLE note"},
        {0, {0.0, nan, 60}, "bad SINGLE note"},
        {0, {-0.1, 1.0, 60}, "bad SINGLE note"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseError(version3(0, c.registerOffset, {c.note}, 0).bytes), c.message)
            << c.registerOffset << " " << c.note.start << " " << c.note.end << " " << c.note.pitch;

    auto tooMany = version3(0, 0, {}, 0);
    // Drops the note count, padded frames and samples, 4 + 4 + 8 bytes. The new count promises
    // 1000001 notes of 20 bytes, but only 12 bytes follow it.
    tooMany.bytes.resize(tooMany.bytes.size() - 16);
    tooMany.put<std::uint32_t>(1000001u, "").put<std::uint32_t>(0, "").put<std::int64_t>(0, "");
    EXPECT_EQ(parseError(tooMany.bytes), "bad SINGLE evidence");
}

TEST(AnalysisFile, LoadsFromDiskAndNamesAMissingFile)
{
    const nurvo::testing::ScratchFolder folder("nurvo-analysis-file-");
    const auto path = folder / "take.nurvoan";
    const auto image = version1(3);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
    }
    EXPECT_EQ(loadAnalysis(path).parts[2].onset.size(), 3u * 88u);

    const auto missing = folder / "missing.nurvoan";
    // The try block lets the message be compared, path included; ADD_FAILURE is needed because a
    // load that succeeded would otherwise pass unnoticed.
    try
    {
        loadAnalysis(missing);
        ADD_FAILURE() << "a missing file was read";
    }
    catch (const FormatError& error)
    {
        EXPECT_EQ(std::string(error.what()), "nurvo: cannot open " + missing.string());
    }
}

} // namespace
} // namespace nurvo
