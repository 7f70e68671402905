/*
 * Checks the plugin's parameter layout the way a host reads it: order, attributes, defaults, text
 * in both directions and the volume curve. The fixture holds a ParameterHost, looks parameters up
 * by identifier and converts between three forms: the plain value (60 %), the normalised 0 to 1
 * value and the text. The table of expected rows is matched to the host's list by index, so order
 * is part of the contract. GoogleTest builds a new fixture for each test, so a value changed in
 * one test does not reach the next.
 */
#include "plugin/processor/ParameterLayout.h"
#include "plugin/processor/tests/support/ParameterHost.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Selects which JUCE parameter class the dynamic_cast in the attribute test must succeed for.
enum class Kind
{
    floating,
    boolean,
    choice,
};

// One expected parameter. Its index in the table is the index the host must report it at.
struct Row
{
    const char* identifier;
    const char* name;
    Kind kind;
    float defaultValue; // plain value; a choice's index
    const char* label;
    bool automatable;
    // Compared with JUCE's version hint. Down the table the numbers never fall (1, 2, 3, 4, 5), so
    // parameters with a higher hint come after those with a lower one.
    int version;
};

// A parameter added to the layout needs a row at the same index here, otherwise the size check
// fails or later rows are compared with the wrong parameter. Identifier and name are separate:
// "vocalAlgo" is shown as "Vocal Notes", and "volumeAudio" as "Audio Volume".
const Row rows[] = {
    {"sensitivity", "Sensitivity", Kind::floating, 60.0f, "%", true, 1},
    {"hold", "Hold", Kind::floating, 50.0f, "%", true, 1},
    {"minLength", "Min Length", Kind::floating, 20.0f, "ms", true, 1},
    {"quantize", "Quantize", Kind::choice, 0.0f, "", true, 1},
    {"key", "Key", Kind::choice, 0.0f, "", true, 1},
    {"tempo", "Tempo", Kind::floating, 120.0f, "BPM", true, 1},
    {"followHost", "Follow Host", Kind::boolean, 0.0f, "", true, 1},
    {"tempoAuto", "Tempo Auto", Kind::boolean, 1.0f, "", true, 1},
    {"listenMix", "Listen Mix", Kind::floating, 50.0f, "%", true, 1},
    {"muteAudio", "Mute Audio", Kind::boolean, 0.0f, "", false, 2},
    {"soloAudio", "Solo Audio", Kind::boolean, 0.0f, "", false, 2},
    {"muteVocals", "Mute Vocals", Kind::boolean, 0.0f, "", false, 2},
    {"soloVocals", "Solo Vocals", Kind::boolean, 0.0f, "", false, 2},
    {"muteMusic", "Mute Music", Kind::boolean, 0.0f, "", false, 2},
    {"soloMusic", "Solo Music", Kind::boolean, 0.0f, "", false, 2},
    {"muteBass", "Mute Bass", Kind::boolean, 0.0f, "", false, 2},
    {"soloBass", "Solo Bass", Kind::boolean, 0.0f, "", false, 2},
    {"soundVocals", "Sound Vocals", Kind::choice, 0.0f, "", false, 3},
    {"soundMusic", "Sound Music", Kind::choice, 0.0f, "", false, 3},
    {"soundBass", "Sound Bass", Kind::choice, 7.0f, "", false, 3},
    {"vocalAlgo", "Vocal Notes", Kind::choice, 0.0f, "", false, 4},
    {"volumeAudio", "Audio Volume", Kind::floating, 0.0f, "dB", true, 5},
    {"volumeVocals", "Vocals Volume", Kind::floating, 0.0f, "dB", true, 5},
    {"volumeMusic", "Music Volume", Kind::floating, 0.0f, "dB", true, 5},
    {"volumeBass", "Bass Volume", Kind::floating, 0.0f, "dB", true, 5},
};

class ParameterLayoutTest : public ::testing::Test
{
protected:
    // Must stay declared before the host: members are built in declaration order and destroyed in
    // reverse, so JUCE is running for the host's whole life.
    juce::ScopedJuceInitialiser_GUI juce;
    nurvo::test::ParameterHost host;

    // Takes a plain value and goes through the normalised form, because getText expects 0 to 1.
    // The result is therefore the text a host would show, with the parameter's range already
    // applied.
    juce::String textOf(const char* identifier, float plainValue)
    {
        auto& parameter = host.parameter(identifier);
        return parameter.getText(parameter.convertTo0to1(plainValue), 0);
    }

    // The reverse path: the text is parsed to a normalised value, then turned back into a plain
    // one for comparison.
    float valueOfText(const char* identifier, const char* text)
    {
        auto& parameter = host.parameter(identifier);
        return parameter.convertFrom0to1(parameter.getValueForText(text));
    }
};

TEST_F(ParameterLayoutTest, HostSeesTheParametersInOrderWithTheirAttributes)
{
    const auto& parameters = host.getParameters();
    // Stops the test on a mismatch, since the loop uses the same index for both lists and a longer
    // parameter list would read past the end of the table.
    ASSERT_EQ(parameters.size(), static_cast<int>(std::size(rows)));
    for (int i = 0; i < parameters.size(); ++i)
    {
        const Row& row = rows[i];
        SCOPED_TRACE(row.identifier);
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]);
        // An assertion and not an expectation, because the pointer is dereferenced from here on.
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->getParameterID(), row.identifier);
        // The argument is a maximum length. 100 is longer than any name in the table, so nothing
        // is cut.
        EXPECT_EQ(parameter->getName(100), row.name);
        EXPECT_EQ(parameter->getLabel(), row.label);
        EXPECT_EQ(parameter->isAutomatable(), row.automatable);
        EXPECT_EQ(parameter->getVersionHint(), row.version);
        EXPECT_EQ(parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_FALSE(parameter->isMetaParameter());
        EXPECT_FALSE(parameter->isOrientationInverted());
        // getDefaultValue is normalised, so it is converted before the comparison. For a choice
        // the plain value is the index: the row for "soundBass" holds 7, the eighth sound.
        EXPECT_FLOAT_EQ(parameter->convertFrom0to1(parameter->getDefaultValue()), row.defaultValue);
        // A new host must also start at the default, not just report it.
        EXPECT_FLOAT_EQ(parameter->convertFrom0to1(parameter->getValue()), row.defaultValue);
        switch (row.kind)
        {
        case Kind::floating: EXPECT_NE(dynamic_cast<juce::AudioParameterFloat*>(parameter), nullptr); break;
        case Kind::boolean: EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(parameter), nullptr); break;
        case Kind::choice: EXPECT_NE(dynamic_cast<juce::AudioParameterChoice*>(parameter), nullptr); break;
        }
    }
}

TEST_F(ParameterLayoutTest, ChoiceListsAndFreshDefaults)
{
    // Index 0 is "Auto"; after it come major and minor in turn for the twelve roots. With C as
    // root 0, root r has major at 1 + 2r and minor at 2 + 2r: A is root 9, so "A maj" is at 19,
    // and "B min" is at 2 + 2 * 11 = 24. That makes 25 entries.
    const auto keys = nurvo::params::keyChoices();
    ASSERT_EQ(keys.size(), 25);
    EXPECT_EQ(keys[0], "Auto");
    EXPECT_EQ(keys[1], "C maj");
    EXPECT_EQ(keys[2], "C min");
    EXPECT_EQ(keys[1 + 2 * 9], "A maj");
    EXPECT_EQ(keys[2 + 2 * 1], "C# min");
    EXPECT_EQ(keys[24], "B min");

    // The order matters as much as the names, since a choice parameter's plain value is an index
    // into its list. Moving "Synth Bass" away from index 7 would change what the default of
    // "soundBass" means.
    EXPECT_EQ(nurvo::params::soundNames(),
              juce::StringArray({"Soft Keys", "E-Piano", "Pluck", "Bell", "Organ", "Pad", "Lead", "Synth Bass",
                                 "Sub Bass", "Sine"}));

    // The choices member belongs to the derived class, so the cast has to succeed before the list
    // can be read.
    auto* quantize = dynamic_cast<juce::AudioParameterChoice*>(&host.parameter("quantize"));
    ASSERT_NE(quantize, nullptr);
    EXPECT_EQ(quantize->choices,
              juce::StringArray({"Off", "1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T"}));
    EXPECT_EQ(quantize->getCurrentValueAsText(), "Off");
    EXPECT_EQ(host.parameter("key").getCurrentValueAsText(), "Auto");
    EXPECT_EQ(host.parameter("soundBass").getCurrentValueAsText(), "Synth Bass");
    EXPECT_EQ(host.parameter("vocalAlgo").getCurrentValueAsText(), "Neural");
    EXPECT_EQ(host.parameter("minLength").getCurrentValueAsText(), "20 ms");
}

TEST_F(ParameterLayoutTest, ValueToText)
{
    struct Case
    {
        const char* identifier;
        float value;
        const char* text;
    };
    // Volumes have three special forms: the bottom of the range, -60, reads "-inf dB", values
    // above zero get a plus sign, and 0.04, which is nearer to 0 than to 0.1, reads as a bare "0
    // dB". Tempo text carries no unit.
    const Case cases[] = {
        {"sensitivity", 60.0f, "60 %"},     {"listenMix", 0.0f, "0 %"},
        {"minLength", 20.0f, "20 ms"},      {"tempo", 120.0f, "120.0"},
        {"tempo", 99.9f, "99.9"},           {"volumeAudio", -60.0f, "-inf dB"},
        {"volumeAudio", 0.04f, "0 dB"},     {"volumeVocals", 3.0f, "+3.0 dB"},
        {"volumeMusic", -12.0f, "-12.0 dB"}, {"volumeBass", 3.5f, "+3.5 dB"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.identifier) + " " + c.text);
        EXPECT_EQ(textOf(c.identifier, c.value), c.text);
    }

    // The editor's own text functions round halves to even and keep a second decimal when needed.
    EXPECT_EQ(nurvo::params::percentText(60.5f), "60 %");
    EXPECT_EQ(nurvo::params::percentText(61.5f), "62 %");
    // A small negative value must not come out as "-0 %".
    EXPECT_EQ(nurvo::params::percentText(-0.4f), "0 %");
    EXPECT_EQ(nurvo::params::msText(20.5f), "20 ms");
    EXPECT_EQ(nurvo::params::tempoText(120.0), "120.0");
    // At least one decimal is shown, and a second only if it is not zero: 120 gives "120.0" but
    // 120.25 stays whole. 99.96 must not be rounded up to 100.0.
    EXPECT_EQ(nurvo::params::tempoText(120.25), "120.25");
    EXPECT_EQ(nurvo::params::tempoText(99.95), "99.95");
    EXPECT_EQ(nurvo::params::tempoText(99.96), "99.96");
}

TEST_F(ParameterLayoutTest, TextToValueKeepsTheSignAndClampsToTheRange)
{
    struct Case
    {
        const char* identifier;
        const char* text;
        float value;
    };
    // The negative inputs prove that the sign is read before clamping: "-100" as a tempo gives the
    // minimum 40, whereas a dropped sign would give 100, a legal tempo. Units after the number are
    // ignored, "-INF" is accepted in capitals, and "33.4" lands on the whole percent 33.
    const Case cases[] = {
        {"sensitivity", "75 %", 75.0f}, {"sensitivity", "-20", 0.0f},  {"sensitivity", "", 0.0f},
        {"hold", "250", 100.0f},        {"minLength", "120 ms", 120.0f}, {"minLength", "-5", 20.0f},
        {"tempo", "98.5", 98.5f},       {"tempo", "-100", 40.0f},      {"tempo", "140 BPM", 140.0f},
        {"listenMix", "33.4", 33.0f},   {"volumeAudio", "-INF", -60.0f}, {"volumeAudio", "-6.5 dB", -6.5f},
        {"volumeAudio", "+3 dB", 3.0f}, {"volumeAudio", "12", 6.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.identifier) + " \"" + c.text + "\"");
        // A small tolerance is needed because the value passes through the normalised form and
        // back.
        EXPECT_NEAR(valueOfText(c.identifier, c.text), c.value, 1e-4f);
    }
}

TEST_F(ParameterLayoutTest, TextRoundTripsThroughTheHost)
{
    const char* identifiers[] = {"sensitivity", "hold", "minLength", "listenMix", "tempo", "volumeBass"};
    // One list serves parameters with different ranges, so many values lie outside a given range
    // on purpose.
    const float values[] = {-60.0f, -12.0f, -0.5f, 0.0f, 20.0f, 55.0f, 99.9f, 123.4f, 300.0f};
    for (const char* identifier : identifiers)
    {
        auto& parameter = host.parameter(identifier);
        const auto range = parameter.getNormalisableRange().getRange();
        for (float value : values)
        {
            // Brings the raw value into the parameter's range and onto its steps first, so the
            // round trip starts from something the parameter can hold. For example -60 as a tempo
            // becomes 40, and 300 as a volume becomes 6.
            const float legal = parameter.convertFrom0to1(parameter.convertTo0to1(value));
            const auto text = parameter.getText(parameter.convertTo0to1(legal), 0);
            SCOPED_TRACE(juce::String(identifier) + " " + text);
            const float parsed = parameter.convertFrom0to1(parameter.getValueForText(text));
            // Volumes within 0.05 of zero print as "0 dB", so parsing must give zero itself, even
            // if the curve left a tiny remainder in the legal value.
            if (juce::String(identifier) == "volumeBass" && legal > -0.05f && legal < 0.05f)
                EXPECT_FLOAT_EQ(parsed, 0.0f);
            else
                EXPECT_NEAR(parsed, legal, 1e-3f);
            EXPECT_GE(parsed, range.getStart());
            EXPECT_LE(parsed, range.getEnd());
        }
    }
}

TEST_F(ParameterLayoutTest, VolumeMappingPutsMinusTwelveDecibelsAtTheMiddleAndSnapsToTenths)
{
    auto& volume = host.parameter("volumeVocals");
    const auto& range = volume.getNormalisableRange();
    // The bare range may miss -12 by a rounding error, hence the tolerance; the parameter's own
    // conversion on the next line also snaps to a step.
    EXPECT_NEAR(range.convertFrom0to1(0.5f), -12.0f, 1e-4f);
    EXPECT_FLOAT_EQ(volume.convertFrom0to1(0.5f), -12.0f);
    EXPECT_NEAR(range.convertTo0to1(-12.0f), 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(range.convertFrom0to1(0.0f), -60.0f);
    EXPECT_FLOAT_EQ(range.convertFrom0to1(1.0f), 6.0f);
    // Input outside 0 to 1, and plain values outside -60 to 6, are held at the nearest end.
    EXPECT_FLOAT_EQ(range.convertFrom0to1(-1.0f), -60.0f);
    EXPECT_FLOAT_EQ(range.convertTo0to1(-80.0f), 0.0f);
    EXPECT_FLOAT_EQ(range.convertTo0to1(10.0f), 1.0f);
    // The curve is a power of the linear proportion. The exponent is chosen so that -12 dB, at (60
    // - 12) / 66 = 48/66 of the range, maps to 0.5. It is about 2.18, which puts 0 dB, at 60/66,
    // near 0.81.
    EXPECT_FLOAT_EQ(range.convertTo0to1(0.0f), std::pow(60.0f / 66.0f, std::log(0.5f) / std::log(48.0f / 66.0f)));

    // Steps are 0.1 dB: -12.04 goes to the nearer -12.0, while the halfway value -12.05 goes down
    // to -12.1. Values beyond the ends snap to the ends.
    EXPECT_FLOAT_EQ(range.snapToLegalValue(-12.04f), -12.0f);
    EXPECT_FLOAT_EQ(range.snapToLegalValue(-12.05f), -12.1f);
    EXPECT_FLOAT_EQ(range.snapToLegalValue(7.0f), 6.0f);
    EXPECT_FLOAT_EQ(range.snapToLegalValue(-75.0f), -60.0f);

    // The parameter object itself stores the snapped value.
    volume.setValueNotifyingHost(range.convertTo0to1(-12.04f));
    EXPECT_FLOAT_EQ(volume.convertFrom0to1(volume.getValue()), -12.0f);
}

} // namespace
