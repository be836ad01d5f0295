// Failures that say what was expected: the diagnostics stand between the
// code parser and the action object, and tell after a failed parse where it
// failed and what the grammar would have taken there.
#include <KvParser.h>

#include <cstdio>

const int kNumber = 1; // the datum that marks a number

// Numbers are all digits; names are any other token.
class CSettingAction : public CParseAction
{
public:
    bool CheckToken(const char16_t* pszToken, const void* pData) override
    {
        if (pData != &kNumber)
            return true;
        for (const char16_t* p = pszToken; *p; ++p)
            if (*p < u'0' || *p > u'9')
                return false;
        return *pszToken != 0;
    }
};

// name = number { , number } ;
const PRS_ELEM Setting[] = {
    {nullptr, PRS_IDENT, PRS_COMMIT, nullptr},
    {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {nullptr, PRS_VALUE, PRS_MUST, &kNumber},
    {nullptr, PRS_TOKEN, PRS_LOOP, u","},
    {nullptr, PRS_VALUE, PRS_LOOP_END, &kNumber},
    {nullptr, PRS_TOKEN, PRS_MUST, u";"},
    {nullptr, PRS_END, 0, nullptr},
};

int main()
{
    CParser tokenizer(u" \t\n");
    tokenizer.AddTokSep(u"=");
    tokenizer.AddTokSep(u",");
    tokenizer.AddTokSep(u";");
    tokenizer.m_bRecordLines = 1; // the diagnostics need the positions
    tokenizer.m_bRecordSpans = 1;
    CCodeParser parser(&tokenizer, Setting);
    CSettingAction action;
    parser.m_pAction = &action;

    CParseDiagnostics diagnostics(Setting); // the grammar tells names from values
    diagnostics.SetDescription(&kNumber, u"a number");
    diagnostics.Attach(parser); // after the action object (and observer) are set

    const char16_t* const inputs[] = {
        u"width = 10, 20;", u"width = 10 20;", u"width = ten;", u"width 10;", u"width = 10,\n  20",
    };
    for (const char16_t* text : inputs)
    {
        if (parser.ParseNamedString(text, u"settings.txt"))
            std::printf("match\n");
        else
            std::printf("%s", KvToUtf8(diagnostics.Format(text)).c_str());
    }
    // Without the source line and caret:
    parser.ParseNamedString(u"width = 10 20;", u"settings.txt");
    std::printf(
        "%s",
        KvToUtf8(diagnostics.Format(u"width = 10 20;", CParseDiagnostics::noExcerpt)).c_str());
}
