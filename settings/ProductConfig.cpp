/*
 * Derives the places and addresses a product needs from its configuration: the settings file, the
 * notice state file beside it, and the feed on the download server.
 */
#include "settings/ProductConfig.h"

#include "platform/DownloadServer.h"
#include "platform/KnownFolders.h"

namespace zv::settings
{

juce::File rendererSettingsFile(const ProductConfig& config)
{
    const auto base = nurvo::platform::userConfigFolder();
    if (base == juce::File())
        return {};
    auto folder = base;
    // With no folder name, the file lies directly in the user's configuration folder.
    if (!config.settingsFolder.empty())
        folder = base.getChildFile(juce::String::fromUTF8(config.settingsFolder.c_str()));
    return folder.getChildFile("renderer.settings");
}

updatenotice::Config updateNoticeConfig(const ProductConfig& config)
{
    updatenotice::Config notice;
    notice.productId = config.productId;
    notice.version = config.version;
    const auto settingsFile = rendererSettingsFile(config);
    // Without a configuration folder the state file stays unset, and readStateFile and
    // writeStateFile refuse an unset file.
    if (settingsFile != juce::File())
        notice.stateFile = settingsFile.getSiblingFile(
            juce::String::fromUTF8((config.name + ".update-notice.json").c_str()));
    notice.userAgent = config.name + "/" + config.version;
    notice.showNews = false;
    notice.feedUrl = "https://" + downloadServerHost() + "/hub/plugin-updates.json";
    notice.firstCheckDelayMs = 3000;
    return notice;
}

std::string downloadServerHost()
{
    return NURVO_DOWNLOAD_SERVER_HOST;
}

} // namespace zv::settings
