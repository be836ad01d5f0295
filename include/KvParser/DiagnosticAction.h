// CDiagnosticAction: the action object of CParseDiagnostics
// (ParseDiagnostics.h), which stands between the code parser and the
// caller's own action object.
#ifndef KVPARSER_DIAGNOSTICACTION_H
#define KVPARSER_DIAGNOSTICACTION_H

#include "KvExport.h"
#include "KvString.h"
#include "ParseTable.h"

#include <vector>

namespace kvparser
{

class CParseDiagnostics;

// The action object of CParseDiagnostics: passes every call on to the
// caller's action object (and to the objects that its NewAction returns)
// and tells the diagnostics what was tried. Used through CParseDiagnostics.
// Where the expected sets of the diagnostics stood as a table run began: a
// described table that fails where it began stands in them for what its run
// expected.
struct DiagnosticExpectedMark
{
    long long nCurrentMoves = 0;
    std::size_t nCurrent = 0;
    long long nFurthestMoves = 0;
    std::size_t nFurthest = 0;
};

class KVPARSER_API CDiagnosticAction : public CParseAction
{
public:
    explicit CDiagnosticAction(CParseDiagnostics& diagnostics);
    ~CDiagnosticAction() override;

    // The caller's object that hears the next top table's NewAction.
    void SetTarget(CParseAction* pAction);
    CParseAction* GetTarget() const;
    // Name of the table being walked now; null for the top table.
    const char16_t* CurrentTable() const;
    bool InTable() const;
    // The run being walked now has taken a token.
    bool CurrentRunTookAny() const;

    CParseAction* NewAction(const char16_t* pszTableName) override;
    void BeginTable(const char16_t* pszTableName) override;
    bool EndTable(const char16_t* pszTableName) override;
    void FailTable(const char16_t* pszTableName) override;
    void Reset() override;
    void OnLiteral(const CString& strText, bool bMatched, int nFlow) override;
    void OnSubTable(const char16_t* pszTableName, bool bOk) override;
    bool CheckToken(const char16_t* pszToken, const void* pData) override;

private:
    // One table run: the caller's object for it and what the diagnostics
    // had heard and noted when it began.
    struct Run
    {
        CParseAction* pAction;
        const char16_t* pszName;
        long long nNotesAtStart;
        long long nHeardAtStart;
        bool bTookAny;     // the run has taken a token
        int nOpener;       // index in m_aOpeners of the token it began with, or -1
        int nTakenStart;   // the last token it took: start, line, length
        unsigned nTakenLine;
        int nTakenLength;
        DiagnosticExpectedMark expected; // what was expected as it began
    };
    CParseAction* Current() const;
    void EndRun();
    void Took(const CString* pLiteral);
    void PassTakenToEnclosing();

public:
    // The opening token that the innermost run still open began with, or
    // null.
    const CString* InnermostOpener(int& nStart, unsigned& nLine, int& nLength) const;

private:
    struct Opener
    {
        CString strText;
        int nStart;
        unsigned nLine;
        int nLength;
    };
    std::vector<Opener> m_aOpeners;

    CParseDiagnostics& m_diagnostics;
    CParseAction* m_pTarget;
    std::vector<Run> m_aRuns;
    bool m_bEndedRun; // a run has just ended; OnSubTable tells its result
    Run m_endedRun;
};

} // namespace kvparser

#endif
