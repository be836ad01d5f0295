// CTokenArray: an ordered list of owned wide-string tokens.
//
// Memory: a token added with Add or SetAt has an allocation of its own,
// released when the token is replaced or removed. The tokens that the
// tokenizer adds live in character blocks that the array owns (16 KiB at
// first, each next one twice as large up to 2 MiB; a longer token gets a
// block of its own size). The space of a block token is not given back when
// the token is removed or replaced, but all at once when the array is
// emptied (RemoveAll, RemoveAt of every token, the tokenizer's next parse,
// destruction): the array then keeps only its current block, which the next
// fill reuses, and frees nothing token by token. So besides the slot array
// (at most twice the capacity in pointers) and the tokens of Add and SetAt,
// an array holds at most twice the characters (zeros included) of the block
// tokens added since it was last empty, plus one block of at most 2 MiB.
// Blocks and slot arrays of 2 MiB and more are mapped on their own (aligned
// and advised for transparent huge pages), and such a slot array grows by
// moving its pages rather than copying them.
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
    explicit CTokenArray(int growBy = 1024);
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
    int LastIndex() const { return m_nSize - 1; }
    const char16_t* TokenAt(int index) const { return m_pTokens[index]; }
    char16_t* ReserveBlockToken(std::size_t length);
    // Both steps in one, where the array is the only one to record to.
    int AddBlockToken(const char16_t* token, std::size_t length);
    // Inline, in src/TokenBlocks.h: whether the slot array and the current
    // block have room for so many more tokens of so many characters in all
    // (zeros included); appending a token there, which needs that room; and
    // both, false with nothing done when there is no room.
    inline bool HasRoomFor(std::size_t tokens, std::size_t chars) const;
    inline void AddToRoom(const char16_t* token, std::size_t length);
    inline bool AddToCurrentBlock(const char16_t* token, std::size_t length);
    int AddReserved(char16_t* where, const char16_t* token, std::size_t length) noexcept;

    // Makes room for one more slot.
    void ReserveSlot();
    char16_t* NewBlockSpace(std::size_t chars);
    bool IsBlockToken(const char16_t* token) const;
    void ReleaseToken(char16_t* token);
    // Frees the blocks; keepCurrent keeps the current one, emptied.
    void ReleaseBlocks(bool keepCurrent);

    char16_t** m_pTokens; // m_nMaxSize slots (physically possibly more),
                          // behind a header that keeps the blocks
    int m_nMaxSize;       // capacity, grown by m_nGrowBy at a time
    int m_nGrowBy;
    int m_nSize;
};

} // namespace kvparser

#endif
