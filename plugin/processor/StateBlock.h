#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace nurvo::state
{

// The host's state block: the magic 0x21324356, the length of the XML text and the text. Read here rather than
// by the framework, which trusts the text to be valid UTF-8; none for a block that is too short, of another
// magic, of length 0 or with the length's top bit set, for text that is not UTF-8 or holds a processing
// instruction besides the leading declaration (the framework's reader can loop on one), and for malformed XML. A
// length beyond the block is cut to the block, and the text ends at its first zero byte.
std::unique_ptr<juce::XmlElement> readStateXml(const void* data, int size);

// Whether every value that restoring reads as a number is plain number text, and the value of every child
// that carries an id (a parameter, for the framework) finite, so that the framework's number readers cannot
// overflow and no parameter takes NaN or infinity.
bool hasReadableNumbers(const juce::XmlElement& state);

} // namespace nurvo::state
