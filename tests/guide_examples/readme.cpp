/*
 * Runs four short texts through one grammar and prints for each either a match or the error code
 * with its offset. The tokenizer splits the line, the code parser walks Top and its sub-tables
 * over the tokens, and the action object judges names and values.
 */
#include <KvParser.h>
#include <cstdio>

// Top takes the addresses of tables defined after it, and extern lets these const arrays be
// declared before their contents.
extern const PRS_ELEM VarDecl[], Print[];
static const char16_t* const keywords[] = {u"VAR", u"PRINT", nullptr};

const PRS_ELEM Top[] = {
    {u"VarDecl", PRS_TABLE, PRS_ALT, VarDecl},     // one of two sub-tables
    {u"Print", PRS_TABLE, PRS_ALT_LAST, Print},
    {nullptr, PRS_END, 0, nullptr},
};
const PRS_ELEM VarDecl[] = {
    {nullptr, PRS_TOKEN_NOCASE, PRS_COMMIT, u"VAR"}, // case ignored; commits
    {nullptr, PRS_IDENT, PRS_MUST, nullptr},          // a name, no keyword
    {nullptr, PRS_TOKEN, PRS_LOOP, u","},             // repeated: , name
    {nullptr, PRS_IDENT, PRS_LOOP_END, nullptr},
    {nullptr, PRS_TOKEN, PRS_MUST, u";"},
    {nullptr, PRS_END, 0, nullptr},
};
const PRS_ELEM Print[] = {
    {nullptr, PRS_TOKEN_NOCASE, PRS_COMMIT, u"PRINT"},
    {nullptr, PRS_VALUE, PRS_MUST, nullptr},          // CheckToken decides
    {nullptr, PRS_TOKEN, PRS_MUST, u";"},
    {nullptr, PRS_END, 0, nullptr},
};

int main()
{
    CParser tok(u" \t\r\n");
    tok.AddTokSep(u";");
    tok.AddTokSep(u",");
    // Without recorded spans the offset printed for an error would be 0.
    tok.m_bRecordSpans = 1;
    CCodeParser parser(&tok, Top);
    CParseAction action; // a bare action object accepts every token
    parser.m_pAction = &action;
    parser.SetKeywords(keywords);
    // The third text fails because PRINT is a keyword and so no name; the fourth begins with
    // neither VAR nor PRINT.
    for (const char16_t* line : {u"VAR a, b;", u"PRINT 42 ;", u"VAR PRINT ;", u"a ;"})
    {
        bool ok = parser.ParseLine(line, nullptr);
        std::printf("%-14s %s", KvToUtf8(line).c_str(), ok ? "match\n" : "");
        if (!ok)
            std::printf("error %d at offset %d\n", parser.GetError(), parser.GetPosition().m_nStart);
    }
}
