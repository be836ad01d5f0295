// A user of the installed library: everything comes from <KvParser.h>.
#include <KvParser.h>

#include <cstdio>

int main()
{
    CTokenArray tokens;
    if (tokens.Add(u"first") != 1 || tokens.Add(u"second") != 2)
        return 1;
    if (CString(tokens[1]) != u"second")
        return 2;

    CAsyncState state, follower;
    follower.Connect(state);
    state.SetBreak(true);
    if (!follower.Break())
        return 3;

    CSourceRef position;
    position.SetSourceName(u"consumer");
    if (CString(position.GetSourceName()) != u"consumer")
        return 4;

    std::puts("consumer ok");
    return 0;
}
