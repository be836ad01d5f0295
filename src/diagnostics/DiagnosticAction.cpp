#include "DiagnosticAction.h"

#include "ParseDiagnostics.h"

namespace kvparser
{

CDiagnosticAction::CDiagnosticAction(CParseDiagnostics& diagnostics)
    : m_diagnostics(diagnostics), m_pTarget(nullptr),
      m_bEndedRun(false), m_endedRun{nullptr, nullptr, 0, 0, false, -1, 0, 0, 0, {}}
{
}

CDiagnosticAction::~CDiagnosticAction() = default;

void CDiagnosticAction::SetTarget(CParseAction* pAction)
{
    m_pTarget = pAction;
    m_aRuns.clear();
    m_aOpeners.clear();
    m_bEndedRun = false;
}

CParseAction* CDiagnosticAction::GetTarget() const
{
    return m_pTarget;
}

const char16_t* CDiagnosticAction::CurrentTable() const
{
    return m_aRuns.empty() ? nullptr : m_aRuns.back().pszName;
}

bool CDiagnosticAction::InTable() const
{
    return !m_aRuns.empty();
}

bool CDiagnosticAction::CurrentRunTookAny() const
{
    return !m_aRuns.empty() && m_aRuns.back().bTookAny;
}

// The caller's object of the run being walked; between parses, the one
// that hears the next top table's NewAction.
CParseAction* CDiagnosticAction::Current() const
{
    return m_aRuns.empty() ? m_pTarget : m_aRuns.back().pAction;
}

// Every call passed on is framed by the observers' mute: the caller's
// observer sees the mute that the code parser set, and one that the
// caller's action object sets on its observer reaches the code parser.

// The walk keeps this object for every run, so that it hears every call;
// the caller's objects stand on a stack of runs. A refused run is refused
// here too, so the walk goes on as it would have.
CParseAction* CDiagnosticAction::NewAction(const char16_t* pszTableName)
{
    m_diagnostics.ResolveIfPending();
    m_bEndedRun = false;
    if (m_aRuns.empty())
        m_diagnostics.TakeInObserver();
    CParseAction* const pCurrent = Current();
    if (!pCurrent)
        return nullptr;
    m_diagnostics.SyncIfInner();
    CParseAction* const pNew = pCurrent->NewAction(pszTableName);
    m_diagnostics.SyncBackIfInner();
    if (!pNew)
    {
        if (m_aRuns.empty())
            m_pTarget = nullptr; // as the walk leaves the code parser
        return nullptr;
    }
    if (m_aRuns.empty())
        m_pTarget = pNew; // the next parse begins at it, as it would
    m_aRuns.push_back({pNew, pszTableName, m_diagnostics.Notes(), m_diagnostics.Heard(), false, -1, 0, 0, 0,
                       m_diagnostics.MarkExpected()});
    return this;
}

void CDiagnosticAction::BeginTable(const char16_t* pszTableName)
{
    CParseAction* const pAction = Current();
    pAction->m_pCodeParser = m_pCodeParser;
    m_diagnostics.SyncIfInner();
    pAction->BeginTable(pszTableName);
    m_diagnostics.SyncBackIfInner();
}

// A refusal here is a failure at the last token the run took; a run that
// succeeded took its tokens for the run around it.
bool CDiagnosticAction::EndTable(const char16_t* pszTableName)
{
    m_diagnostics.ResolveIfPending();
    const bool bWasMuted = m_diagnostics.Muted();
    m_diagnostics.SyncIfInner();
    m_diagnostics.BeginJudging();
    const bool bOk = Current()->EndTable(pszTableName);
    m_diagnostics.EndJudging();
    m_diagnostics.SyncBackIfInner();
    if (!m_aRuns.empty())
    {
        const Run& run = m_aRuns.back();
        CParseDiagnostics::Spot taken;
        taken.bValid = run.bTookAny;
        taken.nStart = run.nTakenStart;
        taken.nLine = run.nTakenLine;
        taken.nLength = run.nTakenLength;
        if (!bOk)
            m_diagnostics.NoteEndRefused(taken, pszTableName, bWasMuted);
        else
        {
            m_diagnostics.NoteRunTook(taken);
            PassTakenToEnclosing();
        }
    }
    EndRun();
    return bOk;
}

void CDiagnosticAction::PassTakenToEnclosing()
{
    if (m_aRuns.size() < 2)
        return;
    const Run& inner = m_aRuns.back();
    Run& outer = m_aRuns[m_aRuns.size() - 2];
    if (!inner.bTookAny)
        return;
    outer.bTookAny = true;
    outer.nTakenStart = inner.nTakenStart;
    outer.nTakenLine = inner.nTakenLine;
    outer.nTakenLength = inner.nTakenLength;
}

// The current token was taken by the run being walked: by a literal (its
// text given), or by CheckToken. The first token of a run may open a pair.
void CDiagnosticAction::Took(const CString* pLiteral)
{
    if (m_aRuns.empty())
        return;
    Run& run = m_aRuns.back();
    const CParseDiagnostics::Place& current = m_diagnostics.m_current;
    if (!current.bValid || current.bEnd)
        return;
    if (!run.bTookAny && pLiteral && m_diagnostics.IsOpener(*pLiteral))
    {
        run.nOpener = static_cast<int>(m_aOpeners.size());
        m_aOpeners.push_back({*pLiteral, current.nStart, current.nLine, current.nLength});
    }
    run.bTookAny = true;
    run.nTakenStart = current.nStart;
    run.nTakenLine = current.nLine;
    run.nTakenLength = current.nLength;
}

const CString* CDiagnosticAction::InnermostOpener(int& nStart, unsigned& nLine, int& nLength) const
{
    if (m_aOpeners.empty())
        return nullptr;
    const Opener& opener = m_aOpeners.back();
    nStart = opener.nStart;
    nLine = opener.nLine;
    nLength = opener.nLength;
    return &opener.strText;
}

void CDiagnosticAction::FailTable(const char16_t* pszTableName)
{
    m_diagnostics.ResolveIfPending();
    m_diagnostics.SyncIfInner();
    Current()->FailTable(pszTableName);
    m_diagnostics.SyncBackIfInner();
    EndRun();
}

void CDiagnosticAction::EndRun()
{
    if (m_aRuns.empty())
        return;
    m_endedRun = m_aRuns.back();
    if (m_endedRun.nOpener >= 0)
        m_aOpeners.resize(static_cast<std::size_t>(m_endedRun.nOpener));
    m_aRuns.pop_back();
    m_bEndedRun = true;
}

void CDiagnosticAction::Reset()
{
    if (CParseAction* const pAction = Current())
    {
        m_diagnostics.SyncIfInner();
        pAction->Reset();
        m_diagnostics.SyncBackIfInner();
    }
}

void CDiagnosticAction::OnLiteral(const CString& strText, bool bMatched, int nFlow)
{
    if (!bMatched && !m_diagnostics.Muted())
        m_diagnostics.NoteLiteral(strText);
    m_diagnostics.ResolveIfPending();
    if (bMatched)
        Took(&strText);
    m_diagnostics.SyncIfInner();
    Current()->OnLiteral(strText, bMatched, nFlow);
    m_diagnostics.SyncBackIfInner();
}

// A sub-table that failed at a token it read, and told nothing more
// precise, stands for itself.
void CDiagnosticAction::OnSubTable(const char16_t* pszTableName, bool bOk)
{
    m_diagnostics.ResolveIfPending();
    if (!bOk && m_bEndedRun && !m_diagnostics.Muted() &&
        m_diagnostics.Notes() == m_endedRun.nNotesAtStart &&
        m_diagnostics.Heard() > m_endedRun.nHeardAtStart)
        m_diagnostics.NoteSubTable(pszTableName);
    if (!bOk && m_bEndedRun && !m_endedRun.bTookAny)
        m_diagnostics.DescribeFailedRun(pszTableName, m_endedRun.expected);
    m_bEndedRun = false;
    m_diagnostics.SyncIfInner();
    Current()->OnSubTable(pszTableName, bOk);
    m_diagnostics.SyncBackIfInner();
}

bool CDiagnosticAction::CheckToken(const char16_t* pszToken, const void* pData)
{
    m_diagnostics.SyncIfInner();
    m_diagnostics.BeginJudging();
    const bool bOk = Current()->CheckToken(pszToken, pData);
    m_diagnostics.EndJudging();
    m_diagnostics.SyncBackIfInner();
    if (bOk)
        Took(nullptr);
    else if (!m_diagnostics.Muted())
    {
        m_diagnostics.NoteReason();
        m_diagnostics.NoteRefused(pData);
    }
    return bOk;
}

} // namespace kvparser
