#pragma once

#include <cstddef>
#include <functional>

namespace nurvo
{

// How many threads shareWork runs for `items` items on `threads`: between 1 and the number of items (1 for
// none and for a thread count below 1). Callers size their per-thread scratch by it.
int sharingThreads(std::size_t items, int threads);

// Calls work(worker, item) once for every item in [0, items), on the calling thread and up to
// sharingThreads(items, threads) - 1 more; worker is the thread's index, below sharingThreads. Threads take
// the items in ascending order from a shared counter, so each result must go to the item's own slot. Where
// the system refuses a thread, the threads already running take the items left. When items throw, the
// remaining items are not started and, once every thread has stopped, the exception of the lowest such item
// is rethrown: the one a loop over the items in order would have thrown.
void shareWork(std::size_t items, int threads, const std::function<void(int worker, std::size_t item)>& work);

} // namespace nurvo
