#pragma once

namespace nurvo::platform
{

// Names the calling thread for debuggers and system monitors; names past 15 bytes are cut.
void nameCurrentThread(const char* name);

// Asks for a scheduling priority above normal for the calling thread. Best effort: an ordinary user may not
// raise it, and the thread then runs at the normal priority.
void raiseCurrentThreadPriority();

} // namespace nurvo::platform
