#include "StatementAction.h"

#include "StatementGrammar.h"
#include "StatementObserver.h"

namespace
{
bool IsLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}
bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool IsName(const std::u16string& token)
{
    if (token.empty() || !IsLetter(token[0]))
        return false;
    for (char16_t c : token)
        if (!IsLetter(c) && !IsDigit(c))
            return false;
    return true;
}

bool AllDigits(const std::u16string& token)
{
    if (token.empty())
        return false;
    for (char16_t c : token)
        if (!IsDigit(c))
            return false;
    return true;
}

bool FitsInt32(const std::u16string& digits)
{
    std::size_t first = digits.find_first_not_of(u'0');
    if (first == std::u16string::npos)
        return true;
    std::u16string significant = digits.substr(first);
    const std::u16string kMax = u"2147483647";
    return significant.size() < kMax.size() ||
           (significant.size() == kMax.size() && significant <= kMax);
}

// A token that begins with a digit was meant as a number.
StatementRefusal NumberRefusal(const std::u16string& token)
{
    if (!AllDigits(token))
        return REFUSED_BAD_NUMBER;
    return FitsInt32(token) ? REFUSED_NONE : REFUSED_NUMBER_RANGE;
}
} // namespace

namespace
{
struct ReasonWords
{
    StatementRefusal refusal;
    const char16_t* text;
};
const ReasonWords kReasons[] = {
    {REFUSED_BAD_NUMBER, u"malformed number"},
    {REFUSED_NUMBER_RANGE, u"number too large"},
    {REFUSED_UNDECLARED, u"undeclared name"},
    {REFUSED_REDECLARED, u"name declared twice"},
};
} // namespace

const char16_t* ReasonText(StatementRefusal refusal)
{
    for (const ReasonWords& reason : kReasons)
        if (reason.refusal == refusal)
            return reason.text;
    return nullptr;
}

StatementRefusal RefusalOfReason(const std::u16string& text)
{
    for (const ReasonWords& reason : kReasons)
        if (text == reason.text)
            return reason.refusal;
    return REFUSED_NONE;
}

CStatementAction::CStatementAction(CStatementObserver& observer) : m_observer(observer) {}

void CStatementAction::Reset()
{
    m_names.clear();
    m_bTargetRefused = false;
}

bool CStatementAction::CheckToken(const char16_t* pszToken, const void* pData)
{
    int check = StatementCheckOf(pData);
    StatementRefusal reason = Judge(pszToken, check);
    if (check == CHECK_TARGET)
        m_bTargetRefused = reason != REFUSED_NONE;
    if (reason != REFUSED_NONE)
        return Refuse(reason);
    if (check == CHECK_NEW_NAME)
        m_names.insert(pszToken);
    return true;
}

StatementRefusal CStatementAction::Judge(const std::u16string& token, int check)
{
    bool bDeclared = m_names.count(token) != 0;
    switch (check)
    {
    case CHECK_NEW_NAME:
        if (!IsName(token))
            return REFUSED_NOT_A_NAME;
        return bDeclared ? REFUSED_REDECLARED : REFUSED_NONE;
    case CHECK_TARGET:
        if (!IsName(token))
            return REFUSED_NOT_A_STATEMENT;
        return bDeclared ? REFUSED_NONE : REFUSED_UNDECLARED;
    case CHECK_NUMBER:
        if (token.empty() || !IsDigit(token[0]))
            return REFUSED_NOT_AN_OPERAND;
        return NumberRefusal(token);
    default:
        if (!token.empty() && IsDigit(token[0]))
        {
            // The number element refused it already; this is the reason
            // that the user needs to hear.
            StatementRefusal reason = NumberRefusal(token);
            return reason == REFUSED_NONE ? REFUSED_NOT_AN_OPERAND : reason;
        }
        if (!IsName(token))
            return REFUSED_NOT_AN_OPERAND;
        return bDeclared ? REFUSED_NONE : REFUSED_UNDECLARED;
    }
}

bool CStatementAction::Refuse(StatementRefusal reason)
{
    // The code parser records code 10 right after this refusal; the observer
    // keeps the reason for that code.
    m_observer.NoteRefusal(reason);
    // A refusal that only says "not this alternative" (a name where the
    // number element is tried first) gives no reason: the one that follows
    // for the same token says why.
    if (m_pDiagnostics && ReasonText(reason))
        m_pDiagnostics->SetReason(ReasonText(reason));
    return false;
}

void CStatementAction::FailTable(const char16_t* pszTableName)
{
    // The code (10) is recorded by now; later failures of the other
    // alternatives and the leftover test would only hide it.
    if (m_bTargetRefused && std::u16string(pszTableName ? pszTableName : u"") == u"Assignment")
        m_observer.m_bMute = true;
    m_bTargetRefused = false;
}

void CStatementAction::OnLiteral(const CString& strText, bool bMatched, int)
{
    if (!bMatched)
        m_observer.NoteExpected(strText);
}
