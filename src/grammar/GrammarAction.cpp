#include "GrammarAction.h"

#include "KvString.h"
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
const PRS_DATUM* const kBuiltIns[] = {&KvDatumAny, &KvDatumIdent, &KvDatumInteger, &KvDatumNumber,
                                      &KvDatumString};

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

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
    if (delimiter == 0)
        return false;
    const std::size_t length = KvLength(p);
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
        return KvIsJsonNumber(pszToken);
    if (pData == &KvDatumString)
        return IsDelimited(pszToken, m_cString) || IsDelimited(pszToken, m_cCloser);
    return false;
}

} // namespace kvparser
