// Grammars as text: a text with errors, a text that loads but breaks a rule
// of the tables, and hand-written tables printed as text.
#include <KvParser.h>

#include <cstdio>

void Load(const char16_t* text)
{
    CGrammarText grammar;
    if (!grammar.Load(text, u"demo.kvg"))
    {
        // One failed load can hold several errors, so the whole list is printed.
        for (int i = 0; i < grammar.GetErrorCount(); ++i)
            std::fputs(KvToUtf8(grammar.FormatError(i)).c_str(), stdout);
        return;
    }
    std::printf("loaded: %d tables\n", grammar.GetRuleCount());
    for (int i = 0; i < grammar.GetRuleCount(); ++i)
        std::printf("  %s\n", KvToUtf8(grammar.GetRuleName(i)).c_str());
    // A text that loads can still have findings, which are printed after the table names and don't
    // stop the output.
    const CGrammarCheck& check = grammar.GetCheck();
    for (int i = 0; i < check.GetCount(); ++i)
        std::printf("finding: %s\n", KvToUtf8(check.Format(i)).c_str());
}

// The address is what counts as datum, not the value 1.
const int kNumber = 1;
const PRS_ELEM Item[] = {
    {nullptr, PRS_IDENT, PRS_ALT, nullptr},
    {nullptr, PRS_VALUE, PRS_ALT_LAST, &kNumber},
    {nullptr, PRS_END, 0, nullptr},
};
// The option covers the first Item alone; the loop then takes zero or more pairs of comma and
// Item.
const PRS_ELEM List[] = {
    {nullptr, PRS_TOKEN, PRS_COMMIT, u"("},
    {u"Item", PRS_TABLE, PRS_OPTION, Item},
    {nullptr, PRS_TOKEN, PRS_LOOP, u","},
    {u"Item", PRS_TABLE, PRS_LOOP_END, Item},
    {nullptr, PRS_TOKEN, PRS_MUST, u")"},
    {nullptr, PRS_END, 0, nullptr},
};

int main()
{
    // Two mistakes are planted here: Lsit names no rule, and Pair lacks its closing semicolon.
    Load(u"List = \"(\" [ Item { \",\" Item } ] \")\" ;\n"
         u"Item = name | value(number) | Lsit ;\n"
         u"Pair = \"<\" name \">\" \n");
    // The braces repeat something optional, so a round could match without taking a token.
    Load(u"List = \"(\" { [ Item ] } \")\" ;\n"
         u"Item = name | \"-\" value(number) ;\n");
    std::fputs(KvToUtf8(KvGrammarToText(List)).c_str(), stdout);
}
