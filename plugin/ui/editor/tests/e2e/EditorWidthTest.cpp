#include "plugin/ui/editor/tests/support/EditorBed.h"
#include "settings/ProductConfig.h"
#include "settings/RendererSettings.h"
#include "testing/MessageLoop.h"
#include "testing/PrivateDisplay.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cmath>
#include <optional>

// Last: Xlib's names clash with the framework's.
#include "testing/XErrors.h"

namespace nurvo::ui
{
namespace
{

using testing::EditorBed;

// Counts how often a file is written in place or moved into place.
class WriteCounter
{
  public:
    explicit WriteCounter(const juce::File& file) : name(file.getFileName().toStdString())
    {
        file.getParentDirectory().createDirectory();
        descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(descriptor, file.getParentDirectory().getFullPathName().toRawUTF8(),
                          IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~WriteCounter() { close(descriptor); }
    WriteCounter(const WriteCounter&) = delete;
    WriteCounter& operator=(const WriteCounter&) = delete;

    int writes()
    {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t length; (length = read(descriptor, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + length;)
            {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->len > 0 && name == event->name)
                    ++count;
                p += sizeof(inotify_event) + event->len;
            }
        return count;
    }

  private:
    std::string name;
    int descriptor = -1;
    int count = 0;
};

// A screen of its own, large enough for every size the menu may fit the editor to.
class EditorWidth : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!screenServer.ready())
            GTEST_SKIP() << "no private X server for the editor window: " << screenServer.why();
        nurvo::testing::ignoreXErrors();
        bed.emplace();
        settingsFile = zv::settings::rendererSettingsFile(makeProductConfig());
        settingsFile.deleteFile();
    }

    static void runMessages(int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds); }

    NurvoEditor& show()
    {
        NurvoEditor& editor = bed->open();
        testing::showOnDesktop(editor);
        // A frame at the editor's size: its window is on the server, where the pointer finds it.
        nurvo::testing::runMessagesUntil([&] { return editor.shell().cpuFrame().getWidth() == editor.getWidth(); });
        return editor;
    }

    std::optional<int> storedWidth() const { return zv::settings::RendererSettings(settingsFile).readInt("editorWidth"); }

    void storeWidth(int width) const { zv::settings::RendererSettings(settingsFile).write("editorWidth", width); }

    // Declared first: the server must be up before the framework opens its connection.
    nurvo::testing::PrivateDisplay screenServer{1920, 1080};
    std::optional<EditorBed> bed;
    juce::File settingsFile;
};

TEST_F(EditorWidth, TheStoredWidthOpensTheEditorAndOnlyUserSizesAreStored)
{
    {
        NurvoEditor& fresh = show();
        EXPECT_EQ(fresh.getWidth(), 1000);
        EXPECT_EQ(fresh.getHeight(), 620);
        bed->close();
        EXPECT_FALSE(storedWidth().has_value()) << "the design size is not a choice to remember";
    }
    for (const int ignored : {480, 2400})
    {
        storeWidth(ignored);
        bed->processor->editorWidth.store(0);
        NurvoEditor& editor = show();
        EXPECT_EQ(editor.getWidth(), 1000) << ignored;
        bed->close();
        EXPECT_EQ(storedWidth(), ignored);
    }
    storeWidth(1500);
    bed->processor->editorWidth.store(0);
    NurvoEditor& wide = show();
    EXPECT_EQ(wide.getWidth(), 1500);
    EXPECT_EQ(wide.getHeight(), 930);
    EXPECT_EQ(bed->processor->editorWidth.load(), 1500);
}

TEST_F(EditorWidth, ACornerDragIsStoredOnceAfterItEndsAndTheNextEditorOpensAtIt)
{
    NurvoEditor& editor = show();
    ASSERT_EQ(editor.getWidth(), 1000);
    WriteCounter writes(settingsFile);

    // The framework's corner resizer sits in the last 18 pixels; xdotool drags it as a user would.
    juce::StringArray drag{"/usr/bin/xdotool", "mousemove", "991", "611", "sleep", "0.2", "mousedown", "1"};
    for (int step = 1; step <= 20; ++step)
        drag.addArray({"sleep", "0.03", "mousemove", juce::String(991 + 15 * step), juce::String(611 + 9 * step)});
    drag.addArray({"sleep", "0.05", "mouseup", "1"});
    if (!juce::File(drag[0]).existsAsFile())
        GTEST_SKIP() << "xdotool is not installed";
    juce::ChildProcess pointer;
    ASSERT_TRUE(pointer.start(drag, 0));
    while (pointer.isRunning())
        runMessages(10);
    EXPECT_EQ(writes.writes(), 0) << "nothing is stored during the drag";

    // The last moves may still be on their way from the server: the stored width is the final one.
    nurvo::testing::runMessagesUntil([&] { return storedWidth().has_value(); });
    runMessages(600);
    const int width = editor.getWidth();
    EXPECT_GT(width, 1200);
    EXPECT_EQ(editor.getHeight(), std::lround(width * 0.62));
    EXPECT_EQ(storedWidth(), width);
    EXPECT_EQ(writes.writes(), 1);

    bed->close();
    bed->processor = std::make_unique<NurvoProcessor>(); // a new instance, as after a restart
    NurvoEditor& reopened = show();
    EXPECT_EQ(reopened.getWidth(), width);
}

} // namespace
} // namespace nurvo::ui
