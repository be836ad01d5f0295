// An optional element: PRS_OPTION tries it and goes on either way.
#include "GuideHarness.h"

const PRS_ELEM Exit[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"exit"},
    {nullptr, PRS_TOKEN, PRS_OPTION, u"now"},
    {nullptr, PRS_TOKEN, PRS_MUST, u";"},
    {nullptr, PRS_END, 0, nullptr},
};

int main()
{
    Check(Exit, u"exit ;");
    Check(Exit, u"exit now ;");
    Check(Exit, u"exit later ;");
}
