#include "server/heapmemory.h"

#include <QMutex>

#include <malloc.h>

#include <cstdlib>

namespace heapmemory {

namespace {

// Blocks of this size and more are mapped on their own (frames, large texts) and go back to
// the system when freed. A fixed threshold: glibc's own rises after such blocks are freed,
// and the memory of a large request would then stay taken.
constexpr int kMmapThreshold = 256 * 1024;
// Free memory at the top of an arena is handed back only above this. With glibc's 128 KiB,
// every answer's buffers (a batch of rows, the socket's chunks, libpq's results) went back
// to the system when freed and were faulted in and zeroed again for the next batch: a fifth
// of a session's time went to madvise and its page faults.
constexpr int kTrimThreshold = 16 * 1024 * 1024;
// A free of at least this size (glibc's FASTBIN_CONSOLIDATION_THRESHOLD, 64 KiB) into a
// thread's arena makes glibc consolidate it and trim its top; below kMmapThreshold, so it
// comes from the arena.
constexpr size_t kTrimmingFree = 128 * 1024;

// The threshold is one for all arenas: while one thread lowers it to trim its own arena, no
// other thread restores it.
QMutex g_thresholdMutex;

} // namespace

void configure()
{
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

void giveThreadArenaBack()
{
    QMutexLocker lock(&g_thresholdMutex);
    mallopt(M_TRIM_THRESHOLD, 0);
    // The block comes from this thread's arena, and freeing it trims that arena's top. Other
    // threads freeing large blocks meanwhile trim theirs once too, which costs them a few
    // page faults at most.
    if (void *block = std::malloc(kTrimmingFree)) {
        // Touched, so that the compiler keeps the pair.
        static_cast<volatile char *>(block)[0] = 0;
        std::free(block);
    }
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

void giveFreePagesBack()
{
    malloc_trim(0);
}

} // namespace heapmemory
