// The grammar text as the reader sees it: its tokens, and the tree of one
// rule's body that the lowering turns into tables.
#ifndef KVPARSER_SRC_GRAMMARSYNTAX_H
#define KVPARSER_SRC_GRAMMARSYNTAX_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvparser
{

enum class GrammarTokenKind
{
    End,
    Word,       // a rule name, name, value, a setting word
    Number,     // digits
    String,     // "t"
    NoCase,     // i"t"
    Separator,  // s"t"
    Directive,  // %word
    Punct,      // = ; | ( ) [ ] { } ^ ~ & ? -> @
    Bad,        // a character the format does not use
};

struct GrammarToken
{
    GrammarTokenKind kind = GrammarTokenKind::End;
    std::u16string text; // the word, the string's value, the punctuation
    int nLine = 1;
    int nColumn = 1;
    int nWidth = 0;       // in columns
    bool bBroken = false; // an unterminated string, already reported
};

// One node of a rule's body.
struct GrammarNode
{
    enum class Type
    {
        Element,  // one element: a literal, name, value, look-ahead or flag
        Rule,     // a sub-table element entering a rule
        Sequence, // children one after the other
        Choice,   // children as alternatives
        Option,   // [ child ]
        Repeat,   // { child }
        Condition // children[0] a look-ahead or flag, children[1] the guarded item
    };
    Type type = Type::Element;
    int nLine = 1;
    int nColumn = 1;
    std::int32_t nKind = 0;  // Element: the PRS_ kind
    std::u16string text;     // Element: the text, the datum or the flag; Rule: its name
    bool bDatum = false;     // Element of kind PRS_IDENT or PRS_VALUE: a datum was named
    bool bAlias = false;     // Rule: the element's name differs from the rule's
    std::u16string alias;
    bool bCommit = false;    // followed by ^
    int nExplicitFlow = -1;  // followed by @N
    std::vector<std::unique_ptr<GrammarNode>> children;

    bool IsLookAhead() const;
};

} // namespace kvparser

#endif
