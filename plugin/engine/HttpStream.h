#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace nurvo::engine
{

// One HTTP GET read as a stream, on libcurl. Follows no redirects; every response header is kept
// (the framework's web stream loses the first one). A transfer during which nothing arrives for the
// read time-out fails like a lost connection. cancel() may run on any thread and wakes a blocked call.
class HttpStream
{
  public:
    struct Options
    {
        int connectTimeoutMs = 20000;
        int readTimeoutMs = 20000;
        std::vector<std::string> headers; // extra request header lines
    };

    HttpStream(const std::string& address, Options options);
    ~HttpStream();
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    // Sends the request and waits for the status and headers. False when no response arrived.
    bool connect();
    int statusCode() const { return status; }
    // The value of a header of the last response (name compared without regard to case); empty if absent.
    std::string header(const std::string& name) const;

    // Up to maxBytes body bytes; 0 at the end of the body, on a failure or after cancel().
    int read(char* buffer, int maxBytes);

    void cancel();

  private:
    bool step(); // one round of transfer work; false once the transfer has ended
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);

    Options options;
    void* easy = nullptr;
    void* multi = nullptr;
    void* headerList = nullptr;
    std::atomic<bool> cancelled{false};
    bool started = false;
    bool headersDone = false;
    bool finished = false;
    bool failed = false;
    bool paused = false;
    bool arrived = false; // a header line or body bytes came in the current round of transfer work
    int status = 0;
    std::map<std::string, std::string> headers; // lower-case names
    std::string pending;                        // body bytes received but not yet read
    std::size_t pendingStart = 0;
    std::int64_t lastActivityMs = 0;
};

} // namespace nurvo::engine
