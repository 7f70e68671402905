#pragma once

// The X error handler of a host that a plug-in's editor lives in, and the host framework's X connection as
// the tests wait on it. Kept apart from the tests because the framework's X declarations clash with its own
// names.
#include <string>

namespace nurvo::hosttest
{

// From now on every X error of the process is noted, as a host's own handler sees it (some hosts end on the
// first). Errors on the host framework's own connection are left out: on a server without a window manager
// the framework asks for atoms that do not exist. So are those on the test's own probing connection
// (`probeDisplay`, an X Display): a window it asks about may go between its requests.
void noteXErrors(const void* probeDisplay);

// What was noted since the last call, by request and error code ("3 x request 15 error 3, ..."; empty for
// none), and forgets it.
std::string takeNotedXErrors();

// Waits until the server has done every request made so far on the host framework's connection and hands
// the events they caused to the framework. Message thread.
void syncHostConnection();

// Whether events wait in Xlib's queue of the host framework's connection, read but not yet handed on.
bool hostEventsQueued();

} // namespace nurvo::hosttest
