// Look-ahead: PRS_PEEK and PRS_PEEK_NOCASE look at the next token without
// taking it. With PRS_OPTION the element after the look-ahead is walked only
// when it is true; with PRS_MUST the table fails unless it is true.
#include "GuideHarness.h"

const PRS_ELEM Arguments[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"("},
    {nullptr, PRS_TOKEN, PRS_MUST, u")"},
    {nullptr, PRS_END, 0, nullptr},
};

const PRS_ELEM Call[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"f"},
    {nullptr, PRS_PEEK, PRS_OPTION, u"("},
    {u"Arguments", PRS_TABLE, PRS_MUST, Arguments},
    {nullptr, PRS_END, 0, nullptr},
};

const PRS_ELEM Last[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"x"},
    {nullptr, PRS_PEEK_NOCASE, PRS_MUST, u"end"},
    {nullptr, PRS_TOKEN_NOCASE, PRS_MUST, u"end"},
    {nullptr, PRS_END, 0, nullptr},
};

int main()
{
    Check(Call, u"f");
    Check(Call, u"f ( )");
    Check(Call, u"f ( x");
    Check(Last, u"x END");
    Check(Last, u"x y");
}
