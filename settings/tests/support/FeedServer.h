#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nurvo::settings::testing
{

// A tiny plain-HTTP server on 127.0.0.1 for the fetch tests. Each connection gets one scripted answer,
// written as raw bytes; an answer can keep the connection open and silent until release() or the end.
class FeedServer
{
  public:
    struct Answer
    {
        std::string bytes;
        bool holdOpen = false;
    };
    using Handler = std::function<Answer(const std::string& requestHead)>;

    explicit FeedServer(Handler handler);
    ~FeedServer();

    std::string url(const std::string& path) const; // "http://127.0.0.1:port" + path
    std::vector<std::string> requests() const;      // the request heads received so far
    // Blocks until `count` answers have been written in full.
    void waitForAnswers(std::size_t count);
    void release(); // ends every held connection

    static std::string response(int status, const std::string& body, const std::string& extraHeaders = {});

  private:
    void acceptLoop();
    void serve(int socket);

    Handler handler;
    int listenSocket = -1;
    int port = 0;
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    bool released = false;
    std::size_t answered = 0;
    std::vector<std::string> heads;
    std::vector<std::thread> connections;
    std::thread acceptor;
};

} // namespace nurvo::settings::testing
