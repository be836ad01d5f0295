// What a loaded grammar holds: the tables, the texts they point at, the
// datums, the flags, the lists and the settings of the text. Filled by the
// reader, owned by CGrammarText.
#ifndef KVPARSER_SRC_GRAMMARSTORE_H
#define KVPARSER_SRC_GRAMMARSTORE_H

#include "GrammarText.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kvparser
{

struct CGrammarText::Grammar
{
    CString strSource;
    std::u16string text; // kept for the excerpts of errors

    // Texts the elements point at; a deque never moves what it holds.
    std::deque<std::u16string> strings;
    // The tables, each allocated once at its final size.
    std::vector<std::unique_ptr<PRS_ELEM[]>> tables;
    struct Rule
    {
        const char16_t* pszName;
        const PRS_ELEM* pTable;
    };
    std::vector<Rule> rules; // in the order of the text
    std::map<std::u16string, std::size_t> ruleIndex;

    std::map<std::u16string, std::unique_ptr<PRS_DATUM>> datums;
    struct Flag
    {
        std::unique_ptr<bool> pOwn; // false, where an unbound flag points
        std::vector<PRS_ELEM*> elements;
    };
    std::map<std::u16string, Flag> flags;

    std::vector<const char16_t*> keywords{nullptr};
    std::vector<const char16_t*> separators{nullptr};
    TokenizerSettings tokenizer;
    int nDepth = 0;
    TreeSettings tree;
    struct TreeRule // a rule that %tree names, where it names it
    {
        std::u16string name;
        int nLine;
        int nColumn;
    };
    std::vector<TreeRule> treeRules;
    struct Description
    {
        const char16_t* pszRule; // or null
        const PRS_DATUM* pDatum; // or null
        const char16_t* pszText;
    };
    std::vector<Description> descriptions;

    std::vector<PRS_TEXT_ERROR> errors;
    bool bLoaded = false;
    CGrammarCheck check;

    const char16_t* Keep(const std::u16string& s)
    {
        strings.push_back(s);
        return strings.back().c_str();
    }
};

// Reads text into grammar (whose errors it fills); true when it loaded.
bool ReadGrammarText(CGrammarText::Grammar& grammar);

} // namespace kvparser

#endif
