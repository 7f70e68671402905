#include "plugin/ui/MakeEditor.h"

#include "plugin/processor/NurvoProcessor.h"

namespace nurvo::ui
{

namespace
{

constexpr int designWidth = 1000;
constexpr int designHeight = 620;

// The window a host opens until the product editor takes its place: the design size, a plain fill.
class PlainEditor : public juce::AudioProcessorEditor
{
public:
    explicit PlainEditor(NurvoProcessor& owner) : AudioProcessorEditor(owner)
    {
        setResizable(true, false);
        const int width = owner.editorWidth.load();
        setSize(width > 0 ? width : designWidth, width > 0 ? width * designHeight / designWidth : designHeight);
    }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colour(0xff15171c));
    }

    void resized() override
    {
        static_cast<NurvoProcessor&>(processor).editorWidth.store(getWidth());
    }
};

} // namespace

juce::AudioProcessorEditor* makeEditor(NurvoProcessor& processor)
{
    return new PlainEditor(processor);
}

} // namespace nurvo::ui
