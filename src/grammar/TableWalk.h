// TableWalk: reads every table that a top table reaches through its
// sub-table elements, each once, breadth first from the top. It keeps no
// stack of its own depth, so cycles and grammars nested many thousands of
// tables deep are read in time and memory linear in their elements.
#ifndef KVPARSER_SRC_TABLEWALK_H
#define KVPARSER_SRC_TABLEWALK_H

#include "ParseTable.h"

#include <unordered_map>
#include <vector>

namespace kvparser
{

// One table as the walk has read it. Tables are numbered in the order the
// walk finds them, the top table 0; a table reached by several ways is
// known by the first, which is one of the shortest from the top.
struct WalkedTable
{
    const PRS_ELEM* pElems = nullptr;
    int nCount = 0;            // elements read: those before the end, or the bound
    bool bEnd = false;         // the end was found within the bound (at pElems[nCount])
    int nParent = -1;          // the table whose element first led here; -1 for the top
    int nEntry = -1;           // the index of that element in it
    std::vector<int> aTargets; // per element read: the table it enters, or -1
};

class TableWalk
{
public:
    // nMaxElements bounds the elements read from one table (at least 1);
    // pTop may be null, which makes a walk without tables.
    TableWalk(const PRS_ELEM* pTop, int nMaxElements);

    // Reads the next table that was found and not read yet and returns its
    // number; -1 once every table reached has been read. The sub-tables of
    // the table read are found on the way.
    int Next();
    // Reads every table that is left.
    void ReadAll();

    // Tables found so far, read or not.
    int GetCount() const;
    const WalkedTable& GetAt(int nTable) const;
    // The name of the sub-table element that first led to the table; null
    // for the top table.
    const char16_t* GetEntryName(int nTable) const;

private:
    int Find(const PRS_ELEM* pTable, int nParent, int nEntry);

    const int m_nMaxElements;
    std::vector<WalkedTable> m_tables;
    std::unordered_map<const PRS_ELEM*, int> m_numbers;
    int m_nRead = 0;
};

} // namespace kvparser

#endif
