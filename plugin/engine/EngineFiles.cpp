/*
 * Finds the engine folder and turns its engine.json into a checked EngineFiles value. findEngine
 * walks the candidates from engineFolders and returns the first that readEngine accepts.
 * readEngine works in stages: manifest text, the optional single-model set, the stems and note
 * models, then the files on disk. A failed check rejects the whole folder, so callers do not see a
 * partly filled value.
 */
#include "plugin/engine/EngineFiles.h"

#include "platform/FrameworkText.h"
#include "platform/KnownFolders.h"

#include <cmath>
#include <set>
#include <string_view>

namespace nurvo::engine
{

namespace
{

constexpr std::int64_t largestSetModelBytes = std::int64_t{1} << 30;
constexpr double largestModelFileBytes = 1099511627776.0; // 2^40: far above any model, exact as a double
constexpr std::int64_t largestManifestBytes = 1 << 20;
constexpr int setModelCount = 65;

// A slash is not in the allowed set and a leading dot is refused, so a name such as "../x" cannot
// lead out of its folder.
bool isSetModelName(const std::string& name)
{
    if (name.empty() || name[0] == '.')
        return false;
    for (const char c : name)
    {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!allowed)
            return false;
    }
    return true;
}

// A key missing from the manifest reads as empty text, which the later length and digest checks
// refuse.
std::string textOf(const juce::var& value)
{
    return value.toString().toStdString();
}

std::string lowerCase(std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

const juce::Array<juce::var>* arrayOf(const juce::var& value)
{
    return value.isArray() ? value.getArray() : nullptr;
}

} // namespace

// Upper-case digits fail, so text from outside has to pass through lowerCase first, as
// readModelFile does.
bool isLowerHexDigest(const std::string& text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

ModelFile readModelFile(const juce::var& entry, const std::string& path)
{
    ModelFile file;
    file.path = path;
    const auto slash = path.rfind('/');
    // "note/c11.onnx" gives "c11.onnx"; a path ending in a slash gives an empty name.
    file.name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Range-checked as a double first: converting a size such as 1e30 to an integer is undefined.
    const auto& size = entry["size"];
    // A missing size becomes 0, while a negative, fractional or too large one (1536.5, 1e30)
    // becomes -1. Callers refuse both by asking for at least 1.
    const double number = size.isVoid() ? 0.0 : static_cast<double>(size);
    const bool whole = number >= 0.0 && number <= largestModelFileBytes && std::floor(number) == number;
    file.size = whole ? static_cast<std::int64_t>(number) : -1;
    file.sha256 = lowerCase(textOf(entry["sha256"]));
    return file;
}

juce::File moduleFile()
{
    return platform::moduleFile();
}

// X/Contents/<architecture>/Nurvo.so leads to X/Contents/Resources/engine; a module directly in X
// leads to X/engine.
juce::File engineFolderBeside(const juce::File& module)
{
    const auto grandparent = module.getParentDirectory().getParentDirectory();
    if (grandparent.getFileName() == "Contents")
        return grandparent.getChildFile("Resources").getChildFile("engine");
    return module.getParentDirectory().getChildFile("engine");
}

juce::File installShareBeside(const juce::File& module)
{
    // Level 1 is the module's own folder. For /opt/x/lib/nurvo/nurvo-app, level 2 is /opt/x/lib
    // and level 3 is /opt/x, giving /opt/x/share.
    const auto above = [](juce::File file, int levels) {
        while (levels-- > 0)
            file = file.getParentDirectory();
        return file;
    };
    const auto folder = module.getParentDirectory();
    if (folder.getFileName() == "nurvo" && above(module, 2).getFileName() == "lib")
        return above(module, 3).getChildFile("share");
    if (folder.getParentDirectory().getFileName() == "Contents" && above(module, 3).getFileName() == "Nurvo.vst3" &&
        above(module, 4).getFileName() == "vst3" && above(module, 5).getFileName() == "lib")
        return above(module, 6).getChildFile("share");
    return {};
}

std::vector<juce::File> engineFolders()
{
    std::vector<juce::File> folders{engineFolderBeside(moduleFile())};
    for (const auto& machine : platform::machineDataFolders())
        folders.push_back(platform::productFolder(machine).getChildFile("engine"));
    return folders;
}

std::optional<EngineFiles> readEngine(const juce::File& folder)
{
    if (!folder.isDirectory())
        return std::nullopt;

    const auto manifestFile = folder.getChildFile("engine.json");
    if (!manifestFile.existsAsFile())
        return std::nullopt;
    juce::MemoryBlock bytes;
    // The size is tested before loading, so an oversized file is not read into memory.
    if (manifestFile.getSize() > largestManifestBytes || !manifestFile.loadFileAsData(bytes))
        return std::nullopt;
    const auto parsed = platform::parseJson(std::string_view(static_cast<const char*>(bytes.getData()), bytes.getSize()));
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    const juce::var& manifest = *parsed;

    EngineFiles engine;
    engine.folder = folder;
    engine.version = textOf(manifest["version"]);
    engine.singleSet = textOf(manifest["singleSet"]);

    // Without a singleSet, singleModels is ignored and stays empty.
    if (!engine.singleSet.empty())
    {
        if (!isLowerHexDigest(engine.singleSet))
            return std::nullopt;
        std::set<std::string> names;
        if (const auto* entries = arrayOf(manifest["singleModels"]))
        {
            for (const auto& entry : *entries)
            {
                auto file = readModelFile(entry, textOf(entry["path"]));
                // The name is the part after the last slash, so this comparison admits only files
                // directly in engine1: "engine1/a/b.onnx" has the name "b.onnx" and fails.
                // Duplicate names are refused as well.
                if (file.name.empty() || file.path != "engine1/" + file.name || names.count(file.name) != 0 ||
                    file.size < 1 || file.size > largestSetModelBytes || !isLowerHexDigest(file.sha256) ||
                    !isSetModelName(file.name))
                    return std::nullopt;
                names.insert(file.name);
                engine.singleModels.push_back(std::move(file));
            }
        }
        // The set is accepted only when complete; a missing singleModels array counts as zero and
        // fails here too.
        if (engine.singleModels.size() != setModelCount)
            return std::nullopt;
    }

    std::optional<ModelFile> stems;
    std::optional<ModelFile> c11;
    if (const auto* entries = arrayOf(manifest["files"]))
    {
        // Entries with other paths are skipped, and when a path is repeated the last entry wins.
        for (const auto& entry : *entries)
        {
            const auto path = textOf(entry["path"]);
            const auto hash = textOf(entry["sha256"]);
            if (path == "stems.onnx")
            {
                engine.stemsHash = hash;
                stems = readModelFile(entry, path);
            }
            else if (path == "note/frontend.onnx")
                engine.frontendHash = hash;
            else if (path == "note/notes.onnx")
                engine.notesHash = hash;
            else if (path == "note/c11.onnx")
            {
                engine.c11Hash = hash;
                c11 = readModelFile(entry, path);
            }
        }
    }

    // A C11 hash of another length counts as no C11 model, and the separate front end and notes
    // models are then required.
    engine.hasC11 = engine.c11Hash.size() == 64;
    if (engine.hasC11)
    {
        // The C11 model replaces both note models, so their manifest hashes are overwritten.
        engine.frontendHash = c11FrontendIdentity;
        engine.notesHash = engine.c11Hash;
    }
    if (engine.stemsHash.size() != 64)
        return std::nullopt;
    if (!engine.hasC11 && (engine.frontendHash.size() != 64 || engine.notesHash.size() != 64))
        return std::nullopt;

    engine.worker = folder.getChildFile(workerProgramName);
    engine.stemsModel = folder.getChildFile("stems.onnx");
    engine.noteFolder = folder.getChildFile("note");
    if (!engine.worker.existsAsFile())
        return std::nullopt;

    // Both dereferences hold because each optional is filled together with its hash, and those
    // hashes were found to be 64 characters long above.
    engine.files.push_back(*stems);
    if (engine.hasC11)
        engine.files.push_back(*c11);
    // Only the manifest's size and digest are checked, not presence on disk, since these are the
    // files the model download may fetch.
    for (const auto& file : engine.files)
        if (file.size < 1 || !isLowerHexDigest(file.sha256))
            return std::nullopt;

    // These are not in engine.files, so they must already be in the folder.
    if (!engine.hasC11)
        for (const char* name : {"frontend.onnx", "notes.onnx", "operating.json"})
            if (!engine.noteFolder.getChildFile(name).existsAsFile())
                return std::nullopt;

    return engine;
}

std::optional<EngineFiles> findEngine()
{
    // A folder that fails its checks does not end the search; the next candidate is tried.
    for (const auto& folder : engineFolders())
        if (auto engine = readEngine(folder))
            return engine;
    return std::nullopt;
}

} // namespace nurvo::engine
