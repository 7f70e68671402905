// Note F1 of the plug-in's whole road on phrases written here from a seed: monophonic lines of several
// voices, sung lines, chords and three-part mixes, each at three peak levels, through nurvo-main-job in
// Single mode (Engine 1.0) and Multi mode at the plug-in defaults, against the classic path with a trained
// note model on the unsplit audio in the same run when one is given. Phrases rendered through a sound font
// join when the synthesizer and the font are installed. Held-out phrases, which nobody tuned the development
// engine on (other General MIDI families and voices, room sound, hiss, drums, noise alone), are reported apart.
//
//   quality_bench [--seed N] [--jobs N] [--only name,name] [--engine FOLDER] [--trained FOLDER|none]
//                 [--keep FOLDER]
//
// --keep leaves the audio, the MIDI files and, per run, the reference and found notes ("<run>.ref.txt",
// "<run>.est.txt": onset, offset, Hz) with the scores in "scores.tsv" for bench/quality/mir_eval_check.py.
#include "bench/quality/Phrases.h"
#include "bench/quality/QualityReport.h"
#include "bench/quality/Roads.h"
#include "bench/quality/SoundFontRender.h"
#include "platform/PrivateFolders.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace
{

using namespace nurvo::bench::quality;
namespace fs = std::filesystem;

// An empty only selects every phrase. Without keep, the work goes to a temporary folder that is
// deleted after a completed run.
struct Options
{
    std::uint64_t seed = 20260;
    int jobs = 3;
    std::vector<std::string> only;
    fs::path engine = NURVO_BINARY_DIR "/dev-engine";
    fs::path trained = NURVO_SHARED_MODELS_DIR "/basic-pitch";
    std::optional<fs::path> keep;
};

// Reads pairs of option and value; nullopt makes main print the usage. Repeating --only adds
// names, while repeating another option replaces its value.
std::optional<Options> parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        // Every option takes a value, so one that comes last without it is an error.
        if (i + 1 >= argc)
            return std::nullopt;
        const std::string value = argv[++i];
        if (argument == "--seed")
            options.seed = std::strtoull(value.c_str(), nullptr, 10);
        else if (argument == "--jobs")
            options.jobs = std::max(1, std::atoi(value.c_str()));
        else if (argument == "--engine")
            options.engine = value;
        else if (argument == "--trained")
            options.trained = value;
        else if (argument == "--keep")
            options.keep = value;
        else if (argument == "--only")
        {
            std::stringstream names(value);
            for (std::string name; std::getline(names, name, ',');)
                options.only.push_back(name);
        }
        else
            return std::nullopt;
    }
    return options;
}

// Scales both channels by one factor so that the louder one peaks at peakDb. The right channel
// must be at least as long as the left, whose length sets the number of frames.
bool writeWav(const fs::path& file, const Phrase& phrase, double peakDb)
{
    float peak = 0.0f;
    for (const auto* channel : {&phrase.left, &phrase.right})
        for (const float s : *channel)
            peak = std::max(peak, std::fabs(s));
    // A peak of 0.5 written at -20 dB needs 0.1 / 0.5 = 0.2. Silence gets 0 rather than a division
    // by zero.
    const float scale = peak > 0.0f ? static_cast<float>(std::pow(10.0, peakDb / 20.0) / peak) : 0.0f;
    const int frames = static_cast<int>(phrase.left.size());
    juce::AudioBuffer<float> buffer(2, frames);
    for (int i = 0; i < frames; ++i)
    {
        buffer.setSample(0, i, phrase.left[static_cast<std::size_t>(i)] * scale);
        buffer.setSample(1, i, phrase.right[static_cast<std::size_t>(i)] * scale);
    }
    auto stream = std::make_unique<juce::FileOutputStream>(juce::File(file.string()));
    if (!stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, 2, 32, {}, 0));
    if (writer == nullptr)
        return false;
    // A writer that was created owns the stream and deletes it. If creation fails, the stream
    // still belongs to the unique_ptr, so the release must come after the check.
    stream.release();
    return writer->writeFromAudioSampleBuffer(buffer, 0, frames) && writer->flush();
}

void writeNotes(const fs::path& file, const std::vector<ScoredNote>& notes)
{
    std::ofstream out(file);
    char line[96];
    for (const ScoredNote& note : notes)
    {
        // Each note is at least 1 ms long, so the interval is never empty or reversed. Pitch 69
        // becomes 440 Hz and pitch 60 about 261.63 Hz.
        std::snprintf(line, sizeof line, "%.6f\t%.6f\t%.6f\n", note.onset,
                      std::max(note.offset, note.onset + 0.001),
                      440.0 * std::pow(2.0, (note.pitch - 69) / 12.0));
        out << line;
    }
}

bool wanted(const Options& options, const std::string& name)
{
    return options.only.empty() ||
           std::find(options.only.begin(), options.only.end(), name) != options.only.end();
}

} // namespace

// Prepares all audio, lets a pool of threads run the roads and then reports. It returns 2 for bad
// arguments and 1 if the setup fails; 0 says that the benchmark ran to its end, whatever the
// scores are.
int main(int argc, char** argv)
{
    const auto options = parse(argc, argv);
    if (!options)
    {
        std::fprintf(stderr,
                     "usage: quality_bench [--seed N] [--jobs N] [--only name,name] [--engine FOLDER] "
                     "[--trained FOLDER|none] [--keep FOLDER]\n");
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    const fs::path mainJob = NURVO_BINARY_DIR "/bin/nurvo-main-job";
    if (!fs::exists(mainJob) || !fs::exists(options->engine / "engine.json"))
    {
        std::fprintf(stderr, "quality_bench: build first: %s or %s is missing\n", mainJob.c_str(),
                     (options->engine / "engine.json").c_str());
        return 1;
    }
    // juce::File expects an absolute path, so a relative --keep folder is resolved against the
    // current directory first.
    const juce::File temp = options->keep
                                ? juce::File(fs::absolute(*options->keep).string())
                                : nurvo::platform::createUniquePrivateFolder("nurvo-quality-bench-");
    temp.createDirectory();
    const fs::path work(temp.getFullPathName().toStdString());
    // The child processes inherit these, so the user's own settings and caches do not affect the
    // scores. The environment is changed before threads start, because setenv must not run beside
    // other threads that read it.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    {
        fs::create_directories(work / name);
        ::setenv(name, (work / name).c_str(), 1);
    }
    // The main job's Single mode finds the development Engine 1.0 set here, as scripts/main-job.sh sets it.
    if (std::getenv("NURVO_MODELS_DIR") == nullptr)
        ::setenv("NURVO_MODELS_DIR", (options->engine / "models").c_str(), 1);

    // Everything is generated first and filtered afterwards. Skipping a phrase earlier would leave
    // its draws unused, and --only would then give other notes than a full run with the same seed.
    std::vector<Phrase> phrases;
    for (auto& phrase : synthesizedPhrases(options->seed))
        if (wanted(*options, phrase.name))
            phrases.push_back(std::move(phrase));
    for (auto& phrase : heldOutNoisePhrases(options->seed))
        if (wanted(*options, phrase.name))
            phrases.push_back(std::move(phrase));
    std::string soundFontNote;
    if (const auto tools = findSoundFontTools())
    {
        auto rendering = soundFontPhrases(options->seed);
        for (auto& heldOut : heldOutSoundFontPhrases(options->seed))
            rendering.push_back(std::move(heldOut));
        for (auto& rendered : rendering)
        {
            // Sound-font notes are already composed at this point, so skipping one saves its
            // rendering without changing the others.
            if (!wanted(*options, rendered.phrase.name))
                continue;
            std::string error;
            // A phrase that fails to render is reported and left out; the benchmark goes on with
            // the rest.
            if (renderWithSoundFont(rendered, *tools, work, error))
                phrases.push_back(std::move(rendered.phrase));
            else
                std::printf("%s: %s\n", rendered.phrase.name.c_str(), error.c_str());
        }
        soundFontNote = "sound font " + tools->soundFont.string();
    }
    else
        soundFontNote = "no sound-font phrases (fluidsynth and musescore-general-soundfont-small are needed)";

    const fs::path worker = NURVO_BINARY_DIR "/bin/nurvo-worker";
    // A folder without notes.onnx counts as no baseline, just like "none", and is not an error.
    const bool withTrained = options->trained != "none" && fs::exists(options->trained / "notes.onnx");

    std::printf("quality_bench: seed %llu, %zu phrases x %zu levels, engine %s, %d jobs; %s\n",
                static_cast<unsigned long long>(options->seed), phrases.size(), levels.size(),
                options->engine.c_str(), options->jobs, soundFontNote.c_str());
    // The temporary string behind c_str() lives until the end of this call, so the text must not
    // be kept in a pointer for later.
    std::printf(
        "baseline: %s\n",
        withTrained
            ? ("the classic Single path with the trained note model in " + options->trained.string()).c_str()
            : "none (no trained note model given)");

    const fs::path multiTrained =
        withTrained ? trainedMultiEngine(options->engine, options->trained, worker, work / "trained-engine")
                    : fs::path();
    // An empty path is also the normal value without a baseline, so it means failure only together
    // with withTrained.
    if (withTrained && multiTrained.empty())
    {
        std::fprintf(stderr, "quality_bench: cannot lay out the trained engine folder in %s\n", work.c_str());
        return 1;
    }
    // Runs refer to phrases by index, so the list must keep its order from here on.
    Table table(phrases, withTrained);
    // A file is named by phrase and level but not by road, so several runs read the same one. All
    // files are therefore written before the threads start.
    for (std::size_t p = 0; p < phrases.size(); ++p)
        for (std::size_t l = 0; l < levels.size(); ++l)
            if (!writeWav(work / table.audioName(p, l), phrases[p], levels[l] + phrases[p].levelOffsetDb))
            {
                std::fprintf(stderr, "quality_bench: cannot write %s\n", table.audioName(p, l).c_str());
                return 1;
            }

    std::atomic<std::size_t> next{0};
    const auto runs = table.runs();
    const auto runOne = [&]
    {
        // The atomic increment hands each index to one thread only. Slow runs do not hold up the
        // others, and each thread stops at its first index past the end.
        for (std::size_t i = next++; i < runs.size(); i = next++)
        {
            const RunKey& key = runs[i];
            const fs::path wav = work / table.audioName(key.phrase, key.level);
            const fs::path folder = work / table.runName(key);
            // A kept folder may hold output from an earlier run, which must not pass for the
            // result of this one.
            fs::remove_all(folder);
            fs::create_directories(folder);
            // The trained road calls the worker directly. The others go through the main job,
            // which gets the baseline's engine folder for MultiTrained and Single mode for
            // Road::Single.
            RoadResult result =
                key.road == Road::Trained
                    ? runTrainedModel(worker, options->trained, wav, folder)
                    : runMainJob(mainJob, key.road == Road::MultiTrained ? multiTrained : options->engine,
                                 wav, folder, key.road == Road::Single);
            table.put(key, std::move(result));
        }
    };
    std::vector<std::thread> threads;
    for (int j = 0; j < options->jobs; ++j)
        threads.emplace_back(runOne);
    // Results are read only after every thread has finished.
    for (auto& thread : threads)
        thread.join();

    table.print();
    if (options->keep)
    {
        std::ofstream scores(work / "scores.tsv");
        for (const RunKey& key : runs)
        {
            const auto& result = table.result(key);
            // The reference comes from the composed notes, not from the audio, so it is the same
            // for every level and road of a phrase.
            writeNotes(work / (table.runName(key) + ".ref.txt"), scoredOf(phrases[key.phrase].allNotes()));
            writeNotes(work / (table.runName(key) + ".est.txt"), result.notes);
            scores << table.runName(key) << '\t' << table.score(key).f1 << '\n';
        }
        std::printf("kept in %s\n", work.c_str());
    }
    else
        temp.deleteRecursively();
    std::printf("wall time %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return 0;
}
