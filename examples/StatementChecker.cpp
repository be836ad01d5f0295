/*
 * Runs one input at a time through a tokenizer, code parser, action object and observer that are
 * wired together once and then reused. Check parses the text, and only when the parser refuses it
 * does Diagnose combine the parser's error code with what the observer last heard. Diagnose reads
 * state the failed parse left behind, so it must run before another parse starts.
 */
#include "StatementChecker.h"

#include "CommandLineText.h"
#include "StatementGrammar.h"
#include "StatementMessages.h"

CStatementChecker::CStatementChecker()
    : m_Action(m_Observer), m_CodeParser(&m_Tokenizer, g_StatementProgram)
{
    ConfigureStatementTokenizer(m_Tokenizer);
    m_CodeParser.SetKeywords(g_StatementKeywords);
    m_CodeParser.SetSeparators(g_StatementSeparators);
    m_CodeParser.m_pObserver = &m_Observer;
}

bool CStatementChecker::Check(const kvexample::CInputText& input, Diagnostic& failure)
{
    m_Action.Reset();
    // The top table's NewAction returns the action object itself, but a
    // refused table would leave null behind: set it for every input.
    m_CodeParser.m_pAction = &m_Action;
    const std::u16string name = KvFromUtf8(input.Name().c_str());
    if (m_CodeParser.ParseNamedString(input.Text(), name.c_str()))
        return true;
    failure = Diagnose(input);
    return false;
}

Diagnostic CStatementChecker::Diagnose(const kvexample::CInputText& input)
{
    const bool bBytes = input.IsBytes();
    StatementFailure failure;
    failure.nCode = m_CodeParser.GetError();
    failure.bHasToken = m_Observer.HeardToken();
    failure.token = kvexample::MessageToken(m_Observer.LastToken(), bBytes);
    failure.expected = kvexample::MessageToken(m_Observer.Expected(), bBytes);
    failure.refusal = m_Observer.Refusal();
    failure.nMaxDepth = m_CodeParser.m_nMaxDepth;

    Diagnostic diagnostic;
    diagnostic.nCode = failure.nCode;
    diagnostic.bHasPlace = failure.bHasToken && m_Observer.LastStart() >= 0;
    // The cast is reached only for a start of 0 or more, since -1 would turn into a huge index.
    // Index 0 is also a real position, so test bHasPlace first.
    diagnostic.nIndex = diagnostic.bHasPlace ? static_cast<std::size_t>(m_Observer.LastStart()) : 0;
    diagnostic.token = m_Observer.LastToken();
    diagnostic.message = StatementMessage(failure);
    return diagnostic;
}
