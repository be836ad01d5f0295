// Parse trees: the derivation that matched and nothing that the walk undid,
// the selection, the reading, the printed forms, and the calls that the
// inner action hears.
#include "CodeParser.h"
#include "GrammarAction.h"
#include "GrammarText.h"
#include "ParseTree.h"
#include "Parser.h"

#include "NamedRow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Checks CParseTree by parsing short texts and comparing its printed form, links and memory with
// expected values. A grammar is loaded, configures a tokenizer and a code parser, and the tree
// sits between the parser and an inner action: the parser calls the tree, which passes the calls
// on and records what matched. TreeParse bundles these objects for most tests. Other tests wrap
// their own inner action to record, refuse or throw, and must then set m_pAction to their own tree
// before parsing. SetSource follows the parse and precedes the printing of positions.
const char16_t kTokenizerLine[] = u"%tokenizer separators \" \\n\" tokseps \",\" \";\" \"(\" \")\" \"=\" \"[\" \"]\" lines spans ;\n";

// A loaded grammar, its tokenizer and code parser, and a tree over them.
struct TreeParse
{
    // The action takes the address of grammar, and the tree and parser take the tokenizer, so
    // these members must stay declared in this order. With no pInner the tree forwards to the
    // member action; a pInner passed in stays the caller's and must outlive this object.
    explicit TreeParse(const std::u16string& grammarText, CParseAction* pInner = nullptr)
        : action(&grammar), tree(tokenizer, pInner ? pInner : &action), parser(&tokenizer, nullptr)
    {
        // The tokenizer line goes after the grammar text, so line numbers in that text are
        // unchanged and its first rule stays first.
        loaded = grammar.Load((grammarText + kTokenizerLine).c_str(), u"case.kvg");
        // Errors are gathered before the early return, so that a test can print them when its
        // assertion on loaded fails.
        for (int i = 0; i < grammar.GetErrorCount(); ++i)
            errors += KvToUtf8(grammar.FormatError(i));
        // After a failed load the tokenizer, parser and tree stay unconfigured, so a test has to
        // check loaded before it parses.
        if (!loaded)
            return;
        grammar.Configure(tokenizer);
        grammar.Apply(parser);
        // This is where the tree gets the grammar, and with it a %tree selection. Tests that build
        // their own tree call SetGrammar themselves when they need it.
        tree.SetGrammar(&grammar);
    }

    bool Parse(const std::u16string& text)
    {
        // The text is copied into a member because the tree is given a pointer to it and is
        // printed after this method has returned.
        input = text;
        // The action is set on each call, so this method always fills the member tree, even if a
        // test has pointed the parser at another one.
        parser.m_pAction = &tree;
        const bool ok = parser.ParseNamedString(input.c_str(), u"input");
        // The source is handed over even when the parse failed; the verdict was saved before and
        // is returned unchanged.
        tree.SetSource(input.c_str(), input.size());
        return ok;
    }

    CGrammarText grammar;
    bool loaded = false;
    std::string errors;
    // Both the cutter of the text and the store of its tokens: leaves refer to tokens held here,
    // so cutting another text changes what they can read.
    CParser tokenizer;
    CGrammarAction action;
    CParseTree tree;
    CCodeParser parser;
    std::u16string input;
};

// The token indices of the leaves, in document order.
std::vector<int> LeafTokens(const CParseTree& tree)
{
    // Nodes are numbered in document order, so walking the indices upwards gives the tokens in
    // ascending order, ready to compare with a sorted list.
    std::vector<int> tokens;
    for (int i = 0; i < tree.GetCount(); ++i)
        if (tree.IsLeaf(i))
            tokens.push_back(tree.GetFirstToken(i));
    return tokens;
}

// A second, plain record of the consumed tokens: every run keeps its own
// list, which joins the enclosing run's when the run matches. It looks up
// each token from the start of the spans, as GetPosition documents.
class ConsumedTokens : public CGrammarAction
{
public:
    // The grammar pointer may be null, as in the test of hand-written tables. The tokenizer is
    // held by reference and must be the one whose tokens are parsed.
    ConsumedTokens(const CGrammarText* pGrammar, CParser& tokenizer) : CGrammarAction(pGrammar), m_tokenizer(tokenizer) {}

    // Opens an empty list for the new run and returns this same object, so one instance records
    // the whole parse. The other methods use the back of m_runs and rely on this call having come
    // first.
    CParseAction* NewAction(const char16_t*) override
    {
        m_runs.emplace_back();
        return this;
    }
    // For "a b z" against S = A | B, X hands tokens 0 and 1 to A, A fails on "y" and its list is
    // dropped, then B collects 0, 1 and 2 and hands them to S. When S ends no list is open, so its
    // own becomes the result.
    bool EndTable(const char16_t*) override
    {
        std::vector<int> run = m_runs.back();
        m_runs.pop_back();
        if (m_runs.empty())
            consumed = run;
        else
            m_runs.back().insert(m_runs.back().end(), run.begin(), run.end());
        return true;
    }
    // Dropping the innermost list undoes the run's own tokens and those of the sub-runs already
    // joined to it. If the top run fails, consumed is cleared so that no earlier result remains.
    void FailTable(const char16_t*) override
    {
        m_runs.pop_back();
        if (m_runs.empty())
            consumed.clear();
    }
    // A literal is also reported when it did not match, and then nothing was consumed, so only
    // matches are recorded.
    void OnLiteral(const CString&, bool bMatched, int) override
    {
        if (bMatched)
            m_runs.back().push_back(IndexOfPosition());
    }
    // The base class decides first; a refused token is not consumed by this element and must not
    // enter the list.
    bool CheckToken(const char16_t* pszToken, const void* pData) override
    {
        const bool ok = CGrammarAction::CheckToken(pszToken, pData);
        if (ok)
            m_runs.back().push_back(IndexOfPosition());
        return ok;
    }

    std::vector<int> consumed;

private:
    // Finds the token whose start and end both equal the parser's current position. The search is
    // linear for each token, which is fine for short inputs. The result is -1 when no span fits,
    // and that shows up as a mismatch because no leaf is expected to have that index.
    int IndexOfPosition()
    {
        const CSourceRef& position = m_pCodeParser->GetPosition();
        for (int i = 0; i < m_tokenizer.m_aTokSpans.GetSize(); ++i)
            if (m_tokenizer.m_aTokSpans[i].nStart == position.m_nStart &&
                m_tokenizer.m_aTokSpans[i].nEnd == position.m_nEnd)
                return i;
        return -1;
    }
    CParser& m_tokenizer;
    // One list for each run still open, with the innermost at the back.
    std::vector<std::vector<int>> m_runs;
};

// One row of the derivation test: a grammar without its tokenizer line, an input, the expected
// ToText output and the tokens taken by except elements. The setters return the row, so they can
// be chained.
struct DerivationCase : kvtest::NamedRow<DerivationCase>
{
    explicit DerivationCase(const char* label) : label(label) {}
    DerivationCase& Grammar(const char16_t* v) { return Set(grammar, v); }
    DerivationCase& Input(const char16_t* v) { return Set(input, v); }
    DerivationCase& Tree(const char* v) { return Set(tree, v); }
    // Tokens taken by PRS_EXCEPT elements, which no action is told of.
    DerivationCase& Except(std::vector<int> v) { return Set(except, std::move(v)); }

    const char* label;
    const char16_t* grammar = u"";
    const char16_t* input = u"";
    const char* tree = "";
    // Zero-based token indices: in "( p q )" the tokens p and q are 1 and 2.
    std::vector<int> except;
};

// googletest finds this by argument type and prints the label on failure, where it would otherwise
// dump the bytes of the row.
void PrintTo(const DerivationCase& c, std::ostream* os) { *os << c.label; }

class TreeDerivation : public ::testing::TestWithParam<DerivationCase>
{
};

// The tree holds exactly the derivation that matched, and its leaves are
// the tokens that the walk consumed, as a second action records them.
TEST_P(TreeDerivation, HoldsWhatMatchedAndNothingUndone)
{
    // TreeParse::Parse is not used here, since it would install the member tree. This test needs a
    // tree whose inner action is the oracle, so that both see the same walk.
    const DerivationCase& c = GetParam();
    CParser oracleTokenizer; // only for its spans: the oracle reads the tree's tokenizer
    TreeParse run(c.grammar);
    ASSERT_TRUE(run.loaded) << run.errors;
    ConsumedTokens oracle(&run.grammar, run.tokenizer);
    CParseTree tree(run.tokenizer, &oracle);
    tree.SetGrammar(&run.grammar);
    run.parser.m_pAction = &tree;
    const std::u16string input = c.input;
    ASSERT_TRUE(run.parser.ParseNamedString(input.c_str(), u"input")) << "code " << run.parser.GetError();
    tree.SetSource(input.c_str(), input.size());
    EXPECT_EQ(tree.ToText(), c.tree);

    // The oracle never hears of except tokens, so they are added by hand and the list is sorted
    // back into document order. For "( p q )" it holds 0 and 3, and with 1 and 2 the result is 0,
    // 1, 2, 3.
    std::vector<int> expected = oracle.consumed;
    expected.insert(expected.end(), c.except.begin(), c.except.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(LeafTokens(tree), expected);
}

// Positions are line:column from 1, with the end just past the last character, so "z" in "a b z"
// is 1:5-1:6. In "( x = y z )" a second Item round reads z, finds ")" instead of "=" and is
// undone, and the top rule then reads z itself. In "a  b" the empty run E stands at 1:2, where "a"
// ended, and its parent T therefore starts there too. Test names use the index because googletest
// allows no spaces in them.
INSTANTIATE_TEST_SUITE_P(
    Walks, TreeDerivation,
    ::testing::Values(
        DerivationCase("an alternative that failed two runs deep leaves nothing")
            .Grammar(u"S = A | B ;\nA = X \"y\" ;\nX = \"a\" \"b\" ;\nB = \"a\" \"b\" \"z\" ;\n")
            .Input(u"a b z")
            .Tree("S 1:1-1:6\n"
                  "  B 1:1-1:6\n"
                  "    \"a\" token 1:1-1:2\n"
                  "    \"b\" token 1:3-1:4\n"
                  "    \"z\" token 1:5-1:6\n"),
        DerivationCase("an option whose later element failed leaves nothing")
            .Grammar(u"S = \"a\" [ \"b\" \"c\" ] \"b\" \"d\" ;\n")
            .Input(u"a b d")
            .Tree("S 1:1-1:6\n"
                  "  \"a\" token 1:1-1:2\n"
                  "  \"b\" token 1:3-1:4\n"
                  "  \"d\" token 1:5-1:6\n"),
        DerivationCase("a repetition round that failed after a judged name leaves nothing")
            .Grammar(u"S = \"(\" { Item } name \")\" ;\nItem = name \"=\" name ;\n")
            .Input(u"( x = y z )")
            .Tree("S 1:1-1:12\n"
                  "  \"(\" token 1:1-1:2\n"
                  "  Item 1:3-1:8\n"
                  "    \"x\" name(any) 1:3-1:4\n"
                  "    \"=\" token 1:5-1:6\n"
                  "    \"y\" name(any) 1:7-1:8\n"
                  "  \"z\" name(any) 1:9-1:10\n"
                  "  \")\" token 1:11-1:12\n"),
        DerivationCase("a round that fails its own run undoes the run's earlier tokens")
            .Grammar(u"S = Body | Other ;\nBody = \"a\" { \",\" name(ident) } ;\nOther = \"a\" \",\" value(integer) ;\n")
            .Input(u"a , 1")
            .Tree("S 1:1-1:6\n"
                  "  Other 1:1-1:6\n"
                  "    \"a\" token 1:1-1:2\n"
                  "    \",\" token 1:3-1:4\n"
                  "    \"1\" value(integer) 1:5-1:6\n"),
        DerivationCase("a look-ahead reads and consumes nothing")
            .Grammar(u"S = &\"a\" \"a\" [ &\"c\" ] \"b\" ;\n")
            .Input(u"a b")
            .Tree("S 1:1-1:4\n"
                  "  \"a\" token 1:1-1:2\n"
                  "  \"b\" token 1:3-1:4\n"),
        DerivationCase("except elements take the tokens between the told ones")
            .Grammar(u"S = \"(\" { ~\")\" } \")\" ;\n")
            .Input(u"( p q )")
            .Tree("S 1:1-1:8\n"
                  "  \"(\" token 1:1-1:2\n"
                  "  \"p\" except 1:3-1:4\n"
                  "  \"q\" except 1:5-1:6\n"
                  "  \")\" token 1:7-1:8\n")
            .Except({1, 2}),
        DerivationCase("an except element last in a run gives a leaf of the enclosing node")
            .Grammar(u"S = A \")\" ;\nA = \"(\" ~\")\" ;\n")
            .Input(u"( p )")
            .Tree("S 1:1-1:6\n"
                  "  A 1:1-1:2\n"
                  "    \"(\" token 1:1-1:2\n"
                  "  \"p\" except 1:3-1:4\n"
                  "  \")\" token 1:5-1:6\n")
            .Except({1}),
        DerivationCase("an except element last in the top run")
            .Grammar(u"S = \"(\" ~\")\" ;\n")
            .Input(u"( p")
            .Tree("S 1:1-1:4\n"
                  "  \"(\" token 1:1-1:2\n"
                  "  \"p\" except 1:3-1:4\n")
            .Except({1}),
        DerivationCase("a matched sub-table run before passed-over alternatives stays")
            .Grammar(u"S = A | B | C ;\nA = \"a\" [ D ] ;\nD = \"d\" ;\nB = \"b\" ;\nC = \"a\" ;\n")
            .Input(u"a d")
            .Tree("S 1:1-1:4\n"
                  "  A 1:1-1:4\n"
                  "    \"a\" token 1:1-1:2\n"
                  "    D 1:3-1:4\n"
                  "      \"d\" token 1:3-1:4\n"),
        DerivationCase("an empty run before the first token starts its parent")
            .Grammar(u"S = \"a\" T ;\nT = E \"b\" ;\nE = [ \"e\" ] ;\n")
            .Input(u"a  b\n")
            .Tree("S 1:1-1:5\n"
                  "  \"a\" token 1:1-1:2\n"
                  "  T 1:2-1:5\n"
                  "    E 1:2-1:2\n"
                  "    \"b\" token 1:4-1:5\n"),
        DerivationCase("a run that consumed nothing stands where the one before ended")
            .Grammar(u"S = \"a\" E \"b\" ;\nE = [ \"e\" ] ;\n")
            .Input(u"a\nb")
            .Tree("S 1:1-2:2\n"
                  "  \"a\" token 1:1-1:2\n"
                  "  E 1:2-1:2\n"
                  "  \"b\" token 2:1-2:2\n")),
    [](const ::testing::TestParamInfo<DerivationCase>& info) { return "case" + std::to_string(info.index); });

// The configuration format of the guide, with and without selection.
const char16_t kConfigGrammar[] =
    u"Config = { Entry } ;\n"
    u"Entry = name(ident) \"=\" Value \";\" ;\n"
    u"Value = value(number) | value(string) | List ;\n"
    u"List = \"[\" [ Value { \",\" Value } ] \"]\" ;\n";

// List.1 is the table generated for the bracketed option inside List. It is a node like any other
// until a selection lifts it, and the repeated comma and Value elements are its direct children.
// It starts at 1:6, just after "[", and ends at 1:10, before "]".
TEST(ParseTree, WithoutSelectionEveryRunIsANodeGeneratedOnesIncluded)
{
    TreeParse run(kConfigGrammar);
    ASSERT_TRUE(run.loaded) << run.errors;
    ASSERT_TRUE(run.Parse(u"a = [1, 2];"));
    EXPECT_EQ(run.tree.ToText(), "Config 1:1-1:12\n"
                                 "  Entry 1:1-1:12\n"
                                 "    \"a\" name(ident) 1:1-1:2\n"
                                 "    \"=\" token 1:3-1:4\n"
                                 "    Value 1:5-1:11\n"
                                 "      List 1:5-1:11\n"
                                 "        \"[\" token 1:5-1:6\n"
                                 "        List.1 1:6-1:10\n"
                                 "          Value 1:6-1:7\n"
                                 "            \"1\" value(number) 1:6-1:7\n"
                                 "          \",\" token 1:7-1:8\n"
                                 "          Value 1:9-1:10\n"
                                 "            \"2\" value(number) 1:9-1:10\n"
                                 "        \"]\" token 1:10-1:11\n"
                                 "    \";\" token 1:11-1:12\n");
}

// A row selects either through treeLine, which is appended to the grammar text, or through
// fromCode, which calls the tree's own methods. Both are tested against the same kind of expected
// text.
struct SelectionCase : kvtest::NamedRow<SelectionCase>
{
    explicit SelectionCase(const char* label) : label(label) {}
    SelectionCase& TreeLine(const char16_t* v) { return Set(treeLine, v); }
    SelectionCase& FromCode(void (*v)(CParseTree&)) { return Set(fromCode, v); }
    SelectionCase& Tree(const char* v) { return Set(tree, v); }

    const char* label;
    const char16_t* treeLine = u"";
    // Null when the row has no selection made in code, and the test then skips the call.
    void (*fromCode)(CParseTree&) = nullptr;
    const char* tree = "";
};

void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.label; }

class TreeSelection : public ::testing::TestWithParam<SelectionCase>
{
};

TEST_P(TreeSelection, KeepsDropsAndFolds)
{
    const SelectionCase& c = GetParam();
    TreeParse run(std::u16string(kConfigGrammar) + c.treeLine);
    ASSERT_TRUE(run.loaded) << run.errors;
    // The selection is made after the load, which gave the tree its grammar, and before the parse
    // that it applies to.
    if (c.fromCode)
        c.fromCode(run.tree);
    ASSERT_TRUE(run.Parse(u"a = [1, 2];"));
    EXPECT_EQ(run.tree.ToText(), c.tree);
}

// The outer Value held only the List and each inner Value only one number, so folding puts the
// child in the Value's place. Entry and List have two children each and stay. List still spans
// 1:5-1:11 although its brackets were dropped: leaving out leaves does not shrink a node.
const char kSelected[] = "Config 1:1-1:12\n"
                         "  Entry 1:1-1:12\n"
                         "    \"a\" name(ident) 1:1-1:2\n"
                         "    List 1:5-1:11\n"
                         "      \"1\" value(number) 1:6-1:7\n"
                         "      \"2\" value(number) 1:9-1:10\n";

// Dropping tokens alone folds nothing, so in the third row each Value stays around its single
// child, while the generated List.1 is lifted. In the last row Config has one child, Entry, yet is
// not folded, because the top node is exempt.
INSTANTIATE_TEST_SUITE_P(
    Selections, TreeSelection,
    ::testing::Values(
        SelectionCase("the grammar's %tree line").TreeLine(u"%tree keep Entry Value List fold Value drop \"=\" \";\" \",\" \"[\" \"]\" ;\n").Tree(kSelected),
        SelectionCase("the same from C++")
            .FromCode([](CParseTree& tree) {
                tree.ClearSelection();
                for (const char16_t* rule : {u"Entry", u"Value", u"List"})
                    tree.KeepRule(rule);
                tree.FoldRule(u"Value");
                for (const char16_t* text : {u"=", u";", u",", u"[", u"]"})
                    tree.DropText(text);
            })
            .Tree(kSelected),
        SelectionCase("dropping a kind, lifting the generated tables only")
            .TreeLine(u"%tree drop token ;\n")
            .Tree("Config 1:1-1:12\n"
                  "  Entry 1:1-1:12\n"
                  "    \"a\" name(ident) 1:1-1:2\n"
                  "    Value 1:5-1:11\n"
                  "      List 1:5-1:11\n"
                  "        Value 1:6-1:7\n"
                  "          \"1\" value(number) 1:6-1:7\n"
                  "        Value 1:9-1:10\n"
                  "          \"2\" value(number) 1:9-1:10\n"),
        SelectionCase("folding every node of one child, never the top")
            .FromCode([](CParseTree& tree) {
                // The lift is needed besides the folding: with the commas dropped List.1 still has
                // two children, so folding nodes of one child would not remove it.
                tree.LiftGenerated(true);
                tree.SetFoldAll(true);
                tree.DropKind(PRS_TOKEN);
            })
            .Tree("Config 1:1-1:12\n"
                  "  Entry 1:1-1:12\n"
                  "    \"a\" name(ident) 1:1-1:2\n"
                  "    List 1:5-1:11\n"
                  "      \"1\" value(number) 1:6-1:7\n"
                  "      \"2\" value(number) 1:9-1:10\n")),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return "case" + std::to_string(info.index); });

// One CGrammarText is loaded again and again, and a count of 1 after a later failure shows that
// earlier errors do not pile up.
TEST(ParseTree, TreeLineErrorsNameWhatIsWrong)
{
    CGrammarText grammar;
    EXPECT_FALSE(grammar.Load(u"S = \"a\" ;\n%tree Value ;\n", u"t.kvg"));
    ASSERT_EQ(grammar.GetErrorCount(), 1);
    // The first word after %tree must be one of the three verbs, so a bare rule name there is
    // refused and quoted in the message.
    EXPECT_EQ(KvToUtf8(grammar.GetError(0).strMessage), "expected keep, fold or drop in %tree, not 'Value'");
    EXPECT_FALSE(grammar.Load(u"S = \"a\" ;\n%tree drop colour ;\n", u"t.kvg"));
    ASSERT_EQ(grammar.GetErrorCount(), 1);
    // The error points at the offending word, not at the line's start: in "%tree drop colour" the
    // word begins at column 12.
    EXPECT_EQ(grammar.GetError(0).nColumn, 12);
    // Keep takes rule names, not quoted texts, so "S" in quotes is refused; the load after it
    // lacks the closing semicolon.
    EXPECT_FALSE(grammar.Load(u"S = \"a\" ;\n%tree keep \"S\" ;\n", u"t.kvg"));
    EXPECT_FALSE(grammar.Load(u"S = \"a\" ;\n%tree keep S\n", u"t.kvg"));
    // A misspelt rule would keep nothing: it is an error.
    EXPECT_FALSE(grammar.Load(u"S = \"a\" ;\n%tree keep S Sx fold S ;\n", u"t.kvg"));
    ASSERT_EQ(grammar.GetErrorCount(), 1);
    EXPECT_EQ(KvToUtf8(grammar.GetError(0).strMessage), "no rule named 'Sx' in %tree");
    EXPECT_EQ(grammar.GetError(0).nLine, 2);
    EXPECT_EQ(grammar.GetError(0).nColumn, 14);
}

TEST(ParseTree, ReadingLinksParentsChildrenAndSiblings)
{
    TreeParse run(kConfigGrammar);
    ASSERT_TRUE(run.loaded) << run.errors;
    // This input gives eight tokens, 0 to 3 in the first entry and 4 to 7 in the second. The
    // quoted 'x y' is one token in spite of the space in it.
    ASSERT_TRUE(run.Parse(u"a = 1;\nb = 'x y';\n"));
    const CParseTree& tree = run.tree;
    const int root = tree.GetRoot();
    ASSERT_EQ(root, 0);
    EXPECT_EQ(tree.GetParent(root), -1);
    EXPECT_EQ(tree.GetChildCount(root), 2);
    const int first = tree.Find(u"Entry");
    // The second argument makes Find continue after that node, so passing the last hit steps
    // through all matches until it returns -1.
    const int second = tree.Find(u"Entry", first);
    EXPECT_EQ(tree.GetFirstChild(root), first);
    EXPECT_EQ(tree.GetNextSibling(first), second);
    EXPECT_EQ(tree.GetNextSibling(second), -1);
    EXPECT_EQ(tree.Find(u"Entry", second), -1);
    EXPECT_EQ(tree.GetText(first), "a = 1;");
    EXPECT_EQ(tree.GetText(second), "b = 'x y';");
    EXPECT_EQ(tree.GetFirstToken(second), 4);
    EXPECT_EQ(tree.GetLastToken(second), 7);
    // Searching from the second entry skips the Value of the first one, which has a lower index.
    const int value = tree.Find(u"Value", second);
    const int leaf = tree.GetFirstChild(value);
    EXPECT_TRUE(tree.IsLeaf(leaf));
    EXPECT_EQ(tree.GetParent(leaf), value);
    // The quotes belong to the token, and the datum name tells which kind of value matched.
    EXPECT_EQ(KvToUtf8(tree.GetToken(leaf)), "'x y'");
    EXPECT_EQ(KvToUtf8(tree.GetDatumName(leaf)), "string");
    EXPECT_EQ(tree.GetKind(leaf), PRS_VALUE);
    // A leaf has a token but no rule and a node has a rule but no token, each giving null for the
    // other. Callers must test IsLeaf before they use either as a string.
    EXPECT_EQ(tree.GetRule(leaf), nullptr);
    EXPECT_EQ(tree.GetToken(value), nullptr);
    EXPECT_EQ(tree.GetStart(second).nLine, 2);
    // Outside the tree: none, never a fault.
    for (int outside : {-1, tree.GetCount(), 1 << 30})
    {
        EXPECT_EQ(tree.GetParent(outside), -1);
        EXPECT_EQ(tree.GetFirstChild(outside), -1);
        EXPECT_EQ(tree.GetNextSibling(outside), -1);
        EXPECT_EQ(tree.GetRule(outside), nullptr);
        EXPECT_EQ(tree.GetText(outside), "");
    }
}

// A visitor that writes what it is told, skipping the inside of one rule.
class VisitLog : public CParseTreeVisitor
{
public:
    explicit VisitLog(const char16_t* skip) : m_skip(skip) {}
    // Returning false skips the children of a node. The leaf test comes first because GetRule is
    // null for a leaf, and a string must not be built from null.
    bool Enter(const CParseTree& tree, int node) override
    {
        log += tree.IsLeaf(node) ? KvToUtf8(tree.GetToken(node)) + " " : "(" + KvToUtf8(tree.GetRule(node)) + " ";
        return tree.IsLeaf(node) || std::u16string(tree.GetRule(node)) != m_skip;
    }
    // Called for nodes only, including those whose inside was skipped, so the brackets in the log
    // stay balanced.
    void Leave(const CParseTree&, int) override { log += ") "; }
    std::string log;

private:
    std::u16string m_skip;
};

// Value and List.1 are not kept, so their children move up to the nearest kept node, while Config
// stays as the top without being named. The skipped List still gives "(List ) ", with no "[" or
// "1" between, and the leaves get no closing bracket.
TEST(ParseTree, VisitorEntersAndLeavesInDocumentOrder)
{
    TreeParse run(kConfigGrammar);
    ASSERT_TRUE(run.loaded) << run.errors;
    run.tree.KeepRule(u"Entry");
    run.tree.KeepRule(u"List");
    ASSERT_TRUE(run.Parse(u"a = [1];b = 2;"));
    VisitLog visit(u"List");
    run.tree.Visit(visit);
    EXPECT_EQ(visit.log, "(Config (Entry a = (List ) ; ) (Entry b = 2 ; ) ) ");
}

struct JsonCase : kvtest::NamedRow<JsonCase>
{
    explicit JsonCase(const char* label) : label(label) {}
    JsonCase& FromFile(bool v) { return Set(fromFile, v); }
    const char* label;
    bool fromFile = false;
};

void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.label; }

class TreeJson : public ::testing::TestWithParam<JsonCase>
{
};

// Columns count characters and offsets bytes, whether the tokenizer cut a
// decoded text or the file's bytes.
TEST_P(TreeJson, GivesLinesColumnsAndByteOffsets)
{
    TreeParse run(std::u16string(kConfigGrammar) + u"%tree keep Entry drop \"=\" ;\n");
    ASSERT_TRUE(run.loaded) << run.errors;
    // The accented letter is one character but two bytes. The quoted value thus starts at column
    // 5, offset 4, and ends at column 8, offset 8, and the semicolon ends at column 9, offset 9.
    const std::string utf8 = "x = '\xC3\xA9';\n";
    std::string bytes;
    if (GetParam().fromFile)
    {
        const std::string path = ::testing::TempDir() + "parsetree_json.cfg";
        // Binary mode keeps the newline as one byte. The stream is a temporary, so the file is
        // flushed and closed at the end of this statement, before the parser opens it.
        std::ofstream(path, std::ios::binary) << utf8;
        run.parser.m_pAction = &run.tree;
        ASSERT_TRUE(run.parser.ParseFile(KvFromUtf8(path.c_str()).c_str()));
        std::remove(path.c_str());
        // The tokenizer cut the file's bytes here, so the source must be those same bytes and not
        // the decoded text. The file is already gone; the tree reads from this string.
        run.tree.SetSource(utf8.data(), utf8.size());
    }
    else
        ASSERT_TRUE(run.Parse(KvFromUtf8(utf8.c_str())));
    EXPECT_EQ(run.tree.ToJson(),
              "{\"rule\": \"Config\", \"start\": [1, 1, 0], \"end\": [1, 9, 9], \"children\": [\n"
              "  {\"rule\": \"Entry\", \"start\": [1, 1, 0], \"end\": [1, 9, 9], \"children\": [\n"
              "    {\"token\": \"x\", \"kind\": \"name\", \"start\": [1, 1, 0], \"end\": [1, 2, 1]},\n"
              "    {\"token\": \"'\xC3\xA9'\", \"kind\": \"value\", \"start\": [1, 5, 4], \"end\": [1, 8, 8]},\n"
              "    {\"token\": \";\", \"kind\": \"token\", \"start\": [1, 8, 8], \"end\": [1, 9, 9]}\n"
              "  ]}\n"
              "]}\n");
}

// The index serves as a truth value, so a third row would also be named "file", and googletest
// rejects duplicate names.
INSTANTIATE_TEST_SUITE_P(Sources, TreeJson,
                         ::testing::Values(JsonCase("a decoded text"), JsonCase("the bytes of a file").FromFile(true)),
                         [](const ::testing::TestParamInfo<JsonCase>& info) { return info.index ? "file" : "text"; });

// The same tree is used for a good and then a bad parse, to show that a failure leaves neither the
// old derivation nor part of the new one. The root is then -1, not 0.
TEST(ParseTree, EmptyTreePrintsNullAndFailedParseLeavesNoTree)
{
    TreeParse run(kConfigGrammar);
    ASSERT_TRUE(run.loaded) << run.errors;
    ASSERT_TRUE(run.Parse(u"a = 1;"));
    EXPECT_FALSE(run.tree.IsEmpty());
    // The top run fails: the tree of the earlier parse is gone too.
    EXPECT_FALSE(run.Parse(u"a = ;"));
    EXPECT_TRUE(run.tree.IsEmpty());
    EXPECT_EQ(run.tree.GetRoot(), -1);
    EXPECT_EQ(run.tree.ToJson(), "null\n");
    EXPECT_EQ(run.tree.ToText(), "");
}

TEST(ParseTree, DepthLimitStopsTheWalkAndLeavesNoTree)
{
    // Each level is two runs: S and its generated sequence S.1.
    TreeParse run(u"S = \"(\" S \")\" | \"x\" ;\n%depth 10 ;\n");
    ASSERT_TRUE(run.loaded) << run.errors;
    // Five brackets need five times two runs plus the innermost S, which is 11 and over the limit
    // of 10. The four in the next input need 9 and pass.
    EXPECT_FALSE(run.Parse(u"(((((x)))))"));
    EXPECT_EQ(run.parser.GetError(), PRS_ERR_TOO_DEEP);
    EXPECT_TRUE(run.tree.IsEmpty());
    EXPECT_TRUE(run.Parse(u"((((x))))"));
    // Nine nodes, two for each of the four brackets and one for the innermost S, and nine leaves,
    // eight brackets and the x.
    EXPECT_EQ(run.tree.GetCount(), 9 + 9);
}

TEST(ParseTree, DeepTreesPrintAndVisitWithoutRecursion)
{
    TreeParse run(u"S = \"(\" S \")\" | \"x\" ;\n");
    ASSERT_TRUE(run.loaded) << run.errors;
    // Zero takes the limit off, as the 6001 nested runs of this input need.
    run.parser.m_nMaxDepth = 0;
    const int depth = 3000;
    const std::u16string input = std::u16string(depth, u'(') + u"x" + std::u16string(depth, u')');
    ASSERT_TRUE(run.Parse(input));
    EXPECT_EQ(run.tree.GetCount(), (2 * depth + 1) + (2 * depth + 1));
    VisitLog visit(u"");
    run.tree.Visit(visit);
    // Leave writes one closing bracket for each of the 6001 nodes, and Enter writes one more for
    // each of the 3000 leaves whose text is ")".
    EXPECT_EQ(std::count(visit.log.begin(), visit.log.end(), ')'), (2 * depth + 1) + depth);
    EXPECT_NE(run.tree.ToJson().find("\"token\": \"x\""), std::string::npos);
}

// Logs every call an action hears, with its arguments and verdicts.
class CallLog : public CGrammarAction
{
public:
    explicit CallLog(const CGrammarText* pGrammar) : CGrammarAction(pGrammar) {}
    CParseAction* NewAction(const char16_t* name) override
    {
        log += "new " + Name(name) + "\n";
        return this;
    }
    // Writes "unset" when the parser pointer is missing, which would show that the tree did not
    // pass it on before the inner action's first call.
    void BeginTable(const char16_t* name) override { log += "begin " + Name(name) + (m_pCodeParser ? "\n" : " unset\n"); }
    bool EndTable(const char16_t* name) override
    {
        // The counter moves only when the name is Value, since the test on the left ends the
        // expression for other names. The first Value run sees 0 and passes, the second sees 1 and
        // is refused, later ones pass.
        const bool ok = Name(name) != "Value" || m_nValues++ != 1; // refuses the second Value run
        log += "end " + Name(name) + (ok ? "\n" : " refused\n");
        return ok;
    }
    void FailTable(const char16_t* name) override { log += "fail " + Name(name) + "\n"; }
    void OnLiteral(const CString& text, bool matched, int flow) override
    {
        log += "literal " + KvToUtf8(text) + (matched ? " 1 " : " 0 ") + std::to_string(flow) + "\n";
    }
    void OnSubTable(const char16_t* name, bool ok) override { log += "sub " + Name(name) + (ok ? " 1\n" : " 0\n"); }
    bool CheckToken(const char16_t* token, const void* data) override
    {
        // The token "bad" is refused without asking the base class; other tokens get the normal
        // verdict.
        const bool ok = std::u16string(token) != u"bad" && CGrammarAction::CheckToken(token, data);
        log += "check " + KvToUtf8(token) + (ok ? " 1\n" : " 0\n");
        return ok;
    }
    std::string log;

private:
    // The name may be null, and is then logged as "(top)" instead of being converted.
    static std::string Name(const char16_t* name) { return name ? KvToUtf8(name) : "(top)"; }
    int m_nValues = 0;
};

// The inner action hears every call, in the same order and with the same
// verdicts, as without the tree; what it refuses is no part of the tree.
TEST(ParseTree, InnerActionDecidesAndHearsWhatItWouldAlone)
{
    // The first pass has the log as the parser's own action, the second has it behind a tree. Each
    // pass gets a fresh CallLog, because the count of Value runs carries over between parses.
    TreeParse alone(kConfigGrammar);
    ASSERT_TRUE(alone.loaded) << alone.errors;
    CallLog direct(&alone.grammar);
    alone.parser.m_pAction = &direct;
    const std::u16string input = u"a = 1; bad = 2; b = [3, 4];";
    const bool bAlone = alone.parser.ParseNamedString(input.c_str(), u"input");

    TreeParse run(kConfigGrammar);
    ASSERT_TRUE(run.loaded) << run.errors;
    CallLog inner(&run.grammar);
    CParseTree tree(run.tokenizer, &inner);
    run.parser.m_pAction = &tree;
    // What the verdict is does not matter here, only that putting the tree in between does not
    // change it.
    EXPECT_EQ(run.parser.ParseNamedString(input.c_str(), u"input"), bAlone);
    EXPECT_EQ(inner.log, direct.log);
    EXPECT_EQ(inner.log.find("unset"), std::string::npos);
    // After the parse the parser must still point at the tree and not at the inner action that the
    // tree forwards to.
    EXPECT_EQ(run.parser.m_pAction, &tree);
}

// The second Item round reads b and "=", then has its value "bad" refused, so the round fails and
// both tokens are undone. Rest reads them again and takes "bad" as a literal, which goes through
// OnLiteral and not CheckToken, so nothing refuses it.
TEST(ParseTree, RefusedTokensAndRunsAreNoPartOfTheTree)
{
    TreeParse run(u"S = { Item } [ Rest ] ;\nItem = name \"=\" value ;\nRest = name \"=\" \"bad\" ;\n");
    ASSERT_TRUE(run.loaded) << run.errors;
    CallLog inner(&run.grammar);
    CParseTree tree(run.tokenizer, &inner);
    tree.SetGrammar(&run.grammar);
    run.parser.m_pAction = &tree;
    const std::u16string input = u"a = 1 b = bad\n";
    ASSERT_TRUE(run.parser.ParseNamedString(input.c_str(), u"input"));
    tree.SetSource(input.c_str(), input.size());
    EXPECT_EQ(tree.ToText(), "S 1:1-1:14\n"
                             "  Item 1:1-1:6\n"
                             "    \"a\" name(any) 1:1-1:2\n"
                             "    \"=\" token 1:3-1:4\n"
                             "    \"1\" value(any) 1:5-1:6\n"
                             "  Rest 1:7-1:14\n"
                             "    \"b\" name(any) 1:7-1:8\n"
                             "    \"=\" token 1:9-1:10\n"
                             "    \"bad\" token 1:11-1:14\n");
    // Makes sure that the refusal really happened; without it the same tree could come from a walk
    // that never tried "bad" as a value.
    EXPECT_NE(inner.log.find("check bad 0"), std::string::npos);
}

// In "a = 1 b =" the second Item fails at the end of the text, yet S can match with the first one
// alone. The tokens b and "=" are then left over, so the parse fails as a whole and the tree is
// emptied.
TEST(ParseTree, TokenLeftOverLeavesNoTree)
{
    TreeParse run(u"S = { Item } ;\nItem = name \"=\" value ;\n");
    ASSERT_TRUE(run.loaded) << run.errors;
    EXPECT_TRUE(run.Parse(u"a = 1"));
    EXPECT_FALSE(run.tree.IsEmpty());
    EXPECT_FALSE(run.Parse(u"a = 1 b ="));
    EXPECT_EQ(run.parser.GetError(), PRS_ERR_MISMATCH);
    EXPECT_TRUE(run.tree.IsEmpty());
}

TEST(ParseTree, MovesAndReleasesAsAWhole)
{
    TreeParse run(kConfigGrammar);
    ASSERT_TRUE(run.loaded) << run.errors;
    ASSERT_TRUE(run.Parse(u"a = 1; b = 2;"));
    // The text is taken before the move, since the source tree is empty afterwards. The new tree
    // is given the source again before it prints.
    const std::string text = run.tree.ToText();
    CParseTree moved(std::move(run.tree));
    moved.SetSource(run.input.c_str(), run.input.size());
    EXPECT_EQ(moved.ToText(), text);
    EXPECT_TRUE(run.tree.IsEmpty());
    EXPECT_GT(moved.GetMemoryBytes(), 0u);
    moved.Clear();
    EXPECT_TRUE(moved.IsEmpty());
}

// The leaves name their tokens: what the tokenizer holds is what they read,
// until KeepTokenTexts gives the tree copies that outlive the next cut.
TEST(ParseTree, LeafTextsAreTheTokenizersUntilKept)
{
    const std::u16string input = u"a = 1; list = [2, 'x'];";
    // Cuts another text with the same tokenizer, which replaces the tokens that the leaves refer
    // to. The lambda must return void, because a fatal googletest assertion leaves it with a plain
    // return.
    auto recut = [](CParser& tokenizer, const char16_t* text) {
        tokenizer.InitParse();
        ASSERT_TRUE(tokenizer.Parse(text));
        tokenizer.CloseParse();
    };

    TreeParse kept(kConfigGrammar);
    ASSERT_TRUE(kept.loaded) << kept.errors;
    ASSERT_TRUE(kept.Parse(input));
    const std::string text = kept.tree.ToText();
    const std::string json = kept.tree.ToJson();
    const std::size_t bytesBefore = kept.tree.GetMemoryBytes();
    kept.tree.KeepTokenTexts();
    kept.tree.KeepTokenTexts(); // a second call changes nothing
    EXPECT_GT(kept.tree.GetMemoryBytes(), bytesBefore);
    // The new text has enough tokens to cover the old indices, so a tree that still read the
    // tokenizer would print wrong words and not merely empty ones.
    recut(kept.tokenizer, u"other tokens entirely, and more of them than before ; ; ;");
    EXPECT_EQ(kept.tree.ToText(), text);
    EXPECT_EQ(kept.tree.ToJson(), json);
    // The tokenizer holds the other text by now, so equal output from the moved tree proves that
    // the copies moved along.
    CParseTree moved(std::move(kept.tree));
    moved.SetSource(input.c_str(), input.size());
    EXPECT_EQ(moved.ToText(), text);
    // The next parse reads the tokenizer again and drops the copies.
    kept.parser.m_pAction = &moved;
    ASSERT_TRUE(kept.parser.ParseNamedString(u"b = 2;", u"input"));
    // Node 1 is the Entry and its first child is the name. Reading "b" shows that the new token is
    // used and not the kept "a".
    EXPECT_EQ(KvToUtf8(moved.GetToken(moved.GetFirstChild(1))), "b");
    // The new tree is smaller and the copies are gone, so it takes less than the first tree did
    // even before its texts were kept.
    EXPECT_LT(moved.GetMemoryBytes(), bytesBefore);

    TreeParse shared(kConfigGrammar);
    ASSERT_TRUE(shared.loaded) << shared.errors;
    ASSERT_TRUE(shared.Parse(input));
    const int last = shared.tree.GetCount() - 1;
    ASSERT_TRUE(shared.tree.IsLeaf(last));
    // One token where there were 13: no leaf reads another text's token;
    // each reads as none and prints as empty, with no place.
    recut(shared.tokenizer, u"zz");
    // This leaf refers to token 0, an index that still exists after the cut to one token. It must
    // read as null all the same and not as "zz", so a check of the range alone would not do.
    EXPECT_EQ(shared.tree.GetToken(shared.tree.GetFirstChild(1)), nullptr);
    EXPECT_EQ(shared.tree.GetStart(shared.tree.GetFirstChild(1)).nLine, 0);
    EXPECT_EQ(shared.tree.GetToken(last), nullptr);
    EXPECT_EQ(shared.tree.GetStart(last).nLine, 0);
    EXPECT_EQ(shared.tree.GetText(last), "");
    EXPECT_NE(shared.tree.ToText().find("\"\" value"), std::string::npos);
    EXPECT_EQ(KvToUtf8(shared.tree.GetRule(0)), "Config"); // nodes keep all they hold
    // A node holds its own span, so its end survives the new cut. The offset counts bytes and the
    // input is plain ASCII, so it equals the number of characters.
    EXPECT_EQ(shared.tree.GetEnd(0).nOffset, static_cast<std::int64_t>(input.size()));
}

// What a tree holds: a record of 12 bytes for each node and leaf, and the
// subtree, tokens and span of each node, 20 bytes more; texts and leaf
// spans stay the tokenizer's.
TEST(ParseTree, HoldsTwelveBytesALeafAndThirtyTwoANode)
{
    TreeParse run(kConfigGrammar);
    ASSERT_TRUE(run.loaded) << run.errors;
    std::u16string input;
    // A line gives ten leaves, so 2000 lines give the 20000 asked for below, and seven nodes:
    // Entry, Value, List, List.1 and three inner Values.
    for (int i = 0; i < 2000; ++i)
        input += u"setting_with_a_long_name = [1, 2, 3];\n";
    ASSERT_TRUE(run.Parse(input));
    std::size_t leaves = 0;
    std::size_t nodes = 0;
    for (int i = 0; i < run.tree.GetCount(); ++i)
        (run.tree.IsLeaf(i) ? leaves : nodes) += 1;
    ASSERT_GE(leaves, 20000u);
    const std::size_t names = 4096; // the rule and datum names, and the source's line index
    // The last two terms leave about 42000 bytes of slack. The leaf texts come to 33 characters a
    // line, some 132000 bytes in 16-bit characters, so a tree that copied them would go over the
    // bound.
    EXPECT_LE(run.tree.GetMemoryBytes(), 12 * leaves + 32 * nodes + names + input.size() / 2);
}

// An action that throws once, in the middle of a parse.
class ThrowingAction : public CGrammarAction
{
public:
    explicit ThrowingAction(const CGrammarText* pGrammar) : CGrammarAction(pGrammar) {}
    bool CheckToken(const char16_t* pszToken, const void* pData) override
    {
        // The flag is cleared before the throw, so the same object lets the next parse through.
        if (bThrow && std::u16string(pszToken) == u"2")
        {
            bThrow = false;
            throw std::runtime_error("refused loudly");
        }
        return CGrammarAction::CheckToken(pszToken, pData);
    }
    bool bThrow = true;
};

TEST(ParseTree, MisuseHasAPlainOutcome)
{
    TreeParse run(kConfigGrammar);
    ASSERT_TRUE(run.loaded) << run.errors;
    // An exception passes out; the next parse begins afresh.
    ThrowingAction throwing(&run.grammar);
    CParseTree tree(run.tokenizer, &throwing);
    tree.SetGrammar(&run.grammar);
    run.parser.m_pAction = &tree;
    // The throw comes at the value of the second entry, when the first is already complete, so
    // there is a partial tree that has to be given up.
    EXPECT_THROW(run.parser.ParseNamedString(u"a = 1; b = 2;", u"input"), std::runtime_error);
    EXPECT_TRUE(tree.IsEmpty());
    // The action is set again so that the second parse does not depend on what the exception left
    // in the parser.
    run.parser.m_pAction = &tree;
    ASSERT_TRUE(run.parser.ParseNamedString(u"a = 1; b = 2;", u"input"));
    EXPECT_EQ(tree.GetChildCount(tree.GetRoot()), 2);

    // A moved-from tree still works as an action, with a bare inner action.
    CParseTree moved(std::move(tree));
    run.parser.m_pAction = &tree;
    EXPECT_TRUE(run.parser.ParseNamedString(u"a = 1;", u"input")); // the bare action accepts every token
    // Nodes 0 to 3 are Config, Entry, the name and "=", so Value is node 4. The moved-from tree
    // makes a node of each run, as one without a selection does.
    EXPECT_EQ(tree.Find(u"Value"), 4);

    // Tokens cut without spans cannot be placed: no tree, the parse as ever.
    CParser bare(u" ");
    // Space is the only separator given here, so the semicolon has to stand apart to be a token of
    // its own.
    ASSERT_TRUE(bare.Parse(u"a = 1 ;"));
    CGrammarAction action(&run.grammar);
    CParseTree spanless(bare, &action);
    CCodeParser parser(nullptr, run.grammar.GetTop());
    parser.m_pAction = &spanless;
    EXPECT_EQ(bare.m_bRecordSpans, 0);
    // The tokens are already cut, so the parser walks this array and needs no tokenizer of its
    // own. It still succeeds; only the tree stays empty.
    EXPECT_TRUE(parser.ParseTokenArray(&bare, nullptr));
    EXPECT_TRUE(spanless.IsEmpty());
}

// Hand-written tables: flags, look-aheads, literals that failed and an
// except element, against the second record of the consumed tokens.
bool gFlag = false;
// The look-ahead on "x" consumes nothing. In "go x stop" it is the except element after it that
// takes the x, and so the x is expected as an except token.
const PRS_ELEM kWord[] = {
    {nullptr, PRS_PEEK, PRS_OPTION, u"x"},
    {nullptr, PRS_EXCEPT, PRS_MUST, u"stop"},
    {nullptr, PRS_END, 0, nullptr},
};
// The table holds the address of gFlag, not its value, so the test can change the flag between
// walks although the table is const.
const PRS_ELEM kTop[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"go"},
    {nullptr, PRS_FLAG, PRS_OPTION, &gFlag},
    {nullptr, PRS_TOKEN, PRS_OPTION, u"maybe"},
    {nullptr, PRS_VALUE, PRS_LOOP_END, &KvDatumInteger},
    {u"Word", PRS_TABLE, PRS_OPTION, kWord},
    {nullptr, PRS_TOKEN, PRS_MUST, u"stop"},
    {nullptr, PRS_END, 0, nullptr},
};

TEST(ParseTree, HandWrittenTablesAgreeWithTheConsumedTokens)
{
    struct Row
    {
        const char16_t* input;
        // Indices of tokens that the oracle is not told of: in "go maybe 1 x stop" the x is token
        // 3.
        std::vector<int> except;
        bool flag;
    };
    for (const Row& row : {Row{u"go 1 2 stop", {}, false}, Row{u"go maybe 1 x stop", {3}, true},
                           Row{u"go stop", {}, false}, Row{u"go x stop", {1}, false}})
    {
        // Set before the parse, because the walk looks at the flag through the pointer in kTop.
        gFlag = row.flag;
        CParser tokenizer(u" ");
        // There is no grammar behind these tables, so the oracle gets null, and the tree is not
        // given one either.
        ConsumedTokens oracle(nullptr, tokenizer);
        CParseTree tree(tokenizer, &oracle);
        CCodeParser parser(&tokenizer, kTop);
        parser.m_pAction = &tree;
        ASSERT_TRUE(parser.ParseNamedString(row.input, u"input")) << KvToUtf8(row.input);
        std::vector<int> expected = oracle.consumed;
        expected.insert(expected.end(), row.except.begin(), row.except.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(LeafTokens(tree), expected) << KvToUtf8(row.input);
        // The parser was given no name for the table, yet the top node still has a rule to read.
        EXPECT_EQ(KvToUtf8(tree.GetRule(0)), "Top");
        // Word is a node in every row, also where no except token is expected, as in "go stop".
        EXPECT_GE(tree.Find(u"Word"), 0);
    }
    // The flag is shared by the whole file, so it is put back to its initial value after the last
    // row.
    gFlag = false;
}

} // namespace
