#pragma once

namespace nurvo::ui::testing
{

// Hands the framework the X events that a round trip of the message thread read into Xlib's queue, where the
// framework, which waits on the connection's socket, would not see them before the next event arrives.
void handStrandedXEvents();

// A round trip to the X server first, so that every event the server sent before it (a focus change a window
// manager made, say) is handed to the framework too.
void handAllSentXEvents();

} // namespace nurvo::ui::testing
