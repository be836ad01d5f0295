// What a CParseTree holds: the records of the tree in one arena, the texts
// of its leaves in one pool, the names, the selection, and while a parse
// runs the state of every table run that is active.
#ifndef KVPARSER_SRC_PARSETREESTORE_H
#define KVPARSER_SRC_PARSETREESTORE_H

#include "GrammarText.h"
#include "ParseTree.h"
#include "Parser.h"
#include "grammar/TreeArena.h"
#include "grammar/TreeSource.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kvparser
{

// One node or leaf. Records stand in document order, so a node's children
// follow it and end at nAux; a leaf keeps the offset of its text there.
struct TreeRecord
{
    std::int32_t nParent; // -1 for the root
    std::int32_t nAux;    // node: the record after its subtree; leaf: its text in the pool
    std::int32_t nName;   // node: the rule name; leaf: the datum name or -1
    std::int32_t nKind;   // 0 for a node, else the element kind of the leaf
    std::int32_t nFirstToken;
    std::int32_t nLastToken;
    std::int32_t nStart; // the tokenizer's positions
    std::int32_t nEnd;
};
static_assert(sizeof(TreeRecord) == 32, "a record stays at 32 bytes");

struct CParseTree::Store
{
    explicit Store(CParser& tokenizer) : tokenizer(tokenizer), pInner(&bareAction) {}

    CParser& tokenizer;
    CParseAction bareAction; // the inner action when the caller gives none
    CParseAction* pInner;
    const CGrammarText* pGrammar = nullptr;
    const CCodeParser* pCodeParser = nullptr; // of the parse, for the tokens a recovery skipped
    const char16_t* const* separators = nullptr;
    bool bSeparatorsEnabled = false;
    bool bUpperCase = false; // the code parser's m_bUpperCase, read as a parse begins
    char16_t cString = u'\'';
    char16_t cCloser = 0;
    std::u16string topName;
    bool bTopNameGiven = false;

    // Selection.
    std::unordered_set<std::u16string> keepRules;
    std::unordered_set<std::u16string> foldRules;
    std::unordered_set<std::u16string> dropTexts;
    std::uint32_t nDropKinds = 0; // bit n: kind n
    bool bLiftGenerated = false;
    bool bFoldAll = false;

    // Names: of rules and datums, each once.
    struct Name
    {
        std::u16string text;
        bool bNode = true; // a run of this rule is a node
        bool bFold = false;
    };
    std::vector<Name> names;
    std::unordered_map<std::u16string, std::int32_t> nameIndex;
    std::unordered_map<const void*, std::int32_t> nameByAddress; // rule names, datums
    struct NameCacheEntry
    {
        const void* pszName = nullptr;
        std::int32_t nIndex = 0;
        bool bSet = false;
    };
    static constexpr std::size_t kNameCache = 16;
    NameCacheEntry nameCache[kNameCache];
    NameCacheEntry datumCache[kNameCache];
    bool bNamesStale = true;

    // The tree.
    TreeArena<TreeRecord> records;
    TreeArena<char16_t> pool; // leaf texts, each with its terminating zero
    bool bFinished = false;
    TreeSource source;

    // The active runs; the last is the current one.
    struct Run
    {
        CParseAction* pInner;
        const PRS_ELEM* pTable;  // null when unknown
        std::int32_t nMark;      // records when the run began
        std::int32_t nPoolMark;  // pool size when the run began
        std::int32_t nNextToken; // the next token to consume when it began
        std::int32_t nRecord;    // its node, or -1 when lifted
        std::int32_t nParent;    // where its children go
        std::int32_t nFirstToken;
        std::int32_t nLastToken;
        std::int32_t nElement; // the element of pTable found last, or -1
    };
    std::vector<Run> runs;
    std::int32_t nNextToken = 0; // the token after the last one consumed
    std::int32_t nLastEnd = 0;   // the end of the last token consumed

    std::int32_t NameOf(const char16_t* pszName);
    std::int32_t LookUpName(const char16_t* pszName);
    std::int32_t DatumNameOf(const void* pData);
    std::int32_t LookUpDatum(const void* pData);
    void ApplySelection(Name& name) const;
    void RefreshNames();

    void BeginParse();
    void BeginRun(CParseAction* pInner, const char16_t* pszTableName);
    void EndRun(bool bMatched);
    bool EndTopRun();
    void Consume(std::int32_t nToken, const char16_t* text, int nKind, std::int32_t nDatumName);
    std::int32_t FindToken(const CSourceRef& position) const;
    bool PassedOver(std::int32_t nToken, int nReadKind) const;
    void AddLeaf(std::int32_t nToken, const char16_t* text, int nKind, std::int32_t nDatumName);
    const PRS_ELEM* NextElement(bool (*fits)(const PRS_ELEM&, const void*), const void* what);
    int LiteralKind(const CString& strText, const char16_t* token);
    int NameOrValueKind(const void* pData);
    const PRS_ELEM* TableOf(const char16_t* pszTableName) const;
    std::int32_t EndOf(std::int32_t nToken) const;
    std::int32_t EndOf(std::int32_t nToken, const char16_t* text, std::size_t nLength) const;
    bool HasExcept(const PRS_ELEM* pTable) const;
    void Finish();
};

} // namespace kvparser

#endif
