#pragma once

#include <juce_core/juce_core.h>

namespace nurvo::platform
{

// Creates an empty file that did not exist before (mode 0600), never through a symbolic link.
bool createFileExclusively(const juce::File& file);

// A buffered output stream onto a file that it creates itself, exclusively and without following
// a link at the last path step. openedOk() is false when the file existed or could not be made.
class ExclusiveFileOutputStream : public juce::OutputStream
{
public:
    ExclusiveFileOutputStream(const juce::File& file, std::size_t bufferSize);
    ~ExclusiveFileOutputStream() override;

    bool openedOk() const { return descriptor >= 0; }
    // False once any write or flush has failed.
    bool good() const { return openedOk() && !failed; }
    // The errno of the open or write that failed first; 0 while none has.
    int failureCode() const { return failure; }

    void flush() override;
    juce::int64 getPosition() override { return position; }
    bool setPosition(juce::int64 newPosition) override;
    bool write(const void* data, std::size_t numBytes) override;

private:
    bool flushBuffer();

    int descriptor = -1;
    bool failed = false;
    int failure = 0;
    juce::int64 position = 0;
    std::vector<char> buffer;
    std::size_t buffered = 0;
};

} // namespace nurvo::platform
