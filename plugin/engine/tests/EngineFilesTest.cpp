/*
 * Checks when an engine folder is accepted and where such folders are looked for. makeEngine
 * writes a few one-letter files and a manifest; a test then changes the manifest through a
 * callback, or the folder afterwards, and readEngine returns either an engine or nothing. The
 * listed sizes and digests do not match the files on disk, and stems.onnx is listed without being
 * created, so a successful read vouches for the manifest's form and not for the contents of the
 * files. The last two tests work on paths alone.
 */
#include "plugin/engine/EngineFiles.h"

#include "testing/ScopedEnvironment.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

using nurvo::testing::TempFolder;

// Digests of valid form, 64 hex digits each, with a letter of their own so that a hash ending up
// in the wrong field is noticed.
const std::string hashA(64, 'a');
const std::string hashB(64, 'b');
const std::string hashC(64, 'c');

juce::var entry(const std::string& path, std::int64_t size, const std::string& sha)
{
    auto* object = new juce::DynamicObject();
    object->setProperty("path", juce::String(path));
    object->setProperty("size", static_cast<juce::int64>(size));
    object->setProperty("sha256", juce::String(sha));
    return juce::var(object);
}

juce::Array<juce::var> setModels(int count)
{
    juce::Array<juce::var> models;
    // Distinct names and sizes from 10 upwards make every entry valid in itself, so that the
    // number of entries alone decides.
    for (int i = 0; i < count; ++i)
        models.add(entry("engine1/m" + std::to_string(i) + ".onnx", 10 + i, hashC));
    return models;
}

// A complete classic engine folder; `change` edits the manifest before it is written.
juce::File makeEngine(const TempFolder& temp, const std::function<void(juce::DynamicObject&)>& change = {})
{
    const auto folder = temp / "engine";
    folder.getChildFile("note").createDirectory();
    for (const char* name : {"nurvo-worker", "note/frontend.onnx", "note/notes.onnx", "note/operating.json"})
        folder.getChildFile(name).replaceWithText("x");
    auto* manifest = new juce::DynamicObject();
    // The var shares ownership of the reference-counted object, so the raw pointer stays usable
    // while root lives and must not be deleted.
    juce::var root(manifest);
    manifest->setProperty("version", 3);
    juce::Array<juce::var> files;
    files.add(entry("stems.onnx", 100, hashA));
    files.add(entry("note/frontend.onnx", 10, hashB));
    files.add(entry("note/notes.onnx", 20, hashC));
    // Size 0 and a digest that is not hex would be refused for stems.onnx; on a file the reader
    // has no use for they do no harm.
    files.add(entry("other.bin", 0, "zz"));
    manifest->setProperty("files", files);
    // Runs after the defaults are in place, so a callback can replace the whole list of files or
    // clear the manifest.
    if (change)
        change(*manifest);
    folder.getChildFile("engine.json").replaceWithText(juce::JSON::toString(root));
    return folder;
}

TEST(EngineFiles, AClassicEngineFolderIsReadAndChecked)
{
    TempFolder temp;
    const auto folder = makeEngine(temp);
    const auto engine = nurvo::engine::readEngine(folder);
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->version, "3");
    EXPECT_EQ(engine->worker, folder.getChildFile("nurvo-worker"));
    EXPECT_EQ(engine->stemsHash, hashA);
    EXPECT_EQ(engine->frontendHash, hashB);
    EXPECT_EQ(engine->notesHash, hashC);
    EXPECT_FALSE(engine->hasC11);
    // Only stems.onnx is left in the list: the classic note files show up through their hashes,
    // and other.bin is dropped.
    ASSERT_EQ(engine->files.size(), 1u);
    EXPECT_EQ(engine->files[0].name, "stems.onnx");
    EXPECT_EQ(engine->files[0].size, 100);
    EXPECT_TRUE(engine->singleSet.empty());
    EXPECT_TRUE(engine->singleModels.empty());
}

TEST(EngineFiles, TheC11ModelReplacesTheClassicNoteFiles)
{
    TempFolder temp;
    const auto upper = std::string(64, 'D');
    const auto folder = makeEngine(temp,
                                   [&](juce::DynamicObject& manifest)
                                   {
                                       juce::Array<juce::var> files;
                                       files.add(entry("stems.onnx", 100, hashA));
                                       files.add(entry("note/c11.onnx", 50, upper));
                                       manifest.setProperty("files", files);
                                   });
    // With the C11 model listed, the classic note files and operating.json are no longer required.
    // The model itself is not on disk either, and the folder is still read.
    folder.getChildFile("note").deleteRecursively();
    const auto engine = nurvo::engine::readEngine(folder);
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->hasC11);
    EXPECT_EQ(engine->c11Hash, upper); // as written
    // There is no front-end file to take a digest from, so a fixed name fills the field, and
    // notesHash repeats the model's digest.
    EXPECT_EQ(engine->frontendHash, "nurvo-core-c11-front-1");
    EXPECT_EQ(engine->notesHash, upper);
    ASSERT_EQ(engine->files.size(), 2u);
    // The same digest is upper case in c11Hash and lower case here, so comparing the two as plain
    // text would fail.
    EXPECT_EQ(engine->files[1].sha256, std::string(64, 'd')); // lower-cased
    EXPECT_EQ(engine->files[1].path, "note/c11.onnx");
    EXPECT_EQ(engine->files[1].name, "c11.onnx");
}

TEST(EngineFiles, ManifestRulesRefuseTheFolder)
{
    using Change = std::function<void(juce::DynamicObject&)>;
    const auto withSet = [](juce::Array<juce::var> models, const std::string& set = std::string(64, 'e'))
    {
        // Both values are captured by copy, because the callback runs later in the loop over the
        // cases, when the parameters of this call no longer exist.
        return [models, set](juce::DynamicObject& manifest)
        {
            manifest.setProperty("singleSet", juce::String(set));
            manifest.setProperty("singleModels", models);
        };
    };
    const auto replaceSetEntry = [&](int index, juce::var replacement)
    {
        // Starts from a set that passes and exchanges one entry, so the count stays at 65 and only
        // the new entry can cause a refusal.
        auto models = setModels(65);
        models.set(index, replacement);
        return withSet(models);
    };
    const auto stems = [](std::int64_t size, const std::string& sha)
    {
        return [size, sha](juce::DynamicObject& manifest)
        {
            juce::Array<juce::var> files;
            files.add(entry("stems.onnx", size, sha));
            files.add(entry("note/frontend.onnx", 10, hashB));
            files.add(entry("note/notes.onnx", 20, hashC));
            manifest.setProperty("files", files);
        };
    };
    struct Case
    {
        const char* label;
        Change change;
        bool passes;
    };
    // The set's identity must be in lower case, while an entry's digest may be in upper case.
    // 2^30, or 1073741824, is the largest size accepted. The duplicate arises because m4.onnx is
    // put at index 3 while the original m4.onnx remains at index 4.
    const std::vector<Case> cases = {
        {"65 set models", withSet(setModels(65)), true},
        {"64 set models", withSet(setModels(64)), false},
        {"66 set models", withSet(setModels(66)), false},
        {"upper-case set identity", withSet(setModels(65), std::string(64, 'E')), false},
        {"upper-case entry digest", replaceSetEntry(3, entry("engine1/x.onnx", 5, std::string(64, 'F'))),
         true},
        {"entry one folder deeper", replaceSetEntry(3, entry("engine1/sub/x.onnx", 5, hashC)), false},
        {"entry without a name", replaceSetEntry(3, entry("engine1/", 5, hashC)), false},
        {"name beginning with a dot", replaceSetEntry(3, entry("engine1/.x", 5, hashC)), false},
        {"upper-case name", replaceSetEntry(3, entry("engine1/X.onnx", 5, hashC)), false},
        {"size 0", replaceSetEntry(3, entry("engine1/x.onnx", 0, hashC)), false},
        {"size 2^30", replaceSetEntry(3, entry("engine1/x.onnx", 1073741824, hashC)), true},
        {"size 2^30 + 1", replaceSetEntry(3, entry("engine1/x.onnx", 1073741825, hashC)), false},
        {"duplicate name", replaceSetEntry(3, entry("engine1/m4.onnx", 5, hashC)), false},
        {"stems size 0", stems(0, hashA), false},
        {"stems digest not hex", stems(100, std::string(63, 'a') + "g"), false},
        {"stems digest short", stems(100, "abc"), false},
        {"no manifest object", [](juce::DynamicObject& manifest) { manifest.clear(); }, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempFolder temp;
        // A refusal carries no reason, so the label is what tells which rule a failing case was
        // about.
        EXPECT_EQ(nurvo::engine::readEngine(makeEngine(temp, c.change)).has_value(), c.passes);
    }
}

TEST(EngineFiles, MissingFilesAndBrokenJsonRefuseTheFolder)
{
    for (const char* missing :
         {"nurvo-worker", "note/frontend.onnx", "note/notes.onnx", "note/operating.json"})
    {
        SCOPED_TRACE(missing);
        TempFolder temp;
        // A complete folder is made for each name, so exactly one file is absent at a time.
        const auto folder = makeEngine(temp);
        folder.getChildFile(missing).deleteFile();
        EXPECT_FALSE(nurvo::engine::readEngine(folder));
    }
    TempFolder temp;
    const auto folder = makeEngine(temp);
    // Valid JSON, but a list and not an object. The next text is no JSON at all, and the last
    // folder does not exist.
    folder.getChildFile("engine.json").replaceWithText("[1, 2]");
    EXPECT_FALSE(nurvo::engine::readEngine(folder));
    folder.getChildFile("engine.json").replaceWithText("{ broken");
    EXPECT_FALSE(nurvo::engine::readEngine(folder));
    EXPECT_FALSE(nurvo::engine::readEngine(temp / "nothing"));
}

TEST(EngineFiles, SizesAndNumbersThatOverflowTheirConversionRefuseTheFolder)
{
    TempFolder temp;
    const auto folder = makeEngine(temp);
    const auto manifest = folder.getChildFile("engine.json");
    const auto text = manifest.loadFileAsString();
    // If the writer spelled this differently, the replacement below would change nothing and the
    // sizes would go untested.
    ASSERT_TRUE(text.contains("\"size\": 100"));
    ASSERT_TRUE(nurvo::engine::readEngine(folder));
    // 1e30 fits a double but not a 64-bit integer, whose limit is about 9.2e18; 1e999 is too large
    // even for a double, and 100.5 is not a whole number.
    for (const char* size : {"1e30", "-1e30", "1e999", "100.5", "99999999999999999999999", "1.5e99999999999"})
    {
        SCOPED_TRACE(size);
        manifest.replaceWithText(text.replace("\"size\": 100", "\"size\": " + juce::String(size)));
        EXPECT_FALSE(nurvo::engine::readEngine(folder));
    }
    // The byte F4 opens a four-byte UTF-8 sequence, but a quotation mark follows, so the text is
    // not valid UTF-8 although its braces and quotes look like an object. The array has no
    // terminating zero, so sizeof gives exactly the nine bytes to write.
    const char invalid[] = {'{', '"', 'v', '"', ':', '"', '\xf4', '"', '}'};
    manifest.replaceWithData(invalid, sizeof invalid);
    EXPECT_FALSE(nurvo::engine::readEngine(folder));
}

TEST(EngineFiles, TheInstallPrefixShareFolderFollowsTheInstalledLayout)
{
    // The prefix is the part of the path before lib, and the answer is its share folder. The
    // folder directly below lib has to be a known one as well, so lib/other gives nothing. An
    // empty share stands for an empty juce::File.
    const struct
    {
        const char* module;
        const char* share;
    } cases[] = {
        {"/opt/nurvo/lib/nurvo/nurvo-app", "/opt/nurvo/share"},
        {"/opt/nurvo/lib/vst3/Nurvo.vst3/Contents/x86_64-linux/Nurvo.so", "/opt/nurvo/share"},
        {"/home/u/.vst3/Nurvo.vst3/Contents/x86_64-linux/Nurvo.so", ""}, // a per-user bundle
        {"/work/build/plugin/app/Release/Standalone/nurvo-app", ""},
        {"/opt/nurvo/lib/other/nurvo-app", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nurvo::engine::installShareBeside(juce::File(c.module)),
                  c.share[0] != 0 ? juce::File(c.share) : juce::File())
            << c.module;
}

TEST(EngineFiles, CandidateFoldersFollowTheModuleLayout)
{
    EXPECT_EQ(nurvo::engine::engineFolderBeside(juce::File("/opt/App/Contents/x86_64-linux/Nurvo.so")),
              juce::File("/opt/App/Contents/Resources/engine"));
    // The name is compared with its case: a lower-case contents does not count as a bundle, so the
    // engine folder is expected right beside the module.
    EXPECT_EQ(nurvo::engine::engineFolderBeside(juce::File("/opt/App/contents/x86_64-linux/Nurvo.so")),
              juce::File("/opt/App/contents/x86_64-linux/engine"));
    nurvo::testing::ScopedEnvironment machine("XDG_DATA_DIRS", "/opt/share:/usr/share");
    // The folder beside the module comes first, then one for each entry of XDG_DATA_DIRS in the
    // order given. Comparing whole vectors also fails on an extra folder or a changed order.
    EXPECT_EQ(
        nurvo::engine::engineFolders(),
        (std::vector<juce::File>{nurvo::engine::moduleFile().getParentDirectory().getChildFile("engine"),
                                 juce::File("/opt/share/Zorvane Sound/Nurvo/engine"),
                                 juce::File("/usr/share/Zorvane Sound/Nurvo/engine")}));
}

} // namespace
