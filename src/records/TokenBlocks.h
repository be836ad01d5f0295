// The bookkeeping of CTokenArray, SlotHeader, which it keeps in front of its
// slot array and reaches through HeaderOf alone; and the inline store of a
// token that fits into the current block, which the tokenizer calls for
// every token it records.
#ifndef KVPARSER_SRC_TOKENBLOCKS_H
#define KVPARSER_SRC_TOKENBLOCKS_H

#include "TokenArray.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kvparser
{

// A block of token characters; the characters follow the record. Tokens are
// handed out front to back; the block is given back once every one of them
// has been removed, or when the array is emptied.
struct TokenBlock
{
    TokenBlock* pNext;     // in the chain of SlotHeader::pOthers
    std::size_t nChars;    // room for so many characters
    std::size_t nMapBytes; // the size of its mapping, 0 for a heap block
    std::size_t nUsed;     // characters handed out; for the current block, pFree tells
    std::size_t nReleased; // characters of its tokens removed since

    char16_t* Chars() { return reinterpret_cast<char16_t*>(this + 1); }
    char16_t* End() { return Chars() + nChars; }
};

// Everything the array knows besides its four fields. It sits in front of
// the slot array, so that it exists exactly while the slot array does and
// costs the class no field; the slot array's allocation starts here, and
// ends with the bits that tell the tokens of their own allocation from the
// block tokens, so that emptying frees those without looking at every slot.
struct SlotHeader
{
    TokenBlock* pCurrent;      // the block being filled, or null
    TokenBlock* pOthers;       // every other block: filled ones, tokens of their own size
    char16_t* pFree;           // the first free character of pCurrent
    char16_t* pFreeEnd;        // the end of pCurrent, null with it
    std::size_t nOwned;        // tokens of their own allocation (Add, SetAt)
    std::size_t nMapBytes;     // the size of the slot array's mapping, 0 on the heap
    std::uint64_t* pOwnedBits; // behind the slots, in the same allocation: bit
                               // i % 64 of word i / 64 set where slot i holds a
                               // token of its own allocation; clear at and after
                               // m_nSize, so that a slot the tokenizer fills
                               // holds a block token
    TokenBlock** pBlocks;      // every block, pCurrent included, by address: finds a
                               // removed token's block
    std::size_t nBlocks;       // blocks in pBlocks
    std::size_t nBlockRoom;    // room of pBlocks
    // Work counted for the tests: tokens that removals and replacements
    // released one at a time, and blocks given back before the array was
    // emptied.
    std::size_t nReleasedOneByOne;
    std::size_t nBlocksGivenBack;
};
static_assert(sizeof(SlotHeader) % 16 == 0, "the slots stay 16-byte aligned");

// The one way to the bookkeeping of a slot array (not null).
inline SlotHeader& HeaderOf(char16_t** slots)
{
    return *reinterpret_cast<SlotHeader*>(reinterpret_cast<char*>(slots) - sizeof(SlotHeader));
}

inline bool CTokenArray::HasRoomFor(std::size_t tokens, std::size_t chars) const
{
    if (static_cast<std::size_t>(m_nMaxSize - m_nSize) < tokens)
        return false;
    // None without a current block.
    const SlotHeader& header = HeaderOf(m_pTokens);
    return chars <= static_cast<std::size_t>(header.pFreeEnd - header.pFree);
}

// Copies length characters. Most tokens are a few characters long: up to 16
// they are copied as two pieces of fixed size that may overlap, which needs
// no call (a plain loop would be turned into one).
inline void CopyTokenChars(char16_t* to, const char16_t* from, std::size_t length)
{
    char* const d = reinterpret_cast<char*>(to);
    const char* const s = reinterpret_cast<const char*>(from);
    const std::size_t bytes = length * sizeof(char16_t);
    if (bytes > 32)
        std::memcpy(d, s, bytes);
    else if (bytes >= 16)
    {
        std::memcpy(d, s, 16);
        std::memcpy(d + bytes - 16, s + bytes - 16, 16);
    }
    else if (bytes >= 8)
    {
        std::memcpy(d, s, 8);
        std::memcpy(d + bytes - 8, s + bytes - 8, 8);
    }
    else if (bytes >= 4)
    {
        std::memcpy(d, s, 4);
        std::memcpy(d + bytes - 4, s + bytes - 4, 4);
    }
    else if (bytes > 0)
        std::memcpy(d, s, 2);
}

inline void CTokenArray::AddToRoom(const char16_t* token, std::size_t length)
{
    SlotHeader& header = HeaderOf(m_pTokens);
    char16_t* const where = header.pFree;
    CopyTokenChars(where, token, length);
    where[length] = 0;
    header.pFree = where + length + 1;
    m_pTokens[m_nSize] = where;
    ++m_nSize;
}

inline bool CTokenArray::AddToCurrentBlock(const char16_t* token, std::size_t length)
{
    if (!HasRoomFor(1, length + 1))
        return false;
    AddToRoom(token, length);
    return true;
}

} // namespace kvparser

#endif
