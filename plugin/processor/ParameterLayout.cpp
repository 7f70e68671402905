/*
 * Builds the plugin's parameter list together with the text shown and parsed for its values.
 * createLayout adds parameters through addFloat, addBool and addChoice; a TextRule picks the two
 * text conversions of a float, and Automation tells whether the host may automate a switch or
 * choice. Saved states refer to parameters by identifier and to choices by index, so renaming an
 * identifier or reordering a list changes what existing projects load.
 */
#include "plugin/processor/ParameterLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace nurvo::params
{
namespace
{

// The floor stands for silence and is shown as "-inf dB". volumeSkew has the distances 48 and 66
// written out from these limits, so a change here needs one there.
constexpr float minimumDecibels = -60.0f;
constexpr float maximumDecibels = 6.0f;

// Rounds halves to even, so 60.5 reads 60 and 61.5 reads 62.
long long roundHalfToEven(double value)
{
    // floor rounds downwards for negative values too, so the difference stays from 0 up to 1: -2.5
    // gives lower -3 and difference 0.5, and since -3 is odd the result is -2.
    const double lower = std::floor(value);
    const double difference = value - lower;
    if (difference > 0.5)
        return static_cast<long long>(lower) + 1;
    if (difference < 0.5)
        return static_cast<long long>(lower);
    const auto lowerInteger = static_cast<long long>(lower);
    return (lowerInteger % 2 == 0) ? lowerInteger : lowerInteger + 1;
}

juce::String formatted(const char* format, double value)
{
    char text[64];
    // snprintf cuts text that does not fit the buffer and always ends it with a null.
    std::snprintf(text, sizeof(text), format, value);
    return juce::String(text);
}

juce::String decibelText(float value)
{
    if (value <= minimumDecibels)
        return "-inf dB";
    // Values that would print as "0.0" or "-0.0" read as plain zero; -0.04 is one.
    if (std::abs(value) < 0.05f)
        return "0 dB";
    return formatted(value > 0.0f ? "+%.1f dB" : "%.1f dB", static_cast<double>(value));
}

// Keeps digits, the decimal point and the minus sign, so "-20" stays negative and the
// parameter's range clamps it; units and other decoration are dropped.
float numberFromText(const juce::String& text)
{
    const auto kept = text.retainCharacters("0123456789.-");
    return kept.getFloatValue();
}

float decibelsFromText(const juce::String& text)
{
    // Lets "-inf dB" from decibelText be typed or pasted back as the floor. Other text is read as
    // a leading number, so "-12.5 dB" gives -12.5.
    if (text.containsIgnoreCase("inf"))
        return minimumDecibels;
    return text.getFloatValue();
}

// Places -12 dB at the middle of the normalised range.
float volumeSkew()
{
    // -12 dB lies 48 of 66 dB above the floor, a proportion of about 0.727. The exponent that
    // turns this into 0.5 is about 2.18, and it puts 0 dB at about 0.81.
    static const float skew = std::log(0.5f) / std::log(48.0f / 66.0f);
    return skew;
}

juce::NormalisableRange<float> volumeRange()
{
    const float span = maximumDecibels - minimumDecibels;
    // Exact inverse of toNormalised apart from clamping: 0.5 becomes 0.727, times 66 is 48, and 48
    // above -60 is -12 dB. The first two arguments are the range limits, which the constants
    // already supply.
    auto fromNormalised = [span](float, float, float normalised)
    {
        float v = std::clamp(normalised, 0.0f, 1.0f);
        // Zero has no finite logarithm and already maps to the floor.
        if (v > 0.0f)
            v = std::exp(std::log(v) / volumeSkew());
        return minimumDecibels + span * v;
    };
    auto toNormalised = [span](float, float, float decibels)
    {
        // Clamping comes before pow, which gives NaN for a negative base with a fractional
        // exponent.
        const float proportion = std::clamp((decibels - minimumDecibels) / span, 0.0f, 1.0f);
        return std::pow(proportion, volumeSkew());
    };
    auto snap = [](float, float, float decibels)
    {
        const float clamped = std::clamp(decibels, minimumDecibels, maximumDecibels);
        // Snaps to steps of 0.1 dB, matching the one decimal in decibelText: -12.34 becomes -12.3.
        return std::round(clamped * 10.0f) / 10.0f;
    };
    return {minimumDecibels, maximumDecibels, fromNormalised, toNormalised, snap};
}

using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

enum class TextRule
{
    percent,
    milliseconds,
    tempo,
    decibels,
};

enum class Automation
{
    automatable,
    notAutomatable,
};

juce::AudioParameterFloatAttributes floatAttributes(TextRule rule, const juce::String& label, Automation automation)
{
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withLabel(label)
                          .withAutomatable(automation == Automation::automatable);
    switch (rule)
    {
    case TextRule::percent:
        return attributes.withStringFromValueFunction([](float value, int) { return percentText(value); })
            .withValueFromStringFunction(numberFromText);
    case TextRule::milliseconds:
        return attributes.withStringFromValueFunction([](float value, int) { return msText(value); })
            .withValueFromStringFunction(numberFromText);
    case TextRule::tempo:
        return attributes
            .withStringFromValueFunction([](float value, int) { return tempoText(static_cast<double>(value)); })
            .withValueFromStringFunction(numberFromText);
    case TextRule::decibels:
        return attributes.withStringFromValueFunction([](float value, int) { return decibelText(value); })
            .withValueFromStringFunction(decibelsFromText);
    }
    // Reached only by a value outside the enumeration, which gets the default text conversions.
    return attributes;
}

// Floats take no Automation argument because they are all automatable. The version is JUCE's
// version hint, which fixes parameter order in Audio Unit hosts: a parameter added later needs a
// higher number, and existing ones must keep theirs.
void addFloat(Layout& layout, const juce::String& identifier, const juce::String& name, juce::NormalisableRange<float> range,
              float defaultValue, TextRule rule, const juce::String& label, int version)
{
    layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{identifier, version}, name, range,
                                                           defaultValue,
                                                           floatAttributes(rule, label, Automation::automatable)));
}

void addBool(Layout& layout, const juce::String& identifier, const juce::String& name, bool defaultValue,
             Automation automation, int version)
{
    layout.add(std::make_unique<juce::AudioParameterBool>(
        juce::ParameterID{identifier, version}, name, defaultValue,
        juce::AudioParameterBoolAttributes().withAutomatable(automation == Automation::automatable)));
}

void addChoice(Layout& layout, const juce::String& identifier, const juce::String& name,
               const juce::StringArray& choices, int defaultIndex, Automation automation, int version)
{
    layout.add(std::make_unique<juce::AudioParameterChoice>(
        juce::ParameterID{identifier, version}, name, choices, defaultIndex,
        juce::AudioParameterChoiceAttributes().withAutomatable(automation == Automation::automatable)));
}

// These words become part of identifiers, such as "volumeAudio" or "muteBass", so they are more
// than display text.
const char* const partWords[] = {"Audio", "Vocals", "Music", "Bass"};

} // namespace

// Auto is index 0, and each root then takes two places, major before minor. Root number 9, "A",
// therefore has its major at 19 and its minor at 20.
juce::StringArray keyChoices()
{
    static const char* const roots[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    juce::StringArray names{"Auto"};
    for (const char* root : roots)
    {
        names.add(juce::String(root) + " maj");
        names.add(juce::String(root) + " min");
    }
    return names;
}

// The position is the stored value. migrateListenSound writes indices 0, 2, 4 and 9 from this
// list, and createLayout uses 7 as the bass default, so new names belong at the end.
juce::StringArray soundNames()
{
    return {"Soft Keys", "E-Piano", "Pluck", "Bell", "Organ", "Pad", "Lead", "Synth Bass", "Sub Bass", "Sine"};
}

juce::String percentText(float value)
{
    return juce::String(roundHalfToEven(static_cast<double>(value))) + " %";
}

juce::String msText(float value)
{
    return juce::String(roundHalfToEven(static_cast<double>(value))) + " ms";
}

juce::String tempoText(double value)
{
    const double tenths = value * 10.0;
    // The tolerance hides small float errors: 120.004 shows "120.0", while 120.25 is half a tenth
    // off and keeps both decimals.
    const bool oneDecimal = std::abs(tenths - std::round(tenths)) < 0.05;
    return formatted(oneDecimal ? "%.1f" : "%.2f", value);
}

Layout createLayout()
{
    Layout layout;
    addFloat(layout, "sensitivity", "Sensitivity", {0.0f, 100.0f, 1.0f}, 60.0f, TextRule::percent, "%", 1);
    addFloat(layout, "hold", "Hold", {0.0f, 100.0f, 1.0f}, 50.0f, TextRule::percent, "%", 1);
    addFloat(layout, "minLength", "Min Length", {20.0f, 500.0f, 1.0f}, 20.0f, TextRule::milliseconds, "ms", 1);
    // currentLaneSettings passes the index of this list to the engine as a number, so "1/8"
    // arrives as 2.
    addChoice(layout, "quantize", "Quantize", {"Off", "1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T"}, 0,
              Automation::automatable, 1);
    addChoice(layout, "key", "Key", keyChoices(), 0, Automation::automatable, 1);
    addFloat(layout, "tempo", "Tempo", {40.0f, 300.0f, 0.1f}, 120.0f, TextRule::tempo, "BPM", 1);
    addBool(layout, "followHost", "Follow Host", false, Automation::automatable, 1);
    addBool(layout, "tempoAuto", "Tempo Auto", true, Automation::automatable, 1);
    addFloat(layout, "listenMix", "Listen Mix", {0.0f, 100.0f, 1.0f}, 50.0f, TextRule::percent, "%", 1);

    for (const char* word : partWords)
    {
        addBool(layout, "mute" + juce::String(word), "Mute " + juce::String(word), false, Automation::notAutomatable,
                2);
        addBool(layout, "solo" + juce::String(word), "Solo " + juce::String(word), false, Automation::notAutomatable,
                2);
    }

    const auto sounds = soundNames();
    addChoice(layout, "soundVocals", "Sound Vocals", sounds, 0, Automation::notAutomatable, 3);
    addChoice(layout, "soundMusic", "Sound Music", sounds, 0, Automation::notAutomatable, 3);
    addChoice(layout, "soundBass", "Sound Bass", sounds, 7, Automation::notAutomatable, 3);
    addChoice(layout, "vocalAlgo", "Vocal Notes", {"Neural", "Algorithmic"}, 0, Automation::notAutomatable, 4);

    // The default of 0 dB equals what restoreState fills in for states that have no volumes.
    for (const char* word : partWords)
        addFloat(layout, "volume" + juce::String(word), juce::String(word) + " Volume", volumeRange(),
                 0.0f, TextRule::decibels, "dB", 5);
    return layout;
}

} // namespace nurvo::params
