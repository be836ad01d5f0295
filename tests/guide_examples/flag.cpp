// PRS_FLAG tests a bool of the caller's each time it is reached; like a
// look-ahead, with PRS_OPTION it decides whether the next element is walked.
#include "GuideHarness.h"

bool g_bStrict = false;

const PRS_ELEM Statement[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"x"},
    {nullptr, PRS_FLAG, PRS_OPTION, &g_bStrict},
    {nullptr, PRS_TOKEN, PRS_MUST, u";"},
    {nullptr, PRS_END, 0, nullptr},
};

int main()
{
    Check(Statement, u"x");
    Check(Statement, u"x ;");
    g_bStrict = true;
    Check(Statement, u"x ;");
    Check(Statement, u"x");
}
