// CParseTree::Store: the names and the selection, and the building of the
// tree while the walk runs. Records are appended in the order in which the
// walk consumes tokens, so the records of a run that fails are exactly those
// after its mark: undoing a run is cutting the arenas back. A leaf holds no
// text of its own: it names its token, whose text the tokenizer holds.
#include "grammar/ParseTreeStore.h"

#include "CodeParser.h"
#include "GrammarAction.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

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

// The name and the table of a run, both looked up once for every table name.
const CParseTree::Store::NameCacheEntry& CParseTree::Store::RuleOf(const char16_t* pszTableName)
{
    NameCacheEntry& cached = ruleCache[(reinterpret_cast<std::uintptr_t>(pszTableName) >> 3) % kNameCache];
    if (!cached.bSet || cached.pszName != pszTableName)
        cached = NameCacheEntry{pszTableName, LookUpName(pszTableName), true, TableOf(pszTableName)};
    return cached;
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
        // A record keeps a name in all but its kind's bits.
        if (names.size() >= (std::size_t(1) << (31 - kKindBits)) - 1)
            throw std::length_error("too many rule and datum names for a parse tree");
        index = static_cast<std::int32_t>(names.size());
        names.push_back(Name{text});
        ApplySelection(names.back());
        nameIndex.emplace(text, index);
    }
    nameByAddress.emplace(pszName, index);
    return index;
}

inline std::int32_t CParseTree::Store::DatumNameOf(const void* pData)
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
    for (NameCacheEntry& cached : ruleCache)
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
    nodeSpans.clear();
    pool.Release();
    keptLeaves.Release();
    bTextsKept = false;
    runs.clear();
    nNextToken = 0;
    bFinished = false;
    // The drivers cut every token before the walk: room for a leaf a token
    // and a node for every two, so that the arenas do not move while they
    // grow. Room that is never written costs no memory.
    nTokens = tokenizer.m_Tokens.GetSize();
    const std::size_t nRoom = static_cast<std::size_t>(nTokens);
    records.reserve(nRoom + nRoom / 2 + 16);
    nodeSpans.reserve(nRoom / 2 + 16);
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
    // The top run's name is looked up under null; its table is the top one.
    const NameCacheEntry& rule = RuleOf(bTop ? nullptr : pszTableName);
    const std::int32_t nName = rule.nIndex;
    Run run{pRunInner, bTop ? TableOf(pszTableName) : rule.pTable, static_cast<std::int32_t>(records.size()),
            static_cast<std::int32_t>(nodeSpans.size()), nNextToken, -1, -1, -1, -1, -1};
    if (bTop || names[static_cast<std::size_t>(nName)].bNode)
    {
        run.nRecord = static_cast<std::int32_t>(records.size());
        records.push_back(TreeRecord{bTop ? -1 : runs.back().nParent, NameKind(nName, 0), -1});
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
        nodeSpans.resize(static_cast<std::size_t>(run.nSpanMark));
        nNextToken = run.nNextToken;
        runs.pop_back();
        return;
    }
    if (runs.size() == 1 && !EndTopRun())
    {
        // The driver fails for the token left over: no tree.
        records.clear();
        nodeSpans.clear();
        runs.clear();
        bFinished = true;
        return;
    }
    const Run run = runs.back();
    runs.pop_back();
    if (run.nRecord >= 0)
    {
        const CArray<TokenSpan>& spans = tokenizer.m_aTokSpans;
        std::int32_t nStart;
        std::int32_t nEnd;
        if (run.nFirstToken >= 0 && run.nLastToken < spans.GetSize())
        {
            nStart = spans[run.nFirstToken].nStart;
            nEnd = EndOf(run.nLastToken);
            // An empty run before the first token starts the node there
            // (a leaf cannot start before the run's first token).
            const std::size_t first = static_cast<std::size_t>(run.nRecord) + 1;
            if (first < records.size() && KindOf(records[first]) == 0)
                nStart = std::min(nStart, nodeSpans[static_cast<std::size_t>(records[first].nToken)].nStart);
        }
        else
        {
            // A run that consumed nothing stands where the token before it ended.
            const std::int32_t before = run.nNextToken - 1;
            nStart = nEnd = before >= 0 && before < spans.GetSize() ? EndOf(before) : 0;
        }
        // Everything that the run added after its node is the node's subtree.
        records[static_cast<std::size_t>(run.nRecord)].nToken = static_cast<std::int32_t>(nodeSpans.size());
        nodeSpans.push_back(
            NodeSpan{static_cast<std::int32_t>(records.size()), run.nFirstToken, run.nLastToken, nStart, nEnd});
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

// The kind of the element that consumed a token, from the run's table when
// it is known: the next element after the one found last that fits, so
// that equal texts and datums in one table are told apart in their order.
template <typename Fits> const PRS_ELEM* CParseTree::Store::NextElement(Fits fits)
{
    Run& run = runs.back();
    if (!run.pTable)
        return nullptr;
    // From the element after the one found last to the end, then from the
    // start up to that one.
    std::int32_t at = run.nElement + 1;
    for (; run.pTable[at].nKind != PRS_END; ++at)
        if (fits(run.pTable[at]))
            return &run.pTable[run.nElement = at];
    for (at = 0; at <= run.nElement && run.pTable[at].nKind != PRS_END; ++at)
        if (fits(run.pTable[at]))
            return &run.pTable[run.nElement = at];
    return nullptr;
}

inline int CParseTree::Store::LiteralKind(const CString& strText, const char16_t* token)
{
    const char16_t* text = strText.GetString();
    const PRS_ELEM* elem = !runs.back().pTable ? nullptr : NextElement([text](const PRS_ELEM& e) {
        return e.nKind >= PRS_TOKEN && e.nKind <= PRS_SEPARATOR && e.pData &&
               SameText(static_cast<const char16_t*>(e.pData), text);
    });
    if (elem)
        return elem->nKind;
    // Without the table: what the token tells.
    if (separators && InList(separators, token))
        return PRS_SEPARATOR;
    return SameText(token, strText) ? PRS_TOKEN : PRS_TOKEN_NOCASE;
}

inline int CParseTree::Store::NameOrValueKind(const void* pData)
{
    const PRS_ELEM* elem = !runs.back().pTable ? nullptr : NextElement([pData](const PRS_ELEM& e) {
        return (e.nKind == PRS_IDENT || e.nKind == PRS_VALUE) && e.pData == pData;
    });
    return elem ? elem->nKind : PRS_VALUE;
}

// ---------------------------------------------------------------------------
// The tokens that the walk consumes. Every consumed token passes here, so
// the common case (the token is the next one, and it is the run's to keep)
// is inline and asks the tokenizer nothing twice.

// The end of a token, just after its last character. The tokenizer records
// the last character itself for delimited text and for a plain token that
// the end of the input ended, which is then one character short of its text.
inline std::int32_t CParseTree::Store::EndOf(std::int32_t nToken, const char16_t* text, std::int32_t nCount) const
{
    const TokenSpan& span = tokenizer.m_aTokSpans[nToken];
    const bool bDelimited = text[0] != 0 && (text[0] == cString || (cCloser != 0 && text[0] == cCloser));
    if (bDelimited)
        return span.nEnd + 1;
    // Only the last token's text needs measuring.
    if (nToken == nCount - 1 &&
        static_cast<std::size_t>(span.nEnd - span.nStart) < std::char_traits<char16_t>::length(text))
        return span.nEnd + 1;
    return span.nEnd;
}

std::int32_t CParseTree::Store::EndOf(std::int32_t nToken) const
{
    return EndOf(nToken, static_cast<const CTokenArray&>(tokenizer.m_Tokens)[nToken], nTokens);
}

// The index of the token that the code parser read last. Spans are recorded
// in token order, and the token consumed now stands at or after the next one
// to consume, most often at it; -1 when the tokenizer recorded no spans.
inline std::int32_t CParseTree::Store::FindToken(const CSourceRef& position)
{
    const CArray<TokenSpan>& spans = tokenizer.m_aTokSpans;
    nTokens = tokenizer.m_Tokens.GetSize();
    if (spans.GetSize() != nTokens)
        return -1;
    for (std::int32_t t = nNextToken; t < nTokens; ++t)
    {
        const TokenSpan& span = spans[t];
        if (span.nStart == position.m_nStart && span.nEnd == position.m_nEnd)
            return t;
    }
    return -1;
}

inline void CParseTree::Store::AddLeaf(std::int32_t nToken, const char16_t* text, int nKind, std::int32_t nDatumName)
{
    Run& run = runs.back();
    if (run.nFirstToken < 0)
        run.nFirstToken = nToken;
    run.nLastToken = nToken;
    if ((nDropKinds >> nKind & 1u) != 0 || (!dropTexts.empty() && dropTexts.count(text) != 0))
        return;
    records.push_back(TreeRecord{run.nParent, NameKind(nDatumName, nKind), nToken});
}

// Token nToken is consumed by the current run; the tokens between the last
// one consumed and it were taken by PRS_EXCEPT elements, which the action
// object is not told of, unless the read passed over them as separators.
inline void CParseTree::Store::Consume(std::int32_t nToken, const char16_t* text, int nKind, std::int32_t nDatumName)
{
    if (nToken != nNextToken)
        AddGapLeaves(nToken, nKind);
    AddLeaf(nToken, text, nKind, nDatumName);
    nNextToken = nToken + 1;
}

void CParseTree::Store::AddGapLeaves(std::int32_t nToken, int nReadKind)
{
    for (std::int32_t t = nNextToken; t < nToken; ++t)
        if (!PassedOver(t, nReadKind))
            AddLeaf(t, static_cast<const CTokenArray&>(tokenizer.m_Tokens)[t], PRS_EXCEPT, -1);
}

void CParseTree::Store::TakeLiteral(const CSourceRef& position, const CString& strText)
{
    const std::int32_t nToken = FindToken(position);
    if (nToken < 0)
        return;
    const char16_t* token = static_cast<const CTokenArray&>(tokenizer.m_Tokens)[nToken];
    Consume(nToken, token, LiteralKind(strText, token), -1);
}

void CParseTree::Store::TakeNameOrValue(const CSourceRef& position, const void* pData)
{
    const std::int32_t nToken = FindToken(position);
    if (nToken >= 0)
        Consume(nToken, static_cast<const CTokenArray&>(tokenizer.m_Tokens)[nToken], NameOrValueKind(pData),
                DatumNameOf(pData));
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
// Folds the nodes of one child. Every node's nAfter was set as its run
// ended; folding moves records, so it links the subtrees anew.
void CParseTree::Store::Finish()
{
    bFinished = true;
    nTokensAtFinish = tokenizer.m_Tokens.GetSize();
    const std::size_t nCount = records.size();
    if (nCount == 0)
        return;
    bool bAnyFold = false;
    for (const Name& name : names)
        bAnyFold = bAnyFold || name.bFold;
    if (!bAnyFold)
        return;
    // First the number of children of every record, then, in one pass in
    // document order, where every record moves to: a folded node hands its
    // place as parent to its one child.
    std::vector<std::int32_t> moved(nCount, 0);
    for (std::size_t i = 1; i < nCount; ++i)
        ++moved[static_cast<std::size_t>(records[i].nParent)];
    std::size_t w = 0;
    for (std::size_t i = 0; i < nCount; ++i)
    {
        TreeRecord record = records[i];
        const std::int32_t parent = record.nParent < 0 ? -1 : moved[static_cast<std::size_t>(record.nParent)];
        const bool bFold = i != 0 && KindOf(record) == 0 && moved[i] == 1 &&
                           names[static_cast<std::size_t>(NameIndexOf(record))].bFold;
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
    LinkSubtrees();
}

// A node's nAfter becomes the record after its subtree; the open nodes are the
// ancestors of the record at hand.
void CParseTree::Store::LinkSubtrees()
{
    std::vector<std::int32_t> open;
    const std::int32_t nLast = static_cast<std::int32_t>(records.size());
    for (std::int32_t i = 0; i < nLast; ++i)
    {
        TreeRecord& record = records[static_cast<std::size_t>(i)];
        while (!open.empty() && open.back() != record.nParent)
        {
            nodeSpans[static_cast<std::size_t>(records[static_cast<std::size_t>(open.back())].nToken)].nAfter = i;
            open.pop_back();
        }
        if (KindOf(record) == 0)
            open.push_back(i);
    }
    for (std::int32_t node : open)
        nodeSpans[static_cast<std::size_t>(records[static_cast<std::size_t>(node)].nToken)].nAfter = nLast;
}

// Copies the text and the span of every leaf, so that the tree no longer
// reads the tokenizer's tokens.
void CParseTree::Store::KeepTexts()
{
    if (bTextsKept || !bFinished)
        return;
    std::size_t nChars = 0;
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        const char16_t* text = KindOf(records[i]) != 0 ? TextOf(i) : nullptr;
        if (text)
            nChars += std::char_traits<char16_t>::length(text) + 1;
    }
    pool.reserve(nChars);
    keptLeaves.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        KeptLeaf kept{-1, -1, -1};
        const char16_t* text = KindOf(records[i]) != 0 ? TextOf(i) : nullptr;
        if (text && SpanOf(i, kept.nStart, kept.nEnd))
        {
            kept.nText = static_cast<std::int32_t>(pool.size());
            pool.append(text, std::char_traits<char16_t>::length(text) + 1); // with its terminating zero
        }
        keptLeaves.push_back(kept);
    }
    bTextsKept = true;
}

std::int32_t CParseTree::Store::FirstTokenOf(const TreeRecord& record) const
{
    return KindOf(record) == 0 ? nodeSpans[static_cast<std::size_t>(record.nToken)].nFirstToken : record.nToken;
}

std::int32_t CParseTree::Store::LastTokenOf(const TreeRecord& record) const
{
    return KindOf(record) == 0 ? nodeSpans[static_cast<std::size_t>(record.nToken)].nLastToken : record.nToken;
}

bool CParseTree::Store::SpanOf(std::size_t nRecord, std::int32_t& nStart, std::int32_t& nEnd) const
{
    const TreeRecord& record = records[nRecord];
    if (KindOf(record) == 0)
    {
        const NodeSpan& span = nodeSpans[static_cast<std::size_t>(record.nToken)];
        nStart = span.nStart;
        nEnd = span.nEnd;
        return true;
    }
    if (bTextsKept)
    {
        nStart = keptLeaves[nRecord].nStart;
        nEnd = keptLeaves[nRecord].nEnd;
        return nStart >= 0;
    }
    const CTokenArray& tokens = tokenizer.m_Tokens;
    const std::int32_t nCount = tokens.GetSize();
    if (!LeavesReadable() || record.nToken >= nCount ||
        record.nToken >= tokenizer.m_aTokSpans.GetSize())
        return false;
    nStart = tokenizer.m_aTokSpans[record.nToken].nStart;
    nEnd = EndOf(record.nToken, tokens[record.nToken], nCount);
    return true;
}

const char16_t* CParseTree::Store::TextOf(std::size_t nRecord) const
{
    if (bTextsKept)
    {
        const std::int32_t nText = keptLeaves[nRecord].nText;
        return nText >= 0 ? pool.data() + nText : nullptr;
    }
    const CTokenArray& tokens = tokenizer.m_Tokens;
    const std::int32_t nToken = records[nRecord].nToken;
    return LeavesReadable() && nToken < tokens.GetSize() ? tokens[nToken] : nullptr;
}

bool CParseTree::Store::LeavesReadable() const
{
    return !bFinished || tokenizer.m_Tokens.GetSize() == nTokensAtFinish;
}

} // namespace kvparser
