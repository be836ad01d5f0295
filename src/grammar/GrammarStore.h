// What a loaded grammar holds: the tables, the texts they point at, the
// datums, the flags, the lists and the settings of the text. Filled by the
// reader, owned by CGrammarText.
#ifndef KVPARSER_SRC_GRAMMARSTORE_H
#define KVPARSER_SRC_GRAMMARSTORE_H

#include "GrammarText.h"

#include <algorithm>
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

    // Texts the elements point at, each with its zero, packed one after the
    // other into blocks that never move. Packed, texts stand at neighbouring
    // addresses as the literals of hand-written tables do: the code parser
    // keeps the texts it tells the action object in slots chosen by the
    // address, and texts spaced evenly apart would all share one slot.
    std::vector<std::unique_ptr<char16_t[]>> textBlocks;
    std::size_t nBlockUsed = 0;
    std::size_t nBlockSize = 0;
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
    // The %recover lines: a rule, where the line names it, and the token
    // lists (each with its null at the end); the table once it is known.
    struct Recovery
    {
        std::u16string rule;
        int nLine;
        int nColumn;
        std::vector<const char16_t*> sync{nullptr};
        std::vector<const char16_t*> limit{nullptr};
        const PRS_ELEM* pTable = nullptr;
    };
    std::vector<Recovery> recoveries;

    std::vector<PRS_TEXT_ERROR> errors;
    bool bLoaded = false;
    CGrammarCheck check;

    const char16_t* Keep(const std::u16string& s)
    {
        const std::size_t need = s.size() + 1;
        if (textBlocks.empty() || nBlockSize - nBlockUsed < need)
        {
            nBlockSize = std::max<std::size_t>(need, kTextBlock);
            textBlocks.push_back(std::make_unique<char16_t[]>(nBlockSize));
            nBlockUsed = 0;
        }
        char16_t* text = textBlocks.back().get() + nBlockUsed;
        std::copy(s.begin(), s.end(), text);
        text[s.size()] = 0;
        nBlockUsed += need;
        return text;
    }
    static constexpr std::size_t kTextBlock = 4096;
};

// Reads text into grammar (whose errors it fills); true when it loaded.
bool ReadGrammarText(CGrammarText::Grammar& grammar);

} // namespace kvparser

#endif
