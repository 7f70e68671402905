/*
 * Checks how a catalog is built from factory documents and folders of files, and how a scanner
 * rebuilds it on a thread of its own. The build tests call buildCatalog directly and look at
 * order, duplicates and counts. The scanner tests go through requestRescan, waitForCatalog and
 * refresh, and where timing matters a gate holds the scanner thread inside the reader, so that
 * requests or destruction fall in the middle of a build. The number of reader calls then tells how
 * far each walk came.
 */
#include "presets/Catalog.h"
#include "presets/CatalogScanner.h"

#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace
{

using namespace zv::preset;
using nurvo::testing::ScratchFolder;
namespace stdfs = std::filesystem;

// A stand-in document: the file text is "identifier|name".
struct Card
{
    std::string id;
    std::string name;
};

// Splits at the first bar, so "u.x|X" gives the id u.x and the name X, and further bars would
// belong to the name. Text without a bar is refused, which the build counts as skipped.
std::optional<Card> readCard(std::string_view text)
{
    const auto bar = text.find('|');
    if (bar == std::string_view::npos)
        return std::nullopt;
    return Card{std::string(text.substr(0, bar)), std::string(text.substr(bar + 1))};
}

const std::vector<Card>& factoryCards()
{
    // Zeta stands before Alpha on purpose of the checks: factory documents keep this order, and
    // sorting them by name would show at once.
    static const std::vector<Card> cards{{"f.one", "Zeta"}, {"f.two", "Alpha"}};
    return cards;
}

// The basic spec, which tests adjust for their case. The identifier decides which documents are
// duplicates, and the name decides the order of the files.
LibrarySpec<Card> cardSpec()
{
    LibrarySpec<Card> spec;
    spec.extension = ".card";
    spec.limits = ScanLimits{2048, 8192, 33554432, 4, 16384};
    spec.reader = readCard;
    spec.identifier = [](const Card& card) { return card.id; };
    spec.name = [](const Card& card) { return card.name; };
    spec.factoryDocuments = factoryCards;
    return spec;
}

void writeText(const stdfs::path& path, const std::string& text)
{
    stdfs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> namesOf(const Catalog<Card>& catalog)
{
    std::vector<std::string> names;
    for (const auto& entry : catalog.entries)
        names.push_back(entry.document.name);
    return names;
}

TEST(PresetCatalog, FactoryDocumentsAloneWithoutFolders)
{
    ScratchFolder scratch;
    // A folder that does not exist must give the same result as no folder at all, not an error.
    for (const auto& folders : {std::vector<stdfs::path>{}, std::vector<stdfs::path>{scratch / "missing"}})
    {
        const auto catalog = buildCatalog(cardSpec(), folders, 7, nullptr);
        EXPECT_EQ(catalog->generation, 7u);
        EXPECT_EQ(namesOf(*catalog), (std::vector<std::string>{"Zeta", "Alpha"}));
        EXPECT_EQ(catalog->entries[0].source, EntrySource::factory);
        EXPECT_TRUE(catalog->entries[0].path.empty());
        EXPECT_EQ(catalog->stats.documents, 2u);
        // A sum of counts is zero only if each of them is, so one check covers all three.
        EXPECT_EQ(catalog->stats.files + catalog->stats.skipped + catalog->stats.dropped, 0u);
        EXPECT_FALSE(catalog->stats.truncated || catalog->stats.cancelled || catalog->stats.failed);
        EXPECT_EQ(catalog->identifier(catalog->entries[1].document), "f.two");
    }
    LibrarySpec<Card> bare = cardSpec();
    bare.factoryDocuments = nullptr;
    EXPECT_TRUE(buildCatalog(bare, {}, 0, nullptr)->entries.empty());
}

// Three files share the id dup. Folder one comes before two, and within it a/z.card sorts before
// b.card, so a/z.card wins. The dropped files are b.card, two/a.card and own.legacy, the kept ones
// z.card, old.legacy and own.card, and broken.card is the one skipped.
TEST(PresetCatalog, DuplicatesKeepTheEarliestFolderThenTheSmallestPath)
{
    ScratchFolder scratch;
    writeText(scratch / "one" / "b.card", "dup|From one b");
    writeText(scratch / "one" / "a" / "z.card", "dup|From one a/z");
    writeText(scratch / "two" / "a.card", "dup|From two");
    writeText(scratch / "two" / "own.card", "own|Own");
    writeText(scratch / "two" / "own.legacy", "own|Legacy own");
    writeText(scratch / "one" / "old.legacy", "old|Legacy only");
    writeText(scratch / "one" / "broken.card", "no bar");
    LibrarySpec<Card> spec = cardSpec();
    spec.legacySources.push_back({".legacy", readCard});

    const auto catalog = buildCatalog(spec, {scratch / "one", scratch / "two"}, 1, nullptr);
    EXPECT_EQ(namesOf(*catalog),
              (std::vector<std::string>{"Zeta", "Alpha", "From one a/z", "Legacy only", "Own"}));
    EXPECT_EQ(catalog->stats.dropped, 3u);
    EXPECT_EQ(catalog->stats.files, 3u);
    EXPECT_EQ(catalog->stats.skipped, 1u);
    const auto& legacy = catalog->entries[3];
    EXPECT_TRUE(legacy.legacy);
    EXPECT_EQ(legacy.source, EntrySource::file);
    EXPECT_EQ(legacy.path, stdfs::canonical(scratch / "one" / "old.legacy"));
    EXPECT_FALSE(catalog->entries[4].legacy);
}

// The three spellings of bass fold to the same name, so folder and path decide: 1.card, then
// 2.card, then folder two, although its 0.card has the smallest file name. The accented capital is
// not folded to a plain E, which would put it before Zoo; it sorts after the ASCII names.
TEST(PresetCatalog, FilesAreOrderedByFoldedNameThenFolderThenPath)
{
    ScratchFolder scratch;
    writeText(scratch / "one" / "2.card", "u.1|bass");
    writeText(scratch / "one" / "1.card", "u.2|Bass");
    writeText(scratch / "two" / "0.card", "u.3|BASS");
    writeText(scratch / "one" / "3.card", "u.4|Bright");
    writeText(scratch / "one" / "4.card", "u.5|apple");
    writeText(scratch / "one" / "5.card", "u.6|\xC3\x89tude");
    writeText(scratch / "one" / "6.card", "u.7|Zoo");
    writeText(scratch / "one" / "7.card", "u.8|Bas");
    const auto catalog = buildCatalog(cardSpec(), {scratch / "one", scratch / "two"}, 1, nullptr);
    EXPECT_EQ(namesOf(*catalog), (std::vector<std::string>{"Zeta", "Alpha", "apple", "Bas", "Bass", "bass",
                                                           "BASS", "Bright", "Zoo", "\xC3\x89tude"}));
}

TEST(PresetCatalog, AFileReplacesTheFactoryDocumentOfItsIdentifier)
{
    ScratchFolder scratch;
    writeText(scratch / "one" / "x.card", "f.one|Mine");
    const auto catalog = buildCatalog(cardSpec(), {scratch / "one"}, 1, nullptr);
    // Mine does not take over Zeta's place at the front but is listed with the files, after the
    // remaining factory entry. The replaced factory document counts as dropped, and documents
    // falls from 2 to 1.
    EXPECT_EQ(namesOf(*catalog), (std::vector<std::string>{"Alpha", "Mine"}));
    EXPECT_EQ(catalog->stats.documents, 1u);
    EXPECT_EQ(catalog->stats.dropped, 1u);
}

TEST(PresetCatalog, ACancelledBuildHoldsTheFactoryEntriesOnly)
{
    ScratchFolder scratch;
    writeText(scratch / "one" / "x.card", "u.x|X");
    // The flag is set before the build starts, so x.card must not appear, while the factory
    // entries are still there to show.
    const std::atomic<bool> cancel{true};
    const auto catalog = buildCatalog(cardSpec(), {scratch / "one"}, 1, &cancel);
    EXPECT_TRUE(catalog->stats.cancelled);
    EXPECT_EQ(namesOf(*catalog), (std::vector<std::string>{"Zeta", "Alpha"}));
}

// Holds the scanner thread inside the reader until the test lets it go.
struct ReaderGate
{
    // Guards the flag and both counters, which the scanner thread and the test thread share.
    std::mutex mutex;
    std::condition_variable changed;
    // Once false it stays false, so reads after the release pass without stopping.
    bool holding = true;
    int calls = 0;
    int waiting = 0;

    // Runs on the scanner thread. It announces its arrival before it sleeps, and the wait gives up
    // the mutex, so the test thread can see the counter and later open the gate. One condition
    // variable serves both directions, hence notify_all.
    std::optional<Card> read(std::string_view text)
    {
        std::unique_lock lock(mutex);
        ++calls;
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [&] { return !holding; });
        --waiting;
        return readCard(text);
    }
    // Returns once a read is inside the gate, which proves that a build is under way. Without it a
    // test could act before the scanner thread has started.
    void waitUntilHeld()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return waiting > 0; });
    }
    void release()
    {
        const std::lock_guard lock(mutex);
        holding = false;
        changed.notify_all();
    }
    int callCount()
    {
        const std::lock_guard lock(mutex);
        return calls;
    }
};

constexpr std::int32_t generousLimit = 60000; // returns as soon as the catalog arrives

// The order of the members matters: they are destroyed in reverse, so the scanner and its thread
// end before the gate that the reader lambda uses through this.
struct GatedScanner
{
    explicit GatedScanner(const stdfs::path& folder)
    {
        auto spec = cardSpec();
        spec.reader = [this](std::string_view text) { return gate.read(text); };
        scanner =
            std::make_unique<nurvo::presets::CatalogScanner<Card>>(spec, std::vector<stdfs::path>{folder});
    }
    ReaderGate gate;
    std::unique_ptr<nurvo::presets::CatalogScanner<Card>> scanner;
};

TEST(PresetCatalogScanner, StartsWithTheFactoryCatalogAndPublishesRescans)
{
    ScratchFolder scratch;
    writeText(scratch / "one" / "x.card", "u.x|X");
    // Building the scanner publishes generation 0 with the factory entries alone; x.card appears
    // only after refresh asks for a scan and waits for it.
    nurvo::presets::CatalogScanner<Card> scanner(cardSpec(), {scratch / "one"});
    const auto first = scanner.waitForCatalog(0);
    EXPECT_EQ(first->generation, 0u);
    EXPECT_EQ(first->stats.files, 0u);
    const auto second = scanner.refresh(generousLimit);
    EXPECT_EQ(second->generation, 1u);
    EXPECT_EQ(namesOf(*second), (std::vector<std::string>{"Zeta", "Alpha", "X"}));
    EXPECT_EQ(first->generation, 0u); // an older catalog stays valid for its holder
}

TEST(PresetCatalogScanner, ABurstOfRequestsDuringABuildLeadsToOneMoreBuild)
{
    ScratchFolder scratch;
    writeText(scratch / "one" / "a.card", "u.a|A");
    writeText(scratch / "one" / "b.card", "u.b|B");
    GatedScanner gated(scratch / "one");
    auto& scanner = *gated.scanner;
    scanner.requestRescan();
    // The first build must be inside the reader before the three further requests arrive, or it
    // might finish early and change the number of reads.
    gated.gate.waitUntilHeld();

    EXPECT_EQ(scanner.waitForCatalog(0)->generation, 0u); // a build is running: no wait
    scanner.requestRescan();
    scanner.requestRescan();
    scanner.requestRescan();
    gated.gate.release();
    const auto latest = scanner.waitForCatalog(generousLimit);
    // The generation follows the requests, not the builds: 1 + 3 requests give 4, though only two
    // builds ran. The reads are one from the held build and two from the next.
    EXPECT_EQ(latest->generation, 4u);
    EXPECT_EQ(latest->stats.files, 2u);
    // The held build was cancelled at its next entry, so one more build read both files.
    EXPECT_EQ(gated.gate.callCount(), 3);
}

TEST(PresetCatalogScanner, ABuildThatThrowsPublishesTheOldListMarkedFailed)
{
    ScratchFolder scratch;
    writeText(scratch / "one" / "a.card", "u.a|A");
    auto spec = cardSpec();
    spec.reader = [](std::string_view) -> std::optional<Card> { throw std::runtime_error("reader broke"); };
    nurvo::presets::CatalogScanner<Card> scanner(spec, {scratch / "one"});
    // The exception must not escape the scanner thread, which would end the program. The
    // generation still advances, so the waiting caller gets an answer, with the entries of the
    // earlier catalog.
    const auto result = scanner.refresh(generousLimit);
    EXPECT_EQ(result->generation, 1u);
    EXPECT_TRUE(result->stats.failed);
    EXPECT_EQ(namesOf(*result), (std::vector<std::string>{"Zeta", "Alpha"}));
}

TEST(PresetCatalogScanner, DestroyingItDuringABuildCancelsTheWalkAndEndsTheThread)
{
    ScratchFolder scratch;
    writeText(scratch / "one" / "a.card", "u.a|A");
    writeText(scratch / "one" / "b.card", "u.b|B");
    writeText(scratch / "one" / "c.card", "u.c|C");
    GatedScanner gated(scratch / "one");
    gated.scanner->requestRescan();
    gated.gate.waitUntilHeld();
    // The scanner stays alive while its destructor waits for the held thread.
    const auto* scanner = gated.scanner.get();
    // The reset blocks until the held scanner thread ends, so it needs a thread of its own while
    // this one opens the gate. The raw pointer was taken first because reset clears the unique_ptr
    // before it destroys the object.
    std::thread destroyer([&] { gated.scanner.reset(); });
    // Releasing the gate before the cancel flag is set could let the walk go on to b.card and
    // c.card.
    while (!scanner->isBuildCancelled())
        std::this_thread::yield();
    gated.gate.release();
    // A std::thread must be joined before it is destroyed. After this the scanner thread has ended
    // too, so the count is final.
    destroyer.join();
    // The walk stopped at the entry after the held one: the other two files were never read.
    EXPECT_EQ(gated.gate.callCount(), 1);
}

TEST(PresetCatalogScanner, AScannerThatIsNeverAskedNeverWalks)
{
    ScratchFolder scratch;
    writeText(scratch / "one" / "a.card", "u.a|A");
    // Atomic because the reader runs on the scanner thread, and declared before the scanners so
    // that it outlives them.
    std::atomic<int> reads{0};
    auto spec = cardSpec();
    spec.reader = [&](std::string_view text)
    {
        ++reads;
        return readCard(text);
    };
    {
        nurvo::presets::CatalogScanner<Card> idle(spec, {scratch / "one"});
        const auto catalog = idle.waitForCatalog(0);
        EXPECT_EQ(catalog->generation, 0u);
        EXPECT_EQ(catalog->stats.files, 0u);
        EXPECT_EQ(namesOf(*catalog), (std::vector<std::string>{"Zeta", "Alpha"})); // the factory entries alone
    }
    // The idle scanner was destroyed at the end of the block, so no late read can follow this
    // check.
    EXPECT_EQ(reads.load(), 0);

    // The same spec does read the file once asked, so the count above means something.
    nurvo::presets::CatalogScanner<Card> asked(spec, {scratch / "one"});
    EXPECT_EQ(asked.refresh(generousLimit)->stats.files, 1u);
    EXPECT_EQ(reads.load(), 1);
}

} // namespace
