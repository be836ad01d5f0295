// Memory for the token array's large pieces: token blocks and slot arrays
// of 2 MiB and more. The token array fills such a piece once, front to back,
// and gives it back whole; through the heap every one of its pages would be
// faulted in and zeroed at small-page granularity, and a growing slot array
// would be copied. Mapped on its own instead, a piece is aligned to a huge
// page and advised for transparent huge pages, so far fewer pages are
// faulted, and a slot array grows by moving its pages rather than copying
// them.
//
// Building with KVPARSER_TOKEN_MEMORY_ON_HEAP defined takes every piece from
// the heap instead, so that the two can be compared side by side.
#ifndef KVPARSER_SRC_PAGEMEMORY_H
#define KVPARSER_SRC_PAGEMEMORY_H

#include <cstddef>

namespace kvparser
{

// A piece of memory and, when it is mapped on its own, the size of its
// mapping (0 for a piece from the heap).
struct LargeMemory
{
    void* p;
    std::size_t nMapBytes;
};

// bytes of memory, mapped on its own when that pays; throws std::bad_alloc.
LargeMemory AllocateLargeMemory(std::size_t bytes);
void FreeLargeMemory(void* p, std::size_t nMapBytes);
// Moves a mapped piece to a mapping of at least bytes, keeping its content;
// throws std::bad_alloc and leaves the piece as it was when that fails. Only
// for a piece with nMapBytes other than 0.
LargeMemory GrowMappedMemory(void* p, std::size_t nMapBytes, std::size_t bytes);

} // namespace kvparser

#endif
