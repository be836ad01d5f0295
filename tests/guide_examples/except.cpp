// PRS_EXCEPT takes any token but its text: here the words of a note.
#include "GuideHarness.h"

const PRS_ELEM Note[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"note"},
    {nullptr, PRS_EXCEPT, PRS_LOOP_END, u"end"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"end"},
    {nullptr, PRS_END, 0, nullptr},
};

int main()
{
    Check(Note, u"note buy milk end");
    Check(Note, u"note end");
    Check(Note, u"note buy milk");
}
