/*
 * Uses m_tables as both result and queue: Find appends a table when its address is first seen, and
 * m_nRead counts those already read from the front. The constructor queues the top table, and each
 * Next reads one table and queues its new sub-tables. Until then a record holds only its address
 * and where it was found.
 */
#include "grammar/TableWalk.h"

#include "grammar/ElementRules.h"

namespace kvparser
{

TableWalk::TableWalk(const PRS_ELEM* pTop, int nMaxElements)
    : m_nMaxElements(nMaxElements < 1 ? 1 : nMaxElements)
{
    if (pTop)
        Find(pTop, -1, -1);
}

int TableWalk::Next()
{
    if (m_nRead >= GetCount())
        return -1;
    const int t = m_nRead++;
    const PRS_ELEM* const p = m_tables[t].pElems;
    std::vector<int> targets;
    int i = 0;
    // The bound is tested first, so p[m_nMaxElements] is never read. With a bound of 3, an end at
    // index 2 gives nCount 2 and bEnd true; an end at index 3 gives nCount 3 and bEnd false.
    for (; i < m_nMaxElements && !EndsTable(p[i]); ++i)
        targets.push_back(
            EntersSubTable(p[i]) ? Find(static_cast<const PRS_ELEM*>(p[i].pData), t, i) : -1);
    // Find may have moved the tables: the record is taken only now.
    WalkedTable& table = m_tables[t];
    table.nCount = i;
    table.bEnd = i < m_nMaxElements;
    table.aTargets = std::move(targets);
    return t;
}

void TableWalk::ReadAll()
{
    while (Next() >= 0)
    {
    }
}

int TableWalk::GetCount() const
{
    return static_cast<int>(m_tables.size());
}

// The reference lasts only until the next call of Next, which may grow the vector.
const WalkedTable& TableWalk::GetAt(int nTable) const
{
    return m_tables[static_cast<std::size_t>(nTable)];
}

const char16_t* TableWalk::GetEntryName(int nTable) const
{
    const WalkedTable& table = GetAt(nTable);
    if (table.nParent < 0)
        return nullptr;
    return GetAt(table.nParent).pElems[table.nEntry].pszName;
}

int TableWalk::Find(const PRS_ELEM* pTable, int nParent, int nEntry)
{
    // A table that leads back to itself or to an earlier one gets the known number and is not
    // queued again, which is what ends ReadAll on cycles.
    const auto found = m_numbers.find(pTable);
    if (found != m_numbers.end())
        return found->second;
    const int number = GetCount();
    m_numbers.emplace(pTable, number);
    WalkedTable table;
    table.pElems = pTable;
    table.nParent = nParent;
    table.nEntry = nEntry;
    m_tables.push_back(std::move(table));
    return number;
}

} // namespace kvparser
