#include "TokenArray.h"
#include "records/PageMemory.h"
#include "records/TokenBlocks.h"
#include "text/TextCopy.h"

#include "KvString.h"
#include "ProgramError.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>

namespace kvparser
{

namespace
{
// Block sizes in characters: 16 KiB at first, up to 2 MiB.
constexpr std::size_t kFirstBlockChars = std::size_t(8) << 10;
constexpr std::size_t kLargestBlockChars =
    ((std::size_t(2) << 20) - sizeof(TokenBlock)) / sizeof(char16_t);

std::size_t BitWords(std::size_t slots)
{
    return (slots + 63) / 64;
}

// The header, the slots and the bits behind them.
std::size_t SlotBytes(std::size_t slots)
{
    return sizeof(SlotHeader) + slots * sizeof(char16_t*) + BitWords(slots) * sizeof(std::uint64_t);
}

char16_t** SlotsAt(void* raw)
{
    return reinterpret_cast<char16_t**>(static_cast<char*>(raw) + sizeof(SlotHeader));
}

// A new slot array of the given number of slots behind an empty header,
// every bit clear.
char16_t** NewSlots(std::size_t slots)
{
    const LargeMemory memory = AllocateLargeMemory(SlotBytes(slots));
    char16_t** const slotArray = SlotsAt(memory.p);
    auto* const bits = reinterpret_cast<std::uint64_t*>(slotArray + slots);
    new (memory.p) SlotHeader{nullptr, nullptr, nullptr, nullptr, 0, memory.nMapBytes,
                              bits,    nullptr, 0,       0,       0, 0};
    // A fresh mapping comes zeroed; its pages stay untouched until used.
    if (!memory.nMapBytes)
        std::fill_n(bits, BitWords(slots), std::uint64_t(0));
    return slotArray;
}

void DeleteSlots(char16_t** slots)
{
    SlotHeader& header = HeaderOf(slots);
    FreeLargeMemory(&header, header.nMapBytes);
}

// Moves a mapped slot array's pages to a larger mapping, and the bits of
// its size slots behind the new slots; null when the old array is on the
// heap, which the caller then copies.
char16_t** GrowMappedSlots(char16_t** slots, std::size_t newSlots, std::size_t size)
{
    SlotHeader& header = HeaderOf(slots);
    if (!header.nMapBytes)
        return nullptr;
    const std::ptrdiff_t bitsOffset =
        reinterpret_cast<char*>(header.pOwnedBits) - reinterpret_cast<char*>(&header);
    const LargeMemory moved = GrowMappedMemory(&header, header.nMapBytes, SlotBytes(newSlots));
    auto* grownHeader = static_cast<SlotHeader*>(moved.p);
    char16_t** const grown = SlotsAt(moved.p);
    const auto* const oldBits =
        reinterpret_cast<const std::uint64_t*>(static_cast<char*>(moved.p) + bitsOffset);
    grownHeader->nMapBytes = moved.nMapBytes;
    grownHeader->pOwnedBits = reinterpret_cast<std::uint64_t*>(grown + newSlots);
    // The new bits lie in pages the mapping gained, which come zeroed: at
    // least twice as many slots put them past the old mapping. Without a
    // token of its own allocation every bit is clear, and they stay
    // untouched.
    if (grownHeader->nOwned > 0)
        std::copy(oldBits, oldBits + BitWords(size), grownHeader->pOwnedBits);
    return grown;
}

bool IsOwnedSlot(char16_t** slots, std::size_t i)
{
    return (HeaderOf(slots).pOwnedBits[i / 64] >> (i % 64)) & 1;
}

void SetOwnedBit(char16_t** slots, std::size_t i, bool owned)
{
    std::uint64_t& word = HeaderOf(slots).pOwnedBits[i / 64];
    const std::uint64_t bit = std::uint64_t(1) << (i % 64);
    word = owned ? word | bit : word & ~bit;
}

// The bits of the slots from on to size move down to start at to, as the
// slots do, a word at a time. Every bit at and after size is clear, so the
// words written up to size take clear bits where the slots left.
void MoveOwnedBitsDown(char16_t** slots, std::size_t to, std::size_t from, std::size_t size)
{
    std::uint64_t* const bits = HeaderOf(slots).pOwnedBits;
    const std::size_t words = BitWords(size);
    // The 64 bits from bit at on; every word from BitWords(size) on is clear.
    const auto bitsFrom = [bits, words](std::size_t at) -> std::uint64_t
    {
        const std::size_t w = at / 64;
        const std::size_t offset = at % 64;
        if (w >= words)
            return 0;
        std::uint64_t value = bits[w] >> offset;
        if (offset && w + 1 < words)
            value |= bits[w + 1] << (64 - offset);
        return value;
    };
    const std::size_t shift = from - to;
    std::size_t at = to;
    if (at % 64)
    {
        // The bits below to keep their places.
        const std::size_t offset = at % 64;
        std::uint64_t& word = bits[at / 64];
        word = (word & ((std::uint64_t(1) << offset) - 1)) | (bitsFrom(at + shift) << offset);
        at += 64 - offset;
    }
    // A word written is never read again: the bits read lie further on.
    for (; at < size; at += 64)
        bits[at / 64] = bitsFrom(at + shift);
}

// Frees the tokens of their own allocation among the first size slots, found
// through the bits, a word at a time, and clears the bits.
void DeleteOwnedTokens(char16_t** slots, std::size_t size)
{
    SlotHeader& header = HeaderOf(slots);
    if (header.nOwned == 0)
        return;
    std::uint64_t* const bits = header.pOwnedBits;
    // The scan ends with the last of them.
    for (std::size_t w = 0; w < BitWords(size) && header.nOwned > 0; ++w)
    {
        for (std::uint64_t word = bits[w]; word; word &= word - 1)
        {
            delete[] slots[w * 64 + static_cast<std::size_t>(__builtin_ctzll(word))];
            --header.nOwned;
        }
        bits[w] = 0;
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

TokenBlock* NewBlock(std::size_t chars)
{
    const LargeMemory memory = AllocateLargeMemory(sizeof(TokenBlock) + chars * sizeof(char16_t));
    // A mapping rounded up to whole pages gives its spare room to the block.
    const std::size_t room =
        memory.nMapBytes ? (memory.nMapBytes - sizeof(TokenBlock)) / sizeof(char16_t) : chars;
    return new (memory.p) TokenBlock{nullptr, room, memory.nMapBytes, 0, 0};
}

void DeleteBlock(TokenBlock* block)
{
    FreeLargeMemory(block, block->nMapBytes);
}

bool Within(const char16_t* p, TokenBlock* block)
{
    const std::less<const char16_t*> before;
    return !before(p, block->Chars()) && before(p, block->End());
}

// Characters of the block's tokens not removed yet.
std::size_t LiveChars(const SlotHeader& header, TokenBlock* block)
{
    const std::size_t used = block == header.pCurrent
                                 ? static_cast<std::size_t>(header.pFree - block->Chars())
                                 : block->nUsed;
    return used - block->nReleased;
}

// --- The index of the blocks by address --------------------------------------

bool BlockBefore(const TokenBlock* a, const TokenBlock* b)
{
    return std::less<const TokenBlock*>()(a, b);
}

// Room in the index for one more block, before the block is made, so that
// a failed allocation of either changes nothing.
void MakeIndexRoom(SlotHeader& header)
{
    if (header.nBlocks < header.nBlockRoom)
        return;
    const std::size_t room = header.nBlockRoom ? 2 * header.nBlockRoom : 8;
    auto** grown = new TokenBlock*[room];
    std::copy(header.pBlocks, header.pBlocks + header.nBlocks, grown);
    delete[] header.pBlocks;
    header.pBlocks = grown;
    header.nBlockRoom = room;
}

void IndexBlock(SlotHeader& header, TokenBlock* block)
{
    TokenBlock** const end = header.pBlocks + header.nBlocks;
    TokenBlock** const at = std::lower_bound(header.pBlocks, end, block, BlockBefore);
    std::move_backward(at, end, end + 1);
    *at = block;
    ++header.nBlocks;
}

void UnindexBlock(SlotHeader& header, TokenBlock* block)
{
    TokenBlock** const end = header.pBlocks + header.nBlocks;
    TokenBlock** const at = std::lower_bound(header.pBlocks, end, block, BlockBefore);
    std::move(at + 1, end, at);
    --header.nBlocks;
}

// The block that holds a block token; null for a pointer into no block.
TokenBlock* FindBlock(const SlotHeader& header, const char16_t* token)
{
    // Most tokens removed are recent ones, from the block being filled.
    if (header.pCurrent && Within(token, header.pCurrent))
        return header.pCurrent;
    TokenBlock** const end = header.pBlocks + header.nBlocks;
    TokenBlock** const after = std::upper_bound(header.pBlocks, end, token,
                                                [](const char16_t* p, const TokenBlock* b)
                                                { return std::less<const void*>()(p, b); });
    if (after == header.pBlocks || !Within(token, after[-1]))
        return nullptr;
    return after[-1];
}

// --- Blocks -------------------------------------------------------------------

// Gives back a block other than the current one.
void DropBlock(SlotHeader& header, TokenBlock* block)
{
    for (TokenBlock** link = &header.pOthers; *link; link = &(*link)->pNext)
        if (*link == block)
        {
            *link = block->pNext;
            break;
        }
    UnindexBlock(header, block);
    DeleteBlock(block);
    ++header.nBlocksGivenBack;
}

// The standard size of the next block: twice the characters that the blocks
// still hold, so that a filling array grows its blocks, while one whose
// tokens are removed as fast as they come (a queue) goes on with small ones.
std::size_t NextBlockChars(const SlotHeader& header)
{
    std::size_t live = 0;
    for (std::size_t i = 0; i < header.nBlocks; ++i)
        live += LiveChars(header, header.pBlocks[i]);
    return std::min(std::max(2 * live, kFirstBlockChars), kLargestBlockChars);
}

// Frees every block but the current one, which keepCurrent keeps, emptied.
void ReleaseBlocks(SlotHeader& header, bool keepCurrent)
{
    for (TokenBlock* block = header.pOthers; block;)
    {
        TokenBlock* next = block->pNext;
        DeleteBlock(block);
        block = next;
    }
    header.pOthers = nullptr;
    header.nBlocks = 0;
    if (keepCurrent && header.pCurrent)
    {
        header.pCurrent->nReleased = 0;
        header.pFree = header.pCurrent->Chars();
        header.pBlocks[0] = header.pCurrent;
        header.nBlocks = 1;
        return;
    }
    if (header.pCurrent)
        DeleteBlock(header.pCurrent);
    header.pCurrent = nullptr;
    header.pFree = nullptr;
    header.pFreeEnd = nullptr;
}

} // namespace

// Implicit, as the interface has it: CTokenArray a = 16; is a valid
// declaration.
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
    m_pTokens[m_nSize] = text::CopyOfText(token ? token : u"", KvLength(token));
    SetOwnedBit(m_pTokens, static_cast<std::size_t>(m_nSize), true);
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
        if (char16_t** moved =
                m_pTokens ? GrowMappedSlots(m_pTokens, physical, static_cast<std::size_t>(m_nSize))
                          : nullptr)
            m_pTokens = moved;
        else
        {
            char16_t** slots = NewSlots(physical);
            if (m_pTokens)
            {
                // The bookkeeping moves along; the mapping and the size are
                // the new one's.
                SlotHeader& header = HeaderOf(slots);
                const std::size_t mapped = header.nMapBytes;
                std::uint64_t* const bits = header.pOwnedBits;
                header = HeaderOf(m_pTokens);
                header.nMapBytes = mapped;
                header.pOwnedBits = bits;
                const std::size_t size = static_cast<std::size_t>(m_nSize);
                std::copy(m_pTokens, m_pTokens + size, slots);
                const std::uint64_t* const oldBits = HeaderOf(m_pTokens).pOwnedBits;
                if (header.nOwned > 0)
                    std::copy(oldBits, oldBits + BitWords(size), bits);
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
    MakeIndexRoom(header);
    if (chars > kLargestBlockChars)
    {
        // A long token gets a block of its own size; the current block goes on
        // taking the short ones.
        TokenBlock* own = NewBlock(chars);
        own->nUsed = chars;
        own->pNext = header.pOthers;
        header.pOthers = own;
        IndexBlock(header, own);
        return own->Chars();
    }
    TokenBlock* block = NewBlock(std::max(NextBlockChars(header), chars));
    if (TokenBlock* old = header.pCurrent)
    {
        old->nUsed = static_cast<std::size_t>(header.pFree - old->Chars());
        if (old->nUsed == old->nReleased)
        {
            // Not a token left in it.
            UnindexBlock(header, old);
            DeleteBlock(old);
            ++header.nBlocksGivenBack;
        }
        else
        {
            old->pNext = header.pOthers;
            header.pOthers = old;
        }
    }
    IndexBlock(header, block);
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

// A caller's token is freed at once; its bit is the caller's to clear or
// keep. A block token's characters count as released in its block, which is
// given back when none of its tokens is left; the current block is then
// filled again from its start.
void CTokenArray::ReleaseToken(int index)
{
    SlotHeader& header = HeaderOf(m_pTokens);
    ++header.nReleasedOneByOne;
    char16_t* const token = m_pTokens[index];
    if (IsOwnedSlot(m_pTokens, static_cast<std::size_t>(index)))
    {
        delete[] token;
        --header.nOwned;
        return;
    }
    TokenBlock* const block = FindBlock(header, token);
    if (!block)
        return; // every other token is in a block
    // The writer ends every token with a zero, so the length found here is
    // never more than the token took.
    block->nReleased += KvLength(token) + 1;
    if (LiveChars(header, block) != 0)
        return;
    if (block == header.pCurrent)
    {
        block->nReleased = 0;
        header.pFree = block->Chars();
    }
    else
        DropBlock(header, block);
}

// Gives back everything the tokens hold, the caller's tokens found through
// the bits and the blocks whole, without a look at every slot.
void CTokenArray::ReleaseAllTokens(bool keepCurrentBlock)
{
    DeleteOwnedTokens(m_pTokens, static_cast<std::size_t>(m_nSize));
    ReleaseBlocks(HeaderOf(m_pTokens), keepCurrentBlock);
    m_nSize = 0;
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
    if (count == m_nSize)
    {
        // Emptied: everything goes at once, the current block stays for the
        // next fill.
        ReleaseAllTokens(true);
        return 0;
    }
    const bool anyOwned = HeaderOf(m_pTokens).nOwned > 0;
    for (int i = index; i < index + count; ++i)
        ReleaseToken(i);
    std::memmove(m_pTokens + index, m_pTokens + index + count,
                 sizeof(char16_t*) * static_cast<std::size_t>(m_nSize - index - count));
    if (anyOwned)
        MoveOwnedBitsDown(m_pTokens, static_cast<std::size_t>(index),
                          static_cast<std::size_t>(index + count),
                          static_cast<std::size_t>(m_nSize));
    m_nSize -= count;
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
    char16_t* copy = text::CopyOfText(token ? token : u"", KvLength(token));
    ReleaseToken(index);
    m_pTokens[index] = copy;
    SetOwnedBit(m_pTokens, static_cast<std::size_t>(index), true);
    ++HeaderOf(m_pTokens).nOwned;
    return true;
}

void CTokenArray::RemoveAll()
{
    if (m_pTokens)
    {
        ReleaseAllTokens(false);
        delete[] HeaderOf(m_pTokens).pBlocks;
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
