/*
 * Runs a small HTTP server on the loopback address: one thread accepts, and each connection gets
 * its own thread that reads a request head, asks the handler for an answer and sends it. One mutex
 * guards the recorded heads, the count of answers and the stop and release flags, and one
 * condition variable announces their changes.
 */
#include "settings/tests/support/FeedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace nurvo::settings::testing
{

FeedServer::FeedServer(Handler answerHandler) : handler(std::move(answerHandler))
{
    listenSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listenSocket < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which is read back below for url(). The accepting
    // thread starts last, once socket and port are set.
    address.sin_port = 0;
    if (::bind(listenSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listenSocket, 16) != 0)
        throw std::runtime_error("bind or listen failed");
    socklen_t length = sizeof address;
    ::getsockname(listenSocket, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    acceptor = std::thread([this] { acceptLoop(); });
}

// The order matters: the flag and the notification free held connections, the shutdown wakes the
// blocked accept, and the acceptor is joined before the connection list is walked because it adds
// to that list.
FeedServer::~FeedServer()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    ::shutdown(listenSocket, SHUT_RDWR);
    acceptor.join();
    for (auto& connection : connections)
        connection.join();
    ::close(listenSocket);
}

std::string FeedServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

std::vector<std::string> FeedServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return heads;
}

// Counts all answers since the start, including those still held open.
void FeedServer::waitForAnswers(std::size_t count)
{
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return answered >= count; });
}

void FeedServer::release()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The flag stays set, so later answers are not held either.
        released = true;
    }
    changed.notify_all();
}

// Each extra header must bring its own line end, as the blank line follows directly.
std::string FeedServer::response(int status, const std::string& body, const std::string& extraHeaders)
{
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size())
           + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

void FeedServer::acceptLoop()
{
    for (;;)
    {
        const int socket = ::accept(listenSocket, nullptr, nullptr);
        // Locked only after accept returns, so waiting for a client blocks nobody.
        std::lock_guard<std::mutex> lock(mutex);
        if (socket < 0 || stopping)
        {
            if (socket >= 0)
                ::close(socket);
            return;
        }
        connections.emplace_back([this, socket] { serve(socket); });
    }
}

void FeedServer::serve(int socket)
{
    std::string head;
    char buffer[1024];
    // The whole head is searched each time, since the blank line may be split between two reads.
    while (head.find("\r\n\r\n") == std::string::npos)
    {
        const auto got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        heads.push_back(head);
    }
    // Called without the lock, so handlers of several connections can run at once.
    const Answer answer = handler(head);
    std::size_t sent = 0;
    while (sent < answer.bytes.size())
    {
        // MSG_NOSIGNAL turns a vanished client into an error return instead of a signal that would
        // end the process.
        const auto wrote = ::send(socket, answer.bytes.data() + sent, answer.bytes.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0)
            break;
        sent += static_cast<std::size_t>(wrote);
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++answered;
        changed.notify_all();
        if (answer.holdOpen)
            changed.wait(lock, [&] { return stopping || released; });
    }
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

} // namespace nurvo::settings::testing
