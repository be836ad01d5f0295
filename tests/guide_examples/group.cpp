// A repeated group: the head (PRS_LOOP) decides whether an iteration begins;
// once it has, the members up to PRS_LOOP_END must follow.
#include "GuideHarness.h"

const PRS_ELEM List[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"a"},
    {nullptr, PRS_TOKEN, PRS_LOOP, u","},
    {nullptr, PRS_TOKEN, PRS_LOOP_END, u"a"},
    {nullptr, PRS_END, 0, nullptr},
};

int main()
{
    Check(List, u"a");
    Check(List, u"a , a , a");
    Check(List, u"a , b");
    Check(List, u"a ,");
}
