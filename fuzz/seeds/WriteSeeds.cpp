// Writes the seed inputs of every fuzz target with the project's own writers, and decodes the kept
// regression inputs beside them: write-seeds <seeds folder> <development engine folder> <regressions folder>.
#include "engine/analysis/CompanionNotes.h"
#include "engine1/acoustic/TreeTable.h"
#include "platform/TextCodes.h"
#include "plugin/edit/EditRecords.h"
#include "plugin/processor/EditStateTree.h"
#include "plugin/engine/tests/support/M4aWriter.h"
#include "plugin/processor/NurvoProcessor.h"
#include "presets/Document.h"
#include "presets/ProductPresets.h"
#include "settings/NoticeState.h"
#include "worker/AnalysisWriter.h"
#include "worker/Output.h"
#include "worker/Wav.h"
#include "zvui/render/ShaderCacheFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// main sets this from its first argument before any seed function runs; seed paths and the
// dot-named scratch files are built from it.
fs::path seedsRoot;

// The seed lands in seedsRoot/target/name. Truncation means a second seed with the same target and
// name replaces the first, so names must differ within a target.
void writeSeed(const std::string& target, const std::string& name, const void* data, std::size_t size)
{
    const auto folder = seedsRoot / target;
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // A failed open leaves the stream in a failed state and turns the write into a no-op, so this
    // one check covers both.
    if (!out)
        throw std::runtime_error("cannot write the seed " + (folder / name).string());
}

void writeSeed(const std::string& target, const std::string& name, const std::string& text)
{
    writeSeed(target, name, text.data(), text.size());
}

// Binary mode keeps the bytes as they are, since copySeed uses this for audio and other non-text
// files too.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Test the input stream, not text: inserting an empty file's buffer sets the fail state of
    // text only, so an empty file comes back as an empty string while one that cannot be opened
    // throws.
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return text.str();
}

void copySeed(const std::string& target, const std::string& name, const fs::path& from)
{
    writeSeed(target, name, readText(from));
}

// A map of frames x 88 with a few held keys, so decoding finds notes.
std::vector<float> keyMap(std::uint32_t frames, float level, int phase)
{
    // The rows are frames and the columns keys, so a cell sits at frame * 88 + key. The low 0.02
    // fills every cell that no held key overwrites.
    std::vector<float> map(static_cast<std::size_t>(frames) * 88, 0.02f);
    // Each key rests for 6 frames out of 18. With phase 0, key 39 (39 % 3 == 0) rests in frames
    // 0-5, is held in 6-17 and rests again from 18; key 43 (43 % 3 == 1) is held in 0-11 and rests
    // in 12-17. The phase must keep 46 + phase below 88; the callers pass 0 to 2.
    for (std::uint32_t frame = 0; frame < frames; ++frame)
        for (int key : {39 + phase, 43 + phase, 46 + phase})
            if ((frame / 6 + static_cast<std::uint32_t>(key)) % 3 != 0)
                map[static_cast<std::size_t>(frame) * 88 + static_cast<std::size_t>(key)] = level;
    return map;
}

// Builds three analyses that differ in the records they fill: model 0 with note and onset maps,
// model 1 with the five c11 maps, and a copy of the second with single evidence on part 1.
void analysisSeeds()
{
    nurvo::Analysis classic;
    classic.seconds = 1.5;
    classic.model = 0;
    for (std::uint8_t part = 0; part < 3; ++part)
    {
        auto& record = classic.parts[part];
        record.partId = part;
        record.rms = -20.0f;
        record.frames = 24;
        // record.frames must be set first, because it sizes both maps: 24 frames give 24 * 88 =
        // 2112 values each.
        record.note = keyMap(record.frames, 0.9f, part);
        record.onset = keyMap(record.frames, 0.7f, part);
    }
    // Part 2 keeps its filled maps although it is marked silent, so the flag and the map data meet
    // in one record.
    classic.parts[2].silent = true;
    const auto classicBytes = nurvo::saveAnalysis(classic);
    writeSeed("analysis-file", "classic-multi", classicBytes.data(), classicBytes.size());

    nurvo::Analysis c11;
    c11.seconds = 1.0;
    c11.model = 1;
    for (std::uint8_t part = 0; part < 3; ++part)
    {
        auto& record = c11.parts[part];
        record.partId = part;
        record.rms = -18.0f;
        auto& maps = record.c11;
        maps.frames = 20;
        maps.samples = 5120;
        maps.attack = keyMap(maps.frames, 0.8f, part);
        maps.held = keyMap(maps.frames, 0.9f, part);
        maps.end = keyMap(maps.frames, 0.1f, part);
        maps.offset = keyMap(maps.frames, 0.2f, part);
        // A logit is not bound to 0..1, so its held level of 2.0 may lie above those of the other
        // maps.
        maps.attackLogit = keyMap(maps.frames, 2.0f, part);
    }
    const auto c11Bytes = nurvo::saveAnalysis(c11);
    writeSeed("analysis-file", "c11-multi", c11Bytes.data(), c11Bytes.size());

    // This is a copy, so the evidence added to part 1 leaves c11 as it was; c11 is still read
    // below for the opening maps.
    auto single = c11;
    auto evidence = std::make_shared<nurvo::SingleEvidence>();
    evidence->registerOffset = 12;
    evidence->accepted = {{0.1, 0.4, 60, 0.8f}, {0.5, 0.9, 64, 0.6f}};
    // The opening maps come from c11 rather than from single, and their own single pointer is
    // cleared, so the evidence never holds a further level of evidence or points back to itself.
    evidence->opening = c11.parts[1].c11;
    evidence->opening.single.reset();
    single.parts[1].c11.single = evidence;
    const auto singleBytes = nurvo::saveAnalysis(single);
    writeSeed("analysis-file", "engine1-single", singleBytes.data(), singleBytes.size());
}

// The notes writer works on a file, so the seeds go through a scratch file that is copied after
// each write and removed at the end.
void companionSeeds()
{
    const auto scratch = seedsRoot / ".companion.marlune";
    const juce::File file(scratch.string());
    const std::vector<nurvo::NoteEvent> notes{{0.0, 0.25, 60, 0.5f}, {0.3, 1.2, 67, 1.0f}, {2.0, 2.05, 48, 0.0f}};
    // The second call runs only when the first succeeded, so the copied seed is the result of
    // writing onto a file that already exists.
    if (!nurvo::writeCompanionNotes(file, notes) || !nurvo::writeCompanionNotes(file, notes))
        throw std::runtime_error("cannot write the companion notes seed");
    copySeed("companion-notes", "three-notes", scratch);
    // The scratch file still holds the three notes here, so this seed shows an empty list written
    // over a filled file.
    if (!nurvo::writeCompanionNotes(file, {}))
        throw std::runtime_error("cannot write the companion notes seed");
    copySeed("companion-notes", "empty", scratch);
    fs::remove(scratch);
}

void wavSeeds()
{
    const auto scratch = seedsRoot / ".seed.wav";
    // 2205 samples at 44100 Hz last 0.05 seconds, which keeps the seeds small.
    std::vector<float> left(2205), right(2205);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        // At 44100 Hz a step of 0.0627 radians per sample is about 440 Hz, and 0.0313 on the right
        // is about 220 Hz. The differing levels and pitches make swapped channels visible.
        left[i] = 0.5f * static_cast<float>(std::sin(0.0627 * static_cast<double>(i)));
        right[i] = 0.25f * static_cast<float>(std::sin(0.0313 * static_cast<double>(i)));
    }
    nurvo::writeWav(scratch, 44100, {left.data(), right.data()}, left.size());
    copySeed("wav", "float-stereo", scratch);
    // Only the first 300 samples of the left channel are used; at 22050 Hz they last about 14 ms
    // and sound an octave lower.
    nurvo::writeWav(scratch, 22050, {left.data()}, 300);
    copySeed("wav", "float-mono", scratch);

    // The capture recorder's form: 24-bit PCM through the framework's writer; and 16-bit.
    for (const int bits : {16, 24})
    {
        // The framework's file stream appends to an existing file, so without this the new WAV
        // would follow the bytes of the one before.
        fs::remove(scratch);
        juce::WavAudioFormat format;
        auto stream = juce::File(scratch.string()).createOutputStream();
        // The writer takes over the released stream and deletes it when it is itself destroyed.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(stream.release(), 48000.0, 2, bits, {}, 0));
        const float* channels[] = {left.data(), right.data()};
        writer->writeFromFloatArrays(channels, 2, 480);
        // Destroying the writer completes the header with the final length and closes the file, so
        // it has to happen before the copy.
        writer.reset();
        copySeed("wav", "pcm" + std::to_string(bits) + "-stereo", scratch);
    }
    fs::remove(scratch);
}

// A short two-tone signal: channel c carries its own frequency.
juce::AudioBuffer<float> seedTones(int channels, int frames, double rate)
{
    juce::AudioBuffer<float> buffer(channels, frames);
    // Channel 0 gets 330 Hz, channel 1 gets 660 Hz, and so on; in the six-channel seed the last
    // one reaches 1980 Hz, still well below half its 48000 Hz rate.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample(c, i,
                             0.4f * static_cast<float>(std::sin(2.0 * M_PI * 330.0 * (c + 1) * i / rate)));
    return buffer;
}

// A seed of the user's audio file through the framework's writer of that format.
void writeFrameworkSeed(juce::AudioFormat& format, const std::string& target, const std::string& name,
                        double rate, int channels, int bits, int frames,
                        const juce::StringPairArray& metadata = {}, int quality = 0)
{
    const auto scratch = seedsRoot / ".seed.audio";
    // A leftover scratch file would be appended to, not replaced, so it must be gone before the
    // stream opens.
    fs::remove(scratch);
    {
        // The inner block ends the writer's life before copySeed reads the file; until then the
        // header or the encoder's last data may be missing.
        auto stream = juce::File(scratch.string()).createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
            stream.get(), rate, static_cast<unsigned>(channels), bits, metadata, quality));
        // A null writer means that the format refused this mix of rate, channels and bits. The
        // stream still belongs to the unique_ptr at this point and is freed by the throw.
        if (writer == nullptr)
            throw std::runtime_error("cannot write the audio seed " + target + "/" + name);
        // A writer that was created owns the stream, so the unique_ptr lets go here to avoid a
        // second delete.
        stream.release();
        writer->writeFromAudioSampleBuffer(seedTones(channels, frames, rate), 0, frames);
    }
    copySeed(target, name, scratch);
    fs::remove(scratch);
}

// MPEG audio has no writer in the framework: libsndfile encodes it.
void writeMpegSeed(const std::string& name, int rate, int channels, int frames)
{
    const auto scratch = seedsRoot / ".seed.mp3";
    // Zeroed first, because only the rate, channel count and format are filled in for writing.
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE* file = sf_open(scratch.c_str(), SFM_WRITE, &info);
    // There is no handle to ask after a failed open; passing null to sf_strerror gives the error
    // of that open.
    if (file == nullptr)
        throw std::runtime_error(std::string("cannot write the MPEG seed: ") + sf_strerror(nullptr));
    const auto tones = seedTones(channels, frames, rate);
    // libsndfile wants the channels interleaved, while the buffer keeps them apart: stereo becomes
    // left 0, right 0, left 1, right 1.
    std::vector<float> interleaved;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            interleaved.push_back(tones.getSample(c, i));
    // This call counts frames, not single samples, so a full stereo write of 4410 frames returns
    // 4410 although 8820 values go in.
    const bool written = sf_writef_float(file, interleaved.data(), frames) == frames;
    // sf_close stands first so that the handle is closed even after a short write. It also
    // finishes the encoded file, so the copy has to come after it.
    if (sf_close(file) != 0 || !written)
        throw std::runtime_error("cannot write the MPEG seed " + name);
    copySeed("audio-mp3", name, scratch);
    fs::remove(scratch);
}

// AAC and ALAC in MP4 through the libraries' own encoders and muxer.
void writeM4aSeed(const std::string& name, int rate, int channels, int frames, nurvo::testing::M4aCodec codec)
{
    const auto scratch = seedsRoot / ".seed.m4a";
    const auto tones = seedTones(channels, frames, rate);
    // One vector per channel, each built from the range of frames samples behind that channel's
    // read pointer.
    std::vector<std::vector<float>> planar;
    for (int c = 0; c < channels; ++c)
        planar.emplace_back(tones.getReadPointer(c), tones.getReadPointer(c) + frames);
    if (!nurvo::testing::writeM4a(scratch.string(), planar, rate, codec, 64000))
        throw std::runtime_error("cannot write the MP4 seed " + name);
    copySeed("audio-m4a", name, scratch);
    fs::remove(scratch);
}

// The formats the user's audio file comes in, each as the session's decoder sees it.
void audioFileSeeds()
{
    // The product's own WAV writers: the worker's float input, the capture recorder's 24-bit PCM and the
    // main job's example mix with its broadcast description; then the other sample forms the readers take.
    const auto scratch = seedsRoot / ".seed.wav";
    const auto tones = seedTones(2, 2205, 44100);
    nurvo::writeWav(scratch, 44100, {tones.getReadPointer(0), tones.getReadPointer(1)}, 2205);
    copySeed("audio-wav", "worker-float-stereo", scratch);
    // writeFrameworkSeed uses and removes a scratch file of its own, so this one is finished with
    // here.
    fs::remove(scratch);
    juce::WavAudioFormat wav;
    writeFrameworkSeed(wav, "audio-wav", "capture-pcm24-stereo", 48000, 2, 24, 2400);
    juce::StringPairArray described;
    // A broadcast field in the metadata makes the framework's WAV writer add a bext chunk, and at
    // 32 bits it stores float samples instead of integers.
    described.set(juce::WavAudioFormat::bwavDescription, "seed");
    writeFrameworkSeed(wav, "audio-wav", "described-float-stereo", 44100, 2, 32, 1000, described);
    writeFrameworkSeed(wav, "audio-wav", "pcm16-mono", 22050, 1, 16, 1000);
    writeFrameworkSeed(wav, "audio-wav", "pcm8-mono", 8000, 1, 8, 400);
    writeFrameworkSeed(wav, "audio-wav", "pcm16-six", 48000, 6, 16, 300);

    juce::AiffAudioFormat aiff;
    writeFrameworkSeed(aiff, "audio-aiff", "pcm16-stereo", 44100, 2, 16, 2000);
    writeFrameworkSeed(aiff, "audio-aiff", "pcm24-mono", 48000, 1, 24, 1000);
    writeFrameworkSeed(aiff, "audio-aiff", "pcm8-stereo", 22050, 2, 8, 500);

    juce::FlacAudioFormat flac;
    writeFrameworkSeed(flac, "audio-flac", "pcm16-stereo", 44100, 2, 16, 4410);
    writeFrameworkSeed(flac, "audio-flac", "pcm24-mono", 48000, 1, 24, 2400);

    juce::OggVorbisAudioFormat vorbis;
    // The last argument is an index into the format's list of quality options, not a bit rate; the
    // two seeds take different entries.
    writeFrameworkSeed(vorbis, "audio-ogg", "vorbis-stereo", 44100, 2, 16, 4410, {}, 2);
    writeFrameworkSeed(vorbis, "audio-ogg", "vorbis-mono", 22050, 1, 16, 2205, {}, 0);

    // The two rates reach different frame layouts: 44100 Hz is MPEG-1 with 1152 samples in a Layer
    // III frame, 22050 Hz is MPEG-2 with 576. Either way the 0.1 seconds fill a little under four
    // frames.
    writeMpegSeed("layer3-stereo", 44100, 2, 4410);
    writeMpegSeed("layer3-mono", 22050, 1, 2205);

    writeM4aSeed("aac-stereo", 44100, 2, 4410, nurvo::testing::M4aCodec::aac);
    writeM4aSeed("aac-mono", 22050, 1, 2205, nurvo::testing::M4aCodec::aac);
    writeM4aSeed("alac-stereo", 48000, 2, 2400, nurvo::testing::M4aCodec::alac);
}

// A tree table as the engine's generator lays it out: header, then per tree its node count and nodes.
std::string treeTable(std::uint32_t kind, std::uint32_t features, std::uint32_t outputs, double base,
                      const std::vector<std::vector<std::pair<nurvo::engine1::TreeNode, std::vector<double>>>>& trees)
{
    // The explicit length keeps exactly eight bytes of marker with no terminator. With four 32-bit
    // fields and the double base after it, the header takes 8 + 16 + 8 = 32 bytes.
    std::string out("NURVOTR1", 8);
    // Appends the value's bytes as they lie in memory, so the argument's type decides the field
    // width and the byte order is the machine's.
    const auto put = [&](const auto& value) { out.append(reinterpret_cast<const char*>(&value), sizeof value); };
    put(kind);
    put(features);
    put(outputs);
    // The cast matters: size() is wider than 32 bits on 64-bit systems and would shift everything
    // after it.
    put(static_cast<std::uint32_t>(trees.size()));
    put(base);
    for (const auto& tree : trees)
    {
        put(static_cast<std::uint32_t>(tree.size()));
        for (const auto& [node, values] : tree)
        {
            put(node);
            // No count is stored for the values, so each node, inner ones included, must bring
            // exactly as many as outputs says.
            for (const double value : values)
                put(value);
        }
    }
    return out;
}

// The development tables are optional, and a folder without engine1 adds none. The small tables
// built below are written in either case.
void treeSeeds(const fs::path& devEngine)
{
    // The development Engine 1.0 set's own tables, as its generator writes them.
    if (fs::is_directory(devEngine / "engine1"))
        for (const auto& entry : fs::directory_iterator(devEngine / "engine1"))
            if (entry.path().extension() == ".tree")
                copySeed("tree-table", "dev-" + entry.path().stem().string(), entry.path());
    using nurvo::engine1::TreeNode;
    const TreeNode leaf{-1, 0, 0, 0, 0.0};
    writeSeed("tree-table", "probability",
              treeTable(2, 3, 1, -0.5,
                        {{{TreeNode{0, 1, 2, 1, 0.25}, {0.0}}, {leaf, {-1.0}}, {leaf, {1.5}}},
                         {{TreeNode{2, 1, 2, 0, -3.0}, {0.0}}, {leaf, {0.5}}, {leaf, {-0.25}}}}));
    // With 3 outputs each of the five nodes carries three values, so the two inner nodes are
    // padded with zeros.
    writeSeed("tree-table", "average",
              treeTable(0, 2, 3, 0.0,
                        {{{TreeNode{1, 1, 4, 0, 0.5}, {0, 0, 0}},
                          {TreeNode{0, 2, 3, 1, 0.1}, {0, 0, 0}},
                          {leaf, {1, 2, 3}},
                          {leaf, {3, 2, 1}},
                          {leaf, {0.5, 0.5, 0.5}}}}));
    // The smallest table here: one tree whose only node is a leaf.
    writeSeed("tree-table", "sum", treeTable(1, 1, 1, 2.0, {{{leaf, {0.75}}}}));
}

void workerLineSeeds()
{
    // Each seed of this target starts with one byte, 0 or 1, ahead of the text lines. It is built
    // by count because a plain C string would end at the zero.
    std::string multi(1, '\0');
    nurvo::StageProgressState stages;
    // stageLine may return nothing for a step, and then no line is added. The same stages object
    // runs through both loops, so the second stage follows on from the state the first one left.
    for (const float fraction : {0.0f, 0.25f, 0.5f, 1.0f})
        if (const auto line = nurvo::stageLine(stages, nurvo::Stage::splitting, fraction))
            multi += *line + "\n";
    for (const float fraction : {0.0f, 0.5f, 1.0f})
        if (const auto line = nurvo::stageLine(stages, nurvo::Stage::findingNotes, fraction))
            multi += *line + "\n";
    writeSeed("worker-line", "multi", multi + "done\n");

    std::string single(1, '\1');
    single += "backend cpu\n";
    // The single form keeps its own progress state, separate from the stages above.
    nurvo::EngineProgressState engine;
    for (const float value : {0.0f, 0.1f, 0.4f, 0.9f, 1.0f})
        if (const auto line = nurvo::engineProgressLine(engine, value))
            single += *line + "\n";
    writeSeed("worker-line", "single", single + "done\n");
    writeSeed("worker-line", "error", std::string(1, '\0') + "error nurvo: cannot open the input\n");
}

void shaderSeeds()
{
    writeSeed("shader-cache-entry", "small", zvui::detail::encodeShaderCacheEntry("fuzz-shader-key", "shader bytes"));
    // The length 6 is spelled out because the payload begins with a zero byte, where a plain C
    // string would already end.
    writeSeed("shader-cache-entry", "binary",
              zvui::detail::encodeShaderCacheEntry("fuzz-shader-key", std::string("\0\1\2\3\xff\xfe", 6)));
}

void presetSeeds()
{
    int index = 0;
    for (const auto& document : nurvo::presets::factoryDocuments())
    {
        // A copy, so that the id and name can change while the rest of the factory document stays
        // as it is.
        auto user = document;
        // Taking index % 10 adds exactly one digit, so the id keeps its length. Index 12 would
        // repeat the id of index 2, which does no harm as the seed names use the whole index.
        user.info.presetId = "u.0000000000000000000000000000000" + std::to_string(index % 10);
        user.info.name = "Seed " + std::to_string(index);
        const auto text = zv::preset::writeDocument(nurvo::presets::productSchema(), user, {});
        if (!text)
            throw std::runtime_error("cannot write a preset seed");
        // The same text goes to two targets, as a preset document and as plain JSON.
        writeSeed("preset-document", "preset-" + std::to_string(index), *text);
        writeSeed("preset-json", "preset-" + std::to_string(index), *text);
        ++index;
    }
    // In a raw string the backslash sequences reach the seed untouched, so the JSON text itself
    // contains the escapes.
    writeSeed("preset-json", "scalars", R"([1, -2.5e3, true, false, null, "t\u00e9xt\n", {"a": {"b": []}}])");
}

// Unlike the tree tables, these three development files are required: readText throws if one
// cannot be opened, and that ends the run.
void manifestSeeds(const fs::path& devEngine)
{
    copySeed("engine-manifest", "dev", devEngine / "engine.json");
    copySeed("engine-manifest", "dev-classic", devEngine / "classic" / "engine.json");
    copySeed("operating-point", "dev-classic", devEngine / "classic" / "note" / "operating.json");

    // A manifest with an Engine 1.0 set, as the development Engine 1.0 set lays it out.
    const std::string digest(64, 'a');
    juce::Array<juce::var> models;
    for (int i = 0; i < 65; ++i)
    {
        // DynamicObject is reference-counted; the var made from it at the end of the loop body
        // takes hold of it, so nothing deletes it by hand.
        auto* entry = new juce::DynamicObject();
        // Path and size change with i, from model-0 with size 1000 to model-64 with size 1064,
        // while all entries share one digest of 64 hexadecimal digits, the length of a SHA-256.
        entry->setProperty("path", "engine1/model-" + juce::String(i) + ".onnx");
        entry->setProperty("size", 1000 + i);
        entry->setProperty("sha256", juce::String(digest));
        models.add(juce::var(entry));
    }
    // The set is added to the real development manifest, so its other fields stay as in the dev
    // seed. The var refers to the parsed object, so the properties set through getDynamicObject
    // show up in the text written below.
    auto manifest = juce::JSON::parse(juce::String(readText(devEngine / "engine.json")));
    manifest.getDynamicObject()->setProperty("singleSet", juce::String(std::string(64, 'b')));
    manifest.getDynamicObject()->setProperty("singleModels", models);
    writeSeed("engine-manifest", "with-set", juce::JSON::toString(manifest).toStdString());
}

void noticeSeeds()
{
    const auto scratch = seedsRoot / ".notices.json";
    zv::updatenotice::NoticeState state;
    state.lastCheckUtc = 1798675200000;
    state.stable = "0.12.0";
    // One entry has a date and the other an empty string, and the dismissed id below matches
    // neither of them.
    state.news = {{"a", "New sounds", "2027-01-01"}, {"b", "Tips", ""}};
    state.dismissed = {"old"};
    if (!zv::updatenotice::writeStateFile(juce::File(scratch.string()), "nurvo", state))
        throw std::runtime_error("cannot write the notice state seed");
    copySeed("notice-state", "state", scratch);
    fs::remove(scratch);

    // Item a names only the other product, while item b names both and also has an end date, so
    // the feed mixes entries for this product with entries for another.
    writeSeed("update-feed", "feed", R"({"v": 1,
 "products": {"nurvo": {"stable": "0.12.0"}, "other": {"stable": "9.9.9"}},
 "news": [{"id": "a", "text": "for others", "products": ["other"]},
          {"id": "b", "text": "for us", "until": "2027-01-01", "products": ["other", "nurvo"]}]})");
}

nurvo::edit::Notes someNotes(int pitch, int count)
{
    nurvo::edit::Notes notes;
    // For a count of 6 the first value runs from 1.0 to 3.5, the pitch climbs four steps and
    // returns to its base at i = 5, the fourth value runs from 90 to 95, and only i = 3 has its
    // first flag false.
    for (int i = 0; i < count; ++i)
        notes.push_back({1.0 + i * 0.5, 0.5, pitch + (i % 5), 90 + i, i % 7 != 3, false});
    return notes;
}

void pluginStateSeeds()
{
    juce::MemoryBlock block;
    {
        // This processor is never given a state, so the seed holds what it saves by default.
        nurvo::NurvoProcessor fresh;
        fresh.getStateInformation(block);
    }
    writeSeed("plugin-state", "fresh", block.getData(), block.getSize());

    // A session with edited lanes: restored from a record, then saved by the processor itself.
    nurvo::edit::Saved saved;
    saved.valid = true;
    saved.fileName = "song.wav";
    saved.seconds = 12.5;
    saved.bpm = 96.0;
    saved.leadBeats = 1.0;
    saved.hasTiming = true;
    saved.detectedBpm = 96.0;
    saved.downbeatSeconds = 0.125;
    saved.showAllLanes = true;
    // The lanes start at pitches 48, 60 and 72. Notes and model begin equal, and lane 1 then gets
    // a seventh note that its model lacks, to match its edited flag.
    for (std::size_t lane = 0; lane < 3; ++lane)
    {
        saved.lanes[lane].model = someNotes(48 + 12 * static_cast<int>(lane), 6);
        saved.lanes[lane].notes = saved.lanes[lane].model;
    }
    saved.lanes[1].edited = true;
    saved.lanes[1].notes.push_back({3.25, 0.75, 72, 127, true, false});
    saved.lanes[2].silent = true;

    juce::ValueTree state;
    {
        nurvo::NurvoProcessor writer;
        // copyState returns a copy of the parameter tree, so it stays usable after this processor
        // is destroyed.
        state = writer.parameters.copyState();
    }
    // The path names a file that is not expected to exist, so the seed does not depend on audio
    // found on this machine.
    state.setProperty("audioPath", "/nonexistent/nurvo-fuzz/song.wav", nullptr);
    state.setProperty("editorWidth", 1100, nullptr);
    state.setProperty("splitMode", "multi", nullptr);
    state.setProperty("presetId", "f.default", nullptr);
    state.setProperty("presetName", "Default", nullptr);
    state.setProperty("algorithmicResult", true, nullptr);
    state.appendChild(nurvo::edit::savedToTree(saved), nullptr);

    nurvo::NurvoProcessor restored;
    restored.restoreState(state);
    // The session must be idle before the state is saved, or work begun by the restore could still
    // be changing it.
    restored.session.waitUntilIdle();
    // Drops the bytes of the previous seed before the block is filled again.
    block.reset();
    restored.getStateInformation(block);
    writeSeed("plugin-state", "edited-multi", block.getData(), block.getSize());

    // The same tree and processor are used again with only these two properties changed, so the
    // second seed keeps the edited lanes but is saved in single mode.
    state.setProperty("splitMode", "single", nullptr);
    state.setProperty("classicSingle", true, nullptr);
    restored.restoreState(state);
    restored.session.waitUntilIdle();
    block.reset();
    restored.getStateInformation(block);
    writeSeed("plugin-state", "edited-single", block.getData(), block.getSize());
}

// Each regression input is kept as hexadecimal text (whitespace ignored) under <target>/<name>.hex.
void regressionSeeds(const fs::path& regressions)
{
    // Having no regressions folder is not an error; there is then nothing to add.
    if (!fs::is_directory(regressions))
        return;
    for (const auto& target : fs::directory_iterator(regressions))
    {
        if (!target.is_directory())
            continue;
        for (const auto& input : fs::directory_iterator(target.path()))
        {
            if (input.path().extension() != ".hex")
                continue;
            // One file that does not decode stops the whole run instead of being skipped.
            const auto bytes = nurvo::platform::bytesFromHexText(readText(input.path()));
            if (!bytes)
                throw std::runtime_error("not hexadecimal text: " + input.path().string());
            // The subfolder's name becomes the target, so wav/x.hex is written as
            // wav/regression-x. The prefix keeps it from replacing a generated seed.
            writeSeed(target.path().filename().string(), "regression-" + input.path().stem().string(), *bytes);
        }
    }
}

} // namespace

// Exits with 2 for a wrong argument count, 1 when a step throws and 0 when all seeds are written.
// The first failure ends the run, and seeds written before it stay on disk.
int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: write-seeds <seeds folder> <development engine folder> <regressions folder>\n";
        return 2;
    }
    try
    {
        // Sets up the framework's message handling for the plugin processors created below, and
        // must outlive them.
        juce::ScopedJuceInitialiser_GUI framework;
        seedsRoot = argv[1];
        // Empties the whole folder so that seeds no longer produced do not linger. The development
        // engine and regressions folders must lie outside it, since they are read only later.
        fs::remove_all(seedsRoot);
        fs::create_directories(seedsRoot);
        analysisSeeds();
        companionSeeds();
        wavSeeds();
        audioFileSeeds();
        treeSeeds(argv[2]);
        workerLineSeeds();
        shaderSeeds();
        presetSeeds();
        manifestSeeds(argv[2]);
        noticeSeeds();
        pluginStateSeeds();
        regressionSeeds(argv[3]);
    }
    catch (const std::exception& error)
    {
        std::cerr << "write-seeds: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
