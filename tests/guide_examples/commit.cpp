// A commit point: after a PRS_COMMIT element has matched, a failure of the
// rest of its table is final. The error stays where it happened instead of
// moving to the last alternative tried.
#include "GuideHarness.h"

const PRS_ELEM LetLoose[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"let"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"x"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {nullptr, PRS_END, 0, nullptr},
};

const PRS_ELEM LetFirm[] = {
    {nullptr, PRS_TOKEN, PRS_COMMIT, u"let"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"x"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {nullptr, PRS_END, 0, nullptr},
};

const PRS_ELEM Loose[] = {
    {u"Let", PRS_TABLE, PRS_ALT, LetLoose},
    {nullptr, PRS_TOKEN, PRS_ALT_LAST, u"print"},
    {nullptr, PRS_END, 0, nullptr},
};

const PRS_ELEM Firm[] = {
    {u"Let", PRS_TABLE, PRS_ALT, LetFirm},
    {nullptr, PRS_TOKEN, PRS_ALT_LAST, u"print"},
    {nullptr, PRS_END, 0, nullptr},
};

int main()
{
    Check(Loose, u"let x ;");
    Check(Firm, u"let x ;");
    Check(Firm, u"print");
}
