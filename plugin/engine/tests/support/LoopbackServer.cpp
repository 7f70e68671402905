/*
 * Answers scripted HTTP requests on the loopback interface, with one thread accepting connections
 * and one more thread for each connection. A connection's thread reads the request head, records
 * it, looks up the handler for its path under the mutex and runs that handler with the mutex
 * released. The same mutex guards the routes, the recorded requests, the open sockets and the stop
 * flag, and one condition variable announces both new requests and the stop. Routes may be added
 * while the server runs, but a request that arrives before its route gets 404.
 */
#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace nurvo::testing
{

namespace
{

// Clients act on the number and not on this text, so codes outside the list, such as the 416 from
// sendFile(), get a placeholder.
std::string reason(int status)
{
    switch (status)
    {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

std::string lower(std::string text)
{
    // Going through unsigned char matters: tolower is undefined for negative values other than
    // EOF, which a plain char above 127 can become.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

bool LoopbackServer::Reply::write(std::string_view data, bool more)
{
    // send() may take only part of the data, so the loop continues from what was accepted.
    // MSG_NOSIGNAL turns a client that has gone away into a false return where SIGPIPE would
    // otherwise end the test process.
    std::size_t sent = 0;
    while (sent < data.size())
    {
        const auto n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void LoopbackServer::Reply::send(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                                 std::string_view body)
{
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : headers)
    {
        head += name + ": " + value + "\r\n";
        // A length given by the caller is kept, whatever its case. sendFile() relies on this to
        // announce more bytes than it sends.
        hasLength = hasLength || lower(name) == "content-length";
    }
    if (!hasLength)
        head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    // The body is sent straight from the caller's bytes, never copied: engine files are tens of megabytes.
    if (write(head, !body.empty()))
        write(body, false);
}

void LoopbackServer::Reply::sendFile(const std::string& bytes, const Request& request, std::int64_t cutAfter)
{
    std::size_t from = 0;
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    // For a 1000-byte file, "bytes=100-" gives status 206, Content-Range "bytes 100-999/1000" and
    // Content-Length 900. A start at or beyond the end gives 416 with the file's size.
    if (request.range.rfind("bytes=", 0) == 0)
    {
        from = std::stoull(request.range.substr(6));
        if (from >= bytes.size())
        {
            send(416, {{"Content-Range", "bytes */" + std::to_string(bytes.size())}}, "");
            return;
        }
        status = 206;
        headers.push_back({"Content-Range", "bytes " + std::to_string(from) + "-" +
                                                std::to_string(bytes.size() - 1) + "/" +
                                                std::to_string(bytes.size())});
    }
    headers.push_back({"Content-Length", std::to_string(bytes.size() - from)});
    std::string_view body = std::string_view(bytes).substr(from);
    // The cut comes after Content-Length was set, so the client sees a broken transfer: with 900
    // bytes announced and cutAfter 300, it gets 300 and then the end of the connection.
    if (cutAfter >= 0 && static_cast<std::size_t>(cutAfter) < body.size())
        body = body.substr(0, static_cast<std::size_t>(cutAfter));
    send(status, headers, body);
}

void LoopbackServer::Reply::stallAfter(const std::string& headers, const std::string& bodyStart)
{
    // Nothing is added here, so headers must hold the status line and the closing blank line
    // itself.
    write(headers + bodyStart, false);
    server.waitUntilStopped();
}

LoopbackServer::LoopbackServer()
{
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname() reads back below, so servers in
    // parallel tests do not collide.
    address.sin_port = 0;
    if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd, 16) != 0)
        throw std::runtime_error("loopback server: cannot listen");
    socklen_t length = sizeof address;
    ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    acceptor = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
        // Shutting down wakes threads blocked in recv() or send(), but closing is left to
        // handle(). It removes its socket from the list under this mutex before closing it, so no
        // reused descriptor number is hit here.
        for (const int fd : openSockets)
            ::shutdown(fd, SHUT_RDWR);
    }
    changed.notify_all();
    ::shutdown(listenFd, SHUT_RDWR);
    ::close(listenFd);
    // The acceptor is joined first because it is the thread that adds to workers; after that the
    // vector no longer changes.
    acceptor.join();
    for (auto& worker : workers)
        worker.join();
}

std::string LoopbackServer::base() const
{
    return "http://127.0.0.1:" + std::to_string(port);
}

void LoopbackServer::route(const std::string& path, Handler handler)
{
    std::lock_guard lock(mutex);
    routes[path] = std::move(handler);
}

void LoopbackServer::serveFile(const std::string& path, std::string bytes)
{
    // Shared, not captured by value: every request copies its route's handler.
    route(path, [bytes = std::make_shared<const std::string>(std::move(bytes))](const Request& request, Reply& reply)
          { reply.sendFile(*bytes, request); });
}

std::vector<LoopbackServer::Request> LoopbackServer::requests() const
{
    std::lock_guard lock(mutex);
    return seen;
}

void LoopbackServer::waitForRequests(std::size_t count)
{
    std::unique_lock lock(mutex);
    // Stopping also ends the wait, so a return does not by itself prove that count requests came.
    changed.wait(lock, [&] { return seen.size() >= count || stopping; });
}

void LoopbackServer::waitUntilStopped()
{
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stopping; });
}

void LoopbackServer::acceptLoop()
{
    for (;;)
    {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        // Taken only after accept4() returns, so waiting for a client never blocks the others. A
        // connection that races with the destructor finds stopping set and is closed here, as the
        // shutdown loop has already passed.
        std::lock_guard lock(mutex);
        if (fd < 0 || stopping)
        {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        openSockets.push_back(fd);
        workers.emplace_back([this, fd] { handle(fd); });
    }
}

void LoopbackServer::handle(int fd)
{
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos)
    {
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    Request request;
    const auto firstSpace = head.find(' ');
    // In "GET /a.bin HTTP/1.1" the spaces are at 3 and 10, so 6 characters from position 4 are
    // taken: "/a.bin".
    if (firstSpace != std::string::npos)
        request.path = head.substr(firstSpace + 1, head.find(' ', firstSpace + 1) - firstSpace - 1);
    // The copy finds the header in any case. Lowering keeps the length, so a position in it also
    // fits head, from which the value is cut.
    const auto lowered = lower(head);
    if (const auto at = lowered.find("\r\nrange:"); at != std::string::npos)
    {
        auto value = head.substr(at + 8, head.find("\r\n", at + 2) - at - 8);
        value.erase(0, value.find_first_not_of(' '));
        request.range = value;
    }
    // A copy of the handler runs after the lock is released, so a stalled reply does not hold up
    // other requests. The request is recorded before it is answered, so waitForRequests() can
    // return while the reply is still under way.
    Handler handler;
    {
        std::lock_guard lock(mutex);
        seen.push_back(request);
        if (const auto found = routes.find(request.path); found != routes.end())
            handler = found->second;
    }
    changed.notify_all();
    Reply reply(*this, fd);
    if (handler)
        handler(request, reply);
    else
        reply.send(404, {}, "not found");
    {
        std::lock_guard lock(mutex);
        openSockets.erase(std::remove(openSockets.begin(), openSockets.end(), fd), openSockets.end());
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

} // namespace nurvo::testing
