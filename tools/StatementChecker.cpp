#include "StatementChecker.h"

#include "CommandLineText.h"
#include "StatementGrammar.h"
#include "StatementMessages.h"

CStatementChecker::CStatementChecker()
    : m_Action(m_Observer), m_Diagnostics(g_StatementProgram),
      m_CodeParser(&m_Tokenizer, g_StatementProgram)
{
    ConfigureStatementTokenizer(m_Tokenizer);
    DescribeStatementData(m_Diagnostics);
    ApplyStatementGrammar(m_CodeParser);
    m_CodeParser.m_pObserver = &m_Observer;
    m_Action.SetDiagnostics(&m_Diagnostics);
}

void CStatementChecker::SetMaxErrors(int nMaxErrors)
{
    m_Diagnostics.ClearRecovery();
    m_Diagnostics.m_nMaxErrors = nMaxErrors;
    if (nMaxErrors != 1)
        SetStatementRecovery(m_Diagnostics);
}

bool CStatementChecker::Check(const kvexample::CInputText& input, std::vector<Diagnostic>& failures)
{
    m_Action.Reset();
    // The top table's NewAction returns the action object itself, but a
    // refused table would leave null behind: set it for every input.
    m_CodeParser.m_pAction = &m_Action;
    m_Diagnostics.Attach(m_CodeParser);
    const std::u16string name = KvFromUtf8(input.Name().c_str());
    if (m_CodeParser.ParseNamedString(input.Text(), name.c_str()))
        return true;
    failures.clear();
    for (int i = 0; i < m_Diagnostics.GetCount(); ++i)
        failures.push_back(Diagnose(input, m_Diagnostics.GetAt(i), m_Diagnostics.GetCount() == 1));
    return false;
}

namespace
{
// The refusals whose reason says more than what was expected there.
bool IsReasonOfItsOwn(StatementRefusal refusal)
{
    return refusal == REFUSED_BAD_NUMBER || refusal == REFUSED_NUMBER_RANGE ||
           refusal == REFUSED_UNDECLARED || refusal == REFUSED_REDECLARED;
}
} // namespace

// Where the grammar failed, what it expected there and the excerpt come
// from the diagnostics; the sentence too, except for a keyword, a refusal
// with a reason of its own and the codes that no token explains (the depth
// limit, a stop). What the observer heard explains the last code that the
// code parser recorded: it is used only for the only error of a parse.
Diagnostic CStatementChecker::Diagnose(const kvexample::CInputText& input, const CParseError& error,
                                       bool bOnly)
{
    const bool bBytes = input.IsBytes();
    const unsigned flags = bBytes ? unsigned(CParseDiagnostics::utf8Bytes) : 0u;
    const int code = error.GetError();
    const bool bHasToken = error.HasToken();
    const std::u16string token = bHasToken ? error.GetToken().str() : std::u16string();

    StatementFailure failure;
    failure.nCode = code;
    failure.bHasToken = bHasToken;
    failure.token = kvexample::MessageToken(token, bBytes);
    if (bOnly)
        failure.expected = kvexample::MessageToken(m_Observer.Expected(), bBytes);
    // The reason that the diagnostics kept for this error; for the only
    // one, the observer's last refusal when it gives none.
    failure.refusal = RefusalOfReason(error.GetReason().str());
    if (failure.refusal == REFUSED_NONE && bOnly)
        failure.refusal = m_Observer.Refusal();
    failure.nMaxDepth = m_CodeParser.m_nMaxDepth;

    Diagnostic diagnostic;
    diagnostic.nCode = code;
    diagnostic.bHasPlace = error.GetOffset() >= 0;
    diagnostic.nIndex = diagnostic.bHasPlace ? static_cast<std::size_t>(error.GetOffset()) : 0;
    diagnostic.token = token;
    diagnostic.reason = KvToUtf8(error.GetReason());
    std::vector<std::string> expected;
    for (int i = 0; i < error.GetExpectedCount(); ++i)
        expected.push_back(KvToUtf8(error.GetExpected(i)));
    // A keyword where a name must be says why itself.
    const bool bGrammar =
        code == PRS_ERR_MISMATCH || code == PRS_ERR_NO_TOKEN || code == PRS_ERR_REFUSED;
    if (bGrammar && !expected.empty() &&
        !(code == PRS_ERR_REFUSED && IsReasonOfItsOwn(failure.refusal)))
        diagnostic.message = ExpectedMessage(expected, error.AtEnd(), failure.token);
    else
        diagnostic.message = StatementMessage(failure);
    if (diagnostic.bHasPlace)
        diagnostic.excerpt = KvToUtf8(error.GetExcerpt(input.Text(), flags));
    diagnostic.notes = NotesOf(error, input.Text(), flags, true);
    return diagnostic;
}
