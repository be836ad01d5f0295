// The configuration format as a grammar text, and the tree of a file of it
// printed as JSON: no action code of our own.
#include <KvParser.h>

#include <cstdio>
#include <string>

const char16_t kGrammar[] =
    u"Config  = { Setting } ;\n"
    u"Setting = name(ident) \"=\" Value ;\n"
    u"Value   = value(number) | value(string) | List ;\n"
    u"List    = \"[\" [ Value { \",\" Value } ] \"]\" ;\n"
    u"%tokenizer separators \" \\n\" tokseps \"=\" \",\" \"[\" \"]\" string \"'\" spans ;\n"
    u"%tree keep Setting List drop \"=\" \",\" \"[\" \"]\" ;\n";

const char16_t kInput[] =
    u"name = 'café'\n"
    u"sizes = [1, 2.5]\n";

void PrintTree()
{
    CGrammarText grammar;
    if (!grammar.Load(kGrammar, u"config.kvg"))
        return;
    CParser tokenizer;
    grammar.Configure(tokenizer);
    CGrammarAction action(&grammar); // judges the names and values
    CParseTree tree(tokenizer, &action);
    tree.SetGrammar(&grammar);       // rule names, datum names, %tree
    CCodeParser parser(&tokenizer, nullptr);
    grammar.Apply(parser);
    parser.m_pAction = &tree;
    if (!parser.ParseNamedString(kInput, u"settings"))
    {
        std::printf("no match: code %d\n", parser.GetError());
        return;
    }
    tree.SetSource(kInput, std::char_traits<char16_t>::length(kInput));
    std::fputs(tree.ToJson().c_str(), stdout);
    // Reading it: every setting's name and the text of its value.
    for (int s = tree.Find(u"Setting"); s >= 0; s = tree.Find(u"Setting", s))
    {
        const int name = tree.GetFirstChild(s);
        std::printf("%s: %s\n", KvToUtf8(tree.GetToken(name)).c_str(),
                    tree.GetText(tree.GetNextSibling(name)).c_str());
    }
}

int main()
{
    PrintTree();
}
