/*
 * Runs a product's daily update check against a state file that other processes may change.
 * runCheck() claims the check through changeState(), fetches with neither mutex held, then stores
 * the parsed feed through changeState() again. Where both mutexes are needed, ioMutex is taken
 * before stateMutex.
 */
#include "settings/Channel.h"

namespace zv::updatenotice
{
namespace
{

constexpr std::int64_t dayMs = 86400000;
constexpr std::int64_t clockSkewMs = 600000;
constexpr std::int32_t fetchTimeoutMs = 5000;

} // namespace

bool isCheckDue(const NoticeState& state, std::int64_t nowMs)
{
    if (!state.enabled)
        return false;
    const auto last = state.lastCheckUtc;
    // A stamp five minutes ahead of the clock is tolerated and not due; one eleven minutes ahead
    // is due, so a clock that was set back does not hold up checks.
    return last <= 0 || last - nowMs > clockSkewMs || nowMs - last >= dayMs;
}

std::int64_t Channel::now() const
{
    if (config.clock)
        return config.clock();
    return juce::Time::currentTimeMillis();
}

NoticeState Channel::copyState()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return state;
}

void Channel::loadOnce()
{
    if (loaded)
        return;
    std::lock_guard<std::mutex> io(ioMutex);
    // Another thread may have loaded the state while this one waited for the mutex.
    if (loaded)
        return;
    auto read = readStateFile(config.stateFile, config.productId);
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        state = read ? std::move(*read) : NoticeState{};
    }
    loaded = true;
}

bool Channel::changeState(const std::function<void(NoticeState&)>& change)
{
    std::lock_guard<std::mutex> io(ioMutex);
    const auto memory = copyState();
    const auto onDisk = readStateFile(config.stateFile, config.productId);
    // After a failed write, memory holds changes the file lacks, so it becomes the base; comparing
    // with the file's own content then makes the write be tried again.
    NoticeState base = onDisk && !lastWriteFailed ? *onDisk : memory;
    const NoticeState baseline = onDisk ? *onDisk : NoticeState{};
    change(base);
    bool writeFailed = false;
    if (base != baseline)
        writeFailed = !writeStateFile(config.stateFile, config.productId, base);
    lastWriteFailed = writeFailed;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        state = base;
    }
    loaded = true;
    return !writeFailed;
}

void Channel::runCheck(CancelToken& token)
{
    // Cut to whole seconds: 1234567 becomes 1234000.
    const std::int64_t checkTime = now() / 1000 * 1000;

    // Claimed before fetching: a failed fetch still counts as the day's check, and a check another
    // process claimed meanwhile is not repeated.
    bool due = false;
    const bool claimed = changeState(
        [&](NoticeState& base)
        {
            if (isCheckDue(base, checkTime))
            {
                base.lastCheckUtc = checkTime;
                due = true;
            }
        });
    if (!due || !claimed || token.isCancelled())
        return;

    const detail::FetchRequest request{config.feedUrl, config.userAgent, fetchTimeoutMs,
                                       static_cast<std::int32_t>(maxFeedBytes)};
    const auto result = config.fetch ? config.fetch(request, token) : detail::httpGet(request, token, true);
    if (token.isCancelled() || !result.ok || result.body.size() > maxFeedBytes)
        return;
    auto feed = parseFeed(result.body, config.productId);
    if (!feed)
        return;
    if (!config.showNews)
        feed->news.clear();
    changeState(
        [&](NoticeState& base)
        {
            // Notices may have been turned off during the fetch, in which case the result is
            // dropped.
            if (!base.enabled)
                return;
            base.stable = feed->stable;
            base.news = feed->news;
        });
}

} // namespace zv::updatenotice
