// How the process's own heap behaves.
#pragma once

namespace sv::platform {

// Called first thing, before any thread starts: lets `return_free_memory_soon` reach every block.
void keep_heap_small();

// Megabytes just went through the heap (a large response body): once no more have come for a
// while, what the allocator kept of them goes back to the system. Waiting keeps a run of large
// bodies from paying to map the same memory again for each. Safe from any thread.
void return_free_memory_soon();

}  // namespace sv::platform
