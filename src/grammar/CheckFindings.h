// What the parts of the grammar checker hand back: findings that name their
// table by its number in the walk, so that no part builds a table path.
#ifndef KVPARSER_SRC_CHECKFINDINGS_H
#define KVPARSER_SRC_CHECKFINDINGS_H

#include "KvString.h"
#include "grammar/TableWalk.h"

#include <string>
#include <vector>

namespace kvparser
{

struct CheckFinding
{
    int nCode;
    int nTable; // the table's number in the walk
    int nIndex; // the element, -1 for the table as a whole
    std::u16string strText;
};

using FindingList = std::vector<CheckFinding>;

inline std::u16string CheckNumber(long long n)
{
    CString text;
    text.Format("%lld", n);
    return text.GetString();
}

// A table as the texts of the findings name it: "(top)", or the name of the
// element that first led to it.
inline std::u16string CheckTableName(const TableWalk& walk, int nTable)
{
    if (walk.GetAt(nTable).nParent < 0)
        return u"(top)";
    const char16_t* name = walk.GetEntryName(nTable);
    return name ? name : u"(null)";
}

} // namespace kvparser

#endif
