// CParseTree: an action object that builds, while any driver parses, the
// tree of the derivation that matched, so that a caller can read the result
// without callbacks of its own.
//
//   CParser tokenizer;
//   CParseTree tree(tokenizer);          // sets m_bRecordSpans
//   CCodeParser parser(&tokenizer, top);
//   parser.m_pAction = &tree;
//   if (parser.ParseNamedString(text, u"input")) {
//       tree.SetSource(text, length);    // for lines, columns and node texts
//       std::string json = tree.ToJson();
//   }
//
// A node stands for a table run that matched (its rule name, first and last
// token, start and end); a leaf for a token that an element consumed (its
// text, index, start and end, the element's kind and the datum's name where
// the grammar gave one). Whatever the walk undid (a failed run, an
// alternative or an option that did not match, a repetition round that
// failed) leaves nothing in the tree. The tree only records: the inner action
// (the caller's own, a CGrammarAction, or a bare CParseAction when none is
// given) still decides NewAction, CheckToken and EndTable, and hears every
// call it would hear without the tree.
//
// Known limit: a PRS_EXCEPT element is not told to the action object, so the
// tree finds the tokens it took only as the gaps between the tokens that it
// was told of (a gap token that the walk would pass over as a separator is
// no leaf). Such a token taken as the last token of a run becomes a leaf of
// the enclosing node. Give the code parser's separator list with
// SetSeparators (SetGrammar does) so that the gaps are judged alike.
#ifndef KVPARSER_PARSETREE_H
#define KVPARSER_PARSETREE_H

#include "KvExport.h"
#include "ParseTable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kvparser
{

class CGrammarText;
class CParser;
class CParseTree;

// A place in the source: line and column from 1 (columns in characters),
// the offset in bytes (or in the tokenizer's positions without a source).
struct KvTreePoint
{
    int nLine;
    int nColumn;
    std::int64_t nOffset;
};

// Walks a tree in document order: Enter for every node and leaf (false
// skips the children of a node), Leave for every node after its children.
class KVPARSER_API CParseTreeVisitor
{
public:
    virtual ~CParseTreeVisitor();
    virtual bool Enter(const CParseTree& tree, int nNode) = 0;
    virtual void Leave(const CParseTree& tree, int nNode);
};

class KVPARSER_API CParseTree : public CParseAction
{
public:
    // pInner decides the runs and the tokens; null: a bare CParseAction.
    // The tree needs the spans of the tokens and turns on m_bRecordSpans of
    // the tokenizer (lines come from the source), unless it holds tokens
    // cut without spans already (their trees are empty); the tokenizer
    // and pInner must outlive every parse that the tree takes part in.
    explicit CParseTree(CParser& tokenizer, CParseAction* pInner = nullptr);
    CParseTree(const CParseTree&) = delete;
    CParseTree& operator=(const CParseTree&) = delete;
    // A moved tree is empty; neither may be moved during a parse.
    CParseTree(CParseTree&& source) noexcept;
    CParseTree& operator=(CParseTree&& source) noexcept;
    ~CParseTree() override;

    // --- What the tree keeps -------------------------------------------
    // Takes the rule name of the top table, the separator list, the datum
    // names and the %tree line of a loaded grammar (which must outlive the
    // tree's parses). Null forgets them.
    void SetGrammar(const CGrammarText* pGrammar);
    // The code parser's separator list (null-terminated; null: none), and
    // whether EnableSeparators(true) is set on it.
    void SetSeparators(const char16_t* const* separators);
    // What string tokens open with (default: the apostrophe, no closer; a
    // grammar's %tokenizer line sets them): every end the tree gives is just
    // after the token's last character, also for these.
    void SetStringDelimiters(char16_t cString, char16_t cCloser);
    void EnableSeparators(bool bEnable);
    // The rule name of the top run (default: the grammar's first rule, or
    // "Top" without a grammar).
    void SetTopName(const char16_t* pszName);
    // Selection, applied when a parse ends; every call adds to it:
    // KeepRule: once any rule is kept, only kept rules (and the top run) are
    //   nodes; the children of the others are lifted into their parent.
    // LiftGenerated: the generated sub-tables (Rule.1, Rule.2, ...) are no
    //   nodes; their children are lifted.
    // DropText: no leaf for a token of that text (a keyword, a ",").
    // DropKind: no leaf for the tokens of an element kind (PRS_SEPARATOR...).
    // FoldRule / SetFoldAll: a node of that rule (of any rule) with exactly
    //   one child is replaced by the child; the top node never is.
    void KeepRule(const char16_t* pszRule);
    void LiftGenerated(bool bLift);
    void DropText(const char16_t* pszText);
    void DropKind(int nKind);
    void FoldRule(const char16_t* pszRule);
    void SetFoldAll(bool bFold);
    // Forgets every selection, the grammar's %tree line included.
    void ClearSelection();

    // The text that the tokenizer's positions index, for lines, columns,
    // byte offsets and node texts; the tree keeps a view, not a copy, so the
    // text must outlive the reading. A text of characters (what
    // ParseNamedString, ParseLine or Parse(const char16_t*) cut): columns
    // in characters (a surrogate pair is one), offsets in bytes of its UTF-8
    // form plus nByteBase (3 for a byte-order mark that was dropped). Bytes
    // (what ParseFile cut, one position a byte): columns in UTF-8 characters,
    // offsets as they are. Without a source, lines and columns are 0 and
    // offsets are the tokenizer's positions.
    void SetSource(const char16_t* pszText, std::size_t nLength, std::int64_t nByteBase = 0);
    void SetSource(const char* pBytes, std::size_t nCount);

    // --- Reading -------------------------------------------------------
    // Nodes and leaves are numbered 0..GetCount()-1 in document order; -1
    // stands for none. The tree is that of the last parse whose top run
    // matched, empty after a parse whose top run failed or left a token
    // over, and after ParseTokenArray over tokens cut without spans. A parse
    // that a committed failure ended can still leave the tree of its top
    // run: check the driver's result.
    bool IsEmpty() const;
    int GetCount() const;
    int GetRoot() const;
    int GetParent(int nNode) const;
    int GetFirstChild(int nNode) const;
    int GetNextSibling(int nNode) const;
    int GetChildCount(int nNode) const;
    bool IsLeaf(int nNode) const;
    // A node's rule name; null for a leaf.
    const char16_t* GetRule(int nNode) const;
    // A leaf's token text as the tokenizer holds it; null for a node. The
    // tree copies no text: it reads the token from the tokenizer, so read
    // the texts before the tokenizer cuts again or ends, or first call
    // KeepTokenTexts. Once the tokenizer holds another count of tokens than
    // when the tree was finished (it has cut again), every leaf reads as
    // null, with no place, rather than as another text's token.
    const char16_t* GetToken(int nNode) const;
    // A leaf's element kind (PRS_TOKEN ... PRS_EXCEPT); 0 for a node.
    int GetKind(int nNode) const;
    // A leaf's datum name (PRS_IDENT, PRS_VALUE with a named datum); null.
    const char16_t* GetDatumName(int nNode) const;
    // The first and last token index; -1 for a node that consumed none.
    int GetFirstToken(int nNode) const;
    int GetLastToken(int nNode) const;
    KvTreePoint GetStart(int nNode) const;
    KvTreePoint GetEnd(int nNode) const;
    // The source text of the span, as UTF-8; empty without a source.
    std::string GetText(int nNode) const;
    // The first node after nAfter (-1: from the start) in document order
    // whose rule name is pszRule; -1 when there is none.
    int Find(const char16_t* pszRule, int nAfter = -1) const;
    // Document order, without recursion: any depth is safe.
    void Visit(CParseTreeVisitor& visitor) const;

    // Indented text, one line a node or leaf, and JSON (docs/grammar.md,
    // "Parse trees"); both UTF-8 with line feeds.
    std::string ToText() const;
    std::string ToJson() const;
    // The name of an element kind as the printed forms give it.
    static const char* KindName(int nKind);

    // Gives the tree copies of its leaf texts, for a tree that is read after
    // its tokenizer has cut again or ended; until the next parse.
    void KeepTokenTexts();
    // Releases the tree (the selection stays).
    void Clear();
    // Bytes the tree holds now: its records, kept texts and names.
    std::size_t GetMemoryBytes() const;

    // --- The action calls ----------------------------------------------
    CParseAction* NewAction(const char16_t* pszTableName) override;
    void BeginTable(const char16_t* pszTableName) override;
    bool EndTable(const char16_t* pszTableName) override;
    void FailTable(const char16_t* pszTableName) override;
    void OnLiteral(const CString& strText, bool bMatched, int nFlow) override;
    void OnSubTable(const char16_t* pszTableName, bool bOk) override;
    bool CheckToken(const char16_t* pszToken, const void* pData) override;

    struct Store; // defined inside the library

private:
    std::unique_ptr<Store> m_pStore;
};

} // namespace kvparser

#endif
