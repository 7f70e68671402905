#pragma once

#include <string>
#include <vector>

namespace nurvo
{

// The GLIBC_TUNABLES value that adds glibc malloc's transparent huge pages and a single heap to `current`
// (null: the variable is unset); each only where `current` does not name it already, whose setting then
// stands. Empty when `current` names both.
std::string heapTunables(const char* current);

// Engine 1.0's acoustic passes free the runtime's tensors after every tile and allocate them again. In 4 KB
// pages the heap top goes back to the system and is faulted in again page by page, hundreds of thousands of
// faults a minute of audio, which at 8 threads cost about a fifth of the run. With malloc's memory on huge
// pages the same memory faults in 2 MB at a time; the results are the same and the peak resident is not
// higher. The threads that work on tiles side by side allocate from that one heap too: a heap of their own
// would be mapped and faulted in afresh for every pass, ten times the faults, and hold its freed tensors
// apart from the others. glibc reads the settings only when a program starts, so this starts the same program
// again in this process (same id, arguments and open files) with the settings added, unless the environment
// already decides them. It restarts at most once (the restarted run says so on standard error, with the
// settings it was given) and never under secure execution, where glibc drops the settings. It returns when it
// makes no restart or the restart fails; the run then goes on as it is.
void restartWithHeapTunables(const std::vector<std::string>& arguments);

// The classic flow's threads that run stem chunks and note batches side by side each took a heap of their own,
// which kept every freed tensor of its runs apart from the others': one heap for all holds 20 minutes of
// Multi in about 150 MB less at the same speed. Called before any other thread starts; a no-op off glibc.
void useOneHeap();

// Engine 1.0's buffers of 4 MB and more (a tile's features, the maps, the waveform) are mapped apart and go
// back to the system when freed. malloc's own threshold rises to 32 MB after the first such free, and then the
// tiles in flight leave the holes of their features in the heap, which keeps them: 20 minutes at 8 threads
// peaked 30-165 MB higher for the same time. A no-op off glibc.
void mapLargeBuffersApart();

} // namespace nurvo
