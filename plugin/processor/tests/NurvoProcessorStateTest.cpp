/*
 * Checks that a processor's state survives saving and restoring, and that old, foreign and damaged
 * states are migrated or refused. A state goes in as a tree through restoreState or as a binary
 * block through setStateInformation, and comes out through getStateInformation. The edit inside it
 * is a child tree written by savedToTree and read by savedFromTree, and its note lists are base64
 * text, so the last tests take these layers by themselves. The audio path in the states with an
 * edit names a missing file: a readable edit is Ready without it, while a damaged one leads to an
 * analysis that fails.
 */
#include "plugin/processor/EditStateTree.h"
#include "plugin/processor/NurvoProcessor.h"
#include "plugin/processor/tests/support/ProcessorFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

using nurvo::NurvoProcessor;
using nurvo::SessionStatus;
using nurvo::edit::Notes;
using nurvo::edit::Saved;
using nurvo::test::plainValue;
using nurvo::test::ProcessorTest;
using nurvo::test::setPlain;
using State = ProcessorTest;

// Compares the stored bytes, because == would take 0.0 and -0.0 for equal and a NaN for different
// from itself.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void expectSameNotes(const Notes& actual, const Notes& expected)
{
    // Leaves this function on a mismatch, so the loop cannot index past the shorter list. The
    // calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
    {
        EXPECT_TRUE(sameBits(actual[i].start, expected[i].start)) << "note " << i;
        EXPECT_TRUE(sameBits(actual[i].length, expected[i].length)) << "note " << i;
        EXPECT_EQ(actual[i].pitch, expected[i].pitch) << "note " << i;
        EXPECT_EQ(actual[i].velocity, expected[i].velocity) << "note " << i;
        EXPECT_EQ(actual[i].active, expected[i].active) << "note " << i;
        // The selection is not part of the stored note, so a note that was read back is unselected
        // whatever it was before.
        EXPECT_FALSE(actual[i].selected) << "note " << i;
    }
}

// An edit with values that only survive bit for bit: sums that are not short decimals, an edited lane
// whose model differs, an inactive note and a silent lane.
Saved editedRecord()
{
    Saved saved;
    saved.valid = true;
    // The two accented letters take two bytes each in UTF-8, so the name also checks the text
    // encoding on the way through the XML.
    saved.fileName = "Chanson d\xc3\xa9j\xc3\xa0.wav";
    saved.seconds = 12.5;
    saved.bpm = 97.25;
    saved.leadBeats = 1.5;
    saved.hasTiming = true;
    saved.detectedBpm = 97.25;
    saved.downbeatSeconds = 0.3;
    saved.grid.adaptive = false;
    saved.grid.fixedLevel = 5;
    saved.grid.adaptiveLevel = 3;
    saved.grid.triplet = true;
    saved.grid.snap = false;
    saved.showAllLanes = true;
    // 0.1 + 0.2 is not the double nearest to 0.3, so rounding to a short decimal would show. The
    // notes are already in the order the reader sorts them into, by start and then by pitch (67
    // before 69 at 2.0), which lets them be compared index by index. Velocities 1 and 127 are the
    // ends of the range.
    saved.lanes[0].notes = {{0.1 + 0.2, 1.0 / 3.0, 64, 90, true, false}, {2.0, 0.5, 67, 1, false, false},
                            {2.0, 0.25, 69, 127, true, false}};
    // The model differs from the notes here, so it has to be stored on its own. An edited lane
    // without its model is refused.
    saved.lanes[0].model = {{0.25, 1.0 / 3.0, 62, 80, true, false}};
    saved.lanes[0].edited = true;
    saved.lanes[1].notes = {{1.0 / 7.0, 2.0, 48, 100, true, false}};
    // An unedited lane has the same notes in both lists, which is why the reader can do without
    // its model.
    saved.lanes[1].model = saved.lanes[1].notes;
    // This lane has no notes, so the flag itself must survive to tell it is silent.
    saved.lanes[2].silent = true;
    return saved;
}

juce::File absentAudio()
{
    return nurvo::test::scratchUserFolders().getChildFile("gone").getChildFile("song.wav");
}

// The tree starts as a copy of the processor's parameters at this moment, so a test must set its
// values before calling this. It stores Multi mode; a test that needs the other mode overwrites
// the property.
juce::ValueTree stateWithEdit(NurvoProcessor& processor, const Saved& saved)
{
    auto state = processor.parameters.copyState();
    state.setProperty("audioPath", absentAudio().getFullPathName(), nullptr);
    state.setProperty("splitMode", "multi", nullptr);
    state.setProperty("editorWidth", 1234, nullptr);
    state.appendChild(nurvo::edit::savedToTree(saved), nullptr);
    return state;
}

juce::MemoryBlock saveState(NurvoProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

// Gives null for a block the framework does not recognise, so callers check the result before
// using it.
std::unique_ptr<juce::XmlElement> stateXml(const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
}

TEST_F(State, ASavedStateComesBackWithEveryNoteBitForBit)
{
    const Saved original = editedRecord();
    // Outlives the first processor, which is gone before the second is built. What the second one
    // knows can come from these bytes alone.
    juce::MemoryBlock block;
    {
        NurvoProcessor first;
        setPlain(first, "sensitivity", 71.0f);
        setPlain(first, "tempo", 101.3f);
        setPlain(first, "volumeBass", -6.0f);
        first.setParameterValue("soundMusic", 4.0f);
        // The values set above are inside the tree built here, so restoring it brings them back
        // together with the edit.
        first.restoreState(stateWithEdit(first, original));
        ASSERT_NE(first.session.snapshot(), nullptr);
        EXPECT_EQ(first.session.snapshot()->status, SessionStatus::Ready); // shown at once, file or not
        block = saveState(first);
    }

    // The container: magic, the text length, the text and a closing zero.
    ASSERT_GT(block.getSize(), 9u);
    const auto* bytes = static_cast<const std::uint8_t*>(block.getData());
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes), 0x21324356u);
    // Eight bytes of header and the closing zero make nine, so the stored length counts the text
    // alone: a block of 109 bytes would say 100.
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 4), block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    NurvoProcessor second;
    second.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(second.splitMode.load(), 0);
    EXPECT_EQ(second.editorWidth.load(), 1234);
    EXPECT_EQ(plainValue(second, "sensitivity"), 71.0f);
    // 101.3 has no exact form as a float and may be rounded on its way through the parameter's
    // range, so it gets a tolerance. The whole numbers around it come back exactly.
    EXPECT_NEAR(plainValue(second, "tempo"), 101.3f, 1e-4f);
    EXPECT_EQ(plainValue(second, "volumeBass"), -6.0f);
    EXPECT_EQ(plainValue(second, "soundMusic"), 4.0f);

    const auto saved = second.editSession.saved();
    ASSERT_NE(saved, nullptr);
    ASSERT_TRUE(saved->valid);
    EXPECT_EQ(saved->fileName, original.fileName);
    EXPECT_EQ(saved->seconds, original.seconds);
    EXPECT_EQ(saved->bpm, original.bpm);
    EXPECT_EQ(saved->leadBeats, original.leadBeats);
    EXPECT_EQ(saved->grid.adaptive, original.grid.adaptive);
    EXPECT_EQ(saved->grid.fixedLevel, original.grid.fixedLevel);
    EXPECT_EQ(saved->grid.adaptiveLevel, original.grid.adaptiveLevel);
    EXPECT_EQ(saved->grid.triplet, original.grid.triplet);
    EXPECT_EQ(saved->grid.snap, original.grid.snap);
    EXPECT_TRUE(saved->showAllLanes);
    for (std::size_t lane = 0; lane < 3; ++lane)
    {
        // Names the lane in failures reported from expectSameNotes, which itself knows only the
        // note index.
        SCOPED_TRACE(testing::Message() << "lane " << lane);
        EXPECT_EQ(saved->lanes[lane].edited, original.lanes[lane].edited);
        EXPECT_EQ(saved->lanes[lane].silent, original.lanes[lane].silent);
        expectSameNotes(saved->lanes[lane].notes, original.lanes[lane].notes);
        expectSameNotes(saved->lanes[lane].model, original.lanes[lane].model);
    }

    // Saving the restored state again gives the same block.
    const auto again = saveState(second);
    const auto firstXml = stateXml(block);
    const auto secondXml = stateXml(again);
    ASSERT_NE(firstXml, nullptr);
    ASSERT_NE(secondXml, nullptr);
    EXPECT_EQ(firstXml->getStringAttribute("audioPath"), absentAudio().getFullPathName());
    // With false the order of the attributes counts too, so a second save must write them in the
    // same order as the first.
    EXPECT_TRUE(firstXml->isEquivalentTo(secondXml.get(), false))
        << firstXml->toString().toStdString() << "\n" << secondXml->toString().toStdString();
}

TEST_F(State, WithoutAReadyAnalysisTheStateCarriesNoEdit)
{
    NurvoProcessor processor;
    const auto xml = stateXml(saveState(processor));
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("NurvoState"));
    EXPECT_EQ(xml->getStringAttribute("audioPath"), "");
    // A new processor is in Single mode and writes it out by name. This matters on restore, where
    // a state without the property is taken as Multi.
    EXPECT_EQ(xml->getStringAttribute("splitMode"), "single");
    // The width is left out as long as none has been set.
    EXPECT_FALSE(xml->hasAttribute("editorWidth"));
    EXPECT_EQ(xml->getChildByName("NurvoEdit"), nullptr);
    EXPECT_NE(xml->getChildByName("PARAM"), nullptr);
}

TEST_F(State, AForeignOrBrokenBlockChangesNothing)
{
    NurvoProcessor processor;
    // A value to recognise afterwards: a block that was taken in even partly could replace it.
    setPlain(processor, "sensitivity", 42.0f);
    juce::MemoryBlock foreign;
    // A valid container with another root tag, so it passes the framework's check and has to be
    // refused by the tag.
    juce::AudioProcessor::copyXmlToBinary(juce::XmlElement("OtherPlugin"), foreign);
    const std::vector<std::uint8_t> garbage{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    processor.setStateInformation(foreign.getData(), static_cast<int>(foreign.getSize()));
    processor.setStateInformation(garbage.data(), static_cast<int>(garbage.size()));
    // Eight bytes are just the size of the header, with no room for text or the closing zero.
    processor.setStateInformation(garbage.data(), 8);
    processor.setStateInformation(nullptr, 0);
    EXPECT_EQ(plainValue(processor, "sensitivity"), 42.0f);
    EXPECT_EQ(processor.splitMode.load(), 1);
}

// A block holding the text as the framework writes one: magic, length, the text and a zero byte.
juce::MemoryBlock blockOf(const std::string& text)
{
    // Writes the bytes as they are, without parsing them, so that a case can hold text that no XML
    // writer would produce.
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    out.writeInt(static_cast<int>(text.size() + 1));
    out.write(text.data(), text.size());
    out.writeByte(0);
    return out.getMemoryBlock();
}

TEST_F(State, ABlockThatTheFrameworkWouldMisreadIsRefusedWhole)
{
    NurvoProcessor source;
    // Gives the saved text a value that the replacements below can find, value="133.0".
    setPlain(source, "tempo", 133.0f);
    const auto saved = saveState(source);
    // Skips the eight header bytes and leaves off the closing zero.
    const std::string text(static_cast<const char*>(saved.getData()) + 8, saved.getSize() - 9);
    // Works on a copy and changes the first match only, so replacing "<PARAM" touches one
    // parameter. A text that is not found is reported by name before the replace throws.
    const auto replacedIn = [](std::string changed, const std::string& from, const std::string& to) {
        const auto at = changed.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return changed.replace(at, from.size(), to);
    };
    const auto replaced = [&](const std::string& from, const std::string& to) { return replacedIn(text, from, to); };
    const std::string untaggedTempo = replacedIn(text, "<PARAM id=\"tempo\"", "<X id=\"tempo\"");
    // Each entry damages a text that is otherwise readable. The width of 99999999999 is beyond a
    // 32-bit int, whose largest value is 2147483647. The entity that stands for 150.0 would give a
    // usable tempo, so that entry has to be refused for its document type and not for its value.
    const std::string cases[] = {
        replaced("splitMode=\"single\"", "splitMode=\"single\xf4\""), // a four-byte lead with nothing after it
        replaced("<PARAM", "<\xc0\xafPARAM"),                        // an overlong form
        replaced("value=\"133.0\"", "value=\"nan\""),
        replaced("value=\"133.0\"", "value=\"inf\""),
        replaced("value=\"133.0\"", "value=\"1e9999999999\""),
        replaced("splitMode=", "editorWidth=\"99999999999\" splitMode="),
        text.substr(0, text.size() - 20) + "\xf0", // cut inside a sequence at the end of the block
        replaced("<PARAM", "<?x?>*<PARAM"), // the framework's reader would never return
        // The parameter tree takes a parameter from any child with its id, whatever the tag.
        replacedIn(untaggedTempo, "value=\"133.0\"", "value=\"nan\""),
        replacedIn(untaggedTempo, "value=\"133.0\"", "value=\"1e9999999999\""),
        // Through a document type the reader expands entities of the text's own making, one of them into
        // itself without end.
        replacedIn(replaced("<NurvoState", "<!DOCTYPE NurvoState [<!ENTITY t \"150.0\">]><NurvoState"),
                   "value=\"133.0\"", "value=\"&t;\""),
        replaced("<NurvoState", "<!DOCTYPE NurvoState [<!ENTITY a \"&xa;\">]><NurvoState b=\"&a;\""),
    };
    for (const auto& bad : cases)
    {
        NurvoProcessor processor;
        // The damaged texts with a tempo left in them still say 133, so 99 shows that nothing was
        // taken from the readable part.
        setPlain(processor, "tempo", 99.0f);
        processor.editorWidth.store(700);
        const auto block = blockOf(bad);
        processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        EXPECT_EQ(plainValue(processor, "tempo"), 99.0f) << bad;
        EXPECT_EQ(processor.editorWidth.load(), 700) << bad;
        EXPECT_EQ(processor.splitMode.load(), 1) << bad;
    }
    // The unchanged text restores, and so does a plain value under another tag.
    const std::pair<std::string, float> readable[] = {{text, 133.0f},
                                                      {replacedIn(untaggedTempo, "133.0", "140.0"), 140.0f}};
    // These go through blockOf as well, which shows that the refusals above come from the changed
    // text and not from the way the block is built.
    for (const auto& [good, tempo] : readable)
    {
        NurvoProcessor processor;
        const auto block = blockOf(good);
        processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        EXPECT_EQ(plainValue(processor, "tempo"), tempo) << good;
    }
}

TEST_F(State, OlderStatesAreMigrated)
{
    NurvoProcessor processor;
    // Taken before any value is changed, so the volumes in it are the initial ones.
    const auto base = processor.parameters.copyState();

    // No split mode means Multi; the volumes of a state from before them come back at 0 dB.
    setPlain(processor, "volumeAudio", -12.0f);
    setPlain(processor, "volumeVocals", -3.0f);
    // A ValueTree is a handle to shared data. Without createCopy, removing children here would
    // also change the base that the later parts start from.
    auto old = base.createCopy();
    for (const char* id : {"volumeAudio", "volumeVocals", "volumeMusic", "volumeBass"})
        old.removeChild(old.getChildWithProperty("id", id), nullptr);
    // The processor stands at -12 and -3 dB here. A volume that the state lacks goes to 0 dB and
    // does not keep the live value.
    processor.restoreState(old);
    EXPECT_EQ(processor.splitMode.load(), 0);
    EXPECT_EQ(plainValue(processor, "volumeAudio"), 0.0f);
    EXPECT_EQ(plainValue(processor, "volumeVocals"), 0.0f);

    auto single = base.createCopy();
    single.setProperty("splitMode", "single", nullptr);
    // A negative width is not kept: -5 is read as 0.
    single.setProperty("editorWidth", -5, nullptr);
    processor.restoreState(single);
    EXPECT_EQ(processor.splitMode.load(), 1);
    EXPECT_EQ(processor.editorWidth.load(), 0);

    // The single preview sound of older states becomes the sound of every lane, unless lane sounds exist.
    auto listen = base.createCopy();
    // The base holds a sound for every lane, and the migration leaves a state with lane sounds as
    // it is. They have to go for the tree to look like an older one.
    for (const char* id : {"soundVocals", "soundMusic", "soundBass"})
        listen.removeChild(listen.getChildWithProperty("id", id), nullptr);
    juce::ValueTree listenSound("PARAM");
    listenSound.setProperty("id", "listenSound", nullptr);
    listenSound.setProperty("value", 2.0, nullptr);
    listen.appendChild(listenSound, nullptr);
    // Copied before the migration, which changes the tree it is given in place.
    auto kept = listen.createCopy();
    processor.migrateListenSound(listen);
    EXPECT_FALSE(listen.getChildWithProperty("id", "listenSound").isValid());
    // The old number is translated and not copied: a stored 2 becomes sound 4 in each of the three
    // lanes.
    for (const char* id : {"soundVocals", "soundMusic", "soundBass"})
        EXPECT_EQ(static_cast<int>(listen.getChildWithProperty("id", id).getProperty("value")), 4) << id;

    // A single lane sound is enough to stop the spreading. The old entry is still removed, but no
    // sound is made up for Vocals.
    juce::ValueTree bass("PARAM");
    bass.setProperty("id", "soundBass", nullptr);
    bass.setProperty("value", 8, nullptr);
    kept.appendChild(bass, nullptr);
    processor.migrateListenSound(kept);
    EXPECT_FALSE(kept.getChildWithProperty("id", "listenSound").isValid());
    EXPECT_FALSE(kept.getChildWithProperty("id", "soundVocals").isValid());
}

TEST_F(State, TheClassicAndAlgorithmicFlagsBelongToTheirMode)
{
    struct Case
    {
        const char* splitMode;
        bool classic;     // "classicSingle" stored
        bool algorithmic; // "algorithmicResult" stored
    };
    // Each flag means something in one mode only: the other mode drops it on restore and writes it no more.
    const Case cases[] = {{"single", true, false}, {"multi", false, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.splitMode);
        NurvoProcessor processor;
        auto state = stateWithEdit(processor, editedRecord());
        // Replaces the Multi mode that stateWithEdit wrote. Both flags are stored in both cases,
        // so the mode alone decides which one is kept.
        state.setProperty("splitMode", c.splitMode, nullptr);
        state.setProperty("classicSingle", true, nullptr);
        state.setProperty("algorithmicResult", true, nullptr);
        processor.restoreState(state);
        processor.session.waitUntilIdle();
        const auto snapshot = processor.session.snapshot();
        ASSERT_EQ(snapshot->status, SessionStatus::Ready);
        EXPECT_EQ(snapshot->classic, c.classic);
        EXPECT_EQ(snapshot->lanes[0].tracked, c.algorithmic);

        const auto xml = stateXml(saveState(processor));
        ASSERT_NE(xml, nullptr);
        // The two are written differently: classicSingle is present or absent, while
        // algorithmicResult is there in both modes as 1 or 0.
        EXPECT_EQ(xml->hasAttribute("classicSingle"), c.classic);
        EXPECT_EQ(xml->getStringAttribute("algorithmicResult"), c.algorithmic ? "1" : "0");
    }
}

TEST_F(State, ADamagedEditAnalysesTheFileAgain)
{
    NurvoProcessor processor;
    auto saved = editedRecord();
    auto state = stateWithEdit(processor, saved);
    // The child is a handle to the same data, so this changes the edit inside the state. The
    // reader does not accept version 3, and the rest of the edit is intact.
    state.getChildWithName("NurvoEdit").setProperty("version", 3, nullptr);
    processor.restoreState(state);
    processor.session.waitUntilIdle();
    const auto snapshot = processor.session.snapshot();
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->status, SessionStatus::Failed); // the file is gone: the new analysis says so
    // The record had this switched on, so false shows that nothing of the refused edit got
    // through.
    EXPECT_FALSE(processor.editSession.showAllLanes);
}

TEST_F(State, EditTreesAreReadWithinTheirLimits)
{
    const auto good = nurvo::edit::savedToTree(editedRecord());
    ASSERT_TRUE(nurvo::edit::savedFromTree(good).has_value());

    auto versionOne = good.createCopy();
    // The tree still holds a leadBeats of 1.5 and the timing values, but under version 1 they are
    // not read: the record comes back without timing and with a lead of 0.
    versionOne.setProperty("version", 1, nullptr);
    const auto one = nurvo::edit::savedFromTree(versionOne);
    ASSERT_TRUE(one.has_value());
    EXPECT_FALSE(one->hasTiming);
    EXPECT_EQ(one->leadBeats, 0.0);

    auto clamped = good.createCopy();
    // The grid levels are moved to the nearest limit, 12 to 9 and -3 to 0, and the record stays
    // valid.
    clamped.setProperty("gridFixed", 12, nullptr);
    clamped.setProperty("gridAdaptiveLevel", -3, nullptr);
    // Timing values out of range are dropped to 0 and not moved to a limit: a lead of 4.0 becomes
    // 0.0, while the 1.5 of the record passes unchanged.
    clamped.setProperty("leadBeats", 4.0, nullptr);
    clamped.setProperty("detectedBpm", -90.0, nullptr);
    clamped.setProperty("downbeatSeconds", 1e300, nullptr);
    const auto read = nurvo::edit::savedFromTree(clamped);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->grid.fixedLevel, 9);
    EXPECT_EQ(read->grid.adaptiveLevel, 0);
    EXPECT_EQ(read->leadBeats, 0.0);
    EXPECT_EQ(read->detectedBpm, 0.0);
    EXPECT_EQ(read->downbeatSeconds, 0.0);

    // Damages a fresh copy each time, so every check below tests one change alone. True means that
    // the reader gave no record.
    const auto refused = [&](const std::function<void(juce::ValueTree&)>& damage) {
        auto tree = good.createCopy();
        damage(tree);
        return !nurvo::edit::savedFromTree(tree).has_value();
    };
    EXPECT_TRUE(refused([](auto& t) { t.setProperty("version", 3, nullptr); }));
    EXPECT_TRUE(refused([](auto& t) { t.removeProperty("version", nullptr); }));
    EXPECT_TRUE(refused([](auto& t) { t.setProperty("seconds", 0.0, nullptr); }));
    EXPECT_TRUE(refused([](auto& t) { t.setProperty("bpm", -1.0, nullptr); }));
    EXPECT_TRUE(refused([](auto& t) { t.setProperty("seconds", std::numeric_limits<double>::infinity(), nullptr); }));
    // No analysis is a day long or faster than 1000 BPM; such values would overflow the timeline.
    EXPECT_TRUE(refused([](auto& t) { t.setProperty("seconds", 1e300, nullptr); }));
    // A day has 24 * 3600 = 86400 seconds, so this is one second too long.
    EXPECT_TRUE(refused([](auto& t) { t.setProperty("seconds", 86401.0, nullptr); }));
    EXPECT_TRUE(refused([](auto& t) { t.setProperty("bpm", 1e300, nullptr); }));
    // There must be three lanes, and this leaves two.
    EXPECT_TRUE(refused([](auto& t) { t.removeChild(2, nullptr); }));
    EXPECT_TRUE(refused([](auto& t) { t.getChild(1).setProperty("notes", "not notes", nullptr); }));
    // Lane 0 is edited, so its model cannot be taken from the notes. The last check removes the
    // model of the unedited lane 1, and that is accepted.
    EXPECT_TRUE(refused([](auto& t) { t.getChild(0).removeProperty("model", nullptr); }));
    // Lane indices run from 0 to 2.
    EXPECT_TRUE(refused([](auto& t) { t.getChild(2).setProperty("index", 3, nullptr); }));
    // A child of an unknown kind is passed over and does not spoil the record.
    EXPECT_FALSE(refused([](auto& t) { t.appendChild(juce::ValueTree("Marker"), nullptr); }));
    EXPECT_FALSE(refused([](auto& t) { t.getChild(1).removeProperty("model", nullptr); })); // unedited: model = notes
}

// Bytes of a note list as the state stores them.
juce::String noteText(std::int32_t count, const std::vector<std::tuple<double, double, int, int, int>>& notes)
{
    // Four bytes of count, then 19 bytes a note: two doubles and three single bytes. The count is
    // an argument of its own so that it can disagree with the list.
    juce::MemoryOutputStream stream;
    stream.writeInt(count);
    for (const auto& [start, length, pitch, velocity, active] : notes)
    {
        stream.writeDouble(start);
        stream.writeDouble(length);
        // The cast keeps the low eight bits, so 200 and 255 are stored as those bytes. The reader
        // has to take them as unsigned to bring them down to 108 and 127.
        stream.writeByte(static_cast<char>(pitch));
        stream.writeByte(static_cast<char>(velocity));
        stream.writeByte(static_cast<char>(active));
    }
    return stream.getMemoryBlock().toBase64Encoding();
}

TEST_F(State, NoteListsAreKeptInRangeAndRefusedWhenDamaged)
{
    // An empty list is not empty text: it is the encoding of a count of zero, four zero bytes.
    juce::MemoryBlock four(4, true);
    EXPECT_EQ(nurvo::edit::notesToBase64({}), four.toBase64Encoding());

    Notes notes;
    // The notes come in with starts 3.0, 1.0, 1.0, 0.0 and are sorted after being brought into
    // range. Pitch 200 becomes 108 and so follows the 60 that starts with it. Pitch 5 becomes 21,
    // velocity 0 becomes 1, and the active byte 2 counts as true.
    ASSERT_TRUE(nurvo::edit::notesFromBase64(
        noteText(4, {{3.0, 1.0, 5, 0, 1}, {1.0, 0.01, 200, 255, 0}, {1.0, 1.0, 60, 64, 2}, {0.0, 1.0, 21, 1, 1}}), notes));
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[0].start, 0.0);
    EXPECT_EQ(notes[1].pitch, 60); // equal starts by pitch
    EXPECT_TRUE(notes[1].active);
    EXPECT_EQ(notes[2].pitch, 108);
    EXPECT_EQ(notes[2].velocity, 127);
    // 0.01 is raised to the shortest length, 1/32, which a double holds exactly, so an exact
    // comparison works.
    EXPECT_EQ(notes[2].length, 0.03125);
    EXPECT_FALSE(notes[2].active);
    EXPECT_EQ(notes[3].pitch, 21);
    EXPECT_EQ(notes[3].velocity, 1);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Unlike pitch and velocity, a bad start or length is not brought into range: the whole list
    // is refused. The count 0x7fffffff at 19 bytes a note would need about 40.8 billion bytes,
    // more than 32 bits can count, while the text holds none.
    const juce::String damaged[] = {
        noteText(1, {{-1.0, 1.0, 60, 100, 1}}),
        noteText(1, {{0.0, 0.0, 60, 100, 1}}),
        noteText(1, {{nan, 1.0, 60, 100, 1}}),
        noteText(2, {{0.0, 1.0, 60, 100, 1}}), // fewer notes than counted
        noteText(1, {{1e300, 1.0, 60, 100, 1}}), // far beyond any audio
        noteText(1, {{0.0, 1e300, 60, 100, 1}}),
        noteText(-1, {}),
        noteText(0x7fffffff, {}),
        "-8.AAAAAAAAAAAA", // a negative byte count would ask for about 2^64 bytes
        "4000000.AAAAAAAA", // more bytes than the characters hold
        "4.AA!AAA",
        "not base64",
        "",
    };
    for (const auto& text : damaged)
        EXPECT_FALSE(nurvo::edit::notesFromBase64(text, notes)) << text;
}

} // namespace
