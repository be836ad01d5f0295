// Values judged by the library's checks: strings in two kinds of quotes with
// C escapes, JSON numbers, and durations with a unit.
#include <KvParser.h>

#include <cstdio>
#include <string>

const int kValue = 1; // the datum of the value element
const char16_t* const kUnits[] = {u"ms", u"s", u"min", nullptr};

class CValueAction : public CParseAction
{
public:
    bool CheckToken(const char16_t* pszToken, const void* pData) override
    {
        if (pData != &kValue)
            return KvIsIdentifier(pszToken);
        if (pszToken[0] == u'"' || pszToken[0] == u'\'')
            return CheckString(pszToken);
        return KvIsJsonNumber(pszToken) || KvIsNumberWithUnit(pszToken, kUnits);
    }

private:
    bool CheckString(const char16_t* pszToken)
    {
        std::u16string value;
        KvEscapeError error;
        if (KvUnquote(pszToken, KvEscapeC, value, error))
        {
            std::printf("  the string %s\n", KvToUtf8(value.c_str()).c_str());
            return true;
        }
        // The offset counts from the opening delimiter, whose place the
        // token's span tells.
        const int at = m_pCodeParser->GetPosition().m_nStart + static_cast<int>(error.nOffset);
        std::printf("  at %d: %s\n", at, KvToUtf8(error.strMessage).c_str());
        return false;
    }
};

const PRS_ELEM Setting[] = {
    {nullptr, PRS_IDENT, PRS_MUST, nullptr},
    {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {nullptr, PRS_VALUE, PRS_MUST, &kValue},
    {nullptr, PRS_END, 0, nullptr},
};

void Check(const char16_t* line)
{
    // The quotation mark is the closer, the apostrophe the string delimiter,
    // and there is no escape character: the backslashes stay in the token
    // for KvUnquote to translate.
    CParser tokenizer(u" ", u'"', u'\'', 0);
    tokenizer.m_bRecordSpans = 1;
    CCodeParser parser(&tokenizer, Setting);
    CValueAction action;
    parser.m_pAction = &action;
    const bool ok = parser.ParseLine(line, nullptr);
    std::printf("%-30s %s\n", KvToUtf8(line).c_str(),
                ok ? "match" : ("error " + std::to_string(parser.GetError())).c_str());
}

int main()
{
    Check(u"name = \"caf\\u00e9 \\x41\"");
    Check(u"quote = 'say \"hi\"'");
    Check(u"path = 'C:\\temp\\q'");
    Check(u"delay = 250ms");
    Check(u"ratio = -1.5e3");
    Check(u"retry = 3x");
    Check(u"count = 007");
}
