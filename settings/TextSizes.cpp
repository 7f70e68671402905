/*
 * Keeps the process-wide text size and tooltip switch in atomics. The size is stored raw and
 * bounds-checked when read, so an out-of-range number never indexes the table.
 */
#include "settings/TextSizes.h"

namespace zv::settings
{

std::atomic<std::int32_t> currentTextSize{0};
std::atomic<std::int32_t> textSizeRevision{0};
std::atomic<bool> tooltipsEnabled{true};

namespace
{

int validIndex(int size)
{
    return size >= 0 && size < static_cast<int>(textSizes.size()) ? size : 0;
}

} // namespace

int textSizeIndex()
{
    return validIndex(currentTextSize.load());
}

float textScale()
{
    return textSizes[static_cast<std::size_t>(textSizeIndex())].scale;
}

bool setTextSize(int size)
{
    const int previous = currentTextSize.exchange(size);
    if (previous == size)
        return false;
    // Raised after the exchange, so an editor that sees the new revision also reads the new size.
    textSizeRevision.fetch_add(1);
    return true;
}

int textSizeFromKey(std::string_view key)
{
    for (const auto& row : textSizes)
        if (row.key == key)
            return static_cast<int>(row.value);
    return 0;
}

} // namespace zv::settings
