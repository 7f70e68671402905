/*
 * Checks how folders and files move to a new place without losing or overwriting anything. Each
 * test builds its own tree in a temporary folder, runs the move, then looks at both the old and
 * the new place, since a correct target alone would not show that a conflicting source file was
 * kept.
 */
#include "platform/FolderMoves.h"
#include "platform/KnownFolders.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

namespace nurvo::platform
{
namespace
{

using nurvo::testing::ScopedEnvironment;
using nurvo::testing::TempFolder;

void write(const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(file.replaceWithText(text));
}

TEST(FolderMoves, AMergeMovesWhatIsMissingAndKeepsBothCopiesOfWhatIsInBoth)
{
    const TempFolder temp;
    const juce::File from = temp / "from";
    const juce::File to = temp / "to";
    write(from.getChildFile("only/model.onnx"), "only");
    write(from.getChildFile("shared/new.bin"), "new");
    write(from.getChildFile("shared/both.bin"), "earlier");
    write(to.getChildFile("shared/both.bin"), "current");
    write(temp / "elsewhere.txt", "elsewhere");
    // The link is made inside the source and points at a file outside it, so the checks can tell a
    // moved link from a copied target.
    ASSERT_TRUE((temp / "elsewhere.txt").createSymbolicLink(from.getChildFile("link"), false));

    mergeFolderInto(from, to);
    EXPECT_EQ(to.getChildFile("only/model.onnx").loadFileAsString(), "only");
    // The shared folder exists on both sides and cannot move as a whole; the merge has to go into
    // it and move new.bin alone.
    EXPECT_EQ(to.getChildFile("shared/new.bin").loadFileAsString(), "new");
    EXPECT_EQ(to.getChildFile("shared/both.bin").loadFileAsString(), "current");
    EXPECT_TRUE(to.getChildFile("link").isSymbolicLink());
    // Nothing is lost: the one entry that could not move stays, and only emptied folders are gone.
    EXPECT_EQ(from.getChildFile("shared/both.bin").loadFileAsString(), "earlier");
    EXPECT_FALSE(from.getChildFile("only").exists());
    EXPECT_EQ((temp / "elsewhere.txt").loadFileAsString(), "elsewhere");

    // Into a folder that is not there yet, the whole folder moves.
    mergeFolderInto(to, temp / "new/place");
    // The earlier target is now the source. Neither new nor new/place exists beforehand, so the
    // missing parent has to be made too.
    EXPECT_FALSE(to.exists());
    EXPECT_EQ((temp / "new/place/only/model.onnx").loadFileAsString(), "only");
}

TEST(FolderMoves, TheUserDataFolderTakesInTheEarlierSpellingOfTheMakersFolder)
{
    const TempFolder temp;
    // This has to be set before userProductDataFolder is called, so that the lookup lands in the
    // temporary folder.
    ScopedEnvironment data("XDG_DATA_HOME", temp.folder.getFullPathName().toRawUTF8());
    write(temp.folder.getChildFile("ZorvaneSound/Nurvo/models/abc/stems.onnx"), "model");
    write(temp.folder.getChildFile("ZorvaneSound/Nurvo/cache/key.nurvoan"), "analysis");
    write(temp.folder.getChildFile("Zorvane Sound/Nurvo/Manual/Nurvo_User_Manual.html"), "manual");

    // No separate move is called: asking for the folder is what brings the old contents over.
    const juce::File product = userProductDataFolder();
    EXPECT_EQ(product, temp.folder.getChildFile("Zorvane Sound/Nurvo"));
    EXPECT_EQ(product.getChildFile("models/abc/stems.onnx").loadFileAsString(), "model");
    EXPECT_EQ(product.getChildFile("cache/key.nurvoan").loadFileAsString(), "analysis");
    EXPECT_EQ(product.getChildFile("Manual/Nurvo_User_Manual.html").loadFileAsString(), "manual");
    // The old maker's folder has to go as well, not just the Nurvo folder inside it.
    EXPECT_FALSE(temp.folder.getChildFile("ZorvaneSound").exists());
}

TEST(FolderMoves, AFileMovesOnceAndNeverOverAFileAlreadyInItsNewPlace)
{
    const TempFolder temp;
    const juce::File earlier = temp / "old/Nurvo.settings";
    const juce::File current = temp / "Zorvane Sound/Nurvo/Nurvo.settings";
    write(earlier, "first");
    moveFileOnce(earlier, current);
    EXPECT_EQ(current.loadFileAsString(), "first");
    EXPECT_FALSE(earlier.exists());

    // The old path is filled again while the target is taken, so this second call must leave both
    // files as they are.
    write(earlier, "second");
    moveFileOnce(earlier, current);
    EXPECT_EQ(current.loadFileAsString(), "first");
    EXPECT_EQ(earlier.loadFileAsString(), "second");
}

} // namespace
} // namespace nurvo::platform
