// Check the grammar once, then let every failed parse say what was expected.
#include <KvParser.h>

#include <cstdio>

const PRS_ELEM Item[] = {
    {nullptr, PRS_TOKEN, PRS_COMMIT, u"item"},
    {nullptr, PRS_IDENT, PRS_MUST, nullptr},
    {nullptr, PRS_TOKEN, PRS_ALT, u";"},
    {nullptr, PRS_TOKEN, PRS_ALT_LAST, u"."},
    {nullptr, PRS_END, 0, nullptr},
};
const PRS_ELEM List[] = {
    {u"Item", PRS_TABLE, PRS_LOOP_END, Item},
    {nullptr, PRS_END, 0, nullptr},
};

// Parses text and prints what went wrong, if anything did.
void Parse(const char16_t* text)
{
    CParser tokenizer(u" \n");
    tokenizer.AddTokSep(u";");
    tokenizer.AddTokSep(u".");
    tokenizer.m_bRecordLines = 1;
    tokenizer.m_bRecordSpans = 1;
    CCodeParser parser(&tokenizer, List);
    CParseAction action; // accepts every name
    parser.m_pAction = &action;
    CParseDiagnostics diagnostics(List);
    diagnostics.Attach(parser);
    if (!parser.ParseNamedString(text, u"list.txt"))
        std::printf("%s", KvToUtf8(diagnostics.Format(text)).c_str());
}

int main()
{
    CGrammarCheck check;
    check.Check(List); // true: nothing found
    for (int i = 0; i < check.GetCount(); ++i)
        std::printf("%s\n", KvToUtf8(check.Format(i)).c_str());
    Parse(u"item bread;\nitem café item milk.");
}
