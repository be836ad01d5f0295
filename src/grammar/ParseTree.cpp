// CParseTree: the action calls, which build the tree while the walk runs,
// and the reading of the tree. Records are appended in the order in which
// the walk consumes tokens, so the records of a run that fails are exactly
// those after its mark: undoing a run is cutting the arena back.
#include "ParseTree.h"

#include "CodeParser.h"
#include "GrammarAction.h"
#include "grammar/ParseTreeStore.h"

#include <algorithm>
#include <cstring>

namespace kvparser
{

namespace
{
bool InList(const char16_t* const* list, const char16_t* text)
{
    for (; *list; ++list)
        if (std::char_traits<char16_t>::compare(*list, text, std::char_traits<char16_t>::length(*list) + 1) == 0)
            return true;
    return false;
}

bool SameText(const char16_t* a, const char16_t* b)
{
    for (; *a && *a == *b; ++a, ++b)
    {
    }
    return *a == *b;
}

// The rule name of a generated sub-table: "Rule.1", "Rule.2", ...
bool IsGeneratedName(const std::u16string& name)
{
    const std::size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos || dot == 0 || dot + 1 == name.size())
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dot) + 1, name.end(),
                       [](char16_t c) { return c >= u'0' && c <= u'9'; });
}
} // namespace

// ---------------------------------------------------------------------------
// Names and selection

std::int32_t CParseTree::Store::NameOf(const char16_t* pszName)
{
    // Most runs are of a few rules: a small cache in front of the map.
    NameCacheEntry& cached = nameCache[(reinterpret_cast<std::uintptr_t>(pszName) >> 3) % kNameCache];
    if (cached.bSet && cached.pszName == pszName)
        return cached.nIndex;
    const std::int32_t nIndex = LookUpName(pszName);
    cached = NameCacheEntry{pszName, nIndex, true};
    return nIndex;
}

std::int32_t CParseTree::Store::LookUpName(const char16_t* pszName)
{
    auto known = nameByAddress.find(pszName);
    if (known != nameByAddress.end())
        return known->second;
    const std::u16string text = pszName ? std::u16string(pszName) : topName;
    auto it = nameIndex.find(text);
    std::int32_t index;
    if (it != nameIndex.end())
        index = it->second;
    else
    {
        index = static_cast<std::int32_t>(names.size());
        names.push_back(Name{text});
        ApplySelection(names.back());
        nameIndex.emplace(text, index);
    }
    nameByAddress.emplace(pszName, index);
    return index;
}

std::int32_t CParseTree::Store::DatumNameOf(const void* pData)
{
    NameCacheEntry& cached = datumCache[(reinterpret_cast<std::uintptr_t>(pData) >> 3) % kNameCache];
    if (cached.bSet && cached.pszName == pData)
        return cached.nIndex;
    const std::int32_t nIndex = LookUpDatum(pData);
    cached = NameCacheEntry{pData, nIndex, true};
    return nIndex;
}

std::int32_t CParseTree::Store::LookUpDatum(const void* pData)
{
    const char16_t* pszName = nullptr;
    if (pGrammar)
        pszName = pGrammar->GetDatumName(pData);
    else if (CGrammarAction::IsBuiltIn(pData))
        pszName = static_cast<const PRS_DATUM*>(pData)->pszName;
    if (!pszName)
        return -1;
    return NameOf(pszName);
}

void CParseTree::Store::ApplySelection(Name& name) const
{
    name.bNode = keepRules.empty() || keepRules.count(name.text) != 0;
    if (bLiftGenerated && IsGeneratedName(name.text))
        name.bNode = false;
    name.bFold = bFoldAll || foldRules.count(name.text) != 0;
}

void CParseTree::Store::RefreshNames()
{
    if (!bNamesStale)
        return;
    topName = bTopNameGiven ? topName
              : (pGrammar && pGrammar->GetRuleName(0)) ? std::u16string(pGrammar->GetRuleName(0))
                                                       : std::u16string(u"Top");
    // The address of a name may now stand for another text (the top run's).
    nameByAddress.clear();
    for (NameCacheEntry& cached : nameCache)
        cached.bSet = false;
    for (NameCacheEntry& cached : datumCache)
        cached.bSet = false;
    for (Name& name : names)
        ApplySelection(name);
    bNamesStale = false;
}

// ---------------------------------------------------------------------------
// Building

void CParseTree::Store::BeginParse()
{
    RefreshNames();
    records.clear();
    pool.clear();
    runs.clear();
    nNextToken = 0;
    bFinished = false;
    // The drivers cut every token before the walk: room for a leaf a token
    // and a node for every two, and their texts, so that the arena does not
    // move while it grows. Room that is never written costs no memory.
    const std::size_t nTokens = static_cast<std::size_t>(tokenizer.m_Tokens.GetSize());
    records.reserve(nTokens + nTokens / 2 + 16);
    pool.reserve(nTokens * 8 + 64);
}

const PRS_ELEM* CParseTree::Store::TableOf(const char16_t* pszTableName) const
{
    if (!pGrammar)
        return nullptr;
    return pszTableName ? pGrammar->GetTable(pszTableName) : pGrammar->GetTop();
}

void CParseTree::Store::BeginRun(CParseAction* pRunInner, const char16_t* pszTableName)
{
    const bool bTop = runs.empty();
    const std::int32_t nName = bTop ? NameOf(nullptr) : NameOf(pszTableName);
    Run run{pRunInner, TableOf(pszTableName), static_cast<std::int32_t>(records.size()),
            static_cast<std::int32_t>(pool.size()), nNextToken, -1, -1, -1, -1, -1};
    if (bTop || names[static_cast<std::size_t>(nName)].bNode)
    {
        run.nRecord = static_cast<std::int32_t>(records.size());
        records.push_back(TreeRecord{bTop ? -1 : runs.back().nParent, 0, nName, 0, -1, -1, 0, 0});
        run.nParent = run.nRecord;
    }
    else
        run.nParent = runs.back().nParent;
    runs.push_back(run);
}

void CParseTree::Store::EndRun(bool bMatched)
{
    if (runs.empty())
        return;
    if (!bMatched)
    {
        const Run& run = runs.back();
        records.resize(static_cast<std::size_t>(run.nMark));
        pool.resize(static_cast<std::size_t>(run.nPoolMark));
        nNextToken = run.nNextToken;
        runs.pop_back();
        return;
    }
    if (runs.size() == 1 && !EndTopRun())
    {
        // The driver fails for the token left over: no tree.
        records.clear();
        pool.clear();
        runs.clear();
        bFinished = true;
        return;
    }
    const Run run = runs.back();
    runs.pop_back();
    if (run.nRecord >= 0)
    {
        TreeRecord& node = records[static_cast<std::size_t>(run.nRecord)];
        node.nFirstToken = run.nFirstToken;
        node.nLastToken = run.nLastToken;
        const CArray<TokenSpan>& spans = tokenizer.m_aTokSpans;
        // A run that consumed nothing stands where the token before it ended.
        const std::int32_t before = run.nNextToken - 1;
        const std::int32_t nBefore = before >= 0 && before < spans.GetSize() ? EndOf(before) : 0;
        if (run.nFirstToken >= 0 && run.nLastToken < spans.GetSize())
        {
            node.nStart = spans[run.nFirstToken].nStart;
            node.nEnd = EndOf(run.nLastToken);
            // An empty run before the first token starts the node there.
            const std::size_t first = static_cast<std::size_t>(run.nRecord) + 1;
            if (first < records.size() && records[first].nStart < node.nStart)
                node.nStart = records[first].nStart;
        }
        else
            node.nStart = node.nEnd = nBefore;
    }
    if (runs.empty())
    {
        Finish();
        return;
    }
    Run& parent = runs.back();
    if (run.nFirstToken >= 0)
    {
        if (parent.nFirstToken < 0)
            parent.nFirstToken = run.nFirstToken;
        parent.nLastToken = run.nLastToken;
    }
}

// The index of the token that the code parser read last. Spans are recorded
// in token order, and the token consumed now stands at or after the next one
// to consume; -1 when the tokenizer recorded no spans.
std::int32_t CParseTree::Store::FindToken(const CSourceRef& position) const
{
    const CArray<TokenSpan>& spans = tokenizer.m_aTokSpans;
    const std::int32_t nCount = tokenizer.m_Tokens.GetSize();
    if (spans.GetSize() != nCount)
        return -1;
    for (std::int32_t t = nNextToken; t < nCount; ++t)
    {
        const TokenSpan& span = spans[t];
        if (span.nStart == position.m_nStart && span.nEnd == position.m_nEnd)
            return t;
    }
    return -1;
}

bool CParseTree::Store::PassedOver(std::int32_t nToken, int nReadKind) const
{
    if (nReadKind == PRS_SEPARATOR || bSeparatorsEnabled || !separators)
        return false;
    const char16_t* text = static_cast<const CTokenArray&>(tokenizer.m_Tokens)[nToken];
    if (!bUpperCase)
        return InList(separators, text);
    CString upper(text); // the walk compares the upper-cased text
    upper.MakeUpper();
    return InList(separators, upper);
}

void CParseTree::Store::AddLeaf(std::int32_t nToken, const char16_t* text, int nKind, std::int32_t nDatumName)
{
    Run& run = runs.back();
    if (run.nFirstToken < 0)
        run.nFirstToken = nToken;
    run.nLastToken = nToken;
    if ((nDropKinds >> nKind & 1u) != 0 || (!dropTexts.empty() && dropTexts.count(text) != 0))
        return;
    // Spans are there: FindToken found the token by its span.
    const std::size_t nLength = std::char_traits<char16_t>::length(text);
    records.push_back(TreeRecord{run.nParent, static_cast<std::int32_t>(pool.size()), nDatumName, nKind, nToken,
                                 nToken, tokenizer.m_aTokSpans[nToken].nStart, EndOf(nToken, text, nLength)});
    pool.append(text, nLength + 1); // with its terminating zero
}

// The kind of the element that consumed a token, from the run's table when
// it is known: the next element after the one found last that fits, so
// that equal texts and datums in one table are told apart in their order.
const PRS_ELEM* CParseTree::Store::NextElement(bool (*fits)(const PRS_ELEM&, const void*), const void* what)
{
    Run& run = runs.back();
    if (!run.pTable)
        return nullptr;
    std::int32_t nCount = 0;
    while (run.pTable[nCount].nKind != PRS_END)
        ++nCount;
    for (std::int32_t step = 1; step <= nCount; ++step)
    {
        const std::int32_t at = (run.nElement + step) % nCount;
        if (fits(run.pTable[at], what))
        {
            run.nElement = at;
            return &run.pTable[at];
        }
    }
    return nullptr;
}

int CParseTree::Store::LiteralKind(const CString& strText, const char16_t* token)
{
    const PRS_ELEM* elem = NextElement(
        [](const PRS_ELEM& e, const void* what) {
            return e.nKind >= PRS_TOKEN && e.nKind <= PRS_SEPARATOR && e.pData &&
                   SameText(static_cast<const char16_t*>(e.pData), static_cast<const char16_t*>(what));
        },
        strText.GetString());
    if (elem)
        return elem->nKind;
    // Without the table: what the token tells.
    if (separators && InList(separators, token))
        return PRS_SEPARATOR;
    return SameText(token, strText) ? PRS_TOKEN : PRS_TOKEN_NOCASE;
}

int CParseTree::Store::NameOrValueKind(const void* pData)
{
    const PRS_ELEM* elem = NextElement(
        [](const PRS_ELEM& e, const void* what) {
            return (e.nKind == PRS_IDENT || e.nKind == PRS_VALUE) && e.pData == what;
        },
        pData);
    return elem ? elem->nKind : PRS_VALUE;
}

// The tokens after the last one that the top run was told of: taken by
// PRS_EXCEPT elements when the grammar has any (or is not known), else left
// over, which the driver fails for. False in that case.
bool CParseTree::Store::EndTopRun()
{
    const std::int32_t nCount = tokenizer.m_Tokens.GetSize();
    if (tokenizer.m_aTokSpans.GetSize() != nCount)
        return false; // tokens cut without spans cannot be placed: no tree
    bool bExcept = !pGrammar;
    for (int i = 0; !bExcept && i < pGrammar->GetRuleCount(); ++i)
        bExcept = HasExcept(pGrammar->GetRuleTable(i));
    for (std::int32_t t = nNextToken; t < nCount; ++t)
    {
        if (PassedOver(t, 0))
            continue;
        if (!bExcept)
            return false;
        AddLeaf(t, static_cast<const CTokenArray&>(tokenizer.m_Tokens)[t], PRS_EXCEPT, -1);
    }
    nNextToken = std::max(nNextToken, nCount);
    return true;
}

bool CParseTree::Store::HasExcept(const PRS_ELEM* pTable) const
{
    for (; pTable->nKind != PRS_END; ++pTable)
        if (pTable->nKind == PRS_EXCEPT)
            return true;
    return false;
}

// The end of a token, just after its last character. The tokenizer records
// the last character itself for delimited text and for a plain token that
// the end of the input ended, which is then one character short of its text.
std::int32_t CParseTree::Store::EndOf(std::int32_t nToken) const
{
    const char16_t* text = static_cast<const CTokenArray&>(tokenizer.m_Tokens)[nToken];
    return EndOf(nToken, text, std::char_traits<char16_t>::length(text));
}

std::int32_t CParseTree::Store::EndOf(std::int32_t nToken, const char16_t* text, std::size_t nLength) const
{
    const TokenSpan& span = tokenizer.m_aTokSpans[nToken];
    const bool bDelimited = text[0] != 0 && (text[0] == cString || (cCloser != 0 && text[0] == cCloser));
    if (bDelimited)
        return span.nEnd + 1;
    if (nToken == tokenizer.m_Tokens.GetSize() - 1 && static_cast<std::size_t>(span.nEnd - span.nStart) < nLength)
        return span.nEnd + 1;
    return span.nEnd;
}

// Token nToken is consumed by the current run; the tokens between the last
// one consumed and it were taken by PRS_EXCEPT elements, which the action
// object is not told of, unless the read passed over them as separators.
void CParseTree::Store::Consume(std::int32_t nToken, const char16_t* text, int nKind, std::int32_t nDatumName)
{
    for (std::int32_t t = nNextToken; t < nToken; ++t)
        if (!PassedOver(t, nKind))
            AddLeaf(t, static_cast<const CTokenArray&>(tokenizer.m_Tokens)[t], PRS_EXCEPT, -1);
    AddLeaf(nToken, text, nKind, nDatumName);
    nNextToken = nToken + 1;
}

// Folds the nodes of one child and links the subtrees: a node's nAux
// becomes the record after its subtree.
void CParseTree::Store::Finish()
{
    bFinished = true;
    const std::size_t nCount = records.size();
    if (nCount == 0)
        return;
    bool bAnyFold = false;
    for (const Name& name : names)
        bAnyFold = bAnyFold || name.bFold;
    if (bAnyFold)
    {
        // First the number of children of every record, then, in one pass
        // in document order, where every record moves to: a folded node
        // hands its place as parent to its one child.
        std::vector<std::int32_t> moved(nCount, 0);
        for (std::size_t i = 1; i < nCount; ++i)
            ++moved[static_cast<std::size_t>(records[i].nParent)];
        std::size_t w = 0;
        for (std::size_t i = 0; i < nCount; ++i)
        {
            TreeRecord record = records[i];
            const std::int32_t parent = record.nParent < 0 ? -1 : moved[static_cast<std::size_t>(record.nParent)];
            const bool bFold = i != 0 && record.nKind == 0 && moved[i] == 1 &&
                               names[static_cast<std::size_t>(record.nName)].bFold;
            if (bFold)
            {
                moved[i] = parent;
                continue;
            }
            record.nParent = parent;
            records[w] = record;
            moved[i] = static_cast<std::int32_t>(w);
            ++w;
        }
        records.resize(w);
    }
    // The open nodes are the ancestors of the record at hand.
    std::vector<std::int32_t> open;
    const std::int32_t nLast = static_cast<std::int32_t>(records.size());
    for (std::int32_t i = 0; i < nLast; ++i)
    {
        TreeRecord& record = records[static_cast<std::size_t>(i)];
        while (!open.empty() && open.back() != record.nParent)
        {
            records[static_cast<std::size_t>(open.back())].nAux = i;
            open.pop_back();
        }
        if (record.nKind == 0)
            open.push_back(i);
    }
    for (std::int32_t node : open)
        records[static_cast<std::size_t>(node)].nAux = nLast;
}

// ---------------------------------------------------------------------------
// The object

CParseTreeVisitor::~CParseTreeVisitor() = default;

void CParseTreeVisitor::Leave(const CParseTree&, int) {}

CParseTree::CParseTree(CParser& tokenizer, CParseAction* pInner) : m_pStore(new Store(tokenizer))
{
    m_pStore->pInner = pInner ? pInner : &m_pStore->bareAction;
    // Not for tokens already cut without spans: the code parser would then
    // look for spans that are not there.
    if (tokenizer.m_aTokSpans.GetSize() == tokenizer.m_Tokens.GetSize())
        tokenizer.m_bRecordSpans = 1;
}

CParseTree::CParseTree(CParseTree&& source) noexcept : CParseAction(), m_pStore(std::move(source.m_pStore))
{
    m_pCodeParser = source.m_pCodeParser;
    if (m_pStore)
        source.m_pStore.reset(new Store(m_pStore->tokenizer));
}

CParseTree& CParseTree::operator=(CParseTree&& source) noexcept
{
    if (this != &source)
    {
        m_pStore.swap(source.m_pStore);
        m_pCodeParser = source.m_pCodeParser;
        source.m_pStore.reset(new Store(m_pStore->tokenizer));
    }
    return *this;
}

CParseTree::~CParseTree() = default;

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

CParseAction* CParseTree::NewAction(const char16_t* pszTableName)
{
    Store& store = *m_pStore;
    return Guarded(store, [&]() -> CParseAction* {
        if (store.runs.empty())
            store.BeginParse();
        CParseAction* pCurrent = store.runs.empty() ? store.pInner : store.runs.back().pInner;
        CParseAction* pNew = pCurrent->NewAction(pszTableName);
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
        pInner->m_pCodeParser = m_pCodeParser;
        if (store.runs.size() == 1 && m_pCodeParser)
            store.bUpperCase = m_pCodeParser->m_bUpperCase;
        pInner->BeginTable(pszTableName);
    });
}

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
        store.runs.back().pInner->OnLiteral(strText, bMatched, nFlow);
        if (!bMatched || !m_pCodeParser)
            return;
        const std::int32_t nToken = store.FindToken(m_pCodeParser->GetPosition());
        if (nToken < 0)
            return;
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

void CParseTree::Visit(CParseTreeVisitor& visitor) const
{
    const int nCount = GetCount();
    std::vector<int> open; // the nodes entered and not yet left
    for (int i = 0; i < nCount;)
    {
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
    default: return "node";
    }
}

} // namespace kvparser
