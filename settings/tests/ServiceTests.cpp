/*
 * Runs the update notice service from subscribe to unsubscribe against a scripted feed and a clock
 * set by the test, then checks the fetches made, the status shown and the state file left behind.
 * The fixture's config() routes the service's clock and fetch hooks back into the fixture, and
 * checkOnce() goes through one whole check. Hooks can run on the service's worker, so a test waits
 * until it is idle or unsubscribes before it reads results or lets captured variables go. The two
 * cancel tests put in their own fetch that blocks until it is cancelled.
 */
#include "settings/NoticeState.h"
#include "settings/ProductConfig.h"
#include "settings/UpdateNotice.h"

#include "testing/ScopedEnvironment.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace
{

using namespace zv::updatenotice;

constexpr std::int64_t hourMs = 3600000;
// The stored check time loses the 123 ms: startMs / 1000 * 1000 is 1798675200000.
constexpr std::int64_t startMs = 1798675200123; // a fixed wall-clock time with a millisecond part

std::string feedWith(const std::string& stable)
{
    return R"({"v": 1, "products": {"nurvo": {"stable": ")" + stable + R"("}}})";
}

// A scripted feed server reached through the fetch hook, with a clock the test sets.
struct NoticeFixture : ::testing::Test
{
    nurvo::testing::TempFolder temp;
    // Atomic because the service may read the clock from its worker while the test sets it.
    std::atomic<std::int64_t> nowMs{startMs};
    // Guards requests while a fetch may be running. Tests change body and fetchOk, or clear
    // requests, only when no check is under way.
    std::mutex mutex;
    std::vector<detail::FetchRequest> requests;
    std::string body = feedWith("0.12.0");
    bool fetchOk = true;

    Config config(const std::string& productId = "nurvo")
    {
        Config result;
        result.productId = productId;
        result.version = "0.11.16";
        // Each product id gets its own file, so two products in one test do not share a check
        // time.
        result.stateFile =
            temp.folder.getChildFile("Zorvane Sound/Nurvo/" + productId + ".update-notice.json");
        result.userAgent = "Nurvo/0.11.16";
        result.feedUrl = "https://downloads.test/hub/plugin-updates.json";
        // No wait before the first check; updateNoticeConfig() gives products 3000 ms.
        result.firstCheckDelayMs = 0;
        // The hooks capture the fixture, so a subscription must be ended before the test is over.
        result.clock = [this] { return nowMs.load(); };
        result.fetch = [this](const detail::FetchRequest& request, CancelToken&)
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(request);
            // The body is returned whole whatever request.maxBytes says, which lets a test hand
            // the service more than it asked for.
            return detail::FetchResult{fetchOk, fetchOk ? body : std::string()};
        };
        return result;
    }

    std::size_t fetches()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return requests.size();
    }

    // Replaces the whole file: notices are on and the news and dismissed lists are empty, whatever
    // was stored before.
    void writeState(const Config& c, std::int64_t lastCheckMs, const std::string& stable = "")
    {
        NoticeState state;
        state.lastCheckUtc = lastCheckMs;
        state.stable = stable;
        ASSERT_TRUE(writeStateFile(c.stateFile, c.productId, state));
    }

    // Subscribes, asks for a check and waits until the worker is idle again.
    Status checkOnce(const Config& c)
    {
        auto subscription = subscribe(c);
        checkIfDue(subscription);
        waitUntilIdle(subscription);
        // Read before unsubscribe, while the subscription still stands for a channel.
        const auto result = status(subscription);
        unsubscribe(subscription);
        return result;
    }
};

TEST_F(NoticeFixture, ChecksAtMostOnceADay)
{
    struct Case
    {
        const char* name;
        std::int64_t lastCheckMs;
        bool checks;
    };
    // A day is due from exactly 24 hours on. A stored time slightly ahead of the clock still
    // counts as recent, but one 15 minutes ahead does not, so a clock that was once wrong cannot
    // hold off checks for long.
    const std::vector<Case> cases = {
        {"never checked", 0, true},
        {"20 hours ago", startMs - 20 * hourMs, false},
        {"25 hours ago", startMs - 25 * hourMs, true},
        {"exactly a day ago", startMs - 24 * hourMs, true},
        {"5 minutes ahead", startMs + 5 * 60000, false},
        {"15 minutes ahead", startMs + 15 * 60000, true},
    };
    for (const auto& c : cases)
    {
        requests.clear();
        const auto cfg = config();
        writeState(cfg, c.lastCheckMs);
        checkOnce(cfg);
        EXPECT_EQ(fetches(), c.checks ? 1u : 0u) << c.name;
        const auto stored = readStateFile(cfg.stateFile, "nurvo");
        ASSERT_TRUE(stored) << c.name;
        // Without a check the old time stays, cut to seconds: 20 hours ago is 1798603200123 and
        // reads back as 1798603200000.
        const auto expectedCheck = c.checks ? startMs / 1000 * 1000 : c.lastCheckMs / 1000 * 1000;
        EXPECT_EQ(stored->lastCheckUtc, expectedCheck) << c.name;
    }
    // Requests are cleared in each round, so this is the one from the last case, 15 minutes ahead.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].url, "https://downloads.test/hub/plugin-updates.json");
    EXPECT_EQ(requests[0].userAgent, "Nurvo/0.11.16");
    EXPECT_EQ(requests[0].timeoutMs, 5000);
    EXPECT_EQ(requests[0].maxBytes, 16384);
}

TEST_F(NoticeFixture, AnnouncesOnlyANewerStableVersion)
{
    struct Case
    {
        std::string stable;
        bool updateAvailable;
        std::string latest;
    };
    // An older or equal version is still stored and reported as the latest, only not announced.
    // The malformed "0.12" reads as empty and also replaces the stored 0.11.17.
    const std::vector<Case> cases = {
        {"0.12.0", true, "0.12.0"},
        {"0.11.16", false, "0.11.16"},
        {"0.9.99", false, "0.9.99"},
        {"0.12", false, ""},
    };
    for (const auto& c : cases)
    {
        const auto cfg = config();
        writeState(cfg, 0, "0.11.17"); // a stable version from an earlier check is replaced
        body = feedWith(c.stable);
        const auto shown = checkOnce(cfg);
        EXPECT_TRUE(shown.enabled);
        EXPECT_EQ(shown.updateAvailable, c.updateAvailable) << c.stable;
        EXPECT_EQ(shown.latestVersion, c.latest) << c.stable;
        EXPECT_FALSE(shown.hasNews);
        EXPECT_EQ(readStateFile(cfg.stateFile, "nurvo")->stable, c.latest) << c.stable;
    }
}

TEST_F(NoticeFixture, BadFeedsStoreOnlyTheCheckTime)
{
    // The second feed is valid JSON padded with spaces to 16385 bytes, one more than the 16384
    // allowed, so its size alone gets it refused.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"v": 2, "products": {"nurvo": {"stable": "0.12.0"}}})", true},
        {feedWith("0.12.0") + std::string(16385 - feedWith("0.12.0").size(), ' '), true},
        {"{\"v\": 1, \"products\": ", true},
        {feedWith("0.12.0"), false}, // the fetch failed
    };
    for (const auto& [feed, ok] : cases)
    {
        const auto cfg = config();
        // 25 hours old, so a check is due, with a known version that a bad feed must not wipe out.
        writeState(cfg, startMs - 25 * hourMs, "0.11.17");
        body = feed;
        fetchOk = ok;
        const auto shown = checkOnce(cfg);
        EXPECT_EQ(shown.latestVersion, "0.11.17") << feed.substr(0, 40);
        const auto stored = readStateFile(cfg.stateFile, "nurvo");
        EXPECT_EQ(stored->stable, "0.11.17");
        // A failed check counts as the day's check, so a broken server is not asked again by each
        // new editor.
        EXPECT_EQ(stored->lastCheckUtc, startMs / 1000 * 1000);
    }
}

TEST_F(NoticeFixture, EditorsOfOneProductShareOneCheckAndProductsAreCheckedInTurn)
{
    const auto nurvo = config("nurvo");
    const auto other = config("other");
    auto first = subscribe(nurvo);
    auto second = subscribe(nurvo);
    auto third = subscribe(other);
    // Subscriptions with the same product share a channel, and with it the state and the running
    // check.
    EXPECT_EQ(first.channel, second.channel);
    EXPECT_NE(first.channel, third.channel);
    checkIfDue(first);
    checkIfDue(second);
    checkIfDue(third);
    waitUntilIdle(first);
    // One fetch for nurvo, though two editors asked, and one for other. Waiting on the first
    // subscription covers both products.
    EXPECT_EQ(fetches(), 2u);
    EXPECT_TRUE(status(second).updateAvailable);
    // The feed has no entry for this product, yet its check time is stored all the same.
    EXPECT_EQ(readStateFile(other.stateFile, "other")->lastCheckUtc, startMs / 1000 * 1000);

    // Checked now: asking again fetches nothing, in this process or in the next one.
    checkIfDue(first);
    waitUntilIdle(first);
    unsubscribe(first);
    unsubscribe(second);
    unsubscribe(third);
    // With all editors gone, this new subscription starts from the state file, as another process
    // would.
    EXPECT_EQ(checkOnce(nurvo).latestVersion, "0.12.0");
    EXPECT_EQ(fetches(), 2u);
}

TEST_F(NoticeFixture, ACheckAnotherProcessClaimedIsNotRepeated)
{
    const auto cfg = config();
    auto subscription = subscribe(cfg);
    // This call makes the service load its state now, before the file changes below. Its copy in
    // memory then says never checked, so only reading the file again can stop the fetch.
    EXPECT_TRUE(isEnabled(subscription)); // loaded: no file, never checked
    // Another process checks meanwhile and stores what it found.
    writeState(cfg, startMs - hourMs, "0.11.17");
    checkIfDue(subscription);
    waitUntilIdle(subscription);
    EXPECT_EQ(fetches(), 0u);
    EXPECT_EQ(status(subscription).latestVersion, "0.11.17"); // the claim read the file
    unsubscribe(subscription);
}

TEST_F(NoticeFixture, NoticesOffFetchNothing)
{
    const auto cfg = config();
    auto subscription = subscribe(cfg);
    setEnabled(subscription, false);
    checkIfDue(subscription);
    waitUntilIdle(subscription);
    EXPECT_EQ(fetches(), 0u);
    EXPECT_FALSE(status(subscription).enabled);
    EXPECT_FALSE(readStateFile(cfg.stateFile, "nurvo")->enabled);
    unsubscribe(subscription);

    // The choice is kept for the next editor.
    auto next = subscribe(cfg);
    EXPECT_FALSE(isEnabled(next));
    // No check was recorded while notices were off, so one is due as soon as they are on again.
    setEnabled(next, true);
    checkIfDue(next);
    waitUntilIdle(next);
    EXPECT_EQ(fetches(), 1u);
    unsubscribe(next);
}

TEST_F(NoticeFixture, SwitchingOffDuringTheFetchCancelsItAndStoresNothing)
{
    auto cfg = config();
    std::mutex fetchMutex;
    std::condition_variable changed;
    bool started = false;
    bool cancelled = false;
    // Captures the test's locals by reference; the check has to end before they go out of scope,
    // which waitUntilIdle below ensures.
    cfg.fetch = [&](const detail::FetchRequest&, CancelToken& token)
    {
        // Set before fetchMutex is taken: the hook locks that mutex and runs at once if the cancel
        // came first, so setting it under the lock could deadlock.
        token.setOnCancel(
            [&]
            {
                std::lock_guard<std::mutex> lock(fetchMutex);
                cancelled = true;
                changed.notify_all();
            });
        std::unique_lock<std::mutex> lock(fetchMutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return cancelled; });
        // The cancel hook needs fetchMutex, so it is not held while the token is called.
        lock.unlock();
        token.clearOnCancel();
        return detail::FetchResult{true, feedWith("0.12.0")}; // arrives too late to count
    };
    auto subscription = subscribe(cfg);
    checkIfDue(subscription);
    {
        std::unique_lock<std::mutex> lock(fetchMutex);
        // Makes sure the fetch is running, so that switching off has something to cancel.
        changed.wait(lock, [&] { return started; });
    }
    setEnabled(subscription, false);
    waitUntilIdle(subscription);
    const auto stored = readStateFile(cfg.stateFile, "nurvo");
    EXPECT_FALSE(stored->enabled);
    // The fetch returned a good feed with 0.12.0, but after the cancel its result is dropped; only
    // the check time remains.
    EXPECT_EQ(stored->stable, "");
    EXPECT_EQ(stored->lastCheckUtc, startMs / 1000 * 1000);
    EXPECT_EQ(status(subscription).latestVersion, "");
    unsubscribe(subscription);
}

TEST_F(NoticeFixture, TheLastUnsubscribeCancelsARunningCheck)
{
    auto cfg = config();
    std::mutex fetchMutex;
    std::condition_variable changed;
    bool started = false;
    cfg.fetch = [&](const detail::FetchRequest&, CancelToken& token)
    {
        {
            std::lock_guard<std::mutex> lock(fetchMutex);
            started = true;
        }
        changed.notify_all();
        // Waits for the cancel: the hook runs at once when it came first.
        std::unique_lock<std::mutex> lock(fetchMutex);
        // Lives on this call's stack and is set by the hook, so the hook must be cleared before
        // the function returns.
        bool stop = false;
        lock.unlock();
        token.setOnCancel(
            [&]
            {
                std::lock_guard<std::mutex> inner(fetchMutex);
                stop = true;
                changed.notify_all();
            });
        lock.lock();
        changed.wait(lock, [&] { return stop; });
        lock.unlock();
        token.clearOnCancel();
        return detail::FetchResult{};
    };
    auto subscription = subscribe(cfg);
    checkIfDue(subscription);
    {
        std::unique_lock<std::mutex> lock(fetchMutex);
        changed.wait(lock, [&] { return started; });
    }
    unsubscribe(subscription); // returns only once the check has ended
    // The check time is stored even though the fetch was cancelled and brought nothing.
    EXPECT_EQ(readStateFile(cfg.stateFile, "nurvo")->lastCheckUtc, startMs / 1000 * 1000);
}

TEST_F(NoticeFixture, MalformedStateFilesAreReplacedByTheNextChange)
{
    const auto cfg = config();
    // The first text is well formed but belongs to another product. Its time is the same second as
    // startMs and it has notices off, so if either value were taken there would be no fetch.
    for (const char* text :
         {R"({"v": 1, "product": "other", "enabled": false, "lastCheckUtc": 1798675200})", "garbage"})
    {
        requests.clear();
        // In the first round nothing has made the state file's folder yet.
        cfg.stateFile.getParentDirectory().createDirectory();
        ASSERT_TRUE(cfg.stateFile.replaceWithText(text));
        const auto shown = checkOnce(cfg); // the default: notices on, never checked
        EXPECT_TRUE(shown.enabled);
        EXPECT_EQ(fetches(), 1u);
        const auto stored = readStateFile(cfg.stateFile, "nurvo");
        ASSERT_TRUE(stored) << text;
        EXPECT_EQ(stored->stable, "0.12.0");
    }
}

TEST_F(NoticeFixture, AnUnwritableStateFileKeepsChangesInMemoryAndFetchesNothing)
{
    auto cfg = config();
    const auto blocker = temp.folder.getChildFile("blocker");
    ASSERT_TRUE(blocker.replaceWithText("x"));
    // The parent is a plain file, so writing the state fails each time.
    cfg.stateFile = blocker.getChildFile("nurvo.update-notice.json");
    auto subscription = subscribe(cfg);
    setEnabled(subscription, false);
    EXPECT_FALSE(isEnabled(subscription));
    setEnabled(subscription, true);
    // Without a place to record the check it would be repeated by every editor: nothing is fetched.
    checkIfDue(subscription);
    waitUntilIdle(subscription);
    EXPECT_EQ(fetches(), 0u);
    EXPECT_TRUE(isEnabled(subscription));
    unsubscribe(subscription);
}

TEST_F(NoticeFixture, NewsIsShownOnlyWhenAskedFor)
{
    const auto newsFeed = [](const std::string& product)
    {
        // Three items for the given product: one past its end date, one the test dismisses, and
        // one that is still valid and has spaces to clean up.
        return R"({"v": 1, "products": {")" + product + R"(": {"stable": "0.11.16"}},
            "news": [{"id": "past", "text": "over", "until": "2026-12-30", "products": [")" +
               product + R"("]},
                     {"id": "seen", "text": "dismissed", "products": [")" +
               product + R"("]},
                     {"id": "now", "text": "  Spring   sale  ", "until": "2026-12-31", "products": [")" +
               product + R"("]}]})";
    };
    body = newsFeed("nurvo");
    auto cfg = config();
    // showNews is off here. The item "now" is valid at startMs, which falls on 2026-12-31, so the
    // setting alone keeps it out of the status and the file.
    EXPECT_FALSE(checkOnce(cfg).hasNews);
    EXPECT_TRUE(readStateFile(cfg.stateFile, "nurvo")->news.empty());

    // A new product id has its own state file and so a check is due; nurvo was checked just now.
    cfg = config("newsy");
    cfg.showNews = true;
    body = newsFeed("newsy");
    NoticeState state;
    state.dismissed = {"seen"};
    ASSERT_TRUE(writeStateFile(cfg.stateFile, "newsy", state));
    // An end date includes its whole day in UTC: at the last millisecond of 2026-12-31 "now" is
    // still shown, while "past" ended the day before.
    nowMs = 1798761599999; // 2026-12-31, the last day of "now"
    const auto shown = checkOnce(cfg);
    EXPECT_TRUE(shown.hasNews);
    EXPECT_EQ(shown.newsId, "now");
    EXPECT_EQ(shown.newsText, "Spring sale");
    EXPECT_FALSE(shown.updateAvailable);
}

TEST(ProductConfig, StateFileLivesBesideTheRendererSettings)
{
    nurvo::testing::TempFolder temp;
    // Points the user's settings folder into the temporary one, so the expected paths are known
    // and real settings stay untouched.
    nurvo::testing::ScopedEnvironment home("XDG_CONFIG_HOME", temp.folder.getFullPathName().toRawUTF8());
    const zv::settings::ProductConfig product{"Nurvo", "0.11.16", "nurvo", "Zorvane Sound/Nurvo"};
    const auto settingsFile = zv::settings::rendererSettingsFile(product);
    EXPECT_EQ(settingsFile, temp.folder.getChildFile("Zorvane Sound/Nurvo/renderer.settings"));
    const auto notice = zv::settings::updateNoticeConfig(product);
    // The file name takes the product's name, "Nurvo", while the id inside the file and the feed
    // is the lower-case "nurvo".
    EXPECT_EQ(notice.stateFile, settingsFile.getSiblingFile("Nurvo.update-notice.json"));
    EXPECT_EQ(notice.productId, "nurvo");
    EXPECT_EQ(notice.userAgent, "Nurvo/0.11.16");
    EXPECT_EQ(notice.feedUrl, "https://" + zv::settings::downloadServerHost() + "/hub/plugin-updates.json");
    EXPECT_FALSE(notice.showNews);
    EXPECT_EQ(notice.firstCheckDelayMs, 3000);
    // The fetch hook is left empty for products; the fixture is what fills it in these tests.
    EXPECT_FALSE(notice.fetch);
}

} // namespace
