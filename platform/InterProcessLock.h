#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace nurvo::platform
{

// A named lock shared by every process of the user, held on a lock file in userRuntimeFolder().
// It is only ever tried, never waited on. The lock belongs to this object: two objects with the same
// name exclude each other even inside one process. Released by exit() or by destruction, and by the
// operating system when the process ends.
class InterProcessLock
{
  public:
    explicit InterProcessLock(std::string name);
    ~InterProcessLock();
    InterProcessLock(const InterProcessLock&) = delete;
    InterProcessLock& operator=(const InterProcessLock&) = delete;

    // True when this object now holds the lock (also when it held it already).
    bool tryEnter();
    void exit();

    // The lock file used for the name (for diagnostics and tests).
    juce::File lockFile() const;

  private:
    std::string name;
    int descriptor = -1;
};

} // namespace nurvo::platform
