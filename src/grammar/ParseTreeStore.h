// What a CParseTree holds: the records of the tree in one arena and the
// spans of its nodes in another (the leaves' texts and spans stay the
// tokenizer's until KeepTokenTexts copies them), the names, the selection,
// and while a parse runs the state of every table run that is active.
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

// One node or leaf, 12 bytes. Records stand in document order, so a node's
// children follow it, up to its NodeSpan's nAfter. A leaf copies nothing of
// its token: its text and span are the tokenizer's token nToken (or, after
// KeepTokenTexts, copies in the pool and in keptLeaves). A node keeps the
// end of its subtree, its tokens and its span in nodeSpans, so that the
// leaves, most of the tree, need no room for them.
struct TreeRecord
{
    std::int32_t nParent;   // -1 for the root
    std::int32_t nNameKind; // (the name + 1) * 8 + the kind; the kind is 0 for a node, the name -1 for none
    std::int32_t nToken;    // node: its NodeSpan; leaf: its token
};
static_assert(sizeof(TreeRecord) == 12, "a record stays at 12 bytes");

struct NodeSpan
{
    std::int32_t nAfter;      // the record after the node's subtree
    std::int32_t nFirstToken; // -1 for a node that consumed none
    std::int32_t nLastToken;
    std::int32_t nStart; // the tokenizer's positions
    std::int32_t nEnd;
};

constexpr int kKindBits = 3; // the leaf kinds, PRS_TOKEN to PRS_EXCEPT, are below 8

inline std::int32_t NameKind(std::int32_t nName, int nKind) { return (nName + 1) << kKindBits | nKind; }
inline int KindOf(const TreeRecord& record) { return record.nNameKind & ((1 << kKindBits) - 1); }
inline std::int32_t NameIndexOf(const TreeRecord& record) { return (record.nNameKind >> kKindBits) - 1; }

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
        const PRS_ELEM* pTable = nullptr; // of a rule name: its table in the grammar, or null
    };
    static constexpr std::size_t kNameCache = 16;
    NameCacheEntry nameCache[kNameCache];
    NameCacheEntry datumCache[kNameCache];
    NameCacheEntry ruleCache[kNameCache]; // the runs' table names, with their tables
    bool bNamesStale = true;

    // The tree.
    TreeArena<TreeRecord> records;
    TreeArena<NodeSpan> nodeSpans;
    // After KeepTokenTexts: the leaf texts, each with its terminating zero,
    // and for every record its span and text.
    struct KeptLeaf
    {
        std::int32_t nStart; // -1: the token was gone
        std::int32_t nEnd;
        std::int32_t nText; // in the pool; -1: the token was gone
    };
    TreeArena<char16_t> pool;
    TreeArena<KeptLeaf> keptLeaves;
    bool bTextsKept = false;
    bool bFinished = false;
    TreeSource source;

    // The active runs; the last is the current one.
    struct Run
    {
        CParseAction* pInner;
        const PRS_ELEM* pTable;  // null when unknown
        std::int32_t nMark;      // records when the run began
        std::int32_t nSpanMark;  // node spans when the run began
        std::int32_t nNextToken; // the next token to consume when it began
        std::int32_t nRecord;    // its node, or -1 when lifted
        std::int32_t nParent;    // where its children go
        std::int32_t nFirstToken;
        std::int32_t nLastToken;
        std::int32_t nElement; // the element of pTable found last, or -1
    };
    std::vector<Run> runs;
    std::int32_t nNextToken = 0; // the token after the last one consumed
    std::int32_t nTokens = 0;    // the tokenizer's count of tokens, as read last
    std::int32_t nTokensAtFinish = -1; // the count when the tree was finished
    std::int32_t nLastEnd = 0;   // the end of the last token consumed

    // False once the tokenizer holds another count of tokens than when the
    // tree was finished: it has cut again, and its tokens are not the
    // leaves' any more.
    bool LeavesReadable() const;

    std::int32_t NameOf(const char16_t* pszName);
    const NameCacheEntry& RuleOf(const char16_t* pszTableName);
    std::int32_t LookUpName(const char16_t* pszName);
    std::int32_t DatumNameOf(const void* pData);
    std::int32_t LookUpDatum(const void* pData);
    void ApplySelection(Name& name) const;
    void RefreshNames();

    void BeginParse();
    void BeginRun(CParseAction* pInner, const char16_t* pszTableName);
    void EndRun(bool bMatched);
    bool EndTopRun();
    // A literal that matched, a name or value that the inner action
    // accepted: the token that the code parser read last is consumed.
    void TakeLiteral(const CSourceRef& position, const CString& strText);
    void TakeNameOrValue(const CSourceRef& position, const void* pData);
    void Consume(std::int32_t nToken, const char16_t* text, int nKind, std::int32_t nDatumName);
    void AddGapLeaves(std::int32_t nToken, int nReadKind);
    std::int32_t FindToken(const CSourceRef& position);
    bool PassedOver(std::int32_t nToken, int nReadKind) const;
    void AddLeaf(std::int32_t nToken, const char16_t* text, int nKind, std::int32_t nDatumName);
    template <typename Fits> const PRS_ELEM* NextElement(Fits fits);
    int LiteralKind(const CString& strText, const char16_t* token);
    int NameOrValueKind(const void* pData);
    const PRS_ELEM* TableOf(const char16_t* pszTableName) const;
    std::int32_t EndOf(std::int32_t nToken) const;
    // nCount: the tokenizer's count of tokens.
    std::int32_t EndOf(std::int32_t nToken, const char16_t* text, std::int32_t nCount) const;
    bool HasExcept(const PRS_ELEM* pTable) const;
    void Finish();
    void LinkSubtrees();
    void KeepTexts();

    // Reading a record: a node's from nodeSpans, a leaf's from its token.
    // False, and no span, for a leaf whose token the tokenizer no longer has.
    std::int32_t FirstTokenOf(const TreeRecord& record) const;
    std::int32_t LastTokenOf(const TreeRecord& record) const;
    bool SpanOf(std::size_t nRecord, std::int32_t& nStart, std::int32_t& nEnd) const;
    const char16_t* TextOf(std::size_t nRecord) const;
    std::int32_t AfterOf(const TreeRecord& node) const
    {
        return nodeSpans[static_cast<std::size_t>(node.nToken)].nAfter;
    }
};

} // namespace kvparser

#endif
