// The observer of kvcheck: remembers the last token and position that the
// code parser reported, and the facts that explain the last error code.
//
// After a committed table fails, the code parser mutes the observer: the
// last token heard is then the one where the grammar really failed, while
// GetPosition keeps moving with every later read.
#ifndef KVEXAMPLES_STATEMENTOBSERVER_H
#define KVEXAMPLES_STATEMENTOBSERVER_H

#include "StatementAction.h"

#include <KvParser.h>

#include <string>

class CStatementObserver : public CParseObserver
{
public:
    CStatementObserver();

    // Clears the mute (the library never does) and everything heard before.
    void OnParseBegin() override;
    void OnPosition(const CSourceRef& position) override;
    void OnError(int nCode, int nZero) override;
    void OnToken(const char16_t* pszToken) override;

    // From the action object: the reason of a refusal, told just before the
    // code parser records code 10 for it.
    void NoteRefusal(StatementRefusal reason);
    // From the action object: the text of a literal element that failed,
    // told just after the code parser recorded its code 2 or 7.
    void NoteExpected(const CString& strText);

    bool HeardToken() const { return m_bHeardToken; }
    const std::u16string& LastToken() const { return m_strLastToken; }
    unsigned LastLine() const { return m_nLastLine; }
    int LastStart() const { return m_nLastStart; }
    StatementRefusal Refusal() const { return m_refusal; }
    // The text that was expected where code 2 or 7 was recorded; empty when
    // the code did not come from a literal element.
    const std::u16string& Expected() const { return m_strExpected; }

private:
    bool m_bHeardToken;
    std::u16string m_strLastToken;
    unsigned m_nLastLine;
    int m_nLastStart;
    StatementRefusal m_refusal;
    StatementRefusal m_pendingRefusal;
    std::u16string m_strExpected;
    bool m_bAwaitingLiteral;
};

#endif
