#pragma once

#include <juce_events/juce_events.h>

namespace nurvo::app
{

// True when the framework reached an X server (DISPLAY, else ":0.0"). Message thread; it opens the
// framework's connection if none is open yet.
bool hasXDisplay();

// Hands the framework the X events that Xlib has already read into its own queue. The framework waits for
// X events on the connection's socket alone, but every round trip on the message thread (a pointer query by
// a timer, a property read) can read events that arrived meanwhile into Xlib's queue, where the socket no
// longer shows them: a click or a close request then sits there until the next event arrives. Runs on the
// message thread for as long as it lives.
class XEventDrain : private juce::Timer
{
  public:
    XEventDrain();
    ~XEventDrain() override;
    XEventDrain(const XEventDrain&) = delete;
    XEventDrain& operator=(const XEventDrain&) = delete;

  private:
    void timerCallback() override;
};

} // namespace nurvo::app
