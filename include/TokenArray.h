// CTokenArray: an ordered list of owned wide-string tokens.
#ifndef KVPARSER_TOKENARRAY_H
#define KVPARSER_TOKENARRAY_H

#include "KvExport.h"

#include <cstddef>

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
    // The tokenizer knows the length of every token it adds.
    friend class CParser;
    int AddCopy(const char16_t* token, std::size_t length);

    char16_t** m_pTokens; // m_nMaxSize slots (physically possibly more)
    int m_nMaxSize;       // capacity, grown by m_nGrowBy at a time
    int m_nGrowBy;
    int m_nSize;
};

#endif
