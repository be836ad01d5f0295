#include "TokenArray.h"
#include "records/TokenBlocks.h"

#include "KvString.h"
#include "ProgramError.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace kvparser
{

namespace
{
// Large blocks and large slot arrays are mapped on their own, aligned for
// transparent huge pages: far fewer pages to fault and zero than through the
// heap, and a slot array grows by moving its pages, not by copying them.
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kMapFrom = kHugePage;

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

// bytes is a whole number of pages.
void* MapBytes(std::size_t bytes)
{
    // Mapped with room to spare, then trimmed to a huge-page boundary.
    const std::size_t spare = kHugePage;
    void* raw =
        mmap(nullptr, bytes + spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start)
        munmap(raw, aligned - start);
    const std::uintptr_t end = aligned + bytes;
    const std::uintptr_t rawEnd = start + bytes + spare;
    if (rawEnd > end)
        munmap(reinterpret_cast<void*>(end), rawEnd - end);
    AdviseHugePages(reinterpret_cast<void*>(aligned), bytes);
    return reinterpret_cast<void*>(aligned);
}

void UnmapBytes(void* p, std::size_t bytes)
{
    munmap(p, bytes);
}

// Block sizes in characters: 16 KiB at first, doubling up to one huge page.
constexpr std::size_t kFirstBlockChars = std::size_t(8) << 10;
constexpr std::size_t kLargestBlockChars = (kHugePage - sizeof(TokenBlock)) / sizeof(char16_t);

std::size_t SlotBytes(std::size_t slots)
{
    return sizeof(SlotHeader) + slots * sizeof(char16_t*);
}

char16_t** SlotsAt(void* raw)
{
    return reinterpret_cast<char16_t**>(static_cast<char*>(raw) + sizeof(SlotHeader));
}

// A new slot array of the given number of slots behind an empty header.
char16_t** NewSlots(std::size_t slots)
{
    const std::size_t bytes = SlotBytes(slots);
    std::size_t mapped = 0;
    void* raw;
    if (bytes >= kMapFrom)
    {
        mapped = RoundToPages(bytes);
        raw = MapBytes(mapped);
    }
    else
        raw = ::operator new[](bytes);
    new (raw) SlotHeader{nullptr, nullptr, nullptr, nullptr, 0, mapped};
    return SlotsAt(raw);
}

void DeleteSlots(char16_t** slots)
{
    if (!slots)
        return;
    SlotHeader& header = HeaderOf(slots);
    if (header.nMapBytes)
        UnmapBytes(&header, header.nMapBytes);
    else
        ::operator delete[](&header);
}

// Moves a mapped slot array's pages to a larger mapping; null when the old
// array is on the heap, which the caller then copies.
char16_t** GrowMappedSlots(char16_t** slots, std::size_t newSlots)
{
    SlotHeader& header = HeaderOf(slots);
    if (!header.nMapBytes)
        return nullptr;
    const std::size_t bytes = RoundToPages(SlotBytes(newSlots));
    void* moved = mremap(&header, header.nMapBytes, bytes, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED)
        throw std::bad_alloc();
    AdviseHugePages(moved, bytes);
    static_cast<SlotHeader*>(moved)->nMapBytes = bytes;
    return SlotsAt(moved);
}

TokenBlock* NewBlock(std::size_t chars)
{
    const std::size_t bytes = sizeof(TokenBlock) + chars * sizeof(char16_t);
    if (bytes >= kMapFrom)
    {
        const std::size_t mapped = RoundToPages(bytes);
        void* raw = MapBytes(mapped);
        return new (raw)
            TokenBlock{nullptr, (mapped - sizeof(TokenBlock)) / sizeof(char16_t), mapped};
    }
    void* raw = ::operator new[](bytes);
    return new (raw) TokenBlock{nullptr, chars, 0};
}

void DeleteBlock(TokenBlock* block)
{
    if (block->nMapBytes)
        UnmapBytes(block, block->nMapBytes);
    else
        ::operator delete[](block);
}

void DeleteBlockChain(TokenBlock* block)
{
    while (block)
    {
        TokenBlock* next = block->pNext;
        DeleteBlock(block);
        block = next;
    }
}

// The capacity that the operations see grows by the fixed step, but the slot
// array underneath is sized to the next power of two, so appending N tokens
// costs O(N) in total. The physical size follows from the capacity alone.
std::int64_t PhysicalSlots(std::int64_t capacity)
{
    std::int64_t slots = 1;
    while (slots < capacity)
        slots <<= 1;
    return slots;
}

// A token of its own allocation: length characters and the zero.
char16_t* CopyToken(const char16_t* token, std::size_t length)
{
    auto* copy = new char16_t[length + 1];
    std::memcpy(copy, token, length * sizeof(char16_t));
    copy[length] = 0;
    return copy;
}

bool Within(const char16_t* p, TokenBlock* block)
{
    const std::less<const char16_t*> before;
    return !before(p, block->Chars()) && before(p, block->End());
}
} // namespace

CTokenArray::CTokenArray(int growBy)
    : m_pTokens(nullptr), m_nMaxSize(0), m_nGrowBy(growBy < 1 ? 1 : growBy), m_nSize(0)
{
}

CTokenArray::CTokenArray(const CTokenArray& source)
    : m_pTokens(nullptr), m_nMaxSize(0), m_nGrowBy(source.m_nGrowBy), m_nSize(0)
{
    *this = source;
}

CTokenArray::~CTokenArray()
{
    RemoveAll();
}

int CTokenArray::GetSize() const
{
    return m_nSize;
}

int CTokenArray::GetUpperBound() const
{
    return m_nSize - 1;
}

const char16_t* CTokenArray::operator[](int index)
{
    return m_pTokens[index];
}

const char16_t* CTokenArray::operator[](int index) const
{
    return m_pTokens[index];
}

int CTokenArray::Add(const char16_t* token)
{
    if (m_nSize + 1 > m_nMaxSize)
        ReserveSlot();
    // A failed copy keeps the larger slot array, and the tokens as they were.
    m_pTokens[m_nSize] = CopyToken(token ? token : u"", KvLength(token));
    ++HeaderOf(m_pTokens).nOwned;
    ++m_nSize;
    return m_nSize;
}

void CTokenArray::ReserveSlot()
{
    if (m_nSize + 1 <= m_nMaxSize)
        return;
    const std::int64_t newMax = std::int64_t(m_nMaxSize) + m_nGrowBy;
    if (newMax > INT32_MAX)
        throw std::bad_alloc();
    if (!m_pTokens || PhysicalSlots(newMax) > PhysicalSlots(m_nMaxSize))
    {
        const std::size_t physical = static_cast<std::size_t>(PhysicalSlots(newMax));
        if (char16_t** moved = m_pTokens ? GrowMappedSlots(m_pTokens, physical) : nullptr)
            m_pTokens = moved;
        else
        {
            char16_t** slots = NewSlots(physical);
            if (m_pTokens)
            {
                const std::size_t mapped = HeaderOf(slots).nMapBytes;
                HeaderOf(slots) = HeaderOf(m_pTokens);
                HeaderOf(slots).nMapBytes = mapped;
                std::memcpy(slots, m_pTokens,
                            sizeof(char16_t*) * static_cast<std::size_t>(m_nSize));
                DeleteSlots(m_pTokens);
            }
            m_pTokens = slots;
        }
    }
    m_nMaxSize = static_cast<int>(newMax);
}

char16_t* CTokenArray::ReserveBlockToken(std::size_t length)
{
    if (m_nSize + 1 > m_nMaxSize)
        ReserveSlot();
    const SlotHeader& header = HeaderOf(m_pTokens);
    const std::size_t chars = length + 1;
    if (chars <= static_cast<std::size_t>(header.pFreeEnd - header.pFree))
        return header.pFree;
    return NewBlockSpace(chars);
}

char16_t* CTokenArray::NewBlockSpace(std::size_t chars)
{
    SlotHeader& header = HeaderOf(m_pTokens);
    if (chars > kLargestBlockChars)
    {
        // A long token gets a block of its own size; the current block goes on
        // taking the short ones.
        TokenBlock* own = NewBlock(chars);
        own->pNext = header.pOthers;
        header.pOthers = own;
        return own->Chars();
    }
    const std::size_t standard = header.pCurrent
                                     ? std::min(2 * header.pCurrent->nChars, kLargestBlockChars)
                                     : kFirstBlockChars;
    TokenBlock* block = NewBlock(std::max(standard, chars));
    if (TokenBlock* old = header.pCurrent)
    {
        if (header.pFree == old->Chars())
            DeleteBlock(old); // never used since the array was emptied
        else
        {
            old->pNext = header.pOthers;
            header.pOthers = old;
        }
    }
    header.pCurrent = block;
    header.pFree = block->Chars();
    header.pFreeEnd = block->End();
    return header.pFree;
}

int CTokenArray::AddBlockToken(const char16_t* token, std::size_t length)
{
    if (AddToCurrentBlock(token, length))
        return m_nSize;
    return AddReserved(ReserveBlockToken(length), token, length);
}

int CTokenArray::AddReserved(char16_t* where, const char16_t* token, std::size_t length) noexcept
{
    SlotHeader& header = HeaderOf(m_pTokens);
    // Most tokens are a few characters long: a plain loop beats a call.
    if (length < 16)
        for (std::size_t i = 0; i < length; ++i)
            where[i] = token[i];
    else
        std::memcpy(where, token, length * sizeof(char16_t));
    where[length] = 0;
    if (where == header.pFree)
        header.pFree += length + 1;
    m_pTokens[m_nSize] = where;
    ++m_nSize;
    return m_nSize;
}

bool CTokenArray::IsBlockToken(const char16_t* token) const
{
    const SlotHeader& header = HeaderOf(m_pTokens);
    if (header.pCurrent && Within(token, header.pCurrent))
        return true;
    for (TokenBlock* block = header.pOthers; block; block = block->pNext)
        if (Within(token, block))
            return true;
    return false;
}

// Only a token of its own allocation is freed; a block token's space comes
// back when the array is emptied.
void CTokenArray::ReleaseToken(char16_t* token)
{
    SlotHeader& header = HeaderOf(m_pTokens);
    if (header.nOwned == 0 || IsBlockToken(token))
        return;
    delete[] token;
    --header.nOwned;
}

void CTokenArray::ReleaseBlocks(bool keepCurrent)
{
    SlotHeader& header = HeaderOf(m_pTokens);
    DeleteBlockChain(header.pOthers);
    header.pOthers = nullptr;
    if (keepCurrent && header.pCurrent)
    {
        header.pFree = header.pCurrent->Chars();
        return;
    }
    if (header.pCurrent)
        DeleteBlock(header.pCurrent);
    header.pCurrent = nullptr;
    header.pFree = nullptr;
    header.pFreeEnd = nullptr;
}

int CTokenArray::RemoveAt(int index, int count)
{
    if (index < 0 || index >= m_nMaxSize)
    {
        ProgramError(u".\\Parser", 766, nullptr);
        return m_nSize;
    }
    if (index >= m_nSize || count <= 0)
        return m_nSize;
    if (count > m_nSize - index)
        count = m_nSize - index;
    if (HeaderOf(m_pTokens).nOwned > 0)
        for (int i = index; i < index + count; ++i)
            ReleaseToken(m_pTokens[i]);
    std::memmove(m_pTokens + index, m_pTokens + index + count,
                 sizeof(char16_t*) * static_cast<std::size_t>(m_nSize - index - count));
    m_nSize -= count;
    if (m_nSize == 0)
        ReleaseBlocks(true);
    return m_nSize;
}

bool CTokenArray::SetAt(int index, const char16_t* token)
{
    if (index < 0 || index >= m_nSize)
    {
        ProgramError(u".\\Parser", 799, nullptr);
        return false;
    }
    // Copy first, so that a failed allocation keeps the old token, and so
    // that the new text may be a part of the old token.
    char16_t* copy = CopyToken(token ? token : u"", KvLength(token));
    ReleaseToken(m_pTokens[index]);
    m_pTokens[index] = copy;
    ++HeaderOf(m_pTokens).nOwned;
    return true;
}

void CTokenArray::RemoveAll()
{
    if (m_pTokens)
    {
        if (HeaderOf(m_pTokens).nOwned > 0)
            for (int i = 0; i < m_nSize; ++i)
                ReleaseToken(m_pTokens[i]);
        ReleaseBlocks(false);
        DeleteSlots(m_pTokens);
    }
    m_pTokens = nullptr;
    m_nMaxSize = 0;
    m_nSize = 0;
}

CTokenArray& CTokenArray::operator=(const CTokenArray& source)
{
    if (this == &source)
        return *this;
    // Build the copy aside, so that a failed allocation leaves this array
    // as it was.
    CTokenArray copy(m_nGrowBy);
    for (int i = 0; i < source.m_nSize; ++i)
        copy.Add(source.m_pTokens[i]);
    RemoveAll();
    m_pTokens = copy.m_pTokens;
    m_nMaxSize = copy.m_nMaxSize;
    m_nSize = copy.m_nSize;
    copy.m_pTokens = nullptr;
    copy.m_nMaxSize = 0;
    copy.m_nSize = 0;
    return *this;
}

} // namespace kvparser
