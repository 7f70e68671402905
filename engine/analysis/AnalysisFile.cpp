#include "engine/analysis/AnalysisFile.h"

#include "engine/analysis/Errors.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace nurvo
{
namespace
{

static_assert(std::endian::native == std::endian::little, "the analysis file is little-endian");

constexpr std::size_t mapValuesPerFrame = 88;
constexpr std::size_t posteriorBytesPerFrame = mapValuesPerFrame * 4 * 2;
constexpr std::size_t c11BytesPerFrame = mapValuesPerFrame * 4 * 5;

// Reads fields front to back; every read checks the remaining size first.
class ImageReader
{
public:
    ImageReader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    std::size_t remaining() const { return size - position; }

    template <typename Value> Value read(const char* label)
    {
        Value value;
        need(sizeof(Value), label);
        std::memcpy(&value, data + position, sizeof(Value));
        position += sizeof(Value);
        return value;
    }

    // Callers have already checked that the values fit; the check here only guards the copy.
    void readMap(std::vector<float>& map, std::size_t values, const char* label)
    {
        need(values * sizeof(float), label);
        map.resize(values);
        if (values > 0)
            std::memcpy(map.data(), data + position, values * sizeof(float));
        position += values * sizeof(float);
    }

private:
    void need(std::size_t count, const char* label) const
    {
        if (remaining() < count)
            throw FormatError(std::string("nurvo analysis file truncated (") + label + ")");
    }

    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

void readC11Maps(ImageReader& reader, C11Maps& maps, std::uint32_t frames, const char* label)
{
    const auto values = static_cast<std::size_t>(frames) * mapValuesPerFrame;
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
        if (frames > maxAnalysisFrames || reader.remaining() < static_cast<std::size_t>(frames) * posteriorBytesPerFrame)
            throw FormatError("nurvo analysis file truncated (posteriors)");
        part.frames = frames;
        reader.readMap(part.note, values, "note");
        reader.readMap(part.onset, values, "onset");
        return;
    }

    const auto samples = reader.read<std::int64_t>("samples");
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
    if (registerOffset < -48 || registerOffset > 48 || registerOffset % 12 != 0 || count > 1000000u
        || reader.remaining() / 20 < count)
        throw FormatError("bad SINGLE evidence");

    evidence->accepted.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        NoteEvent note;
        note.start = reader.read<double>("start");
        note.end = reader.read<double>("release");
        note.pitch = reader.read<std::int32_t>("pitch");
        // Written so that a NaN start or end fails.
        if (!(note.start >= 0.0 && note.start < note.end && std::isfinite(note.end) && note.pitch >= 21
              && note.pitch <= 108))
            throw FormatError("bad SINGLE note");
        note.value = static_cast<float>(80.0 / 127.0);
        evidence->accepted.push_back(note);
    }

    const auto paddedFrames = reader.read<std::uint32_t>("padded frames");
    const auto paddedSamples = reader.read<std::int64_t>("padded samples");
    if (reader.remaining() / c11BytesPerFrame < paddedFrames || paddedSamples < 0)
        throw FormatError("bad opening maps");
    evidence->opening.frames = paddedFrames;
    evidence->opening.samples = paddedSamples;
    readC11Maps(reader, evidence->opening, paddedFrames, "opening");
    return evidence;
}

} // namespace

Analysis parseAnalysis(const void* bytes, std::size_t size)
{
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    if (size < sizeof(analysisMagic) || std::memcmp(data, analysisMagic, sizeof(analysisMagic)) != 0)
        throw FormatError("not a nurvo analysis file (wrong magic)");

    ImageReader reader(data + sizeof(analysisMagic), size - sizeof(analysisMagic));
    const auto version = reader.read<std::uint32_t>("version");
    if (version < 1 || version > 3)
        throw FormatError("nurvo analysis file version " + std::to_string(version)
                          + " is not supported (expected 1, 2 or 3)");

    Analysis analysis;
    analysis.seconds = reader.read<double>("seconds");
    if (version >= 2)
    {
        const auto model = reader.read<std::uint8_t>("model");
        if (model != 1)
            throw FormatError("nurvo analysis file: bad model " + std::to_string(model));
        analysis.model = 1;
    }

    for (auto& part : analysis.parts)
        readPart(reader, part, version);

    if (version == 3)
        analysis.parts[1].c11.single = readSingleEvidence(reader);

    if (reader.remaining() > 0)
        throw FormatError("nurvo analysis file has " + std::to_string(reader.remaining()) + " trailing bytes");
    return analysis;
}

Analysis loadAnalysis(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw FormatError("nurvo: cannot open " + path.string());
    file.seekg(0, std::ios::end);
    const auto end = file.tellg();
    file.seekg(0, std::ios::beg);
    if (!file || end < 0)
        throw FormatError("nurvo: cannot open " + path.string());
    std::vector<char> image(static_cast<std::size_t>(end));
    if (!image.empty() && !file.read(image.data(), static_cast<std::streamsize>(image.size())))
        throw FormatError("nurvo: cannot open " + path.string());
    return parseAnalysis(image.data(), image.size());
}

} // namespace nurvo
