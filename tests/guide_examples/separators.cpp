// The separator list: its tokens are passed over when a token is read,
// except by a PRS_SEPARATOR element, which must find one.
#include "GuideHarness.h"

const PRS_ELEM Loose[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"a"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"b"},
    {nullptr, PRS_END, 0, nullptr},
};

const PRS_ELEM Strict[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"a"},
    {nullptr, PRS_SEPARATOR, PRS_MUST, u","},
    {nullptr, PRS_TOKEN, PRS_MUST, u"b"},
    {nullptr, PRS_END, 0, nullptr},
};

const char16_t* const Separators[] = {u",", nullptr};

int main()
{
    Check(Grammar{Loose, nullptr, Separators}, u"a , b ,");
    Check(Grammar{Loose, nullptr, Separators}, u"a b");
    Check(Grammar{Strict, nullptr, Separators}, u"a , b");
    Check(Grammar{Strict, nullptr, Separators}, u"a b");
}
