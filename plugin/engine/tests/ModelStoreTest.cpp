/*
 * Checks where model files are looked for, in which order, and how size and SHA-256 decide whether
 * a file is accepted. Environment variables are set only for a scope, and the checked file lies in
 * a temporary folder. The check remembers digests between calls, so the steps of the last test
 * depend on their order.
 */
#include "plugin/engine/ModelStore.h"

#include "engine/analysis/Sha256.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

namespace
{

using nurvo::engine::ModelFile;
using nurvo::testing::ScopedEnvironment;
using nurvo::testing::TempFolder;

TEST(ModelStore, PlacesComeFromTheEnvironment)
{
    {
        ScopedEnvironment custom("NURVO_MODELS_DIR", "models-here");
        ScopedEnvironment data("XDG_DATA_HOME", "/tmp/nurvo-user-data");
        ScopedEnvironment machine("XDG_DATA_DIRS", "/opt/share:/usr/share");
        const auto places = nurvo::engine::defaultModelPlaces();
        // The relative path "models-here" is not taken as a place; the absolute "/srv/models"
        // below is.
        EXPECT_EQ(places.custom, juce::File());
        EXPECT_EQ(places.user.getFullPathName(), "/tmp/nurvo-user-data/Zorvane Sound/Nurvo/models");
        EXPECT_EQ(places.machine,
                  (std::vector<juce::File>{juce::File("/opt/share/Zorvane Sound/Nurvo/models"),
                                           juce::File("/usr/share/Zorvane Sound/Nurvo/models")}));
        EXPECT_EQ(nurvo::engine::userModelsFolder(), places.user);
    }
    ScopedEnvironment custom("NURVO_MODELS_DIR", "/srv/models");
    EXPECT_EQ(nurvo::engine::defaultModelPlaces().custom.getFullPathName(), "/srv/models");
}

TEST(ModelStore, CandidatesComeInSearchOrder)
{
    const ModelFile model{"note/c11.onnx", "c11.onnx", 5, std::string(64, 'a')};
    nurvo::engine::ModelPlaces places{
        juce::File("/c"), {juce::File("/m"), juce::File("/n")}, juce::File("/u")};
    const auto digest = juce::String(model.sha256);
    // The engine folder holds a file under its own path, the other places under its digest, so two
    // versions with one name can lie side by side there.
    EXPECT_EQ(nurvo::engine::modelCandidates(juce::File("/e"), model, places),
              (std::vector<juce::File>{
                  juce::File("/c/" + digest + "/c11.onnx"), juce::File("/e/note/c11.onnx"),
                  juce::File("/m/" + digest + "/c11.onnx"), juce::File("/n/" + digest + "/c11.onnx"),
                  juce::File("/u/" + digest + "/c11.onnx")}));
    places.custom = juce::File();
    EXPECT_EQ(nurvo::engine::modelCandidates(juce::File("/e"), model, places).front(),
              juce::File("/e/note/c11.onnx"));
}

TEST(ModelStore, ChecksBySizeAndDigestAndRemembersTheResult)
{
    TempFolder temp;
    const auto file = temp / "model.onnx";
    const std::string bytes = "model bytes";
    ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
    nurvo::Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    const ModelFile good{"model.onnx", "model.onnx", static_cast<std::int64_t>(bytes.size()), hash.finish()};
    auto wrong = good;
    wrong.sha256 = std::string(64, '0');
    auto wrongSize = good;
    wrongSize.size += 1;

    int hashedReads = 0;
    // The hashing asks this function while it reads, so a count above 0 shows that the file was
    // read, and 0 that the answer needed no reading.
    const nurvo::engine::CancelTest counting = [&]
    {
        ++hashedReads;
        return false;
    };
    EXPECT_FALSE(nurvo::engine::checkModelFile(file, wrongSize, counting));
    EXPECT_EQ(hashedReads, 0); // a size mismatch needs no reading
    EXPECT_FALSE(nurvo::engine::checkModelFile(file, wrong, counting));
    EXPECT_GT(hashedReads, 0);
    hashedReads = 0;
    EXPECT_FALSE(nurvo::engine::checkModelFile(file, wrong, counting));
    // What is remembered is the file's digest, not the verdict: the good record passes without a
    // read although only the wrong one was hashed before.
    EXPECT_TRUE(nurvo::engine::checkModelFile(file, good, counting));
    EXPECT_EQ(hashedReads, 0); // remembered

    // Touching the file makes the next check read it again.
    ASSERT_TRUE(file.setLastModificationTime(juce::Time::getCurrentTime() + juce::RelativeTime::seconds(5)));
    EXPECT_TRUE(nurvo::engine::checkModelFile(file, good, counting));
    EXPECT_GT(hashedReads, 0);

    // A cancelled check fails and leaves the memo as it was.
    ASSERT_TRUE(file.setLastModificationTime(juce::Time::getCurrentTime() + juce::RelativeTime::seconds(10)));
    EXPECT_EQ(nurvo::engine::sha256OfFile(file, [] { return true; }), "");
    EXPECT_FALSE(nurvo::engine::checkModelFile(file, good, [] { return true; }));
    hashedReads = 0;
    // The file is unchanged since the cancelled tries, so a digest remembered from them would make
    // this check fail or skip the read.
    EXPECT_TRUE(nurvo::engine::checkModelFile(file, good, counting));
    EXPECT_GT(hashedReads, 0);

    nurvo::engine::ModelPlaces places{temp / "custom", {}, temp / "user"};
    auto installed = good;
    installed.path = "model.onnx";
    EXPECT_EQ(nurvo::engine::findExistingModel(temp.folder, installed, places, {}), file);
    // The digest is already remembered here, yet a cancel test that says yes still leaves the
    // search without a result.
    EXPECT_FALSE(nurvo::engine::findExistingModel(temp.folder, installed, places, [] { return true; }));
}

} // namespace
