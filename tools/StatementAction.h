// The action object of kvcheck: collects the names that VAR declares and,
// through CheckToken, refuses a name used before its declaration, a second
// declaration of a name and a malformed number.
#ifndef KVEXAMPLES_STATEMENTACTION_H
#define KVEXAMPLES_STATEMENTACTION_H

#include <KvParser.h>

#include <set>
#include <string>

class CStatementObserver;

// Why CheckToken refused a token.
enum StatementRefusal : int
{
    REFUSED_NONE,
    REFUSED_NOT_A_STATEMENT, // a statement cannot begin with this token
    REFUSED_NOT_A_NAME,      // a VAR needs a name here
    REFUSED_NOT_AN_OPERAND,  // an expression needs a number, a name or '('
    REFUSED_BAD_NUMBER,      // begins with a digit but is not all digits
    REFUSED_NUMBER_RANGE,    // all digits, but above 2147483647
    REFUSED_UNDECLARED,      // a name used before its VAR
    REFUSED_REDECLARED,      // a name declared twice
};

// The words that the diagnostics keep as the reason of a refusal that says
// more than what was expected there ("undeclared name"), and the refusal
// that such words name; null and REFUSED_NONE for the others.
const char16_t* ReasonText(StatementRefusal refusal);
StatementRefusal RefusalOfReason(const std::u16string& text);

class CStatementAction : public CParseAction
{
public:
    // The observer hears the reasons of refusals and the texts of failed
    // literals, which it keeps with the error that they explain.
    explicit CStatementAction(CStatementObserver& observer);

    // Forgets the declared names: called before each file.
    void Reset() override;
    bool CheckToken(const char16_t* pszToken, const void* pData) override;
    // A statement that begins with a refused name is no statement at all:
    // mutes the observer, so that this failure stays the one reported, as
    // after a committed table.
    void FailTable(const char16_t* pszTableName) override;
    void OnLiteral(const CString& strText, bool bMatched, int nFlow) override;

    const std::set<std::u16string>& DeclaredNames() const { return m_names; }

    // The diagnostics that hear the reason of every refusal that says more
    // than what was expected there (ReasonText), so that each error of a
    // parse keeps its own; null for none.
    void SetDiagnostics(CParseDiagnostics* pDiagnostics) { m_pDiagnostics = pDiagnostics; }

private:
    StatementRefusal Judge(const std::u16string& token, int check);
    bool Refuse(StatementRefusal reason);

    CStatementObserver& m_observer;
    CParseDiagnostics* m_pDiagnostics = nullptr;
    std::set<std::u16string> m_names;
    bool m_bTargetRefused = false; // the name that begins an assignment was refused
};

#endif
