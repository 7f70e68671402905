#pragma once

#include "platform/TextCodes.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>

namespace nurvo::platform
{

// Guards in front of the framework's text readers. They step past the end of invalid UTF-8, and their
// number readers overflow on long digit strings and long exponents, so outside text is checked here first.

// A number as the framework writes one: an optional minus, 1 to 9 digits (so that its integer reader
// cannot overflow), an optional fraction and an exponent of at most 3 digits. Nothing else, no spaces.
bool isPlainNumberText(std::string_view text);

// The framework's JSON reader over text that is valid UTF-8, nests at most maxJsonDepth brackets deep and
// holds no number with more than 15 digits before its fraction or more than 3 exponent digits, nor a minus
// outside strings that a digit does not follow at once; none for anything else, including what the reader
// itself refuses.
inline constexpr int maxJsonDepth = 64;
std::optional<juce::var> parseJson(std::string_view text);

// Text that the framework's XML reader can be given: valid UTF-8 holding no processing instruction besides a
// leading declaration, and no document type. On an instruction between elements ("<N><?x?>*") the reader
// steps back over it before reading the text after it, and never returns; through a document type it reads
// whatever file the type names and expands the entities declared there.
bool isReadableXmlText(std::string_view text);

// Called before the framework reads a properties file of its own, whose values may themselves be XML documents
// that the framework parses from the values' text (the standalone wrapper keeps its audio device set-up so).
// True when the file is missing, cannot be read, or its text (after a UTF-8 byte order mark, which the
// framework skips) and the text of each value pass isReadableXmlText. Any other file is moved aside unread to
// "<name>.damaged", replacing an older one, so that the reader finds nothing and the next save writes a new
// file; false when it could not be moved.
bool setAsideUnreadablePropertiesFile(const juce::File& file);

} // namespace nurvo::platform
