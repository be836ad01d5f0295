#include <KvParser.h>
#include <cstdio>

// One line of a settings file: name = number
static const int kNumber = 0; // the datum of the element that takes a number
const PRS_ELEM Line[] = {
    {nullptr, PRS_IDENT, PRS_MUST, nullptr},
    {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {nullptr, PRS_VALUE, PRS_MUST, &kNumber},
    {nullptr, PRS_END, 0, nullptr},
};

// CheckToken decides what a PRS_IDENT or PRS_VALUE takes: any name, and
// only digits where a number must be.
class CNumbers : public CParseAction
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

// The observer sees the context of ParseLine in its position.
class CReporter : public CParseObserver
{
public:
    void OnParseBegin() override { m_bMute = false; }
    void OnError(int nCode, int) override
    {
        m_nLine = *static_cast<const int*>(m_Position.m_pContext);
        m_nCode = nCode;
    }
    int m_nLine = 0;
    int m_nCode = 0;
};

int main()
{
    const char16_t* const lines[] = {u"width = 80", u"", u"height = tall", u"# a comment",
                                     u"depth 3"};
    CParser tok(u" \t");
    tok.AddTokSep(u"=");
    tok.AddTokSep(u"#");
    tok.AddComm(u"#", nullptr); // to the end of the line: nothing else follows
    tok.m_bRecordSpans = 1;
    CCodeParser parser(&tok, Line);
    CNumbers action;
    CReporter reporter;
    parser.m_pAction = &action;
    parser.m_pObserver = &reporter;
    int number = 0;
    for (const char16_t* line : lines)
    {
        ++number;
        if (parser.ParseLine(line, &number))
            continue;
        // Positions count from the start of the line.
        std::printf("line %d, column %d: error %d\n", reporter.m_nLine,
                    parser.GetPosition().m_nStart + 1, reporter.m_nCode);
    }
}
