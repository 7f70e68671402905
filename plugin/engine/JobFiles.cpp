/*
 * Names the paths of one analysis job and deletes them afterwards; deleteAll walks the list filled
 * while naming, so a path left out of it would stay on disk.
 */
#include "plugin/engine/JobFiles.h"

namespace nurvo::engine
{

JobFiles JobFiles::name(const juce::File& workFolder, std::uint64_t jobId, bool withStems)
{
    // Made unsigned before widening, so a negative number keeps to eight hex digits: -1 gives
    // ffffffff.
    const auto random = static_cast<std::uint32_t>(juce::Random::getSystemRandom().nextInt());
    const auto base = "job" + juce::String(static_cast<juce::uint64>(jobId)) + "-"
                      + juce::String::toHexString(static_cast<juce::int64>(random));
    JobFiles files;
    files.inputWav = workFolder.getChildFile(base + ".wav");
    files.analysisFile = workFolder.getChildFile(base + ".nurvoan");
    files.partFile = workFolder.getChildFile(base + ".nurvoan.part");
    files.cancelFile = workFolder.getChildFile(base + ".cancel");
    files.list = {files.inputWav, files.analysisFile, files.partFile, files.cancelFile};
    if (withStems)
    {
        files.stemsFolder = workFolder.getChildFile(base + "-stems");
        for (const auto* stem : {"vocals.wav", "music.wav", "bass.wav", "drums.wav"})
            files.list.add(files.stemsFolder.getChildFile(stem));
        files.list.add(files.stemsFolder);
    }
    return files;
}

void JobFiles::deleteAll() const
{
    // The link test also catches a link whose target is gone, which the other two miss.
    for (const auto& file : list)
        if (file.existsAsFile() || file.isDirectory() || file.isSymbolicLink())
            file.deleteFile();
}

} // namespace nurvo::engine
