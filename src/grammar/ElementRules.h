// What the readers of a grammar (the checker, the walker of the tables, the
// diagnostics) may conclude from one element before they follow any of its
// pointers.
#ifndef KVPARSER_SRC_ELEMENTRULES_H
#define KVPARSER_SRC_ELEMENTRULES_H

#include "ParseTable.h"
#include "grammar/ControlCodes.h"

#include <cstdint>

namespace kvparser
{

inline bool ValidElementKind(std::int32_t nKind)
{
    return (nKind >= PRS_TOKEN && nKind <= PRS_EXCEPT) || (nKind >= PRS_PEEK && nKind <= PRS_END);
}

// Look-ahead and flag elements: they consume nothing, and when false the
// walk steps over the element after them.
inline bool IsLookAhead(std::int32_t nKind)
{
    return nKind == PRS_PEEK || nKind == PRS_PEEK_NOCASE || nKind == PRS_FLAG;
}

// True when an examination of the kind that is true has read a token.
inline bool ReadsWhenTrue(std::int32_t nKind)
{
    return (nKind >= PRS_TOKEN && nKind <= PRS_VALUE) || nKind == PRS_EXCEPT;
}

// Kind and control code are both small integers, and written the other way
// round they still look like numbers of the right range. An element is
// taken for swapped when its kind cannot be used as written (no kind at all,
// or a PRS_TABLE element without the name that every sub-table element
// has) while both fields read the other way round are valid.
inline bool LooksSwapped(const PRS_ELEM& e)
{
    const bool bUnusableKind =
        !ValidElementKind(e.nKind) || (e.nKind == PRS_TABLE && e.pszName == nullptr);
    return bUnusableKind && ValidControlCode(e.nKind) && ValidElementKind(e.nFlow) &&
           e.nFlow != e.nKind;
}

// The end of a table for a reader: PRS_END, or an end whose fields look
// swapped. A reader that went on past a swapped end would read what follows
// the table's storage.
inline bool EndsTable(const PRS_ELEM& e)
{
    return e.nKind == PRS_END || (e.nFlow == PRS_END && LooksSwapped(e));
}

// A sub-table pointer is followed only from an element whose fields are all
// sound: anything else may hold a text or a flag where the table would be.
inline bool EntersSubTable(const PRS_ELEM& e)
{
    return e.nKind == PRS_TABLE && ValidControlCode(e.nFlow) && e.pszName != nullptr &&
           e.pData != nullptr;
}

} // namespace kvparser

#endif
