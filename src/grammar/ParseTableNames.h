// What the trace and the grammar checker both say about the kinds of table
// elements: their names, and which kinds carry a text to compare.
#ifndef KVPARSER_SRC_PARSETABLENAMES_H
#define KVPARSER_SRC_PARSETABLENAMES_H

#include "ParseTable.h"

#include <cstdint>

namespace kvparser
{

// The name of an element kind that examines something (PRS_TOKEN to
// PRS_FLAG); null for PRS_END and for a value that is no kind.
inline const char16_t* ElementKindName(std::int32_t nKind)
{
    switch (nKind)
    {
    case PRS_TOKEN:
        return u"PRS_TOKEN";
    case PRS_TOKEN_NOCASE:
        return u"PRS_TOKEN_NOCASE";
    case PRS_SEPARATOR:
        return u"PRS_SEPARATOR";
    case PRS_IDENT:
        return u"PRS_IDENT";
    case PRS_VALUE:
        return u"PRS_VALUE";
    case PRS_TABLE:
        return u"PRS_TABLE";
    case PRS_EXCEPT:
        return u"PRS_EXCEPT";
    case PRS_PEEK:
        return u"PRS_PEEK";
    case PRS_PEEK_NOCASE:
        return u"PRS_PEEK_NOCASE";
    case PRS_FLAG:
        return u"PRS_FLAG";
    default:
        return nullptr;
    }
}

// The kinds whose pData is the text that the token is compared with.
inline bool KindHasText(std::int32_t nKind)
{
    return nKind == PRS_TOKEN || nKind == PRS_TOKEN_NOCASE || nKind == PRS_SEPARATOR ||
           nKind == PRS_EXCEPT || nKind == PRS_PEEK || nKind == PRS_PEEK_NOCASE;
}

} // namespace kvparser

#endif
