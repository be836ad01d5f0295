// Literals: PRS_TOKEN compares case-sensitively, PRS_TOKEN_NOCASE ignores case.
#include "GuideHarness.h"

const PRS_ELEM Begin[] = {
    {nullptr, PRS_TOKEN_NOCASE, PRS_MUST, u"BEGIN"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"end"},
    {nullptr, PRS_END, 0, nullptr},
};

int main()
{
    Check(Begin, u"BEGIN end");
    Check(Begin, u"begin end");
    Check(Begin, u"Begin END");
}
