// A choice: PRS_ALT alternatives, the last one PRS_ALT_LAST. A sequence as an
// alternative is a sub-table (PRS_TABLE).
#include "GuideHarness.h"

const PRS_ELEM Move[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"move"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"1"},
    {nullptr, PRS_END, 0, nullptr},
};

const PRS_ELEM Command[] = {
    {nullptr, PRS_TOKEN, PRS_ALT, u"stop"},
    {nullptr, PRS_TOKEN, PRS_ALT, u"go"},
    {u"Move", PRS_TABLE, PRS_ALT_LAST, Move},
    {nullptr, PRS_END, 0, nullptr},
};

int main()
{
    Check(Command, u"stop");
    Check(Command, u"go");
    Check(Command, u"move 1");
    Check(Command, u"move 2");
    Check(Command, u"jump");
}
