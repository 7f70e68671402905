#pragma once

#include "settings/CancelToken.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace zv::updatenotice
{

// Stops the web stream's transfer once the fetch it belongs to has been cancelled.
class CancelPoll : public juce::WebInputStream::Listener
{
  public:
    explicit CancelPoll(const std::atomic<bool>* cancelledFlag) : cancelled(cancelledFlag) {}
    bool postDataSendProgress(juce::WebInputStream&, int, int) override { return !cancelled->load(); }

  private:
    const std::atomic<bool>* cancelled;
};

namespace detail
{

struct FetchRequest
{
    std::string url;
    std::string userAgent;
    std::int32_t timeoutMs = 5000;
    std::int32_t maxBytes = 16384;
};

// A failed fetch is {false, empty}, whatever the cause.
struct FetchResult
{
    bool ok = false;
    std::string body;
};

// One small UTF-8 document by GET: unusual URLs refused before any network use, no redirects, bounded
// in time and size, a complete non-empty body with status 200 only. Blocks; meant for a worker thread.
// Cancelling the token from any thread ends it within one read.
FetchResult httpGet(const FetchRequest& request, CancelToken& token, bool requireHttps);

// A millisecond clock; the fetch's deadline is kept on it.
using MillisecondClock = std::function<double()>;

// httpGet on the given clock. The time limit holds during a read too: once the clock passes it, the stream
// is cancelled from a watching thread, so a server that trickles its body cannot keep the fetch.
FetchResult httpGet(const FetchRequest& request, CancelToken& token, bool requireHttps, const MillisecondClock& clock);

// The header value sent for a user agent: printable ASCII only, at most 128 characters, trimmed.
std::string cleanUserAgent(const std::string& userAgent);

// Body rule: not empty, no NUL byte, valid UTF-8.
bool isAcceptableBody(const std::string& body);

} // namespace detail
} // namespace zv::updatenotice
