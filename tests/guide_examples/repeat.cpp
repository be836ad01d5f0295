// A repeated element: PRS_LOOP_END outside a group, zero or more times.
#include "GuideHarness.h"

const PRS_ELEM Ticks[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"start"},
    {nullptr, PRS_TOKEN, PRS_LOOP_END, u"tick"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"stop"},
    {nullptr, PRS_END, 0, nullptr},
};

int main()
{
    Check(Ticks, u"start stop");
    Check(Ticks, u"start tick tick tick stop");
    Check(Ticks, u"start tick tock stop");
}
