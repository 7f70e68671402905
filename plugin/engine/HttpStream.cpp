/*
 * Drives one HTTP transfer through libcurl's multi interface on the caller's own thread. connect
 * and read both loop over step, which does one round of transfer work and waits briefly when
 * nothing came; within it libcurl calls onHeader and onBody to fill the header map and the pending
 * body bytes. When pending is full the transfer pauses, and step resumes it once read has emptied
 * the buffer.
 */
#include "plugin/engine/HttpStream.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

namespace nurvo::engine
{

namespace
{

// The limit is tested before a block is appended, so pending can pass it by one block: with 262143
// bytes waiting, another 16384 are still taken.
constexpr std::size_t bodyBufferBytes = 256 * 1024;

// Uses the steady clock, so that setting the system time cannot trigger or delay a time-out.
std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string lowerCase(std::string text)
{
    // Taken as unsigned char because std::tolower is undefined for negative values other than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    // For " a b\r\n" the first kept index is 1 and the last is 3, so the length is 3 and "a b"
    // remains.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void initialiseLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

HttpStream::HttpStream(const std::string& address, Options streamOptions) : options(std::move(streamOptions))
{
    initialiseLibraryOnce();
    CURL* handle = curl_easy_init();
    CURLM* group = curl_multi_init();
    easy = handle;
    multi = group;
    // Both handles are stored before this test, so the destructor frees whichever was made; step
    // fails the transfer if one is null.
    if (handle == nullptr || group == nullptr)
        return;
    curl_slist* list = nullptr;
    for (const auto& line : options.headers)
        list = curl_slist_append(list, line.c_str());
    headerList = list;
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max(1, options.connectTimeoutMs)));
    // libcurl does not copy this list, so headerList keeps it until the destructor has cleaned up
    // the handle.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &HttpStream::onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &HttpStream::onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Nurvo");
    curl_multi_add_handle(group, handle);
}

HttpStream::~HttpStream()
{
    // libcurl wants the easy handle taken out of the group before either is cleaned up.
    if (multi != nullptr && easy != nullptr)
        curl_multi_remove_handle(static_cast<CURLM*>(multi), static_cast<CURL*>(easy));
    if (easy != nullptr)
        curl_easy_cleanup(static_cast<CURL*>(easy));
    if (multi != nullptr)
        curl_multi_cleanup(static_cast<CURLM*>(multi));
    curl_slist_free_all(static_cast<curl_slist*>(headerList));
}

void HttpStream::cancel()
{
    // Set before the wake-up, so that the woken thread sees it.
    cancelled.store(true);
    if (multi != nullptr)
        curl_multi_wakeup(static_cast<CURLM*>(multi));
}

std::size_t HttpStream::onHeader(char* data, std::size_t size, std::size_t count, void* self)
{
    auto& stream = *static_cast<HttpStream*>(self);
    const std::string line(data, size * count);
    stream.lastActivityMs = nowMs();
    stream.arrived = true;
    // A status line begins a new response, such as the final one after an interim 100, so the
    // headers of the earlier one are dropped.
    if (line.rfind("HTTP/", 0) == 0)
    {
        stream.headers.clear();
        stream.headersDone = false;
    }
    else if (trim(line).empty())
        stream.headersDone = true;
    else if (const auto colon = line.find(':'); colon != std::string::npos)
    {
        const auto name = lowerCase(trim(line.substr(0, colon)));
        const auto value = trim(line.substr(colon + 1));
        // Repeated headers are joined: values "a" and "b" under one name become "a,b".
        auto& stored = stream.headers[name];
        stored = stored.empty() ? value : stored + "," + value;
    }
    return size * count;
}

std::size_t HttpStream::onBody(char* data, std::size_t size, std::size_t count, void* self)
{
    auto& stream = *static_cast<HttpStream*>(self);
    stream.lastActivityMs = nowMs();
    stream.arrived = true;
    if (stream.pendingStart == stream.pending.size())
    {
        stream.pending.clear();
        stream.pendingStart = 0;
    }
    // Bounded however much the server pushes: the library keeps the data until the reader catches up.
    if (stream.pending.size() - stream.pendingStart >= bodyBufferBytes)
    {
        // Nothing of this block is consumed; libcurl delivers it again after the transfer resumes.
        stream.paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    stream.pending.append(data, size * count);
    return size * count;
}

bool HttpStream::step()
{
    if (finished)
        return false;
    if (easy == nullptr || multi == nullptr || cancelled.load())
    {
        finished = failed = true;
        return false;
    }
    auto* group = static_cast<CURLM*>(multi);
    arrived = false;
    if (paused && pendingStart == pending.size())
    {
        // Cleared before the call below, since libcurl may run onBody inside it and pause again.
        // The activity time is renewed because the wait was the reader's and must not count
        // against the time-out.
        paused = false;
        lastActivityMs = nowMs();
        curl_easy_pause(static_cast<CURL*>(easy), CURLPAUSE_CONT);
    }
    int running = 0;
    if (curl_multi_perform(group, &running) != CURLM_OK)
    {
        finished = failed = true;
        return false;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(group, &queued))
        if (message->msg == CURLMSG_DONE)
        {
            finished = true;
            failed = message->data.result != CURLE_OK;
        }
    if (finished || running == 0)
    {
        finished = true;
        return false;
    }
    // A stalled transfer ends here; the connection phase has its own time-out inside the library.
    if (headersDone && nowMs() - lastActivityMs > options.readTimeoutMs)
    {
        finished = failed = true;
        return false;
    }
    // Until the headers are complete both limits add up: with the defaults, 40000 ms without
    // activity.
    if (!headersDone && nowMs() - lastActivityMs > options.connectTimeoutMs + options.readTimeoutMs)
    {
        finished = failed = true;
        return false;
    }
    // Whatever arrived in this round goes to the caller first. Waiting now would stall the transfer: a
    // transfer paused for a full buffer has no socket to wait on, so the wait would sleep out its whole
    // time-out once per buffer.
    if (!arrived && !paused)
        curl_multi_poll(group, nullptr, 0, 50, nullptr);
    return !cancelled.load();
}

bool HttpStream::connect()
{
    if (!started)
    {
        started = true;
        // Without a start time, the first round would measure its silence from 0.
        lastActivityMs = nowMs();
    }
    while (!headersDone && step())
    {
    }
    // Asks for the headers and not for step's result, because a short response can arrive and end
    // in the same round.
    if (!headersDone)
        return false;
    long code = 0;
    curl_easy_getinfo(static_cast<CURL*>(easy), CURLINFO_RESPONSE_CODE, &code);
    status = static_cast<int>(code);
    return status > 0;
}

std::string HttpStream::header(const std::string& name) const
{
    const auto found = headers.find(lowerCase(name));
    return found == headers.end() ? std::string() : found->second;
}

int HttpStream::read(char* buffer, int maxBytes)
{
    if (!started && !connect())
        return 0;
    // The round that ends the transfer may also bring its last bytes, so pending is looked at
    // again below.
    while (pendingStart == pending.size() && !cancelled.load() && step())
    {
    }
    // After cancel() even bytes that have already arrived are withheld.
    if (cancelled.load())
        return 0;
    const auto available = pending.size() - pendingStart;
    if (available == 0)
        return 0;
    const auto count = std::min<std::size_t>(available, static_cast<std::size_t>(std::max(0, maxBytes)));
    std::memcpy(buffer, pending.data() + pendingStart, count);
    pendingStart += count;
    return static_cast<int>(count);
}

} // namespace nurvo::engine
