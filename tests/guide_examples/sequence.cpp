// A sequence: PRS_MUST elements match one after the other; PRS_END ends the table.
#include "GuideHarness.h"

const PRS_ELEM Assignment[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"x"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {nullptr, PRS_TOKEN, PRS_MUST, u"1"},
    {nullptr, PRS_END, 0, nullptr},
};

int main()
{
    Check(Assignment, u"x = 1");
    Check(Assignment, u"x = 2");
    Check(Assignment, u"x =");
    Check(Assignment, u"x = 1 1");
}
