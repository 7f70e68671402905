/*
 * Builds, measures, places and refreshes the footer controls and the mixer rows. Each value
 * control is tied to its parameter by a ParamGesture, which wraps a user's change in a named step.
 * The order is build, measure, layout: measuring writes labels into existing controls, and layout
 * shares out the space the measured widths leave. The refresh functions go the other way, from
 * parameters to controls, so changes made elsewhere show up too.
 */
#include "plugin/processor/ParameterLayout.h"
#include "plugin/ui/editor/EditorLook.h"
#include "plugin/ui/editor/EditorShell.h"
#include "plugin/ui/editor/FooterControls.h"
#include "plugin/ui/editor/NurvoEditor.h"
#include "plugin/ui/editor/ParamGesture.h"
#include "plugin/ui/lanes/PixelRect.h"
#include "plugin/ui/lanes/AudioStrip.h"
#include "plugin/ui/lanes/BoxButton.h"
#include "plugin/ui/lanes/FooterChip.h"
#include "plugin/ui/lanes/FooterSeparators.h"
#include "plugin/ui/lanes/FooterToggle.h"
#include "plugin/ui/lanes/LaneView.h"
#include "plugin/ui/lanes/VolumeFader.h"
#include "settings/TextSizes.h"
#include "zvui/components/Buttons.h"

#include <algorithm>
#include <cmath>

namespace nurvo::ui
{

namespace
{

using zvui::components::StripButton;

// Indexed by mixer row, in the order of volumeIds.
constexpr std::array<uint32_t, 4> faderColours{0xff5ac8fau, 0xffc9a2ffu, 0xffecbc2au, 0xff8fd48au};
// The position is the rounded value of the quantize parameter; the same texts are measured for the
// width of the toggle.
constexpr const char* quantizeNames[7] = {"Off", "1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T"};
constexpr uint32_t muteAccent = 0xffaeb6c2u;
constexpr uint32_t soloAccent = 0xffecbc2au;
// In design units, like the widths; the scale is passed along separately when a control is placed.
constexpr float footerTop = 592.0f;
constexpr float footerHeight = 24.0f;

// Used for measuring. A control that draws its label or value in another font would no longer fit
// the width reserved for it.
const TextFont labelFont{9.5f, 500, 0.57f};
const TextFont valueFont{10.0f, 500, 0.2f};

} // namespace

// With Hold the row has one gap a, five gaps m and two gaps o, so a + 5m + 2o should use up free,
// or 176 at most. Without Hold there is no a, which leaves seven gaps.
FooterGaps footerGaps(float free, bool withHold)
{
    if (!withHold)
    {
        // 126 free units give 18 per gap; from 154 on the gaps stay at 22 and the rest remains
        // empty at the right end.
        const float gap = std::min(free / 7.0f, 22.0f);
        return {gap, gap, gap};
    }
    // Eight gaps of 22 make 176.
    if (free >= 176.0f)
        return {22.0f, 22.0f, 22.0f};
    // The seven other gaps keep 22, together 154, and a takes the remainder: 170 free units give a
    // = 16, and the limit of 162 gives a = 8.
    if (free >= 162.0f)
        return {free - 154.0f, 22.0f, 22.0f};
    // Here a stays at 8 and the two o gaps at 22, together 52; the five m gaps share the rest. 132
    // free units give m = 16, and the limit of 92 gives m = 8.
    if (free >= 92.0f)
        return {8.0f, 22.0f, (free - 52.0f) / 5.0f};
    const float gap = free / 8.0f;
    return {gap, gap, gap};
}

// The gesture is kept in the gestures list as well as returned. Every call appends exactly one
// entry, which buildFooter() relies on when it takes the last one. An unknown id yields a gesture
// without a parameter, so users of gesture->parameter must check it.
std::shared_ptr<ParamGesture> NurvoEditor::bindParameter(zvui::components::ValueControl& control, const char* id,
                                                         std::string stepLabel)
{
    auto gesture = std::make_shared<ParamGesture>(parameters.getParameter(id));
    gesture->onBegin = [this] { beginParamStep(); };
    // The closure owns its copy of the label, because it runs long after this call has returned.
    gesture->onEnd = [this, stepLabel = std::move(stepLabel)] { endParamStep(stepLabel); };
    bindValue(control, gesture);
    gestures.push_back(gesture);
    return gesture;
}

// The chip is created inside the root view, which owns it; the returned pointer is for access
// only. The label given here is set again by measureFooter(), which may choose a shorter one.
FooterChip* NurvoEditor::makeChip(const char* label, const char* id, const char* stepLabel, const char* tooltip)
{
    auto* chip = &hostShell->rootView().emplaceChild<FooterChip>(label);
    chip->setTooltip(tooltip);
    bindParameter(*chip, id, stepLabel);
    return chip;
}

FooterToggle* NurvoEditor::makeToggle(const char* label, const char* tooltip, std::function<void()> click)
{
    auto* toggle = &hostShell->rootView().emplaceChild<FooterToggle>(label);
    toggle->setTooltip(tooltip);
    // The wrapper drops clicks that arrive while the editor is closing, so the handlers passed in
    // need no check of their own.
    toggle->onClick = [this, click = std::move(click)]
    {
        if (!closing)
            click();
    };
    return toggle;
}

// Creates the fader, mute and solo button of each row, all hidden. layoutMixerRow() gives them
// their place and shows them.
void NurvoEditor::buildMixer()
{
    zvui::View& root = hostShell->rootView();
    for (std::size_t row = 0; row < 4; ++row)
    {
        auto* fader = &root.emplaceChild<VolumeFader>(faderColours[row]);
        juce::RangedAudioParameter* parameter = parameters.getParameter(volumeIds[row]);
        // Falls back to the id when the parameter is missing. The name also serves as the label of
        // the step that a drag records.
        const std::string name = parameter != nullptr ? parameter->getName(64).toStdString() : volumeIds[row];
        fader->setAccessibleLabel(name);
        fader->setTooltip(name + ". Drag horizontally, Shift for fine adjustment. Double-click for 0 dB.");
        fader->setVisible(false);
        const std::shared_ptr<ParamGesture> gesture = bindParameter(*fader, volumeIds[row], name);
        // The fader shows what the parameter took, in the parameter's own words.
        fader->onChange = [gesture, fader](double value)
        {
            gesture->setValue(value);
            if (gesture->parameter == nullptr)
                return;
            // Reads back instead of trusting the incoming value, since a parameter may round to
            // its own steps. Value and text then both come from what was really stored.
            const float taken = gesture->parameter->getValue();
            fader->setValue(taken);
            fader->setValueText(gesture->parameter->getText(taken, 64).toStdString());
        };
        view.faders[row] = fader;

        const int channel = static_cast<int>(row);
        auto* mute = &root.emplaceChild<BoxButton>("M");
        mute->setTooltip("Mute: leave this row out when you press PLAY");
        // The channel is captured by value, because the loop variable is gone by the time of a
        // click.
        mute->onClick = [this, channel]
        {
            if (!closing)
                toggleMute(channel);
        };
        auto* solo = &root.emplaceChild<BoxButton>("S");
        solo->setTooltip("Solo: play only the soloed rows when you press PLAY");
        solo->onClick = [this, channel]
        {
            if (!closing)
                toggleSolo(channel);
        };
        for (BoxButton* button : {mute, solo})
            button->setVisible(false);
        view.mutes[row] = mute;
        view.solos[row] = solo;
    }
}

// Apart from Hold, the controls made here are used without null checks by measureFooter() and
// layoutFooter(), so this has to run before both.
void NurvoEditor::buildFooter()
{
    zvui::View& root = hostShell->rootView();
    view.sensitivity = makeChip("SENSITIVITY", "sensitivity", "Sensitivity", "How easily a sound counts as a note");
    // The chip is made only if the parameter exists; the measuring, layout and refresh code accept
    // a null pointer for it.
    if (parameters.getParameter("hold") != nullptr)
        view.hold = makeChip("HOLD", "hold", "Hold",
                             "How long notes are held: higher makes them longer, lower cuts them shorter.");
    view.minLength = makeChip("MIN LENGTH", "minLength", "Min Length", "Shortest note that is kept");
    view.quantize = makeToggle("QUANTIZE", "Snap note starts to this grid", [this] { openQuantizeChoices(); });
    view.key = makeToggle("KEY", "The song's key: Auto finds it. Used to show the scale in the lanes.",
                          [this] { openKeyChoices(); });
    // The binding made by this call must stay the newest one until gestures.back() is read below.
    // Another chip made in between would hand the wrong gesture to takeDetectedTempo().
    view.tempo = makeChip("TEMPO", "tempo", "Tempo",
                          "Tempo of the grid: the file's (AUTO), the host's (FOLLOW HOST) or your own");
    // Grabbing the chip in AUTO mode first makes the shown tempo the manual one.
    const std::shared_ptr<ParamGesture> tempoGesture = gestures.back();
    view.tempo->onGestureBegin = [this, tempoGesture] { takeDetectedTempo(*tempoGesture); };

    view.autoTempo = &root.emplaceChild<StripButton>("AUTO", StripButton::toggleMode);
    view.autoTempo->setTooltip("Use the tempo Nurvo finds in the file. Turn it off to set your own.");
    view.autoTempo->onToggle = [this](bool on)
    {
        if (!closing)
            setTempoAuto(on);
    };
    view.followHost = &root.emplaceChild<StripButton>("FOLLOW HOST", StripButton::toggleMode);
    view.followHost->setTooltip(processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone
                                    ? "There is no host here to follow: the grid takes the file's tempo (AUTO) "
                                      "or your own"
                                    : "Use the host's tempo instead of the file's");
    view.followHost->onToggle = [this](bool on)
    {
        if (closing)
            return;
        // The standalone program has no host whose tempo it could follow: there FOLLOW HOST only turns off,
        // and its tooltip says why.
        if (on && processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        {
            // Puts the button back to off, since the tempo mode was not changed.
            view.followHost->setToggled(false);
            return;
        }
        setFollowHost(on);
    };
    for (StripButton* button : {view.autoTempo, view.followHost})
    {
        button->setLook(editorLook());
        // Keeps the two buttons out of the keyboard focus.
        button->setFocusable(false);
    }
    view.mix = makeChip("MIX", "listenMix", "Mix",
                        "What you hear when Nurvo plays: 0 % is the file alone, 100 % the notes alone.");

    view.separators = &root.emplaceChild<FooterSeparators>();
    // layoutFooter() stretches this view over the whole editor, and it is added after the footer
    // controls. If it took pointer events, it could catch those meant for the controls beneath.
    view.separators->setInteractive(false);
}

// Works out each control's width from its widest expected text, and writes the labels and options
// into the controls. Needs to run again when the text size changes, and before layoutFooter(),
// which only reads the results.
void NurvoEditor::measureFooter()
{
    const bool extraLarge = zv::settings::textSizeIndex() == 2;
    // At the largest text size the three longest chip and toggle labels are shortened to leave
    // room for the gaps.
    const char* sensitivityLabel = extraLarge ? "SENS" : "SENSITIVITY";
    const char* minLengthLabel = extraLarge ? "MIN LEN" : "MIN LENGTH";
    const char* quantizeLabel = extraLarge ? "QUANT" : "QUANTIZE";
    const auto labelWidth = [this](const std::string& text) { return measureText(labelFont, text); };
    // Label and value are measured separately because their fonts differ.
    const auto valueWidth = [this](const std::string& text) { return measureText(valueFont, text); };
    // A label of 40 and a widest value of 30 give 40 + 16 + 30 + 2 = 88.
    const auto chipWidth = [&](const char* label, const juce::String& widest)
    { return labelWidth(label) + 16.0f + valueWidth(widest.toStdString()) + 2.0f; };
    const auto options = [&](const std::vector<std::string>& texts)
    {
        std::vector<FooterOption> measured;
        for (const std::string& text : texts)
            measured.push_back({text, valueWidth(text)});
        return measured;
    };
    // The same sum as for a chip plus 10 more, so a label of 40 and a widest option of 30 give 98.
    // With no options the widest value counts as 0.
    const auto toggleWidth = [&](const char* label, const std::vector<FooterOption>& offered)
    {
        float widest = 0.0f;
        for (const FooterOption& option : offered)
            widest = std::max(widest, option.width);
        return labelWidth(label) + 16.0f + widest + 2.0f + 10.0f;
    };

    // One text serves all percent chips, as 100 % is the longest they are expected to show.
    const juce::String percent = params::percentText(100.0f);
    measures.sensitivityChip = chipWidth(sensitivityLabel, percent);
    measures.holdChip = chipWidth("HOLD", percent);
    measures.minLengthChip = chipWidth(minLengthLabel, params::msText(500.0f));
    // Matches the upper limit of 300 to which refreshTempo() clamps the chip's position.
    measures.tempoChip = chipWidth("TEMPO", "300.00");
    measures.mixChip = chipWidth("MIX", percent);
    measures.autoButton = labelWidth("AUTO") + 16.0f;
    measures.followButton = labelWidth("FOLLOW HOST") + 16.0f;

    const std::vector<FooterOption> quantizeOptions =
        options(std::vector<std::string>(std::begin(quantizeNames), std::end(quantizeNames)));
    std::vector<std::string> keys;
    const juce::StringArray choices = params::keyChoices();
    for (const juce::String& choice : choices)
        keys.push_back(choice.toStdString());
    // Starts at 1 because entry 0 is the automatic choice itself. Each key is thus measured twice,
    // alone and behind "Auto", since the chip may show a detected key: 25 choices make 25 + 24 =
    // 49 options.
    for (int choice = 1; choice < choices.size(); ++choice)
        keys.push_back("Auto \u00b7 " + choices[choice].toStdString());
    const std::vector<FooterOption> keyOptions = options(keys);
    measures.quantizeToggle = toggleWidth(quantizeLabel, quantizeOptions);
    measures.keyToggle = toggleWidth("KEY", keyOptions);

    // Sets the text and its measured width together so they cannot drift apart, and skips the chip
    // that may be absent.
    const auto label = [&](FooterChip* chip, const char* text)
    {
        if (chip == nullptr)
            return;
        chip->setLabel(text);
        chip->setLabelWidth(labelWidth(text));
    };
    label(view.sensitivity, sensitivityLabel);
    label(view.hold, "HOLD");
    label(view.minLength, minLengthLabel);
    label(view.tempo, "TEMPO");
    label(view.mix, "MIX");
    view.quantize->setLabel(quantizeLabel);
    view.quantize->setLabelWidth(labelWidth(quantizeLabel));
    view.quantize->setOptions(quantizeOptions);
    view.key->setLabel("KEY");
    view.key->setLabelWidth(labelWidth("KEY"));
    view.key->setOptions(keyOptions);
}

// Places the controls from left to right, with x as the running left edge. If the widths sum to
// 826 without Hold, 126 units are free, each gap is 18, and the row ends at 12 + 826 + 126 = 964.
void NurvoEditor::layoutFooter(float s)
{
    const bool withHold = view.hold != nullptr;
    float used = measures.sensitivityChip + measures.minLengthChip + measures.quantizeToggle + measures.keyToggle
                 + measures.tempoChip + measures.autoButton + measures.followButton + measures.mixChip;
    if (withHold)
        used += measures.holdChip;
    // The sum above must hold exactly the controls placed below; one left out would push the end
    // of the row past its limit.
    const FooterGaps gaps = footerGaps(952.0f - used, withHold);

    float x = 12.0f;
    // Generic because chips and toggles are different types. It advances by the width alone; the
    // caller adds the gap before each control.
    const auto place = [&](auto* control, float width)
    {
        control->setPlacement({x, footerTop, width, footerHeight}, s);
        x += width;
    };
    place(view.sensitivity, measures.sensitivityChip);
    if (withHold)
    {
        x += gaps.a;
        place(view.hold, measures.holdChip);
    }
    x += gaps.m;
    place(view.minLength, measures.minLengthChip);
    x += gaps.m;
    place(view.quantize, measures.quantizeToggle);
    x += gaps.m;
    place(view.key, measures.keyToggle);
    x += gaps.m;
    // Kept for the separator line, which is drawn in the middle of the gap in front of this
    // control.
    const float tempoX = x;
    place(view.tempo, measures.tempoChip);
    // The strip buttons take ready-made pixel bounds and their own text scale here, so they cannot
    // go through place().
    for (auto [button, width] : {std::pair{view.autoTempo, measures.autoButton},
                                 std::pair{view.followHost, measures.followButton}})
    {
        x += gaps.o;
        button->setBounds(pixelRect(x, footerTop, width, footerHeight, s));
        button->setTextScale(s * 1.1875f);
        x += width;
    }
    x += gaps.m;
    const float mixX = x;
    place(view.mix, measures.mixChip);

    view.separators->setBounds({0.0f, 0.0f, static_cast<float>(getWidth()), static_cast<float>(getHeight())});
    // Half a gap back from each left edge: with Tempo at 500 and a gap of 18 the line stands at
    // 491.
    view.separators->setLines({tempoX - gaps.m / 2.0f, mixX - gaps.m / 2.0f}, s);
}

// y is the vertical centre of the row: the controls are 24 high, so y = 112 places them from 100
// to 124.
void NurvoEditor::layoutMixerRow(int row, float y, bool visible)
{
    const float s = scale();
    const float u = y - 12.0f;
    // Only the array index is clamped; the positions below still test the row as it was passed.
    const auto r = static_cast<std::size_t>(std::clamp(row, 0, 3));
    // In row 0 the buttons stand right of the fader, which spans 892 to 946. In the other rows
    // they stand left of it, with solo ending at 876 and the fader starting at 880.
    const float left = row == 0 ? 950.0f : 832.0f;
    view.mutes[r]->setPlacement({left, u, 20.0f, 24.0f}, s);
    view.solos[r]->setPlacement({left + 24.0f, u, 20.0f, 24.0f}, s);
    view.mutes[r]->setVisible(visible);
    view.solos[r]->setVisible(visible);
    const bool single = processor.currentSplitMode() == SplitMode::Single;
    view.faders[r]->setPlacement({row == 0 ? 892.0f : 880.0f, u, 54.0f, 24.0f}, s);
    // In single mode the Vocals and Bass faders stay hidden even in a visible row, while the mute
    // and solo buttons of those rows follow visible alone.
    view.faders[r]->setVisible(visible && !(single && (row == 1 || row == 3)));
}

// Copies parameter values into the chips on each refresh, so automation and preset changes appear
// without a listener here.
void NurvoEditor::refreshFooter()
{
    const auto show = [this](FooterChip* chip, const char* id, bool milliseconds)
    {
        juce::RangedAudioParameter* parameter = parameters.getParameter(id);
        if (chip == nullptr || parameter == nullptr)
            return;
        // The chip's position uses the normalised 0 to 1 value, while its text needs the value in
        // real units.
        const float plain = parameter->convertFrom0to1(parameter->getValue());
        chip->setValue(parameter->getValue());
        chip->setValueText((milliseconds ? params::msText(plain) : params::percentText(plain)).toStdString());
    };
    show(view.sensitivity, "sensitivity", false);
    show(view.hold, "hold", false);
    show(view.minLength, "minLength", true);
    show(view.mix, "listenMix", false);
    // The parameter arrives as a float; rounding and clamping turn it into a valid index for the
    // seven names.
    const int grid = std::clamp(static_cast<int>(std::lround(parameterValue("quantize", 0.0f))), 0, 6);
    view.quantize->setValueText(quantizeNames[grid]);
    view.key->setValueText(keyChipText());
}

// Takes mode and tempo from the processor's time axis rather than from the buttons, so both
// toggles show the mode in force. In manual mode both are off.
void NurvoEditor::refreshTempo()
{
    const tempo::TimeAxis axis = processor.currentTimeAxis();
    view.autoTempo->setToggled(axis.mode == tempo::TempoMode::Detected);
    view.followHost->setToggled(axis.mode == tempo::TempoMode::FollowHost);
    juce::RangedAudioParameter* parameter = parameters.getParameter("tempo");
    if (parameter == nullptr)
        return;
    const bool manual = axis.mode == tempo::TempoMode::Manual;
    // Only manual mode shows the parameter itself; the other modes show the tempo in use and leave
    // the parameter untouched.
    const double shown = manual ? parameter->convertFrom0to1(parameter->getValue()) : axis.tempo;
    // Just the position is clamped, the text is not: a host tempo of 320 puts the chip at its 300
    // end but still reads as 320.
    view.tempo->setValue(manual ? parameter->getValue()
                                : parameter->convertTo0to1(static_cast<float>(std::clamp(shown, 40.0, 300.0))));
    view.tempo->setValueText(params::tempoText(shown).toStdString());
    // The host's tempo is shown, not set: the chip only reads then, and still shows its tooltip.
    const bool following = axis.mode == tempo::TempoMode::FollowHost;
    view.tempo->setReadOnly(following);
    view.tempo->setEnabled(!following);
    view.tempo->setInteractive(true);
}

// Also called from syncSnapshot() when the set of visible lanes changed, so it may run twice in
// one refresh; the comparisons keep the second run cheap.
void NurvoEditor::refreshMixer()
{
    for (std::size_t row = 0; row < 4; ++row)
    {
        if (juce::RangedAudioParameter* volume = parameters.getParameter(volumeIds[row]))
        {
            VolumeFader* fader = view.faders[row];
            const float value = volume->getValue();
            // The empty text matters for a new fader whose initial value already equals the
            // parameter: without that test its text would never be set.
            if (fader->value() != value || fader->valueText().empty())
            {
                fader->setValue(value);
                fader->setValueText(volume->getText(value, 64).toStdString());
            }
        }
        // Switches are stored as floats, with 0.5 and above counting as on; a missing parameter
        // reads as off.
        view.mutes[row]->setSelected(parameterValue(muteIds[row], 0.0f) >= 0.5f, muteAccent);
        view.solos[row]->setSelected(parameterValue(soloIds[row], 0.0f) >= 0.5f, soloAccent);
    }
    // Entry 0 belongs to the audio strip and entries 1 to 3 to lanes 0 to 2, hence the lane + 1
    // below.
    const std::array<bool, 4> audible = processor.partsAudible();
    view.audioStrip->setAudible(audible[0]);
    for (std::size_t lane = 0; lane < 3; ++lane)
        view.lanes[lane]->setAudible(audible[lane + 1]);
    // The preview is refreshed only when the audible set differs from the one last seen. Muting a
    // row that a solo elsewhere already silences therefore need not trigger it.
    if (audible != audibleSeen)
    {
        audibleSeen = audible;
        if (shownSnapshot != nullptr)
            processor.refreshPreview(*shownSnapshot);
    }
}

} // namespace nurvo::ui
