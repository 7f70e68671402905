/*
 * Decodes an analysis file, held in memory or read from disk, into an Analysis. Both public
 * functions build an ImageReader and pass it to readAnalysis, which checks the header and then
 * lets the part readers and, for version 3, the evidence reader pull their fields. They all share
 * the reader's position, so the order of the read calls is the file layout and cannot change
 * without breaking existing files. Stored counts are compared with the bytes left before memory is
 * sized from them, and a bad field throws FormatError, which drops the half-built result.
 */
#include "engine/analysis/AnalysisFile.h"

#include "engine/analysis/Errors.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace nurvo
{
namespace
{

static_assert(std::endian::native == std::endian::little, "the analysis file is little-endian");

constexpr std::size_t mapValuesPerFrame = 88;
constexpr std::size_t posteriorBytesPerFrame = mapValuesPerFrame * 4 * 2;
// The five C11 maps take 88 * 4 * 5 = 1760 bytes per frame; the factor must follow the list in
// readC11Maps.
constexpr std::size_t c11BytesPerFrame = mapValuesPerFrame * 4 * 5;

void throwTruncated(const char* label)
{
    throw FormatError(std::string("nurvo analysis file truncated (") + label + ")");
}

// Reads fields front to back, from an image in memory or straight from an open file; every read checks
// the remaining size first. From a file the maps, nearly all of it, go into their vectors without an
// image of the whole file in between: that copy and its freshly touched pages cost more than the read.
// A file that shrinks while it is read fails like one that cannot be read.
class ImageReader
{
public:
    ImageReader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
    ImageReader(std::FILE* file, std::size_t size, std::string failure)
        : size(size), file(file), failure(std::move(failure))
    {
    }

    // position never passes size, because each read checks before advancing, so the unsigned
    // subtraction cannot wrap.
    std::size_t remaining() const { return size - position; }

    template <typename Value> Value read(const char* label)
    {
        Value value;
        // Copying through memcpy lets a field start at any offset, such as the float after the two
        // one-byte flags, without a misaligned access.
        std::memcpy(&value, bytes(sizeof(Value), label), sizeof(Value));
        return value;
    }

    // The next count bytes, valid until the next read.
    const std::uint8_t* bytes(std::size_t count, const char* label)
    {
        if (remaining() < count)
            throwTruncated(label);
        if (file == nullptr)
        {
            const std::uint8_t* at = data + position;
            position += count;
            return at;
        }
        if (scratch.size() < count)
            scratch.resize(count);
        fill(scratch.data(), count);
        return scratch.data();
    }

    // Callers have already checked that the values fit; the check here only guards the copy.
    void readMap(std::vector<float>& map, std::size_t values, const char* label)
    {
        // Dividing rather than multiplying keeps a huge value count from overflowing; with 10
        // bytes left, 10 / 4 = 2 values fit.
        if (remaining() / sizeof(float) < values)
            throwTruncated(label);
        map.resize(values);
        if (file == nullptr)
        {
            if (values > 0)
                std::memcpy(map.data(), data + position, values * sizeof(float));
            position += values * sizeof(float);
        }
        else
            fill(map.data(), values * sizeof(float));
    }

private:
    void fill(void* target, std::size_t count)
    {
        if (count > 0 && std::fread(target, 1, count, file) != count)
            throw FormatError(failure);
        position += count;
    }

    const std::uint8_t* data = nullptr;
    std::size_t size;
    std::size_t position = 0;
    // Null selects the memory source; otherwise data stays null and the bytes come from this
    // handle, which the caller keeps open and closes.
    std::FILE* file = nullptr;
    std::string failure;
    std::vector<std::uint8_t> scratch;
};

void readC11Maps(ImageReader& reader, C11Maps& maps, std::uint32_t frames, const char* label)
{
    const auto values = static_cast<std::size_t>(frames) * mapValuesPerFrame;
    // The five maps are stored one after another in this order, each frames * 88 floats;
    // reordering the list would load values into the wrong map without any error.
    for (auto* map : {&maps.attack, &maps.held, &maps.end, &maps.offset, &maps.attackLogit})
        reader.readMap(*map, values, label);
}

void readPart(ImageReader& reader, PartAnalysis& part, std::uint32_t version)
{
    const auto partId = reader.read<std::uint8_t>("part id");
    if (partId > 2)
        throw FormatError("nurvo analysis file: bad part id " + std::to_string(partId));
    part.partId = partId;

    const auto silent = reader.read<std::uint8_t>("silent flag");
    if (silent > 1)
        throw FormatError("nurvo analysis file: bad silent flag");
    part.silent = silent == 1;

    part.rms = reader.read<float>("rms");
    const auto frames = reader.read<std::uint32_t>("frames");
    const auto values = static_cast<std::size_t>(frames) * mapValuesPerFrame;

    if (version == 1)
    {
        // The limit on frames is tested first, so the product fits 64 bits; 100 frames need 100 *
        // 704 = 70400 bytes.
        if (frames > maxAnalysisFrames || reader.remaining() < static_cast<std::size_t>(frames) * posteriorBytesPerFrame)
            throw FormatError("nurvo analysis file truncated (posteriors)");
        part.frames = frames;
        reader.readMap(part.note, values, "note");
        reader.readMap(part.onset, values, "onset");
        return;
    }

    const auto samples = reader.read<std::int64_t>("samples");
    // The 20 is five maps of four bytes: with 2000 bytes left, 100 values per map fit, so one
    // frame (88) passes and two (176) fail. Testing here rejects the part before a map is
    // allocated.
    if (frames > maxAnalysisFrames || samples < 0 || reader.remaining() / 20 < values)
        throw FormatError("nurvo analysis file truncated (maps)");
    part.c11.frames = frames;
    part.c11.samples = samples;
    readC11Maps(reader, part.c11, frames, "map");
}

std::shared_ptr<SingleEvidence> readSingleEvidence(ImageReader& reader)
{
    auto evidence = std::make_shared<SingleEvidence>();
    evidence->registerOffset = reader.read<std::int32_t>("register");
    const auto count = reader.read<std::uint32_t>("accepted");
    const auto registerOffset = evidence->registerOffset;
    // The offset must be a multiple of 12 from -48 to 48; -24 passes and -13 fails, since -13 % 12
    // is -1 in C++.
    if (registerOffset < -48 || registerOffset > 48 || registerOffset % 12 != 0 || count > 1000000u
        || reader.remaining() / 20 < count)
        throw FormatError("bad SINGLE evidence");

    // The check above leaves room for every note: one read for all of them.
    const std::uint8_t* notes = reader.bytes(static_cast<std::size_t>(count) * 20, "accepted notes");
    evidence->accepted.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // A record is 20 packed bytes: start at 0, end at 8, pitch at 16. NoteEvent is filled
        // field by field because its own layout need not match.
        const std::uint8_t* fields = notes + static_cast<std::size_t>(i) * 20;
        NoteEvent note;
        std::memcpy(&note.start, fields, sizeof(double));
        std::memcpy(&note.end, fields + 8, sizeof(double));
        std::memcpy(&note.pitch, fields + 16, sizeof(std::int32_t));
        // Written so that a NaN start or end fails.
        if (!(note.start >= 0.0 && note.start < note.end && std::isfinite(note.end) && note.pitch >= 21
              && note.pitch <= 108))
            throw FormatError("bad SINGLE note");
        // The record holds no value, so each note gets the same 80 / 127, about 0.63.
        note.value = static_cast<float>(80.0 / 127.0);
        evidence->accepted.push_back(note);
    }

    const auto paddedFrames = reader.read<std::uint32_t>("padded frames");
    const auto paddedSamples = reader.read<std::int64_t>("padded samples");
    // The bytes left bound the frame count: 17600 bytes allow at most 10 frames. Zero frames pass
    // and give empty maps.
    if (reader.remaining() / c11BytesPerFrame < paddedFrames || paddedSamples < 0)
        throw FormatError("bad opening maps");
    evidence->opening.frames = paddedFrames;
    evidence->opening.samples = paddedSamples;
    readC11Maps(reader, evidence->opening, paddedFrames, "opening");
    return evidence;
}

Analysis readAnalysis(ImageReader& reader)
{
    if (reader.remaining() < sizeof(analysisMagic)
        || std::memcmp(reader.bytes(sizeof(analysisMagic), "magic"), analysisMagic, sizeof(analysisMagic)) != 0)
        throw FormatError("not a nurvo analysis file (wrong magic)");

    const auto version = reader.read<std::uint32_t>("version");
    if (version < 1 || version > 3)
        throw FormatError("nurvo analysis file version " + std::to_string(version)
                          + " is not supported (expected 1, 2 or 3)");

    Analysis analysis;
    analysis.seconds = reader.read<double>("seconds");
    // The model byte exists only from version 2 on, and 1 is its only accepted value; version 1
    // keeps the default.
    if (version >= 2)
    {
        const auto model = reader.read<std::uint8_t>("model");
        if (model != 1)
            throw FormatError("nurvo analysis file: bad model " + std::to_string(model));
        analysis.model = 1;
    }

    for (auto& part : analysis.parts)
        readPart(reader, part, version);

    // The evidence follows all the parts in the file, so it can be read only after the loop,
    // although it belongs to the second part.
    if (version == 3)
        analysis.parts[1].c11.single = readSingleEvidence(reader);

    // The layout must account for every byte; leftovers mean the counts and the data disagree.
    if (reader.remaining() > 0)
        throw FormatError("nurvo analysis file has " + std::to_string(reader.remaining()) + " trailing bytes");
    return analysis;
}

} // namespace

Analysis parseAnalysis(const void* bytes, std::size_t size)
{
    ImageReader reader(static_cast<const std::uint8_t*>(bytes), size);
    return readAnalysis(reader);
}

Analysis loadAnalysis(const std::filesystem::path& path)
{
    const std::string failure = "nurvo: cannot open " + path.string();
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        throw FormatError(failure);
    // The size is fixed here, before the file is opened: bytes appended later are ignored, and a
    // file that shrinks makes fread come up short.
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        throw FormatError(failure);
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        throw FormatError(failure);
    ImageReader reader(file.get(), static_cast<std::size_t>(size), failure);
    return readAnalysis(reader);
}

} // namespace nurvo
