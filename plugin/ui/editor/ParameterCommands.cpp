/*
 * Groups parameter changes into undo steps. beginParamStep takes a snapshot of the ranged
 * parameters, and endParamStep records those whose value differs from it. A depth counter folds
 * nested pairs into the outermost one. Mute, solo and the tempo modes write through
 * applyParameterValues, which brackets its changes with such a pair.
 */
#include "plugin/ui/editor/FooterControls.h"
#include "plugin/ui/editor/NurvoEditor.h"
#include "plugin/ui/editor/ParamGesture.h"

#include <algorithm>

namespace nurvo::ui
{

void NurvoEditor::beginParamStep()
{
    if (paramStepDepth++ > 0)
        return;
    paramsBefore.clear();
    for (juce::AudioProcessorParameter* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            paramsBefore.push_back({ranged, ranged->getValue()});
}

void NurvoEditor::endParamStep(const std::string& label)
{
    // An end without a begin returns before the decrement, so the depth cannot go negative. At
    // depth 2 the inner end leaves 1 and records nothing.
    if (paramStepDepth <= 0 || --paramStepDepth > 0)
        return;
    std::vector<edit::ParamChange> changes;
    // The comparison is exact, and a parameter that was moved and put back gives no entry.
    for (const auto& [parameter, before] : paramsBefore)
        if (const float after = parameter->getValue(); after != before)
            changes.push_back({parameter->getParameterID().toStdString(), before, after});
    paramsBefore.clear();
    if (changes.empty())
        return;
    processor.editSession.recordParameterStep(label, std::move(changes));
    refreshUndoButtons();
}

void NurvoEditor::applyParameterValues(const std::vector<ParameterValue>& values)
{
    std::vector<std::pair<juce::RangedAudioParameter*, float>> found;
    // Unknown ids are skipped. The values come in the parameter's own range, while the host is
    // given 0..1.
    for (const ParameterValue& value : values)
        if (auto* parameter = parameters.getParameter(value.id))
            found.emplace_back(parameter, parameter->convertTo0to1(value.value));

    beginParamStep();
    for (const auto& entry : found)
        entry.first->beginChangeGesture();
    for (const auto& [parameter, normalised] : found)
        parameter->setValueNotifyingHost(normalised);
    for (const auto& entry : found)
        entry.first->endChangeGesture();
    endParamStep(found.empty() ? std::string() : found.front().first->getName(64).toStdString());
    refresh();
}

void NurvoEditor::toggleMute(int channel)
{
    const char* id = muteIds[std::clamp(channel, 0, 3)];
    // The threshold is 0.5: a value of 0.5 counts as on and goes to 0, 0.49 goes to 1.
    applyParameterValues({{id, parameterValue(id, 0.0f) >= 0.5f ? 0.0f : 1.0f}});
    refreshMixer();
}

void NurvoEditor::toggleSolo(int channel)
{
    const char* id = soloIds[std::clamp(channel, 0, 3)];
    applyParameterValues({{id, parameterValue(id, 0.0f) >= 0.5f ? 0.0f : 1.0f}});
    refreshMixer();
}

void NurvoEditor::setTempoAuto(bool on)
{
    // Host following is switched off for either value of on.
    applyParameterValues({{"tempoAuto", on ? 1.0f : 0.0f}, {"followHost", 0.0f}});
}

void NurvoEditor::setFollowHost(bool on)
{
    if (on)
        applyParameterValues({{"followHost", 1.0f}, {"tempoAuto", 0.0f}});
    else
        applyParameterValues({{"followHost", 0.0f}});
}

void NurvoEditor::takeDetectedTempo(ParamGesture& tempo)
{
    // The drag goes on from the tempo AUTO showed: it becomes the manual tempo in the same undo step.
    auto* automatic = parameters.getParameter("tempoAuto");
    if (automatic != nullptr && tempo.parameter != nullptr && parameterValue("tempoAuto", 0.0f) >= 0.5f)
    {
        // The tempo gesture opens before anything is written, so the undo step begun by its
        // onBegin also covers tempoAuto going to 0. It stays open for the drag, and the caller
        // ends it.
        tempo.begin();
        const double detected = std::clamp(processor.currentTimeAxis().tempo, 40.0, 300.0);
        tempo.parameter->setValueNotifyingHost(tempo.parameter->convertTo0to1(static_cast<float>(detected)));
        automatic->beginChangeGesture();
        automatic->setValueNotifyingHost(0.0f);
        automatic->endChangeGesture();
        return;
    }
    tempo.begin();
}

void NurvoEditor::endOpenGestures()
{
    for (const std::shared_ptr<ParamGesture>& gesture : gestures)
        gesture->end();
}

} // namespace nurvo::ui
