// The grammar records (PRS_ELEM, PRS_STOP) and the two callback classes that
// a caller derives from: CParseAction and CParseObserver.
#ifndef KVPARSER_PARSETABLE_H
#define KVPARSER_PARSETABLE_H

#include "KvExport.h"
#include "KvString.h"
#include "SourceRef.h"

#include <cstdint>

namespace kvparser
{

class CCodeParser;

// Element kinds.
enum : std::int32_t
{
    PRS_TOKEN = 1,        // a token equal to the text, case-sensitive
    PRS_TOKEN_NOCASE = 2, // a token equal to the text, case ignored
    PRS_SEPARATOR = 3,    // as PRS_TOKEN, separator-list tokens not passed over
    PRS_IDENT = 4,        // no keyword, and CheckToken accepts it
    PRS_VALUE = 5,        // CheckToken accepts it
    PRS_TABLE = 6,        // the sub-table at pData matches
    PRS_EXCEPT = 7,       // a token that differs from the text
    PRS_PEEK = 9,         // the next token equals the text; consumes nothing
    PRS_PEEK_NOCASE = 10, // as PRS_PEEK, case ignored
    PRS_FLAG = 11,        // the bool at pData is true; consumes nothing
    PRS_END = 12,         // ends the table
};

// Control codes.
enum : std::int32_t
{
    PRS_MUST = 0,     // false fails the table
    PRS_COMMIT = 1,   // as PRS_MUST; once true, a later failure is final
    PRS_OPTION = 2,   // the result is ignored
    PRS_ALT = 3,      // an alternative of a choice
    PRS_ALT_LAST = 4, // the last alternative of a choice
    PRS_LOOP = 5,     // head or member of a repeated group
    PRS_LOOP_END = 6, // end of a repeated group, or a repeated element
};

struct PRS_ELEM
{
    const char16_t* pszName; // name of a sub-table (PRS_TABLE only)
    std::int32_t nKind;
    std::int32_t nFlow;
    const void* pData; // text, sub-table, datum for CheckToken, or flag address
};

// Bits of PRS_STOP::nFlags.
enum : std::uint32_t
{
    PRS_STOP_LINE = 1,
    PRS_STOP_TEXT = 2,
};

// Stop-at-token record: a debugging aid that reports, through ProgramError,
// when the token read matches.
struct PRS_STOP
{
    std::uint32_t nFlags;
    std::uint32_t nLine;
    CString strText;
};

// The action object. A bare CParseAction is a working recogniser: NewAction
// returns the object itself, EndTable and CheckToken accept, the others do
// nothing. The library never creates, copies or deletes action objects.
// Built with g++ or clang for x86 or ARM, the walk leaves out the calls to
// NewAction, BeginTable, EndTable, OnLiteral, OnSubTable and CheckToken
// where neither the object's class nor a class between it and the base
// overrides them: they would have no effect.
class KVPARSER_API CParseAction
{
public:
    CParseAction();
    virtual ~CParseAction();
    // First call of every table run; returns the object for the run, or
    // null to refuse it.
    virtual CParseAction* NewAction(const char16_t* pszTableName);
    virtual void BeginTable(const char16_t* pszTableName);
    // True makes the run succeed.
    virtual bool EndTable(const char16_t* pszTableName);
    virtual void FailTable(const char16_t* pszTableName);
    // For the host's own use: the library never calls it.
    virtual void Reset();
    virtual void OnLiteral(const CString& strText, bool bMatched, int nFlow);
    virtual void OnSubTable(const char16_t* pszTableName, bool bOk);
    // True accepts the token for a PRS_IDENT or PRS_VALUE element.
    virtual bool CheckToken(const char16_t* pszToken, const void* pData);

    // Set by the interpreter on every object that NewAction returns.
    CCodeParser* m_pCodeParser;
};

// The observer. The library never creates, copies or deletes observers, and
// never sets m_bMute back to false: clear it, for instance, in OnParseBegin.
class KVPARSER_API CParseObserver
{
public:
    CParseObserver();
    virtual ~CParseObserver();
    virtual void OnParseBegin();
    virtual void OnParseEnd(bool bOk);
    virtual void OnPosition(const CSourceRef& position);
    // For the host's own use: the library never calls these two.
    virtual void Reset();
    virtual void OnMessage(const char16_t* pszText);
    // nZero is always 0 from the library.
    virtual void OnError(int nCode, int nZero);
    virtual void OnToken(const char16_t* pszToken);

    // Assigned from the freshly reset position at the start of every parse.
    CSourceRef m_Position;
    bool m_bMute;
};

} // namespace kvparser

#endif
