// Reads the rules and the % lines of a grammar text: the rules into syntax
// trees for the lowering, the lists and settings straight into the grammar.
#ifndef KVPARSER_SRC_GRAMMARREADER_H
#define KVPARSER_SRC_GRAMMARREADER_H

#include "grammar/GrammarLexer.h"
#include "grammar/GrammarStore.h"
#include "grammar/GrammarSyntax.h"

#include <memory>
#include <string>
#include <vector>

namespace kvparser
{

struct GrammarRuleSyntax
{
    std::u16string name;
    int nLine = 1;
    int nColumn = 1;
    bool bDescribed = false;
    std::u16string description;
    std::unique_ptr<GrammarNode> body;
};

// A %describe line, resolved after the rules are known.
struct GrammarDescribeSyntax
{
    std::u16string datum;
    std::u16string text;
    int nLine = 1;
    int nColumn = 1;
};

class GrammarReader
{
public:
    explicit GrammarReader(CGrammarText::Grammar& grammar);

    // Reads the whole text; the errors go into the grammar.
    void Read(std::vector<GrammarRuleSyntax>& rules, std::vector<GrammarDescribeSyntax>& describes);

    // Brackets nested deeper than this are an error, not a deep recursion.
    static constexpr int kMaxNesting = 200;

private:
    void Error(const GrammarToken& at, const std::u16string& message);
    void Error(int nLine, int nColumn, const std::u16string& message);
    const GrammarToken& Token(std::size_t ahead = 0) const;
    const GrammarToken& Previous() const;
    void Shift();
    bool IsPunct(const char16_t* text, std::size_t ahead = 0) const;
    bool IsWord(const char16_t* text, std::size_t ahead = 0) const;
    bool Expect(const char16_t* text, const char16_t* what);
    void SkipToSemicolon();
    bool StartsRule() const;

    bool ReadRule(GrammarRuleSyntax& rule);
    std::unique_ptr<GrammarNode> ReadChoice(int depth);
    std::unique_ptr<GrammarNode> ReadSequence(int depth);
    std::unique_ptr<GrammarNode> ReadPostfix(int depth);
    std::unique_ptr<GrammarNode> ReadPrimary(int depth);
    std::unique_ptr<GrammarNode> ReadBracket(int depth);
    std::unique_ptr<GrammarNode> ReadLookAhead(int depth);
    std::unique_ptr<GrammarNode> ReadNameOrValue();
    std::unique_ptr<GrammarNode> ReadRuleReference();
    std::unique_ptr<GrammarNode> NewNode(GrammarNode::Type type) const;
    bool StartsItem() const;

    void ReadDirective(std::vector<GrammarDescribeSyntax>& describes);
    void ReadList(std::vector<const char16_t*>& list);
    void ReadTokenizer();
    bool ReadTokenizerSetting(const GrammarToken& word);
    bool ReadOneCharacter(char16_t& c);
    bool ReadStringsInto(CStringArray& list, int count);
    void ReadDepth();
    void ReadTree();
    void ReadTreeDrop(const GrammarToken& item);
    void ReadDescribe(std::vector<GrammarDescribeSyntax>& describes);
    void ReadRecover();

    CGrammarText::Grammar& m_grammar;
    std::vector<GrammarToken> m_tokens; // the whole text, cut once, End last
    std::size_t m_nAt = 0;
    bool m_bFailed = false; // an error in the current rule or line
};

// Turns the rules into tables; reports references to rules that do not
// exist, and rules defined twice.
void LowerGrammar(CGrammarText::Grammar& grammar, std::vector<GrammarRuleSyntax>& rules);

} // namespace kvparser

#endif
