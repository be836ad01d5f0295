// CheckToken learns where the token that it judges stands.
#include <KvParser.h>

#include <cstdio>

// The index of the token whose span the position holds, or -1. Spans are
// recorded in token order, so their starts never go backwards.
int TokenIndex(const CParser& tokenizer, const CSourceRef& position)
{
    const CArray<TokenSpan>& spans = tokenizer.m_aTokSpans;
    int low = 0, high = spans.GetSize();
    while (low < high)
    {
        const int mid = low + (high - low) / 2;
        if (spans[mid].nStart < position.m_nStart)
            low = mid + 1;
        else
            high = mid;
    }
    for (; low < spans.GetSize() && spans[low].nStart == position.m_nStart; ++low)
        if (spans[low].nEnd == position.m_nEnd)
            return low;
    return -1;
}

class CWhereAction : public CParseAction
{
public:
    explicit CWhereAction(const CParser& tokenizer) : m_tokenizer(tokenizer) {}

    bool CheckToken(const char16_t* pszToken, const void*) override
    {
        const CSourceRef& at = m_pCodeParser->GetPosition();
        std::printf("%-6s token %d, line %u, span %d to %d\n", KvToUtf8(pszToken).c_str(),
                    TokenIndex(m_tokenizer, at), at.m_nLine, at.m_nStart, at.m_nEnd);
        return true;
    }

private:
    const CParser& m_tokenizer;
};

const PRS_ELEM Pair[] = {
    {nullptr, PRS_IDENT, PRS_MUST, nullptr},
    {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {nullptr, PRS_VALUE, PRS_MUST, nullptr},
    {nullptr, PRS_END, 0, nullptr},
};

const PRS_ELEM Pairs[] = {
    {u"Pair", PRS_TABLE, PRS_LOOP_END, Pair},
    {nullptr, PRS_END, 0, nullptr},
};

int main()
{
    CParser tokenizer(u" \n");
    tokenizer.AddTokSep(u"=");
    tokenizer.m_bRecordLines = 1; // without these two, line and span are 0
    tokenizer.m_bRecordSpans = 1;
    CCodeParser parser(&tokenizer, Pairs);
    CWhereAction action(tokenizer);
    parser.m_pAction = &action;
    parser.ParseLine(u"width=80\n  height = 24", nullptr);
}
