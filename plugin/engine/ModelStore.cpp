/*
 * Finds a copy of a model whose contents match the manifest by searching several folders in a
 * fixed order. defaultModelPlaces gathers the folders, modelCandidates turns them into paths, and
 * findExistingModel passes these to checkModelFile until one is accepted. Digests are kept in a
 * process-wide memo under its own mutex, which is not held while a file is being hashed.
 */
#include "plugin/engine/ModelStore.h"

#include "engine/analysis/Sha256.h"
#include "platform/FolderMoves.h"
#include "platform/KnownFolders.h"

#include <algorithm>
#include <cstdlib>

namespace nurvo::engine
{

namespace
{

// Outside text names a folder only when it is an absolute path.
bool isAbsolutePathText(const std::string& text)
{
    if (text.empty())
        return false;
    if (text[0] == '/' || text[0] == '\\')
        return true;
    const bool letter = (text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z');
    // "C:" and "C:/models" pass, but "C:models" does not, as it depends on the drive's current
    // folder.
    return letter && text.size() >= 2 && text[1] == ':' &&
           (text.size() == 2 || text[2] == '/' || text[2] == '\\');
}

std::string fullPath(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

} // namespace

VerifiedFiles& verifiedFiles()
{
    static VerifiedFiles memo;
    return memo;
}

void rememberVerifiedFile(const juce::File& file, const std::string& sha256)
{
    // The file system is queried before the lock is taken, so other threads wait only for the map
    // update.
    VerifiedFile record{file.getSize(), file.getLastModificationTime().toMilliseconds(), sha256};
    auto& memo = verifiedFiles();
    std::lock_guard lock(memo.mutex);
    memo.files[fullPath(file)] = std::move(record);
}

juce::File userModelsFolder()
{
    return platform::userProductDataFolder().getChildFile("models");
}

ModelPlaces defaultModelPlaces()
{
    ModelPlaces places;
    // An unset or relative value leaves custom empty, and modelCandidates then skips it.
    if (const char* custom = std::getenv("NURVO_MODELS_DIR"); custom != nullptr && isAbsolutePathText(custom))
        places.custom = juce::File(juce::String::fromUTF8(custom));
    auto shares = platform::machineDataFolders();
    // The share next to the module is searched last of the machine folders, and only when it is
    // not listed already.
    if (const auto share = installShareBeside(moduleFile());
        share != juce::File() && std::find(shares.begin(), shares.end(), share) == shares.end())
        shares.push_back(share);
    for (const auto& machine : shares)
        places.machine.push_back(platform::productFolder(machine).getChildFile("models"));
    places.user = userModelsFolder();
    return places;
}

std::vector<juce::File> modelCandidates(const juce::File& engineFolder, const ModelFile& model,
                                        const ModelPlaces& places)
{
    const auto digestName = juce::String(model.sha256);
    const auto fileName = juce::String::fromUTF8(model.name.c_str());
    std::vector<juce::File> candidates;
    const auto byDigest = [&](const juce::File& folder)
    {
        if (folder != juce::File())
            candidates.push_back(folder.getChildFile(digestName).getChildFile(fileName));
    };
    byDigest(places.custom);
    // The engine folder's copy lies at the manifest's relative path, not under a digest folder.
    if (engineFolder != juce::File())
        candidates.push_back(engineFolder.getChildFile(juce::String::fromUTF8(model.path.c_str())));
    for (const auto& machine : places.machine)
        byDigest(machine);
    byDigest(places.user);
    return candidates;
}

std::optional<juce::File> findExistingModel(const juce::File& engineFolder, const ModelFile& model,
                                            const ModelPlaces& places, const CancelTest& cancel)
{
    for (const auto& candidate : modelCandidates(engineFolder, model, places))
    {
        if (cancel && cancel())
            return std::nullopt;
        if (checkModelFile(candidate, model, cancel))
            return candidate;
    }
    return std::nullopt;
}

bool checkModelFile(const juce::File& file, const ModelFile& model, const CancelTest& cancel)
{
    // The cheap size test spares hashing a file that cannot match.
    if (!file.existsAsFile() || file.getSize() != model.size)
        return false;
    // Read before hashing: if the file is modified meanwhile, the stored time no longer fits and
    // the next check hashes it again.
    const auto modified = file.getLastModificationTime().toMilliseconds();
    const auto key = fullPath(file);
    auto& memo = verifiedFiles();
    {
        std::lock_guard lock(memo.mutex);
        if (const auto found = memo.files.find(key); found != memo.files.end() &&
                                                     found->second.size == model.size &&
                                                     found->second.modified == modified)
            return found->second.sha256 == model.sha256;
    }
    const auto digest = sha256OfFile(file, cancel);
    // A cancelled or failed hash is not stored, so a later call tries again.
    if (digest.empty())
        return false;
    {
        std::lock_guard lock(memo.mutex);
        memo.files[key] = VerifiedFile{model.size, modified, digest};
    }
    return digest == model.sha256;
}

std::string sha256OfFile(const juce::File& file, const CancelTest& cancel)
{
    juce::FileInputStream stream(file);
    if (!stream.openedOk())
        return {};
    nurvo::Sha256 hash;
    std::vector<char> buffer(1 << 20);
    std::int64_t total = 0;
    for (;;)
    {
        if (cancel && cancel())
            return {};
        const int read = stream.read(buffer.data(), static_cast<int>(buffer.size()));
        if (read <= 0)
            break;
        hash.update(buffer.data(), static_cast<std::size_t>(read));
        total += read;
    }
    // A read error ends the loop just like the end of the file; comparing the total exposes that,
    // and also a file that grew or shrank meanwhile.
    if (total != file.getSize())
        return {};
    return hash.finish();
}

} // namespace nurvo::engine
