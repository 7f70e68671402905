/*
 * Brings the editor's views up to date with the processor, one refresh() pass at a time. A pass
 * first reads parameters into the footer and header. Then syncSnapshot() turns the session's raw
 * snapshot plus the user's edits into a separate numbered copy, shownSnapshot, which the sound and
 * playhead steps after it read. Fields ending in Seen hold what an earlier pass handled, so
 * unchanged state causes no rebuild. Play clicks and preset steps end in the same update
 * functions, so their effect shows at once.
 */
#include "plugin/processor/ParameterLayout.h"
#include "plugin/ui/editor/NurvoEditor.h"
#include "plugin/ui/editor/StatusTexts.h"
#include "plugin/ui/lanes/AudioStrip.h"
#include "plugin/ui/lanes/BarRuler.h"
#include "plugin/ui/lanes/BoxButton.h"
#include "plugin/ui/lanes/DropPanel.h"
#include "plugin/ui/lanes/FooterToggle.h"
#include "plugin/ui/lanes/LaneEditing.h"
#include "plugin/ui/lanes/LaneView.h"
#include "plugin/ui/lanes/WorkingCard.h"
#include "zvui/components/HeaderBar.h"

#include <algorithm>
#include <cmath>

namespace nurvo::ui
{

namespace
{

// Four text updates a second at most while the progress fraction stands still.
constexpr std::int64_t progressTextInterval = 250'000'000; // nanoseconds
constexpr float baseHeights[3] = {110.0f, 204.0f, 110.0f};

// Inverse direction of beatsToSeconds: at 120 bpm with leadBeats 0.5, 3 seconds give 120 * 3 / 60
// + 0.5 = 6.5 beats. A bpm of zero or less counts as 120, so the result still advances with time.
double beatOfSeconds(const SessionSnapshot& snapshot, double seconds)
{
    const double bpm = snapshot.bpm > 0.0 ? snapshot.bpm : 120.0;
    return bpm * seconds / 60.0 + snapshot.leadBeats;
}

} // namespace

void NurvoEditor::refresh()
{
    // The view pointers start out null; this one stands for the whole set, which the calls below
    // use without further checks.
    if (view.dropPanel == nullptr)
        return;
    refreshFooter();
    if (editing)
        editing->tick();
    refreshTempo();

    if (const std::string title = presetTitle(); title != headerTitle)
    {
        headerTitle = title;
        view.header->setFirstButtonText(title);
    }

    // Must come before the mixer, sound and playhead steps, which hand shownSnapshot on or measure
    // against it.
    syncSnapshot();
    refreshMixer();

    const std::array<int, 3> sounds = processor.soundChoices();
    const juce::StringArray names = params::soundNames();
    for (std::size_t lane = 0; lane < 3; ++lane)
        view.soundToggles[lane]->setValueText(names[sounds[lane]].toStdString());
    if (sounds != soundsSeen)
    {
        // Remembered even without a snapshot: syncSnapshot() refreshes the preview itself when it
        // builds the first one.
        soundsSeen = sounds;
        if (shownSnapshot != nullptr)
            processor.refreshPreview(*shownSnapshot);
    }

    updatePlayhead();
    refreshModeButtons();
    refreshCapture();
}

// Works in two stages: lastRawSnapshot is the session's own object, shownSnapshot a copy with the
// edits filled in. The copy is rebuilt when the raw object, the edit revision or the lane
// visibility changed; otherwise only the progress display moves on.
void NurvoEditor::syncSnapshot()
{
    const std::shared_ptr<const SessionSnapshot> current = processor.session.snapshot();
    if (current == nullptr)
        return;
    // Compares identity, not contents. lastRawSnapshot shares ownership, so the address of the old
    // object cannot be reused by a new one while it is being compared.
    const bool fresh = current != lastRawSnapshot;
    if (fresh)
    {
        // Another analysisStart means another analysis: the shown progress restarts from its value
        // instead of carrying on from the previous run.
        if (lastRawSnapshot == nullptr || lastRawSnapshot->analysisStart != current->analysisStart)
            lastProgress = current->notesProgress;
        lastRawSnapshot = current;
        processor.adoptSnapshot(current);
    }
    if (const auto refusal = processor.takeLateRefusal())
        showOpenRefusal(refusal->file, refusal->sentence, refusal->kept);
    // Runs before the revision check below, so a revision change caused by the key is picked up in
    // the same pass.
    applyKey();

    std::array<bool, 3> visible{true, true, true};
    if (lastRawSnapshot->status == SessionStatus::Ready)
    {
        visible = processor.editSession.visibleLanes();
        // Keyboard editing needs its lane on screen, so the focused lane stays visible even if the
        // edit session hides it. The range test guards the array index.
        if (editing && editing->keyboardMode && editing->focusedLane >= 0 && editing->focusedLane <= 2)
            visible[static_cast<std::size_t>(editing->focusedLane)] = true;
    }

    if (!fresh && shownSnapshot != nullptr && processor.editSession.revision == editRevisionSeen
        && visible == lanesVisible)
    {
        maintainProgress();
        return;
    }

    applyLaneVisibility(visible);
    editRevisionSeen = processor.editSession.revision;
    // The raw snapshot is shared and const, so edits go into a copy of it. Each rebuilt copy gets
    // a new serial, even when the raw object is the same.
    auto copy = std::make_shared<SessionSnapshot>(*lastRawSnapshot);
    processor.editSession.fillView(*copy);
    copy->serial = ++viewSnapshotCounter;
    shownSnapshot = copy;
    processor.refreshPreview(*shownSnapshot);
    if (relayoutLanes)
    {
        relayoutLanes = false;
        refreshMixer();
    }

    if (shownSnapshot->status == SessionStatus::Ready)
    {
        const auto& edits = processor.editSession;
        // Everything that decides where the stopped preview stands. A change in one of the four
        // values moves the position: a range from 4 to 8 puts it at beat 4, an empty range with
        // the marker at 6 puts it at beat 6, and a negative marker leaves it alone.
        const std::array<double, 4> state{static_cast<double>(edits.activeLane), edits.insertMarker,
                                          edits.rangeStart, edits.rangeEnd};
        // The first Ready pass only records the state, so becoming ready does not move the preview
        // position.
        if (rangeSeen && state != rangeStateSeen)
        {
            const double position = edits.rangeEnd > edits.rangeStart ? edits.rangeStart : edits.insertMarker;
            if (position >= 0.0)
                processor.setPreviewPosition(shownSnapshot->beatsToSeconds(position), false);
        }
        rangeStateSeen = state;
        rangeSeen = true;
    }
    else
        rangeSeen = false;

    showSnapshot();
}

// Covers the passes in which no new snapshot arrived: the shown progress is worked out again from
// the old raw snapshot and the current time. Applies only to a single analysis with no download
// fraction (a negative value).
void NurvoEditor::maintainProgress()
{
    const SessionSnapshot& raw = *lastRawSnapshot;
    if (raw.status != SessionStatus::Analysing || !raw.single || raw.downloadFraction >= 0.0f)
        return;
    const std::int64_t time = now();
    const float shown = shownProgress(raw, lastProgress);
    // A changed fraction goes through at once; the text alone waits for its interval.
    if (shown == lastProgress && time < nextProgressTextAt)
        return;
    nextProgressTextAt = time + progressTextInterval;
    std::string text = progressText(raw, time);
    if (!(shown == lastProgress && text == view.workingCard->detail))
        view.workingCard->setProgress(raw.splitProgress, shown, -1.0f, std::move(text));
    lastProgress = shown;
}

// Choice 0 means automatic detection, 1 to 24 are fixed keys. Without a session the detected key
// is dropped; with a fixed choice it is left as it was.
void NurvoEditor::applyKey()
{
    const int choice = std::clamp(static_cast<int>(std::lround(parameterValue("key", 0.0f))), 0, 24);
    std::optional<edit::Key> key;
    if (choice > 0)
        key = edit::keyFromChoice(choice);
    else if (!processor.editSession.hasSession)
        detectedKey.reset();
    else
    {
        const auto& lanes = processor.editSession.lanes;
        // Lane 0 does not take part in the detection.
        detectedKey = edit::detectKey({&lanes[1].notes, &lanes[2].notes});
    }
    if (choice == 0)
        key = detectedKey;
    processor.editSession.setKey(key);
}

// Passes one visibility set on to the editing layer, the processor and the lane heights, so that
// the three agree.
void NurvoEditor::applyLaneVisibility(const std::array<bool, 3>& visible)
{
    const bool changed = visible != lanesVisible;
    lanesVisible = visible;
    const bool shown[3] = {visible[0], visible[1], visible[2]};
    if (editing)
        editing->setLanesShown(shown);
    // A set bit means hidden, bit 0 for lane 0: with only the middle lane hidden the mask is 2,
    // with the last two hidden it is 6.
    processor.hiddenLanes.store((visible[0] ? 0 : 1) | (visible[1] ? 0 : 2) | (visible[2] ? 0 : 4));
    heights = splitHeights(shown, baseHeights);
    // A hidden lane is given its base height rather than the one from splitHeights, so the middle
    // lane gets 203 while hidden.
    processor.editSession.setLaneHeights((visible[0] ? heights[0] : baseHeights[0]) - 1.0f,
                                         (visible[1] ? heights[1] : baseHeights[1]) - 1.0f,
                                         (visible[2] ? heights[2] : baseHeights[2]) - 1.0f);
    if (changed)
        relayoutLanes = true;
}

// Has three cases: not ready clears the playhead everywhere, stopped shows it on the audio strip
// alone, and playing shows it on the strip, the lanes and the ruler.
void NurvoEditor::updatePlayhead()
{
    const bool ready = shownSnapshot != nullptr && shownSnapshot->status == SessionStatus::Ready;
    const bool playing = processor.previewPlayer.isPlaying();
    view.play->setText(ready && playing ? "Stop" : "Play");

    Playhead none;
    if (!ready)
    {
        view.audioStrip->setPlayhead(none);
        for (LaneView* lane : view.lanes)
            lane->setPlayhead(none);
        view.ruler->setPlayhead(none);
        return;
    }
    if (!playing)
    {
        view.audioStrip->setPlayhead({beatOfSeconds(*shownSnapshot, processor.previewPosition), 0.45f});
        for (LaneView* lane : view.lanes)
            lane->setPlayhead(none);
        view.ruler->setPlayhead(none);
        return;
    }

    const double beat = beatOfSeconds(*shownSnapshot, processor.previewPlayer.position());
    auto& edits = processor.editSession;
    const double start = edits.viewStart;
    const double length = edits.viewLength;
    // Turning the page under a running drag or keyboard edit would move the notes away from the
    // user.
    const bool userHoldsTheView = editing && (editing->keyboardMode || editing->dragRunning());
    if (length > 0.0 && (beat < start || beat >= start + length) && !userHoldsTheView)
    {
        // Moves by whole view lengths, counted from the present start. With start 4, length 16 and
        // beat 37, floor(33 / 16) = 2 pages, so the new start is 36. A beat before the view gives
        // a negative count and pages back.
        edits.setView(std::floor((beat - start) / length) * length + start, length);
        if (edits.viewStart != start)
            syncSnapshot();
    }
    const Playhead head{beat, 0.85f};
    view.audioStrip->setPlayhead(head);
    for (LaneView* lane : view.lanes)
        lane->setPlayhead(head);
    view.ruler->setPlayhead(head);
}

// Stops whatever is playing, even if the snapshot is no longer ready; starting needs a ready one.
void NurvoEditor::playClicked()
{
    if (processor.previewPlayer.isPlaying())
        processor.stopPreview();
    else if (shownSnapshot != nullptr && shownSnapshot->status == SessionStatus::Ready)
    {
        // Takes in edits made since the last pass, so playback starts from the current notes.
        syncSnapshot();
        const double start = processor.editSession.rangeStart;
        const double end = processor.editSession.rangeEnd;
        if (end > start)
            processor.startPreview(shownSnapshot->beatsToSeconds(start), shownSnapshot->beatsToSeconds(end));
        else
            processor.startPreview(0.0, 0.0);
    }
    updatePlayhead();
}

std::string NurvoEditor::presetTitle() const
{
    const auto& presets = *processor.presetController;
    std::string title = presets.currentName();
    if (presets.isModified())
        title += " \u00b7 edited";
    return title;
}

// Zero and negative directions step back, positive ones forward. The list is reloaded first so
// that count and current index describe the same list.
void NurvoEditor::stepPreset(int direction)
{
    auto& presets = *processor.presetController;
    presets.reload(0);
    const int count = static_cast<int>(presets.list().size());
    if (count == 0)
        return;
    const int current = presets.currentIndex();
    // Without a current preset, stepping back starts at the last entry and stepping forward at the
    // first.
    int target = direction <= 0 ? count - 1 : 0;
    // Adding count keeps the left side of % from going negative: from index 0 of 5, back gives (0
    // - 1 + 5) % 5 = 4.
    if (current >= 0)
        target = (current + (direction <= 0 ? -1 : 1) + count) % count;
    if (presets.selectPreset(target))
        refresh();
}

} // namespace nurvo::ui
