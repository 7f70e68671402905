#pragma once

#include <juce_events/juce_events.h>

namespace zvui::jucehost
{

// True when the framework reached an X server (DISPLAY, else ":0.0"). Message thread; it opens the
// framework's connection if none is open yet.
bool hasXDisplay();

// Hands the framework the X events that Xlib has already read into its own queue. The framework waits for
// X events on the connection's socket alone, and so does a host's run loop that the framework's socket is
// handed to inside a plug-in; but every round trip on the message thread (a pointer query by a timer, a
// property read, a focus query) can read events that arrived meanwhile into Xlib's queue, where the socket
// no longer shows them: a click, a key or a close request then sits there until the next event arrives.
// Runs on the message thread for as long as it lives; one is enough for every window of the process (hold it
// through a juce::SharedResourcePointer). It opens no connection of its own.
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

// What the drain does on each turn: hands the framework's handler the events already in Xlib's queue, if
// there are any. Message thread.
void handQueuedXEvents();

// Inside a host, Xlib's error handler is the process's: the host's, which may end the host on any error.
// Requests on windows that may be gone (the host's, or ours once the host destroyed its parent) are a matter
// of course for an embedded editor, so from the first call on, for as long as this code stays loaded, errors
// on the framework's own connection are dropped and every other connection's errors still go to the handler
// that was there before. Message thread; each call with an open connection puts it back on top when the host
// has set another handler since (an editor calls it whenever it opens).
void keepOwnXErrorsFromTheHost();

} // namespace zvui::jucehost
