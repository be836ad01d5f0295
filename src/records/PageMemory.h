// Memory for the token array's large pieces: token blocks and slot arrays
// of 2 MiB and more. The token array fills such a piece once, front to back,
// and gives it back whole; through the heap a growing slot array would be
// copied, into pages that are faulted in and zeroed besides the old ones.
// Mapped on its own instead, a slot array grows by moving its pages rather
// than copying them.
//
// A piece is aligned to a huge page but not advised for transparent huge
// pages: where the kernel gives them to every mapping, it backs the piece
// with them; elsewhere it takes small pages. The advice made the cost of a
// parse erratic: a fresh huge page is only cheap while the kernel has one at
// hand, and otherwise waits for memory to be compacted or, on a virtual
// machine, for the host to hand back memory that the guest had returned to
// it, which can cost more than all the small pages it stands for.
//
// Building with KVPARSER_TOKEN_MEMORY_ON_HEAP defined takes every piece from
// the heap instead, and with KVPARSER_TOKEN_MEMORY_HUGE_PAGE_ADVICE defined
// advises every mapped piece for huge pages, so that each can be compared
// side by side with the default.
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
// Moves a mapped piece to a mapping of at least bytes, aligned as a new one
// is, keeping its content; throws std::bad_alloc and leaves the piece as it
// was when that fails. Only for a piece with nMapBytes other than 0.
LargeMemory GrowMappedMemory(void* p, std::size_t nMapBytes, std::size_t bytes);

} // namespace kvparser

#endif
