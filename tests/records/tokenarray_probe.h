// What a test may read of a token array's bookkeeping: the blocks it holds
// and the work it counted. Include in tests only.
#ifndef KVPARSER_TESTS_TOKENARRAY_PROBE_H
#define KVPARSER_TESTS_TOKENARRAY_PROBE_H

#include "TokenArray.h"

#include "../../src/records/TokenBlocks.h"

#include <cstddef>
#include <vector>

namespace kvparser
{
struct TokenArrayProbe
{
    // Blocks of token characters held, the one being filled included.
    static std::size_t Blocks(const CTokenArray& a)
    {
        return a.m_pTokens ? HeaderOf(a.m_pTokens).nBlocks : 0;
    }
    // Their bytes, records included.
    static std::size_t BlockBytes(const CTokenArray& a)
    {
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < Blocks(a); ++i)
            bytes +=
                sizeof(TokenBlock) + HeaderOf(a.m_pTokens).pBlocks[i]->nChars * sizeof(char16_t);
        return bytes;
    }
    // Tokens of their own allocation held.
    static std::size_t Owned(const CTokenArray& a)
    {
        return a.m_pTokens ? HeaderOf(a.m_pTokens).nOwned : 0;
    }
    // Tokens released one at a time so far.
    static std::size_t ReleasedOneByOne(const CTokenArray& a)
    {
        return a.m_pTokens ? HeaderOf(a.m_pTokens).nReleasedOneByOne : 0;
    }
    static std::size_t BlocksGivenBack(const CTokenArray& a)
    {
        return a.m_pTokens ? HeaderOf(a.m_pTokens).nBlocksGivenBack : 0;
    }
    // The pieces mapped on their own, blocks and the slot array: where each
    // starts and the size of its mapping.
    struct MappedPiece
    {
        const void* start;
        std::size_t bytes;
    };
    static std::vector<MappedPiece> MappedPieces(const CTokenArray& a)
    {
        std::vector<MappedPiece> pieces;
        if (!a.m_pTokens)
            return pieces;
        const SlotHeader& header = HeaderOf(a.m_pTokens);
        if (header.nMapBytes)
            pieces.push_back({&header, header.nMapBytes});
        for (std::size_t i = 0; i < header.nBlocks; ++i)
            if (header.pBlocks[i]->nMapBytes)
                pieces.push_back({header.pBlocks[i], header.pBlocks[i]->nMapBytes});
        return pieces;
    }
};
} // namespace kvparser

#endif
