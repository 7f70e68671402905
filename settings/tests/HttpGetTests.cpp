#include "settings/HttpGet.h"
#include "settings/tests/support/FeedServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace
{

using nurvo::settings::testing::FeedServer;
using zv::updatenotice::CancelToken;
using zv::updatenotice::detail::FetchRequest;
using zv::updatenotice::detail::FetchResult;
using zv::updatenotice::detail::httpGet;

FeedServer::Handler answering(std::string bytes)
{
    return [bytes](const std::string&) { return FeedServer::Answer{bytes, false}; };
}

FetchResult fetchPlain(const std::string& url, std::int32_t maxBytes = 16384,
                       const std::string& agent = "Nurvo/0.11.16")
{
    CancelToken token;
    return httpGet(FetchRequest{url, agent, 5000, maxBytes}, token, false);
}

TEST(HttpGet, RefusesUnusualRequestsWithoutConnecting)
{
    FeedServer server(answering(FeedServer::response(200, "{}")));
    struct Case
    {
        std::string url;
        bool requireHttps;
        std::int32_t maxBytes;
    };
    const std::string feed = server.url("/hub/plugin-updates.json");
    const std::vector<Case> cases = {
        {feed, true, 16384},                  // plain http where https is required
        {"HTTPS://127.0.0.1/x", true, 16384}, // the scheme is compared exactly
        {feed + "?v=1", false, 16384},
        {feed + "#top", false, 16384},
        {server.url("/a b"), false, 16384},
        {server.url("/a\tb"), false, 16384},
        {server.url("/a\r\nX-Injected: 1"), false, 16384},
        {feed, false, 0},
        {feed, false, -5},
    };
    for (const auto& c : cases)
    {
        CancelToken token;
        const auto result = httpGet(FetchRequest{c.url, "ua", 5000, c.maxBytes}, token, c.requireHttps);
        EXPECT_FALSE(result.ok) << c.url;
        EXPECT_TRUE(result.body.empty()) << c.url;
    }

    CancelToken cancelled;
    cancelled.cancel();
    EXPECT_FALSE(httpGet(FetchRequest{feed, "ua", 5000, 16384}, cancelled, false).ok);

    EXPECT_TRUE(server.requests().empty());
    // The same plain URL is tried when https is not required.
    EXPECT_TRUE(fetchPlain(feed).ok);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpGet, AcceptsOnlyAStatus200BodyWithinTheSizeLimit)
{
    const std::string exact(16384, 'a');
    struct Case
    {
        const char* name;
        std::string answer;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"exactly the limit", FeedServer::response(200, exact), true},
        {"one byte over", FeedServer::response(200, exact + "a"), false},
        {"over without a length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + exact + "a", false},
        {"announced too large", "HTTP/1.1 200 OK\r\nContent-Length: 20000\r\nConnection: close\r\n\r\nabc",
         false},
        {"redirect", FeedServer::response(301, "moved", "Location: /elsewhere\r\n"), false},
        {"found", FeedServer::response(302, "moved", "Location: /elsewhere\r\n"), false},
        {"not found", FeedServer::response(404, "missing"), false},
        {"empty body", FeedServer::response(200, ""), false},
        {"NUL byte", FeedServer::response(200, std::string("{\"a\":\0}", 7)), false},
        {"invalid byte", FeedServer::response(200, "{\"a\":\"\xff\"}"), false},
        {"overlong form", FeedServer::response(200, "\xc0\xaf"), false},
        {"surrogate", FeedServer::response(200, "\xed\xa0\x80"), false},
        {"truncated sequence", FeedServer::response(200, "ab\xe2\x82"), false},
        {"valid accents", FeedServer::response(200, "caf\xc3\xa9 \xf0\x9f\x8e\xb9"), true},
        {"cut before the announced length",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"v\":1}", false},
    };
    for (const auto& c : cases)
    {
        FeedServer server(answering(c.answer));
        const auto result = fetchPlain(server.url("/feed"));
        EXPECT_EQ(result.ok, c.ok) << c.name;
        if (c.ok)
            EXPECT_EQ(FeedServer::response(200, result.body), c.answer) << c.name;
        else
            EXPECT_TRUE(result.body.empty()) << c.name;
        // No redirect is followed: one request only.
        EXPECT_EQ(server.requests().size(), 1u) << c.name;
    }
}

std::string userAgentSent(const std::string& agent)
{
    FeedServer server(answering(FeedServer::response(200, "ok")));
    EXPECT_TRUE(fetchPlain(server.url("/feed"), 16384, agent).ok);
    const auto heads = server.requests();
    if (heads.size() != 1)
        return "<no request>";
    const auto start = heads[0].find("User-Agent: ");
    if (start == std::string::npos)
        return "<none>";
    const auto end = heads[0].find("\r\n", start);
    return heads[0].substr(start + 12, end - start - 12);
}

TEST(HttpGet, SendsACleanedUserAgent)
{
    EXPECT_EQ(userAgentSent("Nurvo/0.11.16"), "Nurvo/0.11.16");
    EXPECT_EQ(userAgentSent("  Caf\xc3\xa9 B\xc3\xa4r\t/1.0  "), "Caf Br/1.0");
    std::string longAgent;
    for (int i = 0; i < 200; ++i)
        longAgent += static_cast<char>('a' + i % 26);
    EXPECT_EQ(userAgentSent(longAgent), longAgent.substr(0, 128));
    EXPECT_EQ(userAgentSent("\r\nX-Injected: 1"), "X-Injected: 1");
    // Nothing printable left: no header of ours, the framework's default agent goes out.
    EXPECT_NE(userAgentSent("\xc3\xa9\xc3\xa9"), "");
}

TEST(HttpGet, CancelDuringTheReadEndsTheFetch)
{
    // A server that sends the start of a long body and then stays silent: only the cancel can end this
    // fetch before the test's own time-out, as the stall time-out is set far beyond it.
    FeedServer server(
        [](const std::string&)
        {
            return FeedServer::Answer{
                "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + std::string(3000, 'a'), true};
        });
    CancelToken token;
    FetchResult result{true, "unset"};
    std::thread fetcher(
        [&] {
            result = httpGet(FetchRequest{server.url("/feed"), "ua", 900000, 16384}, token, false);
        });
    server.waitForAnswers(1);
    token.cancel();
    fetcher.join();
    server.release();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.body.empty());
    // A later cancel finds no hook and touches no stream.
    token.cancel();
}

TEST(HttpGet, TheTimeLimitHoldsWhileAReadWaits)
{
    // The server sends less than one read chunk of a long body and then waits. The framework's read blocks
    // until its chunk is complete, so a limit checked only between reads would let this fetch run for as
    // long as the server likes. The injected clock shows the limit passed to every thread but the fetching
    // one, so only a limit kept during the read can end the fetch.
    FeedServer server(
        [](const std::string&)
        {
            return FeedServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + std::string(100, 'a'), true};
        });
    std::atomic<bool> answered{false};
    std::thread::id fetching;
    const auto clock = [&]
    { return std::this_thread::get_id() == fetching || !answered.load() ? 0.0 : 1e12; };
    CancelToken token;
    auto fetch = std::async(std::launch::async,
                            [&]
                            {
                                fetching = std::this_thread::get_id();
                                return httpGet(FetchRequest{server.url("/feed"), "ua", 900000, 16384}, token, false,
                                               clock);
                            });
    server.waitForAnswers(1);
    answered = true;
    // Only a guard against a fetch that never ends; a working fetch ends as soon as the clock is read.
    const bool ended = fetch.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    server.release();
    ASSERT_TRUE(ended) << "the fetch outlived its time limit";
    EXPECT_FALSE(fetch.get().ok);
}

TEST(CancelToken, RunsTheHookOnceCancelledAndNotAfterItIsCleared)
{
    CancelToken token;
    int calls = 0;
    token.setOnCancel([&] { ++calls; });
    EXPECT_FALSE(token.isCancelled());
    token.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(calls, 1);
    token.setOnCancel([&] { calls += 10; }); // already cancelled: runs at once
    EXPECT_EQ(calls, 11);
    token.clearOnCancel();
    token.cancel();
    EXPECT_EQ(calls, 11);
}

} // namespace
