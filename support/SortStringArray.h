// A string array that sorts itself in place.
#ifndef KVPARSER_SORTSTRINGARRAY_H
#define KVPARSER_SORTSTRINGARRAY_H

#include "KvArrays.h"
#include "KvExport.h"

namespace kvparser
{

class KVPARSER_API CSortStringArray : public CStringArray
{
public:
    enum SortMode
    {
        // Ascending by UTF-16 code unit, lexicographic, case-sensitive.
        SORT_ASCENDING = 0,
        // Ascending after simple upper-casing.
        SORT_ASCENDING_NOCASE = 1,
        // Descending after simple upper-casing.
        SORT_DESCENDING_NOCASE = 4,
        // Descending by UTF-16 code unit, lexicographic, case-sensitive: the
        // first code units never increase along the array, and a string
        // stands before each of its proper prefixes ("==" before "=").
        SORT_DESCENDING = 5,
    };

    explicit CSortStringArray(int cmpMode = SORT_ASCENDING);
    ~CSortStringArray() override;

    // Sorts by the mode given at construction; a mode not listed above
    // leaves the order unchanged. Equal strings may stand in either order.
    void Sort();
    int GetCompareMode() const { return m_nCmpMode; }

private:
    int m_nCmpMode;
};

} // namespace kvparser

#endif
