#pragma once

// How appserver's heap is kept and handed back to the system (glibc malloc).
//
// Each session runs in a thread of its own, and glibc gives threads arenas of their own (up
// to eight per core), each a heap from which that thread's blocks come. Free memory at the
// top of an arena other than the main one goes back to the system only when a large block
// is freed there while the top exceeds the trim threshold, and malloc_trim hands back the
// free pages between blocks in use but never the top of such an arena. With the threshold
// kept high (configure()), every session left its working memory in its arena: after 200
// sessions had come and gone the process held 30 MB more than before with 4 MB of it in
// use, and more after every such burst.

namespace heapmemory {

// Sets the allocator up for appserver: large blocks mapped on their own, free memory kept
// at the top of each arena up to a threshold, so that a session's buffers are reused from
// batch to batch instead of being handed back and faulted in again. Called first in main.
void configure();

// Hands the top of the calling thread's arena back to the system, down to nothing kept.
// Called by a session's thread once its session is gone, right before the thread ends.
void giveThreadArenaBack();

// Hands every free page of every arena back to the system (malloc_trim).
void giveFreePagesBack();

} // namespace heapmemory
