// The grammar checker: every fault that a look at the tables can find, with
// the table, the element and what is wrong.
#include <KvParser.h>

#include <cstdio>

const int kNumber = 1; // the datum that marks a number

// A first try at "name = number { , number } ;". MaybeComma can match
// without reading a token, so repeating it would never end; and the
// look-ahead at the end has no element after it to step over.
const PRS_ELEM MaybeComma[] = {
    {nullptr, PRS_TOKEN, PRS_OPTION, u","},
    {nullptr, PRS_END, 0, nullptr},
};
const PRS_ELEM FirstTry[] = {
    {nullptr, PRS_IDENT, PRS_COMMIT, nullptr}, {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {nullptr, PRS_VALUE, PRS_MUST, &kNumber},  {u"MaybeComma", PRS_TABLE, PRS_LOOP_END, MaybeComma},
    {nullptr, PRS_PEEK, PRS_OPTION, u";"},     {nullptr, PRS_END, 0, nullptr},
};

// The fix: a repeated group whose head reads the comma.
const PRS_ELEM Setting[] = {
    {nullptr, PRS_IDENT, PRS_COMMIT, nullptr},
    {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {nullptr, PRS_VALUE, PRS_MUST, &kNumber},
    {nullptr, PRS_TOKEN, PRS_LOOP, u","},
    {nullptr, PRS_VALUE, PRS_LOOP_END, &kNumber},
    {nullptr, PRS_TOKEN, PRS_MUST, u";"},
    {nullptr, PRS_END, 0, nullptr},
};

void Show(const char* name, const PRS_ELEM* top)
{
    CGrammarCheck check;
    if (check.Check(top))
        std::printf("%s: no finding\n", name);
    for (int i = 0; i < check.GetCount(); ++i)
        std::printf("%s: %s\n", name, KvToUtf8(check.Format(i)).c_str());
}

int main()
{
    Show("FirstTry", FirstTry);
    Show("Setting", Setting);
}
