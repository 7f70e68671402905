#pragma once

namespace nurvo::ui::testing
{

// Hands the framework the X events that a round trip of the message thread read into Xlib's queue, where the
// framework, which waits on the connection's socket, would not see them before the next event arrives.
void handStrandedXEvents();

} // namespace nurvo::ui::testing
