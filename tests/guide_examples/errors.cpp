// The error codes that the drivers and the depth limit record.
#include <KvParser.h>

#include <cstdio>

const PRS_ELEM Word[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"word"},
    {nullptr, PRS_END, 0, nullptr},
};

// "( ( ( word ) ) )": every parenthesis enters the table once more.
extern const PRS_ELEM Nested[];
const PRS_ELEM Inner[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"("},
    {u"Nested", PRS_TABLE, PRS_MUST, Nested},
    {nullptr, PRS_TOKEN, PRS_MUST, u")"},
    {nullptr, PRS_END, 0, nullptr},
};
// The extern declaration above lets Inner take this address before the array is defined; the two
// tables refer to each other. The plain "word" alternative ends the recursion.
const PRS_ELEM Nested[] = {
    {nullptr, PRS_TOKEN, PRS_ALT, u"word"},
    {u"Inner", PRS_TABLE, PRS_ALT_LAST, Inner},
    {nullptr, PRS_END, 0, nullptr},
};

// Refuses every table.
class CRefusingAction : public CParseAction
{
public:
    CParseAction* NewAction(const char16_t*) override { return nullptr; }
};

// The parse runs while the arguments are evaluated. The parser comes by reference and GetError is
// called in the body, so the code printed belongs to that parse.
void Show(const char* what, CCodeParser& parser, bool ok)
{
    std::printf("%-34s %s, code %d\n", what, ok ? "true" : "false", parser.GetError());
}

int main()
{
    CParser tokenizer(u" ");
    CParseAction action;

    CCodeParser empty;
    Show("no tokenizer, no table", empty, empty.ParseLine(u"word", nullptr));

    CCodeParser parser(&tokenizer, Word);
    parser.m_pAction = &action;
    Show("ParseFile(nullptr)", parser, parser.ParseFile(nullptr));
    Show("a file that does not exist", parser, parser.ParseFile(u"no-such-file.txt"));

    parser.m_pAction = nullptr;
    Show("no action object", parser, parser.ParseLine(u"word", nullptr));

    CRefusingAction refusing;
    parser.m_pAction = &refusing;
    Show("NewAction returns null", parser, parser.ParseLine(u"word", nullptr));

    // Puts the accepting object back; otherwise the depth tests would still meet the null from
    // NewAction.
    parser.m_pAction = &action;
    parser.SetParseTable(Nested);
    // Each parenthesis adds two levels, Inner and Nested, to the top table: "( ( word ) )" needs 1
    // + 2 * 2 = 5, three pairs need 7.
    parser.m_nMaxDepth = 5;
    Show("( ( word ) ) within 5 levels", parser, parser.ParseLine(u"( ( word ) )", nullptr));
    Show("( ( ( word ) ) ) beyond 5 levels", parser,
         parser.ParseLine(u"( ( ( word ) ) )", nullptr));

    parser.m_AsyncState.SetBreak(true);
    // Nested would take "word" as its first alternative, so the flag alone decides this result.
    Show("the break flag is set", parser, parser.ParseLine(u"word", nullptr));
}
