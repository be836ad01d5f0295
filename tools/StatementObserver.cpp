/*
 * Keeps the facts that explain the last error code. A refusal is noted before its error and a
 * literal after it, so OnError takes up the one and opens the wait for the other.
 */
#include "StatementObserver.h"

CStatementObserver::CStatementObserver()
{
    OnParseBegin();
}

void CStatementObserver::OnParseBegin()
{
    m_bMute = false;
    m_bHeardToken = false;
    m_strLastToken.clear();
    m_nLastLine = 0;
    m_nLastStart = 0;
    m_refusal = REFUSED_NONE;
    m_pendingRefusal = REFUSED_NONE;
    m_strExpected.clear();
    m_bAwaitingLiteral = false;
}

void CStatementObserver::OnPosition(const CSourceRef& position)
{
    m_nLastLine = position.m_nLine;
    m_nLastStart = position.m_nStart;
}

void CStatementObserver::OnError(int nCode, int)
{
    // Any error uses up the pending reason, so that it cannot explain a later one.
    m_refusal = nCode == PRS_ERR_REFUSED ? m_pendingRefusal : REFUSED_NONE;
    m_pendingRefusal = REFUSED_NONE;
    m_strExpected.clear();
    m_bAwaitingLiteral = nCode == PRS_ERR_MISMATCH || nCode == PRS_ERR_NO_TOKEN;
}

void CStatementObserver::OnToken(const char16_t* pszToken)
{
    m_bHeardToken = true;
    m_strLastToken = pszToken;
    m_bAwaitingLiteral = false;
}

void CStatementObserver::NoteRefusal(StatementRefusal reason)
{
    m_pendingRefusal = reason;
}

void CStatementObserver::NoteExpected(const CString& strText)
{
    // The first literal after the error wins; a token ends the wait too.
    if (!m_bAwaitingLiteral)
        return;
    m_strExpected = strText.str();
    m_bAwaitingLiteral = false;
}
