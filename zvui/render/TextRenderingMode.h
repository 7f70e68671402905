#pragma once

#include <cstdint>

namespace zvui
{

// The text rendering mode in force: the calling thread's override when one is set, else the process-wide
// mode (0 until set). The unchanged-frame fingerprint folds it into every text run, so a switch of mode
// forces real frames.
uint64_t activeTextRenderingMode();
void setProcessTextRenderingMode(uint64_t mode);

// Overrides the mode for the calling thread while it lives; overrides nest.
class ScopedTextRenderingMode
{
  public:
    explicit ScopedTextRenderingMode(uint64_t mode);
    ~ScopedTextRenderingMode();
    ScopedTextRenderingMode(const ScopedTextRenderingMode&) = delete;
    ScopedTextRenderingMode& operator=(const ScopedTextRenderingMode&) = delete;

  private:
    bool hadOverride;
    uint64_t previous;
};

} // namespace zvui
