// CParseTree: its settings, the action calls, which hand the building of
// the tree to its store (ParseTreeStore.cpp), and the reading of the tree.
#include "ParseTree.h"

#include "CodeParser.h"
#include "grammar/ParseTreeStore.h"

#include <algorithm>

namespace kvparser
{

// ---------------------------------------------------------------------------
// The object

CParseTreeVisitor::~CParseTreeVisitor() = default;

void CParseTreeVisitor::Leave(const CParseTree&, int) {}

// Without an inner action, calls are forwarded to the store's own bareAction, so the forwarding
// code below needs no null test.
CParseTree::CParseTree(CParser& tokenizer, CParseAction* pInner) : m_pStore(new Store(tokenizer))
{
    m_pStore->pInner = pInner ? pInner : &m_pStore->bareAction;
    // Not for tokens already cut without spans: the code parser would then
    // look for spans that are not there.
    if (tokenizer.m_aTokSpans.GetSize() == tokenizer.m_Tokens.GetSize())
        tokenizer.m_bRecordSpans = 1;
}

// The store changes hands as a whole and stays at its address, so an inner pointer to its own
// bareAction remains valid. The source gets a new store on the same tokenizer; its settings, inner
// action and tree have gone with the old one.
CParseTree::CParseTree(CParseTree&& source) noexcept : CParseAction(), m_pStore(std::move(source.m_pStore))
{
    m_pCodeParser = source.m_pCodeParser;
    if (m_pStore)
        source.m_pStore.reset(new Store(m_pStore->tokenizer));
}

CParseTree& CParseTree::operator=(CParseTree&& source) noexcept
{
    // Without this test, assigning a tree to itself would replace its own store with an empty one
    // at the reset below.
    if (this != &source)
    {
        m_pStore.swap(source.m_pStore);
        m_pCodeParser = source.m_pCodeParser;
        // After the swap the source holds this object's former store, which the reset destroys.
        // The tokenizer is read from m_pStore, which is by now the store that was moved in, so
        // both objects work on the source's tokenizer.
        source.m_pStore.reset(new Store(m_pStore->tokenizer));
    }
    return *this;
}

CParseTree::~CParseTree() = default;

// Separators are replaced in any case, and become null with a null grammar. Everything else is
// added to what was set before: delimiters change only where the grammar gives them, and the keep,
// fold and drop sets grow. To start from nothing, call ClearSelection first. The grammar is held
// by pointer and must outlive its use by the store.
void CParseTree::SetGrammar(const CGrammarText* pGrammar)
{
    Store& store = *m_pStore;
    store.pGrammar = pGrammar;
    store.separators = pGrammar ? pGrammar->GetSeparators() : nullptr;
    if (pGrammar)
    {
        const CGrammarText::TokenizerSettings& tokenizer = pGrammar->GetTokenizer();
        if (tokenizer.bString)
            store.cString = tokenizer.cString;
        if (tokenizer.bCloser)
            store.cCloser = tokenizer.cCloser;
        const CGrammarText::TreeSettings& tree = pGrammar->GetTree();
        // A grammar without tree settings leaves the lifting choice as it was; it does not turn it
        // off.
        if (tree.bGiven)
            store.bLiftGenerated = true;
        for (int i = 0; i < tree.aKeep.GetSize(); ++i)
            store.keepRules.insert(tree.aKeep[i].GetString());
        for (int i = 0; i < tree.aFold.GetSize(); ++i)
            store.foldRules.insert(tree.aFold[i].GetString());
        for (int i = 0; i < tree.aDrop.GetSize(); ++i)
            store.dropTexts.insert(tree.aDrop[i].GetString());
        store.nDropKinds |= tree.nDropKinds;
    }
    store.bNamesStale = true;
}

void CParseTree::SetStringDelimiters(char16_t cString, char16_t cCloser)
{
    m_pStore->cString = cString;
    m_pStore->cCloser = cCloser;
}

void CParseTree::SetSeparators(const char16_t* const* separators) { m_pStore->separators = separators; }

void CParseTree::EnableSeparators(bool bEnable) { m_pStore->bSeparatorsEnabled = bEnable; }

// A null name withdraws the given one. The separate flag keeps that apart from a name given as an
// empty string, since both leave topName empty.
void CParseTree::SetTopName(const char16_t* pszName)
{
    m_pStore->bTopNameGiven = pszName != nullptr;
    m_pStore->topName = pszName ? pszName : u"";
    m_pStore->bNamesStale = true;
}

void CParseTree::KeepRule(const char16_t* pszRule)
{
    if (pszRule)
        m_pStore->keepRules.insert(pszRule);
    m_pStore->bNamesStale = true;
}

void CParseTree::LiftGenerated(bool bLift)
{
    m_pStore->bLiftGenerated = bLift;
    m_pStore->bNamesStale = true;
}

void CParseTree::DropText(const char16_t* pszText)
{
    if (pszText)
        m_pStore->dropTexts.insert(pszText);
}

void CParseTree::DropKind(int nKind)
{
    // Each kind is one bit of a 32-bit mask, so kind 3 sets 0x8. Kind 0 marks an inner node and
    // cannot be dropped here, and a shift by 32 or more would be undefined, hence the range 1 to
    // 31.
    if (nKind > 0 && nKind < 32)
        m_pStore->nDropKinds |= 1u << nKind;
}

void CParseTree::FoldRule(const char16_t* pszRule)
{
    if (pszRule)
        m_pStore->foldRules.insert(pszRule);
    m_pStore->bNamesStale = true;
}

void CParseTree::SetFoldAll(bool bFold)
{
    m_pStore->bFoldAll = bFold;
    m_pStore->bNamesStale = true;
}

// Resets what decides the shape of the tree: rules kept or folded, texts and kinds dropped, and
// lifting. The grammar, separators, string delimiters, top name and source text stay.
void CParseTree::ClearSelection()
{
    Store& store = *m_pStore;
    store.keepRules.clear();
    store.foldRules.clear();
    store.dropTexts.clear();
    store.nDropKinds = 0;
    store.bLiftGenerated = false;
    store.bFoldAll = false;
    store.bNamesStale = true;
}

void CParseTree::SetSource(const char16_t* pszText, std::size_t nLength, std::int64_t nByteBase)
{
    m_pStore->source.SetText(pszText, nLength, nByteBase);
}

void CParseTree::SetSource(const char* pBytes, std::size_t nCount) { m_pStore->source.SetBytes(pBytes, nCount); }

// Drops the tree and any unfinished runs, and gives back the memory of records and token texts.
// Settings, names and source stay for the next parse. With bFinished false, the reading methods
// report an empty tree.
void CParseTree::Clear()
{
    Store& store = *m_pStore;
    store.records.clear();
    store.records.Release();
    store.pool.clear();
    store.pool.Release();
    store.runs.clear();
    store.nNextToken = 0;
    store.bFinished = false;
}

std::size_t CParseTree::GetMemoryBytes() const
{
    const Store& store = *m_pStore;
    // Records and pool are counted by the elements in use, not by reserved capacity; the rule sets
    // and open runs are not counted, so this is an estimate.
    std::size_t bytes = store.records.size() * sizeof(TreeRecord) + store.pool.size() * sizeof(char16_t) +
                        store.source.GetMemoryBytes();
    for (const Store::Name& name : store.names)
        bytes += sizeof(name) + name.text.capacity() * sizeof(char16_t);
    return bytes;
}

// ---------------------------------------------------------------------------
// The action calls. An exception (of the inner action, or no memory for the
// tree) ends a parse that will not go on: its runs are dropped before it
// passes on, so that the next parse begins afresh.

namespace
{
// Runs the call and returns what it returns, void included. Clearing the runs matters most on
// failure: NewAction takes an empty run list as the start of a parse, and the other calls then
// leave the store alone.
template <typename Call> auto Guarded(CParseTree::Store& store, Call call) -> decltype(call())
{
    try
    {
        return call();
    }
    catch (...)
    {
        store.runs.clear();
        store.records.clear();
        store.bFinished = false;
        throw;
    }
}
} // namespace

// The tree stands between the walk and the inner actions. Each accepted table opens a run that
// remembers the inner action for it, and the walk gets this object back, so that later calls still
// come through the tree.
CParseAction* CParseTree::NewAction(const char16_t* pszTableName)
{
    Store& store = *m_pStore;
    return Guarded(store, [&]() -> CParseAction* {
        if (store.runs.empty())
            store.BeginParse();
        // A nested table asks the action of the enclosing run; the outermost one asks the action
        // given to the constructor.
        CParseAction* pCurrent = store.runs.empty() ? store.pInner : store.runs.back().pInner;
        CParseAction* pNew = pCurrent->NewAction(pszTableName);
        // A refusal by the inner action is passed on, and no run is opened for it.
        if (!pNew)
            return nullptr;
        store.BeginRun(pNew, pszTableName);
        return this;
    });
}

void CParseTree::BeginTable(const char16_t* pszTableName)
{
    Store& store = *m_pStore;
    if (store.runs.empty())
        return;
    Guarded(store, [&] {
        CParseAction* pInner = store.runs.back().pInner;
        // The inner action is not the object the walk was given, so it gets the code parser from
        // here, before its own BeginTable can use it.
        pInner->m_pCodeParser = m_pCodeParser;
        // Just one open run means the outermost table, where the parser's settings are taken over
        // for the whole parse.
        if (store.runs.size() == 1 && m_pCodeParser)
        {
            store.bUpperCase = m_pCodeParser->m_bUpperCase;
            store.pCodeParser = m_pCodeParser;
        }
        pInner->BeginTable(pszTableName);
    });
}

// The inner action decides. If it returns false, the run ends as a failed one, just as in
// FailTable, even though the table's elements had matched.
bool CParseTree::EndTable(const char16_t* pszTableName)
{
    Store& store = *m_pStore;
    if (store.runs.empty())
        return CParseAction::EndTable(pszTableName);
    return Guarded(store, [&] {
        const bool bMatched = store.runs.back().pInner->EndTable(pszTableName);
        store.EndRun(bMatched);
        return bMatched;
    });
}

void CParseTree::FailTable(const char16_t* pszTableName)
{
    Store& store = *m_pStore;
    if (store.runs.empty())
        return;
    Guarded(store, [&] {
        store.runs.back().pInner->FailTable(pszTableName);
        store.EndRun(false);
    });
}

void CParseTree::OnLiteral(const CString& strText, bool bMatched, int nFlow)
{
    Store& store = *m_pStore;
    if (store.runs.empty())
        return;
    Guarded(store, [&] {
        // The inner action hears of every literal, matched or not; the tree takes only matched
        // ones whose token FindToken can locate.
        store.runs.back().pInner->OnLiteral(strText, bMatched, nFlow);
        if (!bMatched || !m_pCodeParser)
            return;
        const std::int32_t nToken = store.FindToken(m_pCodeParser->GetPosition());
        if (nToken < 0)
            return;
        // The cast selects the const element access. The -1 below says that a literal has no datum
        // name.
        const char16_t* token = static_cast<const CTokenArray&>(store.tokenizer.m_Tokens)[nToken];
        store.Consume(nToken, token, store.LiteralKind(strText, token), -1);
    });
}

void CParseTree::OnSubTable(const char16_t* pszTableName, bool bOk)
{
    Store& store = *m_pStore;
    if (store.runs.empty())
        return;
    Guarded(store, [&] { store.runs.back().pInner->OnSubTable(pszTableName, bOk); });
}

// The inner action may veto a token, and a vetoed one never reaches the tree. The answer is
// returned unchanged even if no token is found for the position.
bool CParseTree::CheckToken(const char16_t* pszToken, const void* pData)
{
    Store& store = *m_pStore;
    if (store.runs.empty())
        return CParseAction::CheckToken(pszToken, pData);
    return Guarded(store, [&] {
        const bool bAccepted = store.runs.back().pInner->CheckToken(pszToken, pData);
        if (!bAccepted || !m_pCodeParser)
            return bAccepted;
        const std::int32_t nToken = store.FindToken(m_pCodeParser->GetPosition());
        if (nToken >= 0)
            store.Consume(nToken, static_cast<const CTokenArray&>(store.tokenizer.m_Tokens)[nToken],
                          store.NameOrValueKind(pData), store.DatumNameOf(pData));
        return bAccepted;
    });
}

// ---------------------------------------------------------------------------
// Reading

namespace
{
// The common guard of the reading methods: it gives null for an unfinished tree and for a node
// number out of range, which they turn into -1, null, zero or an empty result.
const TreeRecord* At(const CParseTree::Store& store, int nNode)
{
    if (!store.bFinished || nNode < 0 || static_cast<std::size_t>(nNode) >= store.records.size())
        return nullptr;
    return &store.records[static_cast<std::size_t>(nNode)];
}
} // namespace

bool CParseTree::IsEmpty() const { return GetRoot() < 0; }

int CParseTree::GetCount() const { return m_pStore->bFinished ? static_cast<int>(m_pStore->records.size()) : 0; }

int CParseTree::GetRoot() const { return GetCount() > 0 ? 0 : -1; }

int CParseTree::GetParent(int nNode) const
{
    const TreeRecord* record = At(*m_pStore, nNode);
    return record ? record->nParent : -1;
}

// Records lie in document order, each node directly before its descendants. For an inner node
// (kind 0) nAux is the index just past its subtree; for a leaf it is an offset into the text pool.
// A node with nAux equal to nNode + 1 is therefore childless.
int CParseTree::GetFirstChild(int nNode) const
{
    const TreeRecord* record = At(*m_pStore, nNode);
    return record && record->nKind == 0 && record->nAux > nNode + 1 ? nNode + 1 : -1;
}

int CParseTree::GetNextSibling(int nNode) const
{
    const TreeRecord* record = At(*m_pStore, nNode);
    if (!record || record->nParent < 0)
        return -1;
    // The next sibling, if there is one, starts where this subtree ends. Say root 0 has nAux 4 and
    // node 1 has nAux 3: after node 1 comes 3, which is below 4 and so a sibling. After leaf 2,
    // inside node 1, also comes 3, but that is not below 3, so the answer is -1.
    const int nAfter = record->nKind == 0 ? record->nAux : nNode + 1;
    return nAfter < m_pStore->records[static_cast<std::size_t>(record->nParent)].nAux ? nAfter : -1;
}

int CParseTree::GetChildCount(int nNode) const
{
    int n = 0;
    for (int child = GetFirstChild(nNode); child >= 0; child = GetNextSibling(child))
        ++n;
    return n;
}

// False also for a number that is no node, so false alone does not prove an inner node.
bool CParseTree::IsLeaf(int nNode) const
{
    const TreeRecord* record = At(*m_pStore, nNode);
    return record && record->nKind != 0;
}

const char16_t* CParseTree::GetRule(int nNode) const
{
    const TreeRecord* record = At(*m_pStore, nNode);
    if (!record || record->nKind != 0)
        return nullptr;
    return m_pStore->names[static_cast<std::size_t>(record->nName)].text.c_str();
}

// The pointer leads into the store's pool and must not be used after the tree is cleared or
// rebuilt.
const char16_t* CParseTree::GetToken(int nNode) const
{
    const TreeRecord* record = At(*m_pStore, nNode);
    if (!record || record->nKind == 0)
        return nullptr;
    return m_pStore->pool.data() + record->nAux;
}

int CParseTree::GetKind(int nNode) const
{
    const TreeRecord* record = At(*m_pStore, nNode);
    return record ? record->nKind : 0;
}

const char16_t* CParseTree::GetDatumName(int nNode) const
{
    const TreeRecord* record = At(*m_pStore, nNode);
    // A negative name index marks a leaf without a datum name.
    if (!record || record->nKind == 0 || record->nName < 0)
        return nullptr;
    return m_pStore->names[static_cast<std::size_t>(record->nName)].text.c_str();
}

int CParseTree::GetFirstToken(int nNode) const
{
    const TreeRecord* record = At(*m_pStore, nNode);
    return record ? record->nFirstToken : -1;
}

int CParseTree::GetLastToken(int nNode) const
{
    const TreeRecord* record = At(*m_pStore, nNode);
    return record ? record->nLastToken : -1;
}

KvTreePoint CParseTree::GetStart(int nNode) const
{
    const TreeRecord* record = At(*m_pStore, nNode);
    return record ? m_pStore->source.PointAt(record->nStart) : KvTreePoint{0, 0, 0};
}

KvTreePoint CParseTree::GetEnd(int nNode) const
{
    const TreeRecord* record = At(*m_pStore, nNode);
    return record ? m_pStore->source.PointAt(record->nEnd) : KvTreePoint{0, 0, 0};
}

std::string CParseTree::GetText(int nNode) const
{
    const TreeRecord* record = At(*m_pStore, nNode);
    return record ? m_pStore->source.TextBetween(record->nStart, record->nEnd) : std::string();
}

// Searches in document order after nAfter. Pass -1 to begin at the root and the last result to go
// on: after a hit at 2 the search resumes at 3.
int CParseTree::Find(const char16_t* pszRule, int nAfter) const
{
    if (!pszRule)
        return -1;
    const int nCount = GetCount();
    for (int i = std::max(nAfter + 1, 0); i < nCount; ++i)
    {
        const TreeRecord& record = m_pStore->records[static_cast<std::size_t>(i)];
        if (record.nKind == 0 && m_pStore->names[static_cast<std::size_t>(record.nName)].text == pszRule)
            return i;
    }
    return -1;
}

// Enter is called for every record reached, Leave only for inner nodes, after their descendants.
// An explicit stack replaces recursion, so deep trees cannot exhaust the call stack.
void CParseTree::Visit(CParseTreeVisitor& visitor) const
{
    const int nCount = GetCount();
    std::vector<int> open; // the nodes entered and not yet left
    for (int i = 0; i < nCount;)
    {
        // Nodes whose subtree ends at or before i are finished. Several may end at once, and the
        // innermost is left first.
        while (!open.empty() && m_pStore->records[static_cast<std::size_t>(open.back())].nAux <= i)
        {
            visitor.Leave(*this, open.back());
            open.pop_back();
        }
        const TreeRecord& record = m_pStore->records[static_cast<std::size_t>(i)];
        const bool bInto = visitor.Enter(*this, i);
        if (record.nKind != 0)
        {
            ++i;
            continue;
        }
        open.push_back(i);
        // When Enter declines, the jump to nAux skips the descendants. The node was still pushed,
        // so it gets its Leave like any other.
        i = bInto ? i + 1 : record.nAux;
    }
    while (!open.empty())
    {
        visitor.Leave(*this, open.back());
        open.pop_back();
    }
}

const char* CParseTree::KindName(int nKind)
{
    switch (nKind)
    {
    case PRS_TOKEN: return "token";
    case PRS_TOKEN_NOCASE: return "nocase";
    case PRS_SEPARATOR: return "separator";
    case PRS_IDENT: return "name";
    case PRS_VALUE: return "value";
    case PRS_EXCEPT: return "except";
    // Inner nodes, with kind 0, end up here, as does any kind not listed.
    default: return "node";
    }
}

} // namespace kvparser
