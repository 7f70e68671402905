/*
 * Gives a settings menu its update and news notices for one product. subscribe obtains the shared
 * service and a channel, and the other calls work on that pair until unsubscribe gives it back.
 * The queries load the channel first and then judge a copy of its state, while scheduling,
 * cancelling and waiting go through the service.
 */
#include "settings/UpdateNotice.h"

#include "settings/NoticeValues.h"
#include "settings/Service.h"

#include <algorithm>

namespace zv::updatenotice
{

Subscription subscribe(Config config)
{
    auto service = Service::shared();
    auto channel = service->attach(config);
    return {std::move(service), std::move(channel)};
}

void unsubscribe(Subscription& subscription)
{
    // An empty or already returned subscription skips the detach, so a second call does nothing.
    if (subscription.service && subscription.channel)
        subscription.service->detach(subscription.channel);
    subscription.channel.reset();
    subscription.service.reset();
}

void checkIfDue(Subscription& subscription)
{
    jassert(subscription.service != nullptr && subscription.channel != nullptr); // used after unsubscribe
    auto& channel = *subscription.channel;
    channel.loadOnce();
    if (isCheckDue(channel.copyState(), channel.now()))
        subscription.service->schedule(subscription.channel, channel.config.firstCheckDelayMs);
}

Status status(Subscription& subscription)
{
    jassert(subscription.service != nullptr && subscription.channel != nullptr); // used after unsubscribe
    auto& channel = *subscription.channel;
    channel.loadOnce();
    const auto state = channel.copyState();
    const auto& config = channel.config;

    Status result;
    result.enabled = state.enabled;
    // While notices are off the defaults go out, even if the state still holds a newer version or
    // news.
    if (!state.enabled)
        return result;
    if (isValidVersion(state.stable))
    {
        result.latestVersion = state.stable;
        // If the product's own version cannot be parsed, latestVersion is still filled in but no
        // update is claimed.
        result.updateAvailable =
            isValidVersion(config.version) && compareVersions(state.stable, config.version) > 0;
    }
    if (config.showNews)
    {
        const auto today = utcDateNumber(channel.now());
        for (const auto& news : state.news)
        {
            if (std::find(state.dismissed.begin(), state.dismissed.end(), news.id) != state.dismissed.end())
                continue;
            const auto until = dateNumber(news.until);
            // An empty date never expires, and an unreadable one hides the item. The last day
            // still counts: news until today is shown, news until yesterday is not.
            if (!news.until.empty() && (!until || *until < today))
                continue;
            result.hasNews = true;
            result.newsId = news.id;
            result.newsText = news.text;
            // The first item that passes wins, so the order in the state decides which news is
            // shown.
            break;
        }
    }
    return result;
}

bool isEnabled(Subscription& subscription)
{
    jassert(subscription.service != nullptr && subscription.channel != nullptr); // used after unsubscribe
    subscription.channel->loadOnce();
    return subscription.channel->copyState().enabled;
}

void setEnabled(Subscription& subscription, bool enabled)
{
    jassert(subscription.service != nullptr && subscription.channel != nullptr); // used after unsubscribe
    auto& channel = *subscription.channel;
    channel.loadOnce();
    channel.changeState([enabled](NoticeState& state) { state.enabled = enabled; });
    // Nothing is scheduled here on switching on; that takes a call to checkIfDue.
    if (!enabled)
        subscription.service->cancelChecks(subscription.channel);
}

void waitUntilIdle(Subscription& subscription)
{
    jassert(subscription.service != nullptr && subscription.channel != nullptr); // used after unsubscribe
    subscription.service->waitUntilIdle();
}

} // namespace zv::updatenotice
