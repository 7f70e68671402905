/*
 * Creates files only under names not yet taken, readable and writable by the owner alone, and
 * streams data into them through a buffer. write() fills the buffer and flushBuffer() empties it
 * to the descriptor; the first write error is kept and stops later flushes.
 */
#include "platform/PrivateFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nurvo::platform
{
namespace
{

int openExclusively(const juce::File& file)
{
    int descriptor;
    do
        descriptor = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            0600);
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

} // namespace

bool createFileExclusively(const juce::File& file)
{
    const int descriptor = openExclusively(file);
    if (descriptor < 0)
        return false;
    ::close(descriptor);
    return true;
}

// At least one byte of buffer is needed: with none, write() would take 0 bytes in each round and
// never end.
ExclusiveFileOutputStream::ExclusiveFileOutputStream(const juce::File& file, std::size_t bufferSize)
    : descriptor(openExclusively(file)), buffer(std::max<std::size_t>(bufferSize, 1))
{
    if (descriptor < 0)
        failure = errno;
}

ExclusiveFileOutputStream::~ExclusiveFileOutputStream()
{
    if (descriptor >= 0)
    {
        // The result is lost here, so a caller that must know whether the last bytes were written
        // flushes before destruction.
        flushBuffer();
        ::close(descriptor);
    }
}

// The system may take only part of the data, so the loop goes on with the rest. After an error the
// unwritten bytes are dropped.
bool ExclusiveFileOutputStream::flushBuffer()
{
    const char* data = buffer.data();
    std::size_t left = buffered;
    while (left > 0 && !failed)
    {
        const ssize_t written = ::write(descriptor, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            failure = written < 0 ? errno : ENOSPC; // a write that takes nothing has found the disk full
            failed = true;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    buffered = 0;
    return !failed;
}

void ExclusiveFileOutputStream::flush()
{
    if (descriptor >= 0)
        flushBuffer();
}

bool ExclusiveFileOutputStream::setPosition(juce::int64 newPosition)
{
    // Flushed before the seek, or the buffered bytes would land at the new position.
    if (!openedOk() || !flushBuffer() || newPosition < 0)
        return false;
    if (::lseek(descriptor, static_cast<off_t>(newPosition), SEEK_SET) < 0)
        return false;
    position = newPosition;
    return true;
}

bool ExclusiveFileOutputStream::write(const void* data, std::size_t numBytes)
{
    if (!good())
        return false;
    const char* bytes = static_cast<const char*>(data);
    // With a 4-byte buffer, 10 bytes go in as 4, 4 and 2, with a flush before the second and
    // third; the last 2 stay buffered, yet position has already advanced by 10.
    while (numBytes > 0)
    {
        if (buffered == buffer.size() && !flushBuffer())
            return false;
        const std::size_t take = std::min(numBytes, buffer.size() - buffered);
        std::memcpy(buffer.data() + buffered, bytes, take);
        buffered += take;
        bytes += take;
        numBytes -= take;
        position += static_cast<juce::int64>(take);
    }
    return true;
}

} // namespace nurvo::platform
