// CParseTree::Store: the names and the selection, and the building of the
// tree while the walk runs. Records are appended in the order in which the
// walk consumes tokens, so the records of a run that fails are exactly those
// after its mark: undoing a run is cutting the arena back.
#include "grammar/ParseTreeStore.h"

#include "CodeParser.h"
#include "GrammarAction.h"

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
    // A token that a recovery skipped belongs to no node.
    if (pCodeParser && pCodeParser->IsSkipped(nToken))
        return true;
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

} // namespace kvparser
