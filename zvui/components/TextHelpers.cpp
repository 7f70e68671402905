#include "zvui/components/TextHelpers.h"

#include "zvui/components/HouseLook.h"

#include <algorithm>
#include <cmath>

namespace zvui::components
{

Font toolkitFont(float size, int32_t weight, float letterSpacing)
{
    Font font;
    font.family = "Inter";
    font.size = size;
    font.weight = weight;
    font.letterSpacing = letterSpacing;
    font.firstFlag = 0;
    font.typefaceFlag = 0;
    font.fittingFlag = 1;
    return font;
}

void paintLabel(PaintContext& context, const std::string& text, int32_t width, int32_t height,
                juce::Colour colour, float textScale)
{
    const float size =
        std::min(std::max(0.34f * static_cast<float>(height), 8.0f * textScale), 10.0f * textScale);
    const auto ceiling = static_cast<int32_t>(std::ceil(size));
    const auto roundedThird = static_cast<int32_t>(roundHalfEven(0.3 * static_cast<double>(height)));
    const int32_t verticalInset = std::max(0, std::min({4, roundedThird, (height - ceiling) / 2}));
    const int32_t horizontalInset =
        std::min(std::min(width, height) / 4 + 2,
                 static_cast<int32_t>(roundHalfEven(0.6 * static_cast<double>(size))));
    if (width <= 2 * horizontalInset)
        return;
    const Font font = toolkitFont(size, 500, 0.06f * size);
    const Rect area{static_cast<float>(horizontalInset), static_cast<float>(verticalInset),
                    static_cast<float>(width - 2 * horizontalInset),
                    static_cast<float>(height - 2 * verticalInset)};
    drawFittedText(context, text, area, font, colour, justification::centred, 2, 2, 0.7f);
}

void drawFittedText(PaintContext& context, std::string_view text, Rect area, const Font& font,
                    juce::Colour colour, int32_t flags, int32_t mode, int32_t maximumLines,
                    float minimumHorizontalScale)
{
    if (!(area.width > 0.0f) || !(area.height > 0.0f) || text.empty())
        return;
    TextOptions options;
    if (flags & justification::right)
        options.horizontalAlignment = 2;
    else if (flags & justification::horizontallyCentred)
        options.horizontalAlignment = 1;
    else
        options.horizontalAlignment = 0;
    if (flags & justification::top)
        options.verticalAlignment = 0;
    else if (flags & justification::bottom)
        options.verticalAlignment = 3;
    else
        options.verticalAlignment = 1;
    options.fitMode = mode == 2 ? 2 : (mode == 1 ? 1 : 0);
    options.renderFlag = 1;
    options.maximumLines = mode == 2 ? maximumLines : 1;
    options.minimumHorizontalScale = mode == 2 ? minimumHorizontalScale : 0.7f;
    context.drawText(text, area, font, Colour::fromFramework(colour.getARGB()), options);
}

} // namespace zvui::components
