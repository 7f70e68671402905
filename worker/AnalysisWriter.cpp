/*
 * Turns an analysis record into its binary image, in memory or straight into a file. putAnalysis
 * walks the record in file order, checking and emitting as it goes, and the ImageWriter it is
 * given decides whether the bytes are counted, kept or written. Both public functions run that
 * walk twice over the same record. The first pass just counts, so a bad record throws there,
 * before the image is allocated or the file opened; the second produces the output.
 */
#include "worker/AnalysisWriter.h"

#include "engine/analysis/AnalysisFile.h"
#include "engine/analysis/Errors.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace nurvo
{
namespace
{

static_assert(std::endian::native == std::endian::little, "the analysis file is little-endian");

// Takes the bytes of an image in order: counts them, keeps them, or writes them to a file as they come, so
// that a long analysis is never held twice.
class ImageWriter
{
public:
    ImageWriter() = default;
    explicit ImageWriter(std::size_t size) { image.reserve(size); keep = true; }
    explicit ImageWriter(std::FILE* file) : file(file) {}

    // Callers name the type explicitly, which fixes the field's width in the file whatever type
    // the record holds.
    template <typename Value> void put(Value value) { append(&value, sizeof(Value)); }
    void putMap(const std::vector<float>& map) { append(map.data(), map.size() * sizeof(float)); }

    std::size_t size = 0;
    bool failed = false; // a write to the file fell short
    std::vector<std::uint8_t> image;

private:
    void append(const void* data, std::size_t bytes)
    {
        size += bytes;
        // An empty vector may hand over a null pointer, which must not reach fwrite.
        if (bytes == 0)
            return;
        if (keep)
        {
            const auto* first = static_cast<const std::uint8_t*>(data);
            image.insert(image.end(), first, first + bytes);
        }
        else if (file && !failed)
            failed = std::fwrite(data, 1, bytes, file) != bytes;
    }

    std::FILE* file = nullptr;
    bool keep = false;
};

constexpr std::size_t valuesPerFrame = 88;

// The frame count must not be negative, as the cast would wrap it to a huge number. 100 frames
// need exactly 8800 values, and 0 frames an empty map.
bool holdsFrames(const std::vector<float>& map, std::int64_t frames)
{
    return map.size() == static_cast<std::size_t>(frames) * valuesPerFrame;
}

bool c11MapsHoldFrames(const C11Maps& maps, std::int64_t frames)
{
    return holdsFrames(maps.attack, frames) && holdsFrames(maps.held, frames) && holdsFrames(maps.end, frames)
           && holdsFrames(maps.offset, frames) && holdsFrames(maps.attackLogit, frames);
}

// No map length is written: the frame count put earlier gives the size of all five, so their order
// here is part of the format.
void putC11Maps(ImageWriter& writer, const C11Maps& maps)
{
    for (const auto* map : {&maps.attack, &maps.held, &maps.end, &maps.offset, &maps.attackLogit})
        writer.putMap(*map);
}

// The reader refuses these fields; refusing them here keeps a broken record from ever reaching disk.
void checkPartHeader(const PartAnalysis& part, std::int32_t frames)
{
    if (part.partId > 2)
        throw Error("nurvo::saveAnalysis: bad part id " + std::to_string(part.partId));
    // Callers have refused negative counts by now, so the cast keeps the value.
    if (static_cast<std::uint32_t>(frames) > maxAnalysisFrames)
        throw Error("nurvo::saveAnalysis: too many frames");
}

// Written field by field, 1 + 1 + 4 + 4 = 10 bytes, so no struct padding gets into the file.
void putPartHeader(ImageWriter& writer, const PartAnalysis& part, std::int32_t frames)
{
    writer.put<std::uint8_t>(part.partId);
    writer.put<std::uint8_t>(part.silent ? 1 : 0);
    writer.put<float>(part.rms);
    writer.put<std::uint32_t>(static_cast<std::uint32_t>(frames));
}

void checkSingleEvidence(const SingleEvidence& evidence)
{
    const auto registerOffset = evidence.registerOffset;
    // Whole octaves up to four either way: -12 and 48 pass, 13 and 60 do not.
    if (registerOffset < -48 || registerOffset > 48 || registerOffset % 12 != 0
        || evidence.accepted.size() > 1000000u)
        throw Error("nurvo::saveAnalysis: bad SINGLE evidence");
    // The condition is negated as a whole so that a NaN time, for which every comparison is false,
    // is refused too. A finite end above the start also bounds the start.
    for (const auto& note : evidence.accepted)
        if (!(note.start >= 0.0 && note.start < note.end && std::isfinite(note.end) && note.pitch >= 21
              && note.pitch <= 108))
            throw Error("nurvo::saveAnalysis: bad SINGLE note");
    if (evidence.opening.samples < 0)
        throw Error("nurvo::saveAnalysis: bad opening maps");
}

void putSingleEvidence(ImageWriter& writer, const SingleEvidence& evidence)
{
    checkSingleEvidence(evidence);
    const auto& opening = evidence.opening;
    if (!c11MapsHoldFrames(opening, opening.frames))
        throw Error("opening map size");

    writer.put<std::int32_t>(evidence.registerOffset);
    writer.put<std::uint32_t>(static_cast<std::uint32_t>(evidence.accepted.size()));
    for (const auto& note : evidence.accepted)
    {
        writer.put<double>(note.start);
        writer.put<double>(note.end);
        writer.put<std::int32_t>(note.pitch);
    }
    writer.put<std::uint32_t>(opening.frames);
    writer.put<std::int64_t>(opening.samples);
    putC11Maps(writer, opening);
}

void putAnalysis(ImageWriter& writer, const Analysis& analysis)
{
    for (char c : analysisMagic)
        writer.put<char>(c);

    if (analysis.model == 1)
    {
        const auto& evidence = analysis.parts[1].c11.single;
        // The version is settled before the parts are written, since it tells whether evidence
        // follows the last of them.
        writer.put<std::uint32_t>(evidence ? 3 : 2);
        writer.put<double>(analysis.seconds);
        writer.put<std::uint8_t>(1);
        for (const auto& part : analysis.parts)
        {
            // A frame count above 2^31 - 1 turns negative in this cast and is refused below.
            const auto frames = static_cast<std::int32_t>(part.c11.frames);
            if (frames < 0 || !c11MapsHoldFrames(part.c11, frames))
                throw Error("nurvo::saveAnalysis: C11 map size does not match frames");
            checkPartHeader(part, frames);
            if (part.c11.samples < 0)
                throw Error("nurvo::saveAnalysis: negative sample count");
            putPartHeader(writer, part, frames);
            writer.put<std::int64_t>(part.c11.samples);
            putC11Maps(writer, part.c11);
        }
        if (evidence)
            putSingleEvidence(writer, *evidence);
        return;
    }

    // Version 1 has no model byte and no sample counts, and two maps a part instead of five.
    writer.put<std::uint32_t>(1);
    writer.put<double>(analysis.seconds);
    for (const auto& part : analysis.parts)
    {
        const auto frames = static_cast<std::int32_t>(part.frames);
        if (frames < 0 || !holdsFrames(part.note, frames) || !holdsFrames(part.onset, frames))
            throw Error("nurvo::saveAnalysis: posterior size does not match frames");
        checkPartHeader(part, frames);
        putPartHeader(writer, part, frames);
        writer.putMap(part.note);
        writer.putMap(part.onset);
    }
}

} // namespace

std::vector<std::uint8_t> saveAnalysis(const Analysis& analysis)
{
    // Measured first, so the image is allocated once at its size.
    ImageWriter measure;
    putAnalysis(measure, analysis);
    ImageWriter writer(measure.size);
    putAnalysis(writer, analysis);
    // The image is a member, not a local variable, so without the move it would be copied.
    return std::move(writer.image);
}

void writeAnalysis(const std::filesystem::path& path, const Analysis& analysis)
{
    // A record the reader would refuse fails in the first pass, before the file is touched.
    ImageWriter measure;
    putAnalysis(measure, analysis);

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        throw Error("nurvo: cannot write " + path.string());
    ImageWriter writer(file);
    putAnalysis(writer, analysis);
    // Closing flushes what stdio still buffers, so a full disk may show up only here. The file is
    // closed before either failure is reported, which keeps the handle from leaking.
    const bool closed = std::fclose(file) == 0;
    if (writer.failed || !closed)
        throw Error("nurvo: write failed: " + path.string());
}

} // namespace nurvo
