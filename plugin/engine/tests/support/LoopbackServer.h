#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace nurvo::testing
{

// A small HTTP/1.1 server on 127.0.0.1 for download tests. Every connection is answered once and closed.
// Routes are scripted per path; a path without a route gets 404.
class LoopbackServer
{
  public:
    struct Request
    {
        std::string path;
        std::string range; // the Range header's value, empty when absent
    };

    class Reply
    {
      public:
        // A status line, headers and body as given.
        void send(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                  std::string_view body);
        // A file with Range support; after cutAfter body bytes (when not negative) the connection is closed.
        void sendFile(const std::string& bytes, const Request& request, std::int64_t cutAfter = -1);
        // Headers and the first `bytes` body bytes, then silence until the server stops.
        void stallAfter(const std::string& headers, const std::string& bodyStart);

      private:
        friend class LoopbackServer;
        Reply(LoopbackServer& owner, int socket) : server(owner), fd(socket) {}
        // more: further data follows at once, so the kernel may hold this piece back to fill a segment.
        bool write(std::string_view data, bool more);
        LoopbackServer& server;
        int fd;
    };

    using Handler = std::function<void(const Request&, Reply&)>;

    LoopbackServer();
    ~LoopbackServer();

    std::string base() const; // "http://127.0.0.1:port"
    void route(const std::string& path, Handler handler);
    // Serves bytes at path with Range support.
    void serveFile(const std::string& path, std::string bytes);
    std::vector<Request> requests() const;
    // Blocks until at least `count` requests have arrived.
    void waitForRequests(std::size_t count);

  private:
    void acceptLoop();
    void handle(int fd);
    void waitUntilStopped();

    int listenFd = -1;
    int port = 0;
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    std::map<std::string, Handler> routes;
    std::vector<Request> seen;
    std::vector<int> openSockets;
    std::vector<std::thread> workers;
    std::thread acceptor;
};

} // namespace nurvo::testing
