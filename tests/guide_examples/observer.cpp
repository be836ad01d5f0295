// The observer hears the parse from the outside: its beginning and end,
// every token read with its position, and every error code recorded. This
// example sets up the tokenizer and the code parser itself.
#include <KvParser.h>

#include <cstdio>

class CTellingObserver : public CParseObserver
{
public:
    void OnParseBegin() override
    {
        m_bMute = false; // the library never clears it
        std::printf("OnParseBegin\n");
    }
    void OnParseEnd(bool bOk) override { std::printf("OnParseEnd %s\n", bOk ? "true" : "false"); }
    void OnToken(const char16_t* pszToken) override
    {
        std::printf("OnToken \"%s\"", KvToUtf8(pszToken).c_str());
    }
    void OnPosition(const CSourceRef& position) override
    {
        std::printf(" line %u, %d to %d\n", position.m_nLine, position.m_nStart, position.m_nEnd);
    }
    void OnError(int nCode, int) override { std::printf("OnError %d\n", nCode); }
};

const PRS_ELEM Pair[] = {
    {nullptr, PRS_TOKEN, PRS_COMMIT, u"pair"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"1"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"2"},
    {nullptr, PRS_END, 0, nullptr},
};

int main()
{
    CParser tokenizer(u" \n");
    tokenizer.m_bRecordLines = 1;
    tokenizer.m_bRecordSpans = 1;
    CCodeParser parser(&tokenizer, Pair);
    CParseAction action;
    CTellingObserver observer;
    parser.m_pAction = &action;
    parser.m_pObserver = &observer;

    parser.ParseLine(u"pair\n1 2", nullptr);
    parser.ParseLine(u"pair 3 2", nullptr);
    std::printf("GetError %d; GetPosition at %d\n", parser.GetError(),
                parser.GetPosition().m_nStart);
}
