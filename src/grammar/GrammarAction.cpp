/*
 * Judges tokens against the built-in datums of a grammar. CheckToken hands the token to
 * CheckBuiltIn, which picks the test by the address of the datum, not by its name. The string test
 * depends on the two delimiters taken from the grammar or set later, and on the code parser's
 * tokenizer, which knows whether the input left a string open. Where a token looks like the right
 * thing but is malformed, a reason goes to the diagnostics, if there are any; a token of another
 * sort fails silently.
 */
#include "GrammarAction.h"

#include "CodeParser.h"
#include "ParseDiagnostics.h"
#include "KvString.h"
#include "Parser.h"
#include "TokenChecks.h"

namespace kvparser
{

const PRS_DATUM KvDatumAny = {u"any"};
const PRS_DATUM KvDatumIdent = {u"ident"};
const PRS_DATUM KvDatumInteger = {u"integer"};
const PRS_DATUM KvDatumNumber = {u"number"};
const PRS_DATUM KvDatumString = {u"string"};

namespace
{
// Lookup by name and by address both go through this list. A further datum needs an entry here and
// a branch in CheckBuiltIn.
const PRS_DATUM* const kBuiltIns[] = {&KvDatumAny, &KvDatumIdent, &KvDatumInteger, &KvDatumNumber,
                                      &KvDatumString};

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Looks at the form alone, so no length overflows: "-12" and "007" pass, while "+", "" and "1.5"
// do not.
bool IsInteger(const char16_t* p)
{
    if (*p == u'+' || *p == u'-')
        ++p;
    if (!IsDigit(*p))
        return false;
    while (IsDigit(*p))
        ++p;
    return *p == 0;
}

bool IsDelimited(const char16_t* p, char16_t delimiter)
{
    // The character 0 stands for no delimiter, and no token can match it.
    if (delimiter == 0)
        return false;
    const std::size_t length = KvLength(p);
    // Two characters are the least, or a lone quote would count as both its own start and its own
    // end.
    return length >= 2 && p[0] == delimiter && p[length - 1] == delimiter;
}
} // namespace

const PRS_DATUM* KvBuiltInDatum(const char16_t* pszName)
{
    if (!pszName)
        return nullptr;
    for (const PRS_DATUM* datum : kBuiltIns)
        if (CString(datum->pszName) == pszName)
            return datum;
    return nullptr;
}

// Without a grammar, or where it leaves a setting out, strings are in single quotes and there is
// no closer. A setting given as "" arrives as 0 and turns that delimiter off.
CGrammarAction::CGrammarAction(const CGrammarText* pGrammar) : m_cString(u'\''), m_cCloser(0)
{
    if (!pGrammar)
        return;
    const CGrammarText::TokenizerSettings& settings = pGrammar->GetTokenizer();
    if (settings.bString)
        m_cString = settings.cString;
    if (settings.bCloser)
        m_cCloser = settings.cCloser;
}

CGrammarAction::~CGrammarAction() = default;

bool CGrammarAction::CheckToken(const char16_t* pszToken, const void* pData)
{
    return CheckBuiltIn(pszToken, pData);
}

void CGrammarAction::SetStringDelimiters(char16_t cString, char16_t cCloser)
{
    m_cString = cString;
    m_cCloser = cCloser;
}

// Compares addresses, so a copy of a built-in datum, or another one of the same name, is not built
// in.
bool CGrammarAction::IsBuiltIn(const void* pData)
{
    for (const PRS_DATUM* datum : kBuiltIns)
        if (datum == pData)
            return true;
    return false;
}

bool CGrammarAction::CheckBuiltIn(const char16_t* pszToken, const void* pData) const
{
    if (!pszToken)
        return false;
    if (pData == &KvDatumAny)
        return true;
    if (pData == &KvDatumIdent)
        return KvIsIdentifier(pszToken);
    if (pData == &KvDatumInteger)
        return IsInteger(pszToken);
    if (pData == &KvDatumNumber)
        return CheckNumber(pszToken);
    if (pData == &KvDatumString)
        return CheckString(pszToken);
    // Unknown data gives the same answer as a token that fails; IsBuiltIn tells the two cases
    // apart.
    return false;
}

void CGrammarAction::SetDiagnostics(CParseDiagnostics* pDiagnostics)
{
    m_pDiagnostics = pDiagnostics;
}

void CGrammarAction::Tell(const char16_t* pszReason) const
{
    if (m_pDiagnostics)
        m_pDiagnostics->SetReason(pszReason);
}

bool CGrammarAction::CheckNumber(const char16_t* pszToken) const
{
    if (KvIsJsonNumber(pszToken))
        return true;
    // Only what starts like a number is called malformed: "01" and "-x" get the reason, "abc" does
    // not. "+5" fails here without a reason, though it passes as an integer.
    if (*pszToken == u'-' || IsDigit(*pszToken))
        Tell(u"malformed number");
    return false;
}

bool CGrammarAction::CheckString(const char16_t* pszToken) const
{
    const bool opens = *pszToken && (*pszToken == m_cString || *pszToken == m_cCloser);
    // This comes before the test of the delimiters because text left open can still end in the
    // delimiter character and would then pass as a whole string.
    if (opens && !IsTerminated())
    {
        Tell(u"unterminated string");
        return false;
    }
    if (!IsDelimited(pszToken, m_cString) && !IsDelimited(pszToken, m_cCloser))
        return false;
    CString reason;
    if (!HasValidEscapes(pszToken, reason))
    {
        reason += u", in"; // the diagnostics put the token after it
        Tell(reason);
        return false;
    }
    return true;
}

// Whether the token judged is not the string or closer text that the input
// left open (which the tokenizer records with the delimiter it ends in,
// when that was its last character). The token is known by its span when
// spans are recorded, else as the last token.
bool CGrammarAction::IsTerminated() const
{
    CParser* const tokenizer = m_pCodeParser ? m_pCodeParser->GetParser() : nullptr;
    if (!tokenizer || tokenizer->UnterminatedToken() < 0)
        return true;
    const int open = tokenizer->UnterminatedToken();
    const CSourceRef& position = m_pCodeParser->GetPosition();
    // Spans tell the tokens apart by place, so an equal text elsewhere in the input is not blamed
    // for the open one.
    if (open < tokenizer->m_aTokSpans.GetSize())
    {
        const TokenSpan& span = tokenizer->m_aTokSpans[open];
        return span.nStart != position.m_nStart || span.nEnd != position.m_nEnd;
    }
    return open != tokenizer->m_Tokens.GetUpperBound();
}

// With escapes kept in the tokens, a string's escapes must be those of JSON;
// reason then gets the sentence of the first that is not.
bool CGrammarAction::HasValidEscapes(const char16_t* pszToken, CString& reason) const
{
    CParser* const tokenizer = m_pCodeParser ? m_pCodeParser->GetParser() : nullptr;
    // If the tokenizer does not keep escapes, the token no longer shows how it was written and
    // there is nothing to judge.
    if (!tokenizer || !tokenizer->KeepsEscapes())
        return true;
    std::u16string value;
    KvEscapeError error;
    // The unquoted value is thrown away; only success or the error counts.
    if (KvUnquote(pszToken, KvLength(pszToken), KvEscapeJson, value, error))
        return true;
    reason = error.strMessage;
    return false;
}

} // namespace kvparser
