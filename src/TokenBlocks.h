// The bookkeeping that CTokenArray keeps in front of its slot array, and the
// inline store of a token that fits into the current block, which the
// tokenizer calls for every token it records.
#ifndef KVPARSER_SRC_TOKENBLOCKS_H
#define KVPARSER_SRC_TOKENBLOCKS_H

#include "TokenArray.h"

#include <cstddef>
#include <cstring>

// A block of token characters; the characters follow the record.
struct TokenBlock
{
    TokenBlock* pNext;
    std::size_t nChars;
    std::size_t nMapBytes; // the size of its mapping, 0 for a heap block

    char16_t* Chars() { return reinterpret_cast<char16_t*>(this + 1); }
    char16_t* End() { return Chars() + nChars; }
};

// Kept in front of the slot array, so that it exists exactly while the slot
// array does and costs the class no field.
struct SlotHeader
{
    TokenBlock* pCurrent;  // the block being filled, or null
    TokenBlock* pOthers;   // every other block: filled ones, tokens of their own size
    char16_t* pFree;       // the first free character of pCurrent
    char16_t* pFreeEnd;    // the end of pCurrent, null with it
    std::size_t nOwned;    // tokens in the slots that have an allocation of their own
    std::size_t nMapBytes; // the size of the slot array's mapping, 0 on the heap
};
static_assert(sizeof(SlotHeader) % 16 == 0, "the slots stay 16-byte aligned");

inline SlotHeader& HeaderOf(char16_t** slots)
{
    return *reinterpret_cast<SlotHeader*>(reinterpret_cast<char*>(slots) - sizeof(SlotHeader));
}

inline bool CTokenArray::AddToCurrentBlock(const char16_t* token, std::size_t length)
{
    if (m_nSize >= m_nMaxSize)
        return false;
    SlotHeader& header = HeaderOf(m_pTokens);
    char16_t* const where = header.pFree;
    // Room for the characters and the zero; none without a current block.
    if (length >= static_cast<std::size_t>(header.pFreeEnd - where))
        return false;
    // Most tokens are a few characters long: a plain loop beats a call.
    if (length < 16)
        for (std::size_t i = 0; i < length; ++i)
            where[i] = token[i];
    else
        std::memcpy(where, token, length * sizeof(char16_t));
    where[length] = 0;
    header.pFree = where + length + 1;
    m_pTokens[m_nSize] = where;
    ++m_nSize;
    return true;
}

#endif
