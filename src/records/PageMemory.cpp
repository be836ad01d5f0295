/*
 * Hands out large pieces of memory from one of two sources, an anonymous mapping or the heap, and
 * records which in nMapBytes. That value has to travel with the pointer: freeing picks munmap or
 * delete[] by it, and growing passes it to mremap as the old size.
 */
#include "records/PageMemory.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace kvparser
{

namespace
{
constexpr std::size_t kHugePage = std::size_t(2) << 20;

#ifdef KVPARSER_TOKEN_MEMORY_ON_HEAP
constexpr bool kMapLargePieces = false;
#else
constexpr bool kMapLargePieces = true;
#endif

std::size_t RoundToPages(std::size_t bytes)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

void AdviseHugePages(void* p, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    madvise(p, bytes, MADV_HUGEPAGE); // advice only: a refusal changes nothing
#else
    (void)p;
    (void)bytes;
#endif
}

// bytes is a whole number of pages. Mapped with a huge page to spare, then
// trimmed to a huge-page boundary at both ends.
void* MapAligned(std::size_t bytes)
{
    // The spare guarantees an aligned start inside the mapping. For 2 MiB mapped at address 3 MiB,
    // the piece becomes 4 to 6 MiB, and 1 MiB is unmapped on each side.
    const std::size_t spare = kHugePage;
    void* raw =
        mmap(nullptr, bytes + spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    // munmap rejects a length of zero, hence both guards.
    if (aligned > start)
        munmap(raw, aligned - start);
    const std::uintptr_t end = aligned + bytes;
    const std::uintptr_t rawEnd = start + bytes + spare;
    if (rawEnd > end)
        munmap(reinterpret_cast<void*>(end), rawEnd - end);
    AdviseHugePages(reinterpret_cast<void*>(aligned), bytes);
    return reinterpret_cast<void*>(aligned);
}
} // namespace

LargeMemory AllocateLargeMemory(std::size_t bytes)
{
    if (kMapLargePieces && bytes >= kHugePage)
    {
        const std::size_t mapped = RoundToPages(bytes);
        return LargeMemory{MapAligned(mapped), mapped};
    }
    // Unlike a fresh mapping, heap memory is not zeroed; the 0 tells callers so.
    return LargeMemory{::operator new[](bytes), 0};
}

void FreeLargeMemory(void* p, std::size_t nMapBytes)
{
    if (nMapBytes)
        munmap(p, nMapBytes);
    else
        ::operator delete[](p);
}

LargeMemory GrowMappedMemory(void* p, std::size_t nMapBytes, std::size_t bytes)
{
    const std::size_t mapped = RoundToPages(bytes);
    // The piece may change address, so pointers into it have to be rebuilt from the result. The
    // new address need not be aligned to a huge page.
    void* moved = mremap(p, nMapBytes, mapped, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED)
        throw std::bad_alloc();
    AdviseHugePages(moved, mapped);
    return LargeMemory{moved, mapped};
}

} // namespace kvparser
