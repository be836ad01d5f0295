// CTokenArray: an ordered list of owned wide-string tokens.
//
// The memory an array owns, all of it reached from m_pTokens:
// - m_pTokens: the slot array, one pointer per token, m_nMaxSize of them
//   (physically rounded up to a power of two). Right in front of the slots,
//   in the same allocation, sits the array's bookkeeping (SlotHeader, in
//   src/records/TokenBlocks.h), which holds every other pointer below.
// - A token added with Add or SetAt: an allocation of its own, freed when
//   the token is replaced or removed. A bit for each slot marks these
//   tokens, so that emptying the array frees them without looking at every
//   slot; the bits follow the slots in the slot array's allocation.
// - The tokens that the tokenizer adds: character blocks (16 KiB at first;
//   twice the characters still held, up to 2 MiB; a longer token gets a
//   block of its own size). A block is given back as soon as every one of
//   its tokens has been removed or replaced; the block being filled is then
//   filled again from its start. So an array used as a queue, tokens removed
//   from the front while others are added, holds memory in proportion to the
//   tokens it holds.
// - The index of the blocks by address, which finds a removed token's block.
// Emptying the array (RemoveAll, RemoveAt of every token, the tokenizer's
// next parse, destruction) frees the caller's tokens and the blocks whole;
// RemoveAt of every token and the next parse keep the block being filled
// for the next fill, RemoveAll and destruction free the slot array as well.
// Blocks and slot arrays of 2 MiB and more are mapped on their own (aligned
// for transparent huge pages, which the kernel gives them by its own policy),
// and such a slot array grows by moving its pages rather than copying them.
// A pointer from operator[] stays valid until its token is replaced or
// removed or the array is emptied.
#ifndef KVPARSER_TOKENARRAY_H
#define KVPARSER_TOKENARRAY_H

#include "KvExport.h"

#include <cstddef>

namespace kvparser
{

class KVPARSER_API CTokenArray
{
public:
    // Not explicit: CTokenArray a = 16; declares an array with a growth step
    // of 16.
    CTokenArray(int growBy = 1024);
    // Copies every token; each array owns its own strings.
    CTokenArray(const CTokenArray& source);
    ~CTokenArray();

    int GetSize() const;
    int GetUpperBound() const;
    // No bounds test: the caller keeps 0 <= index <= GetUpperBound().
    const char16_t* operator[](int index);
    const char16_t* operator[](int index) const;
    // Appends a copy of token (not null); returns the size after the addition.
    int Add(const char16_t* token);
    // Removes up to count tokens from index on; returns the size afterwards.
    // An index below 0 or not below the capacity is reported through
    // ProgramError; a count of 0 or less removes nothing.
    int RemoveAt(int index, int count);
    // Replaces the token at index with a copy of token; false (and a report)
    // for an index outside the array. When the copy cannot be allocated the
    // old token stays and the allocation failure passes to the caller.
    bool SetAt(int index, const char16_t* token);
    void RemoveAll();
    // Deep copy; assigning an array to itself changes nothing.
    CTokenArray& operator=(const CTokenArray& source);

private:
    // The tokenizer adds its tokens to the blocks, in two steps so that it
    // can make room in every array it records to before it changes any:
    // ReserveBlockToken makes room for one more token of length characters
    // (it may allocate, and an allocation failure leaves the tokens as they
    // were) and returns where its characters go; AddReserved then copies the
    // token there and appends it, and cannot fail. Nothing may change the
    // array between the two.
    friend class CParser;
    // The code parser reads a token per element of its walk: inline reads
    // spare it two calls.
    friend class CCodeParser;
    // The tests read the bookkeeping: the blocks held and the work counted.
    friend struct TokenArrayProbe;
    int LastIndex() const { return m_nSize - 1; }
    const char16_t* TokenAt(int index) const { return m_pTokens[index]; }
    char16_t* ReserveBlockToken(std::size_t length);
    // Both steps in one, where the array is the only one to record to.
    int AddBlockToken(const char16_t* token, std::size_t length);
    // Inline, in src/records/TokenBlocks.h: whether the slot array and the current
    // block have room for so many more tokens of so many characters in all
    // (zeros included); appending a token there, which needs that room; and
    // both, false with nothing done when there is no room.
    inline bool HasRoomFor(std::size_t tokens, std::size_t chars) const;
    inline void AddToRoom(const char16_t* token, std::size_t length);
    inline bool AddToCurrentBlock(const char16_t* token, std::size_t length);
    int AddReserved(char16_t* where, const char16_t* token, std::size_t length) noexcept;

    // Makes room for one more slot.
    void ReserveSlot();
    // Room for chars characters in a new block.
    char16_t* NewBlockSpace(std::size_t chars);
    // Frees the token that a removal or a replacement takes out of the slot
    // at index.
    void ReleaseToken(int index);
    // Frees every token (keepCurrentBlock keeps the block being filled, for
    // the next fill) and leaves the size at 0.
    void ReleaseAllTokens(bool keepCurrentBlock);

    char16_t** m_pTokens; // m_nMaxSize slots (physically possibly more),
                          // behind the bookkeeping (see the top)
    int m_nMaxSize;       // capacity, grown by m_nGrowBy at a time
    int m_nGrowBy;
    int m_nSize;
};

} // namespace kvparser

#endif
