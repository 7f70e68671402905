/*
 * Fetches one small text document and hands back its whole body or an empty failure. The request
 * is checked first; then a cancelling hook is set on the token, the stream connects, and the body
 * is read in chunks under limits of time and size. The fetching thread, the token's hook and the
 * deadline's watching thread share the stream and one atomic flag. The ending has a fixed order:
 * the watching thread is joined, the hook is taken off the token, and only then is the stream
 * destroyed.
 */
#include "settings/HttpGet.h"

#include "settings/Utf8.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zv::updatenotice::detail
{
namespace
{

constexpr int chunkBytes = 2048;
constexpr std::size_t maxUserAgentCharacters = 128;

bool isRefused(const FetchRequest& request, const CancelToken& token, bool requireHttps)
{
    if (token.isCancelled() || request.maxBytes <= 0)
        return true;
    const std::string& url = request.url;
    if (requireHttps && url.rfind("https://", 0) != 0)
        return true;
    return url.find_first_of("?# \t\r\n") != std::string::npos;
}

// Runs `expire` once the clock passes the deadline, unless stopped first. It watches from its own thread
// because the framework's reads block until their whole chunk has arrived.
class Deadline
{
  public:
    Deadline(const MillisecondClock& clockToWatch, double deadlineMs, std::function<void()> onExpiry)
        : clock(clockToWatch), deadline(deadlineMs), expire(std::move(onExpiry)), watcher([this] { watch(); })
    {
    }

    ~Deadline()
    {
        {
            // Waits for a running `expire`, which is called with this mutex held. For the same
            // reason `expire` must not destroy the Deadline: it would wait for itself.
            std::lock_guard lock(mutex);
            stopped = true;
        }
        wake.notify_all();
        watcher.join();
    }

    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

  private:
    void watch()
    {
        std::unique_lock lock(mutex);
        while (!stopped)
        {
            if (clock() > deadline)
            {
                expire();
                return;
            }
            wake.wait_for(lock, std::chrono::milliseconds(20));
        }
    }

    // Kept by reference, so the clock must outlive the watcher. The watching and the fetching
    // thread may call it at the same time.
    const MillisecondClock& clock;
    const double deadline;
    const std::function<void()> expire;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;
    std::thread watcher; // last: it starts once everything it reads is in place
};

} // namespace

std::string cleanUserAgent(const std::string& userAgent)
{
    std::string kept;
    // Invalid UTF-8 is walked byte by byte: its bytes are above 126 and dropped all the same.
    const auto codePoints = decodeUtf8(userAgent);
    auto keep = [&kept](char32_t codePoint)
    {
        if (codePoint >= 32 && codePoint <= 126 && kept.size() < maxUserAgentCharacters)
            kept += static_cast<char>(codePoint);
    };
    if (codePoints.empty())
        for (char byte : userAgent)
            keep(static_cast<unsigned char>(byte));
    else
        for (char32_t codePoint : codePoints)
            keep(codePoint);

    // The limit has counted the outer spaces too: 3 spaces before 130 letters keep 3 + 125
    // characters, and 125 are returned.
    const auto first = kept.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const auto last = kept.find_last_not_of(' ');
    return kept.substr(first, last - first + 1);
}

bool isAcceptableBody(const std::string& body)
{
    return !body.empty() && body.find('\0') == std::string::npos && isValidUtf8(body);
}

FetchResult httpGet(const FetchRequest& request, CancelToken& token, bool requireHttps)
{
    // The function object made from this lambda lives until the call has returned, so the
    // reference the Deadline keeps to it stays valid.
    return httpGet(request, token, requireHttps, [] { return juce::Time::getMillisecondCounterHiRes(); });
}

FetchResult httpGet(const FetchRequest& request, CancelToken& token, bool requireHttps, const MillisecondClock& clock)
{
    if (isRefused(request, token, requireHttps))
        return {};

    const auto startMs = clock();
    // At least one second to connect, and three times that, counted from the start, for the whole
    // fetch: 5000 gives 5000 and 15000 ms, 200 gives 1000 and 3000 ms.
    const int timeoutMs = std::max(request.timeoutMs, std::int32_t{1000});
    const double readDeadlineMs = 3.0 * timeoutMs;

    auto stream =
        std::make_unique<juce::WebInputStream>(juce::URL(juce::String::fromUTF8(request.url.c_str())), false);
    stream->withConnectionTimeout(timeoutMs);
    stream->withNumRedirectsToFollow(0);
    const auto userAgent = cleanUserAgent(request.userAgent);
    if (!userAgent.empty())
        stream->withExtraHeaders(juce::String("User-Agent: ") + juce::String(userAgent));

    std::atomic<bool> cancelled{false};
    juce::WebInputStream* rawStream = stream.get();
    // Set before connecting, so that a cancel also reaches a connection still being made. The flag
    // goes up before the stream is cancelled, so a read that returns because of it finds the flag
    // set.
    token.setOnCancel(
        [&cancelled, rawStream]
        {
            cancelled = true;
            rawStream->cancel();
        });

    FetchResult result;
    // A lambda, so that every early return still runs the cleanup below, with the result left as a
    // failure.
    [&]
    {
        if (cancelled)
            return;
        const Deadline deadline(clock, startMs + readDeadlineMs,
                                [&cancelled, rawStream]
                                {
                                    cancelled = true;
                                    rawStream->cancel();
                                });
        CancelPoll poll(&cancelled);
        if (!stream->connect(&poll) || cancelled || stream->isError() || stream->getStatusCode() != 200)
            return;
        // A negative length means that the server announced none; the loop then keeps the limit by
        // itself.
        const auto announced = stream->getTotalLength();
        if (announced > request.maxBytes)
            return;

        const auto limit = static_cast<std::size_t>(request.maxBytes);
        std::string body;
        std::vector<char> chunk(chunkBytes);
        for (;;)
        {
            if (cancelled || clock() - startMs > readDeadlineMs)
            {
                stream->cancel();
                return;
            }
            const int got = stream->read(chunk.data(), chunkBytes);
            if (got < 0)
                return;
            if (got == 0)
                break;
            body.append(chunk.data(), static_cast<std::size_t>(got));
            // Tested after each chunk, so the body exceeds the limit by one chunk at most: 16384 +
            // 2048 = 18432 bytes.
            if (body.size() > limit)
            {
                stream->cancel();
                return;
            }
        }
        // The framework's stream also counts a transfer that ended in an error (a connection lost
        // before the announced length) as exhausted: such a body is incomplete.
        if (!stream->isExhausted() || cancelled || stream->isError())
            return;
        if (!isAcceptableBody(body))
            return;
        result = {true, std::move(body)};
    }();

    token.clearOnCancel();
    stream.reset();
    return result;
}

} // namespace zv::updatenotice::detail
