// A user of the installed library written before the namespace: everything
// comes from <KvParser.h>, with the global names.
#include <KvParser.h>

#include <cstdio>

// Each check that fails returns its own exit code, 1 to 7, so the status alone tells which step
// broke.
int main()
{
    CTokenArray tokens;
    // Add is expected to return the count after adding, not the index: 1, then 2, with "second" at
    // index 1.
    if (tokens.Add(u"first") != 1 || tokens.Add(u"second") != 2)
        return 1;
    if (CString(tokens[1]) != u"second")
        return 2;

    CAsyncState state, follower;
    follower.Connect(state);
    // Set on one object, read through the other: only the connection can carry the break across.
    state.SetBreak(true);
    if (!follower.Break())
        return 3;

    CSourceRef position;
    position.SetSourceName(u"consumer");
    if (CString(position.GetSourceName()) != u"consumer")
        return 4;

    CParser parser(u" ");
    if (!parser.Parse(u"a b") || parser.m_Tokens.GetSize() != 2)
        return 5;

    static const PRS_ELEM grammar[] = {
        {nullptr, PRS_TOKEN, PRS_MUST, u"a"},
        {nullptr, PRS_TOKEN, PRS_MUST, u"b"},
        {nullptr, PRS_END, PRS_MUST, nullptr},
    };
    CParseAction action;
    CCodeParser checker(&parser, grammar);
    checker.m_pAction = &action;
    if (!checker.ParseLine(u"a b", nullptr))
        return 6;
    // GetError is read only once ParseLine has failed, here on "c" where the table wants "b".
    if (checker.ParseLine(u"a c", nullptr) || checker.GetError() != PRS_ERR_MISMATCH)
        return 7;

    std::puts("consumer ok");
    return 0;
}
