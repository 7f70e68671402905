/*
 * Opens the editor's popup menus and turns the picked item id into a parameter change or a lane
 * command. Choice menus go from showChoiceMenu through showPopup to applyChoice; lane menus go
 * from showLaneMenu through showPopup to runLaneMenuResult, which hands sound picks on to
 * applyChoice. The menus run asynchronously, so the editor can be closing or gone when an answer
 * arrives, and that is tested again before anything is changed. Changes are made under a
 * ScopedTreeLock on the host shell.
 */
#include "plugin/ui/editor/EditorShell.h"
#include "plugin/ui/editor/NurvoEditor.h"
#include "plugin/ui/lanes/FooterToggle.h"
#include "plugin/ui/lanes/LaneEditing.h"
#include "plugin/ui/lanes/LaneView.h"
#include "settings/GlassMenuLookAndFeel.h"
#include "zvui/host/ScopedTreeLock.h"

#include <algorithm>
#include <cmath>

namespace nurvo::ui
{

namespace
{

// Null, for a value outside the listed cases, makes applyChoice do nothing.
const char* parameterOf(NurvoEditor::Menu menu)
{
    switch (menu)
    {
    case NurvoEditor::Menu::Quantize: return "quantize";
    case NurvoEditor::Menu::Key: return "key";
    case NurvoEditor::Menu::SoundVocals: return "soundVocals";
    case NurvoEditor::Menu::SoundMusic: return "soundMusic";
    case NurvoEditor::Menu::SoundBass: return "soundBass";
    }
    return nullptr;
}

bool validLane(int lane)
{
    return lane >= 0 && lane <= 2;
}

} // namespace

// Returns at once. The chosen callback runs later, and only for a non-zero result while the editor
// still exists and is not closing, which is why callers can capture a bare this in it.
void NurvoEditor::showPopup(juce::PopupMenu menu, juce::Rectangle<int> screenArea, std::function<void(int)> chosen)
{
    if (closing)
        return;
    // Submenus take the look of the window they open from; the callback keeps it alive until the menu closes.
    auto look = std::make_shared<zv::settings::GlassMenuLookAndFeel>();
    look->setZoom(scale());
    menu.setLookAndFeel(look.get());
    const juce::Component::SafePointer<NurvoEditor> self(this);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this).withTargetScreenArea(screenArea),
                       [self, look, chosen = std::move(chosen)](int result)
                       {
                           // The null test has to come first: the SafePointer clears itself when
                           // the editor is deleted.
                           if (self == nullptr || self->closing)
                               return;
                           zv::settings::repaintOnceMenuHasGone(*self);
                           // JUCE reports 0 when the menu is dismissed without a pick.
                           if (result != 0)
                               chosen(result);
                       });
}

std::vector<ChoiceItem> NurvoEditor::soundItems(int lane) const
{
    const std::array<int, 3> sounds = processor.soundChoices();
    // -1 matches no index, so an invalid lane gets the full list with nothing ticked.
    return soundChoiceItems(validLane(lane) ? sounds[static_cast<std::size_t>(lane)] : -1);
}

std::vector<ChoiceItem> NurvoEditor::choiceItems(Menu menu) const
{
    switch (menu)
    {
    case Menu::Quantize: return quantizeChoiceItems(parameterValue("quantize", 0.0f));
    case Menu::Key: return keyChoiceItems(parameterValue("key", 0.0f));
    case Menu::SoundVocals:
    case Menu::SoundMusic:
    // SoundVocals, SoundMusic and SoundBass have to keep the enum values 2, 3 and 4: subtracting 2
    // gives lane 0, 1 or 2, and runLaneMenuResult adds the 2 back.
    case Menu::SoundBass: return soundItems(static_cast<int>(menu) - 2);
    }
    return {};
}

juce::PopupMenu NurvoEditor::makeChoiceMenu(Menu menu) const
{
    return choicePopup(choiceItems(menu));
}

void NurvoEditor::showChoiceMenu(Menu menu, zvui::Rect anchor)
{
    if (closing)
        return;
    const juce::Rectangle<int> area =
        menuTargetArea(*this, juce::Rectangle<float>(anchor.x, anchor.y, anchor.width, anchor.height));
    showPopup(makeChoiceMenu(menu), area, [this, menu](int result) { applyChoice(menu, result); });
}

// Takes a menu id, not an index: id 3 stores 2.0 in the parameter, since choicePopup numbers its
// items from 1.
void NurvoEditor::applyChoice(Menu menu, int result)
{
    const char* id = parameterOf(menu);
    if (result <= 0 || closing || id == nullptr)
        return;
    zvui::jucehost::ScopedTreeLock lock(*hostShell);
    applyParameterValues({{id, static_cast<float>(result - 1)}});
}

juce::PopupMenu NurvoEditor::makeLaneMenu(int lane) const
{
    if (!validLane(lane) || !editing)
        return {};
    return lanePopup(editing->contextMenu(lane), soundItems(lane));
}

// The lane's origin is already in pixels while the point inside it is unscaled, so only the point
// is multiplied: origin x 100, at.x 20 and scale 1.5 give 130. A scale of zero or less counts as
// 1, and a lane without a view is measured from 0, 0.
juce::Point<int> NurvoEditor::laneMenuPoint(int lane, zvui::Point at) const
{
    const float s = scale() > 0.0f ? scale() : 1.0f;
    zvui::Point origin;
    if (validLane(lane) && view.lanes[static_cast<std::size_t>(lane)] != nullptr)
    {
        const zvui::Rect bounds = view.lanes[static_cast<std::size_t>(lane)]->absoluteBounds();
        origin = {bounds.x, bounds.y};
    }
    const juce::Point<int> local(static_cast<int>(std::lround(origin.x + at.x * s)),
                                 static_cast<int>(std::lround(origin.y + at.y * s)));
    return localPointToGlobal(local);
}

void NurvoEditor::showLaneMenu(int lane, zvui::Point at)
{
    if (closing || !validLane(lane))
        return;
    const juce::Point<int> point = laneMenuPoint(lane, at);
    showPopup(makeLaneMenu(lane), {point.x, point.y, 1, 1},
              [this, lane](int result) { runLaneMenuResult(lane, result); });
}

void NurvoEditor::runLaneMenuResult(int lane, int result)
{
    if (closing || result <= 0 || !validLane(lane))
        return;
    if (result >= soundIdBase)
    {
        // Sound ids count up from soundIdBase while applyChoice expects ids from 1. On lane 1, id
        // 1003 becomes 1003 - 999 = 4 for SoundMusic, which stores 3.
        applyChoice(static_cast<Menu>(2 + lane), result - (soundIdBase - 1));
        return;
    }
    // Taken only after the sound branch has returned, because applyChoice takes the lock itself.
    zvui::jucehost::ScopedTreeLock lock(*hostShell);
    if (editing)
        editing->runMenuCommand(lane, result);
}

void NurvoEditor::openQuantizeChoices()
{
    if (!closing && view.quantize != nullptr)
        showChoiceMenu(Menu::Quantize, view.quantize->absoluteBounds());
}

void NurvoEditor::openKeyChoices()
{
    if (!closing && view.key != nullptr)
        showChoiceMenu(Menu::Key, view.key->absoluteBounds());
}

} // namespace nurvo::ui
