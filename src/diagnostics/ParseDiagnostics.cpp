#include "ParseDiagnostics.h"

#include "KvArrays.h"
#include "KvFile.h"
#include "Parser.h"
#include "ProgramError.h"
#include "KvText.h"
#include "grammar/TableWalk.h"
#include "text/MessageText.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

namespace kvparser
{

namespace
{
// The key of the top table among the table names: no name can hold it.
const std::u16string kTopKey(1, u'\0');

// A literal text of the grammar in the list of what was expected.
CString Quoted(const char16_t* text)
{
    return text::QuotedToken(text, KvLength(text), false);
}

void AddDatum(std::vector<const void*>& data, const void* datum)
{
    if (std::find(data.begin(), data.end(), datum) == data.end())
        data.push_back(datum);
}

// The datums of a table's name and value elements, split by whether a run
// can examine the element before it has taken a token (those up to the
// first required element) or after one (the rest, and the repeated ones).
void SplitData(const WalkedTable& table, std::vector<const void*>& first,
               std::vector<const void*>& later)
{
    bool bFirst = true;
    for (int i = 0; i < table.nCount; ++i)
    {
        const PRS_ELEM& e = table.pElems[i];
        const bool bData = e.nKind == PRS_IDENT || e.nKind == PRS_VALUE;
        const bool bRepeated = e.nFlow == PRS_LOOP || e.nFlow == PRS_LOOP_END;
        if (bData && bFirst)
            AddDatum(first, e.pData);
        if (bData && (!bFirst || bRepeated))
            AddDatum(later, e.pData);
        const bool bCondition = e.nKind == PRS_PEEK || e.nKind == PRS_PEEK_NOCASE ||
                                e.nKind == PRS_FLAG;
        if (!bCondition &&
            (e.nFlow == PRS_MUST || e.nFlow == PRS_COMMIT || e.nFlow == PRS_ALT_LAST))
            bFirst = false;
    }
}

void AddOnce(std::vector<CString>& list, const CString& text)
{
    for (const CString& s : list)
        if (s == text)
            return;
    list.push_back(text);
}

// A literal of the list of what was expected, as the grammar wrote it,
// when it is a plain word: 'PRINT' gives PRINT.
bool UnquotedWord(const CString& quoted, std::u16string& word)
{
    const std::u16string& q = quoted.str();
    if (q.size() < 3 || q.front() != u'\'' || q.back() != u'\'')
        return false;
    word = q.substr(1, q.size() - 2);
    for (char16_t c : word)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
              c == u'_'))
            return false;
    return true;
}

// One insertion, deletion, replacement or swap of two neighbours turns a
// into b.
bool OneEditApart(const std::u16string& a, const std::u16string& b)
{
    if (a == b)
        return false;
    const std::size_t la = a.size(), lb = b.size();
    if (la + 1 < lb || lb + 1 < la)
        return false;
    std::size_t i = 0;
    while (i < la && i < lb && a[i] == b[i])
        ++i;
    if (la == lb)
    {
        if (a.compare(i + 1, std::u16string::npos, b, i + 1, std::u16string::npos) == 0)
            return true; // replacement
        return i + 1 < la && a[i] == b[i + 1] && a[i + 1] == b[i] &&
               a.compare(i + 2, std::u16string::npos, b, i + 2, std::u16string::npos) == 0;
    }
    const std::u16string& longer = la > lb ? a : b;
    const std::u16string& shorter = la > lb ? b : a;
    return longer.compare(i + 1, std::u16string::npos, shorter, i, std::u16string::npos) == 0;
}

// Where ProgramError says a misuse of the diagnostics comes from.
const char16_t kSource[] = u".\\ParseDiagnostics";
} // namespace

CParseDiagnostics::CParseDiagnostics(const PRS_ELEM* pGrammar)
    : m_Action(*this), m_pParser(nullptr), m_pInner(nullptr), m_bPositionPending(false),
      m_nError(0), m_nNotes(0), m_nHeard(0), m_pszHeard(nullptr), m_bFurthestInCurrent(false),
      m_nEndOffset(0), m_nEndLine(0), m_bPendingEnd(false), m_bPendingInTable(false),
      m_bPendingFirst(false),
      m_bJudging(false), m_nFurthestMoves(0), m_nCurrentMoves(0), m_bRefusalJust(false), m_bNoPositions(false),
      m_bCurrentOpenerChecked(false), m_Recovery(*this)
{
    LearnGrammar(pGrammar);
    AddPair(u"(", u")");
    AddPair(u"[", u"]");
    AddPair(u"{", u"}");
}

// The code parser may be gone already: it is not touched. One that lives
// on and parses again must be given back its objects with Detach first.
CParseDiagnostics::~CParseDiagnostics() = default;

// The datums of the PRS_IDENT and PRS_VALUE elements, by kind and by the
// name of their table; every table read once, up to its end or 65536
// elements, by the walker of the tables.
// A table entered under several names (the top table also used as a
// sub-table, for instance) is known under each of them.
void CParseDiagnostics::LearnGrammar(const PRS_ELEM* pGrammar)
{
    TableWalk walk(pGrammar, 65536);
    std::unordered_map<const PRS_ELEM*, std::vector<const void*>> byTable;
    std::unordered_map<const PRS_ELEM*, std::pair<std::vector<const void*>, std::vector<const void*>>>
        splitByTable;
    std::vector<std::pair<std::u16string, const PRS_ELEM*>> names;
    if (pGrammar)
        names.emplace_back(kTopKey, pGrammar);
    for (int t = walk.Next(); t >= 0; t = walk.Next())
    {
        const WalkedTable& table = walk.GetAt(t);
        std::vector<const void*>& data = byTable[table.pElems];
        auto& split = splitByTable[table.pElems];
        SplitData(table, split.first, split.second);
        for (int i = 0; i < table.nCount; ++i)
        {
            const PRS_ELEM& e = table.pElems[i];
            if (e.nKind == PRS_TABLE && e.pszName && e.pData)
                names.emplace_back(e.pszName, static_cast<const PRS_ELEM*>(e.pData));
            if (e.nKind != PRS_IDENT && e.nKind != PRS_VALUE)
                continue;
            m_kinds[e.pData] |= e.nKind == PRS_IDENT ? 1 : 2;
            if (std::find(data.begin(), data.end(), e.pData) == data.end())
                data.push_back(e.pData);
        }
    }
    for (const auto& entry : names)
    {
        auto found = byTable.find(entry.second);
        if (found == byTable.end() || found->second.empty())
            continue;
        std::vector<const void*>& data = m_tableData[entry.first];
        for (const void* d : found->second)
            AddDatum(data, d);
        const auto& split = splitByTable[entry.second];
        for (const void* d : split.first)
            AddDatum(m_tableFirst[entry.first], d);
        for (const void* d : split.second)
            AddDatum(m_tableLater[entry.first], d);
    }
}

void CParseDiagnostics::Attach(CCodeParser& parser)
{
    if (m_pParser && m_pParser != &parser)
        Detach();
    m_pParser = &parser;
    // Tokens already cut without lines and spans stay so: switching the
    // recording on under them would make the next read of them fail.
    if (CParser* tokenizer = parser.GetParser())
    {
        const int tokens = tokenizer->m_Tokens.GetSize();
        if (tokens == 0 ||
            (tokenizer->m_aTokLines.GetSize() == tokens && tokenizer->m_aTokSpans.GetSize() == tokens))
        {
            tokenizer->m_bRecordLines = 1;
            tokenizer->m_bRecordSpans = 1;
        }
    }
    if (parser.m_pAction != &m_Action)
    {
        m_Action.SetTarget(parser.m_pAction);
        parser.m_pAction = &m_Action;
    }
    if (parser.m_pObserver != this)
    {
        m_pInner = parser.m_pObserver;
        parser.m_pObserver = this;
    }
    if (!m_Recovery.IsEmpty())
        parser.SetRecovery(&m_Recovery);
}

void CParseDiagnostics::Detach()
{
    if (!m_pParser)
        return;
    if (m_pParser->m_pAction == &m_Action)
        m_pParser->m_pAction = m_Action.GetTarget();
    if (m_pParser->m_pObserver == this)
    {
        Sync();
        m_pParser->m_pObserver = m_pInner;
    }
    if (m_pParser->GetRecovery() == &m_Recovery)
        m_pParser->SetRecovery(nullptr);
    m_pParser = nullptr;
    m_pInner = nullptr;
}

void CParseDiagnostics::SetDescription(const void* pData, const char16_t* pszText)
{
    m_descriptions[pData] = pszText;
}

void CParseDiagnostics::SetTableDescription(const char16_t* pszTableName, const char16_t* pszText)
{
    if (!pszTableName)
        return;
    if (pszText)
        m_tableDescriptions[pszTableName] = pszText;
    else
        m_tableDescriptions.erase(pszTableName);
}

void CParseDiagnostics::SetReason(const char16_t* pszText)
{
    if (!m_bJudging)
        return;
    m_strGiven = pszText ? pszText : u"";
}

const CString& CParseDiagnostics::GetReason() const
{
    if (const CParseError* first = FirstRecovered())
        return first->GetReason();
    return LiveReason();
}

const CString& CParseDiagnostics::LiveReason() const
{
    if (RefusalStands())
        return m_refusal.strReason;
    return m_bMute ? m_strCurrentReason : m_strFurthestReason;
}

void CParseDiagnostics::AddPair(const char16_t* pszOpen, const char16_t* pszClose)
{
    if (!pszOpen || !pszClose || !*pszOpen || !*pszClose)
        AfxThrowInvalidArgException();
    m_pairs.emplace_back(CString(pszOpen), CString(pszClose));
    m_strOpenerFirsts.push_back(pszOpen[0]);
    m_strCloserFirsts.push_back(pszClose[0]);
}

void CParseDiagnostics::ClearPairs()
{
    m_pairs.clear();
    m_strOpenerFirsts.clear();
    m_strCloserFirsts.clear();
}

// Most tokens differ from every opening and closing token in their first
// character, which is compared first.
bool CParseDiagnostics::IsOpener(const CString& strText) const
{
    const std::u16string& text = strText.str();
    if (text.empty() || m_strOpenerFirsts.find(text[0]) == std::u16string::npos)
        return false;
    for (const auto& pair : m_pairs)
        if (pair.first == strText)
            return true;
    return false;
}

bool CParseDiagnostics::IsCloser(const CString& strText) const
{
    const std::u16string& text = strText.str();
    if (text.empty() || m_strCloserFirsts.find(text[0]) == std::u16string::npos)
        return false;
    for (const auto& pair : m_pairs)
        if (pair.second == strText)
            return true;
    return false;
}

// A caller that set m_pAction anew after Attach gets it taken in behind the
// diagnostics at the next parse; a null one stays null, so that the parse
// fails as it would without them.
void CParseDiagnostics::TakeInParser()
{
    if (!m_pParser || !m_pParser->m_pAction || m_pParser->m_pAction == &m_Action)
        return;
    m_Action.SetTarget(m_pParser->m_pAction);
    m_pParser->m_pAction = &m_Action;
}

// ---------------------------------------------------------------------------
// The observer: every call passed on to the caller's observer, with the
// mute and the position that the code parser set on this one.

void CParseDiagnostics::Sync()
{
    if (!m_pInner)
        return;
    if (m_bPositionPending)
    {
        m_pInner->m_Position = m_Position;
        m_bPositionPending = false;
    }
    m_pInner->m_bMute = m_bMute;
}

void CParseDiagnostics::SyncBack()
{
    if (m_pInner)
        m_bMute = m_pInner->m_bMute;
}

void CParseDiagnostics::ClearParse()
{
    m_nOpenStart = -1;
    m_nOpenKind = 0;
    m_nError = 0;
    m_nNotes = 0;
    m_nHeard = 0;
    m_current = Place();
    m_furthest = Place();
    m_bFurthestInCurrent = false;
    m_pszHeard = nullptr;
    m_aCurrent.clear();
    m_aFurthest.clear();
    m_nEndOffset = 0;
    m_nEndLine = 0;
    m_bPendingEnd = false;
    m_bJudging = false;
    m_strGiven.Empty();
    m_strCurrentReason.Empty();
    m_strFurthestReason.Empty();
    m_nFurthestMoves = 0;
    m_nCurrentMoves = 0;
    m_refusal = Refusal();
    m_bRefusalJust = false;
    m_bNoPositions = false;
    m_bCurrentOpenerChecked = false;
    m_currentOpener = Place();
    m_furthestOpener = Place();
    m_aNotes.clear();
    m_aErrors.clear();
    m_bFailed = false;
    m_bSkippedToEnd = false;
    m_Action.SetTarget(m_Action.GetTarget());
}

// A caller that set m_pObserver anew after Attach: the diagnostics hear it
// first at the top table's NewAction, before any token is read, and take the
// new observer in behind them; its OnParseBegin was called already.
void CParseDiagnostics::TakeInObserver()
{
    if (!m_pParser || m_pParser->m_pObserver == this)
        return;
    m_pInner = m_pParser->m_pObserver;
    m_pParser->m_pObserver = this;
    ClearParse();
    m_Position = m_pParser->GetPosition();
    m_bMute = m_pInner ? m_pInner->m_bMute : false;
    m_bPositionPending = false;
}

void CParseDiagnostics::OnParseBegin()
{
    ClearParse();
    TakeInParser();
    if (m_pInner)
    {
        m_pInner->m_bMute = m_bMute;
        m_pInner->OnParseBegin();
        SyncBack();
    }
    else
        m_bMute = false;       // the library never clears it
    m_bPositionPending = true; // the driver sets it when this returns
}

void CParseDiagnostics::OnParseEnd(bool bOk)
{
    ResolvePendingEnd();
    TakeOpenText();
    if (!bOk)
    {
        MakeNotes();
        m_bFailed = true;
        // After errors recovered from, the failure that ended the parse is
        // one more, in its place in the text; one before the first error
        // (the walk went back over text it skipped) is none, and so is one
        // after a skip that took the rest of the input: it stands at the
        // end only because the skip took what it wanted.
        if (!m_aErrors.empty() && !m_bSkippedToEnd)
            KeepFinalError(ReportNow());
    }
    if (m_pInner)
    {
        // The caller's observer hears the driver's result: a parse that
        // recovered from an error failed, though its walk went on to the end.
        Sync();
        m_pInner->OnParseEnd(bOk && m_aErrors.empty());
        SyncBack();
    }
}

// The token heard into the current place's string, whose room is kept:
// most tokens fit the room of the one before. Tokens are short: a loop
// measures and copies them for less than the library's calls would.
void CParseDiagnostics::CopyHeard(std::u16string& strTo) const
{
    const char16_t* text = m_pszHeard ? m_pszHeard : u"";
    std::size_t length = 0;
    while (text[length] != 0)
        ++length;
    if (length > strTo.capacity())
    {
        strTo.assign(text, length);
        return;
    }
    strTo.resize(length);
    char16_t* to = &strTo[0];
    for (std::size_t i = 0; i < length; ++i)
        to[i] = text[i];
}

void CParseDiagnostics::OnToken(const char16_t* pszToken)
{
    m_pszHeard = pszToken;
    ++m_nHeard;
    if (m_pInner)
    {
        Sync();
        m_pInner->OnToken(pszToken);
        SyncBack();
    }
}

// Every token read comes here right after OnToken: it becomes the current
// token, and the furthest when it stands beyond every one before.
void CParseDiagnostics::OnPosition(const CSourceRef& position)
{
    ResolveIfPending();
    const int start = position.m_nStart;
    const unsigned line = position.m_nLine;
    const bool bAtCurrent =
        m_current.bValid && !m_current.bEnd && m_current.nStart == start && m_current.nLine == line;
    // Without recorded lines and spans every token reads as (0, 0, 0): a
    // second one of another text can only come from such a tokenizer.
    if (bAtCurrent && start == 0 && line == 0 && position.m_nEnd == 0 && m_pszHeard &&
        m_current.strToken.str() != m_pszHeard)
        m_bNoPositions = true;
    const bool bBeyond =
        !m_furthest.bValid ||
        (!m_furthest.bEnd &&
         (start > m_furthest.nStart || (start == m_furthest.nStart && line > m_furthest.nLine)));
    if (!bAtCurrent)
    {
        // A furthest token that moves on with this one needs no text of its
        // own: on the way forward the current string is all there is.
        if (bBeyond)
            m_bFurthestInCurrent = false;
        LeaveCurrent();
        m_current.bValid = true;
        m_current.bEnd = false;
        CopyHeard(m_current.strToken.str());
        m_current.nStart = start;
        m_current.nLine = line;
        m_current.nLength = m_current.strToken.GetLength();
        m_aCurrent.clear();
        ++m_nCurrentMoves;
        m_strCurrentReason.Empty();
        m_bCurrentOpenerChecked = false;
        m_currentOpener.bValid = false;
    }
    const int length = m_current.nLength;
    if (bBeyond)
    {
        m_furthest.bValid = true;
        m_furthest.bEnd = false;
        m_furthest.nStart = start;
        m_furthest.nLine = line;
        m_furthest.nLength = length;
        m_bFurthestInCurrent = true;
        m_aFurthest.clear();
        m_strFurthestReason.Empty();
        m_furthestOpener.bValid = false;
        ++m_nFurthestMoves;
    }
    if (start + length > m_nEndOffset || m_nHeard == 1)
    {
        m_nEndOffset = start + length;
        m_nEndLine = line;
    }
    if (m_pInner)
    {
        Sync();
        m_pInner->OnPosition(position);
        SyncBack();
    }
}

// A read that found no token (code 7) stands at the end of the input; what
// the element wanted comes next, as a literal, or not at all for a name or
// a value.
void CParseDiagnostics::OnError(int nCode, int nZero)
{
    if (m_bRefusalJust)
        m_refusal.nCode = nCode; // the code parser's code for the refusal
    ResolveIfPending();
    m_nError = nCode;
    // Codes that the drivers record only for a parse that fails.
    if (nCode == PRS_ERR_SETUP || nCode == PRS_ERR_NO_NAME || nCode == PRS_ERR_OPEN ||
        nCode == PRS_ERR_BREAK || nCode == PRS_ERR_TOO_DEEP)
        m_bFailed = true;
    if (nCode == PRS_ERR_NO_TOKEN)
    {
        Place end;
        end.bValid = true;
        end.bEnd = true;
        if (!m_current.bEnd)
        {
            LeaveCurrent();
            m_current = end;
            m_aCurrent.clear();
            ++m_nCurrentMoves;
            m_strCurrentReason.Empty();
            m_bCurrentOpenerChecked = false;
            m_currentOpener.bValid = false;
        }
        if (!m_furthest.bEnd)
        {
            m_bFurthestInCurrent = false;
            m_furthest = end;
            m_aFurthest.clear();
            m_strFurthestReason.Empty();
            m_furthestOpener.bValid = false;
            ++m_nFurthestMoves;
        }
        if (!m_bMute && !m_bCurrentOpenerChecked)
            CaptureOpener();
        m_bPendingEnd = true;
        m_bPendingInTable = m_Action.InTable();
        m_bPendingFirst = !m_Action.CurrentRunTookAny();
        const char16_t* table = m_Action.CurrentTable();
        m_pendingTable = m_Action.InTable() && table ? std::u16string(table) : kTopKey;
    }
    else if (nCode == PRS_ERR_KEYWORD)
    {
        // A name was wanted: the names of the table being walked.
        bool any = false;
        auto found = m_tableData.find(
            m_Action.CurrentTable() ? std::u16string(m_Action.CurrentTable()) : kTopKey);
        if (found != m_tableData.end())
            for (const void* d : found->second)
            {
                auto kind = m_kinds.find(d);
                if (kind != m_kinds.end() && (kind->second & 1))
                {
                    Note(Describe(d));
                    any = true;
                }
            }
        if (!any)
            Note(u"a name");
    }
    if (m_pInner)
    {
        Sync();
        m_pInner->OnError(nCode, nZero);
        SyncBack();
    }
}

void CParseDiagnostics::Reset()
{
    if (m_pInner)
        m_pInner->Reset();
}

void CParseDiagnostics::OnMessage(const char16_t* pszText)
{
    if (m_pInner)
        m_pInner->OnMessage(pszText);
}

// ---------------------------------------------------------------------------
// What was expected

void CParseDiagnostics::Note(const CString& strExpected)
{
    ++m_nNotes;
    if (!m_current.bValid)
        return;
    if (!m_bCurrentOpenerChecked)
        CaptureOpener();
    AddOnce(m_aCurrent, strExpected);
    if (CurrentIsFurthest())
        AddOnce(m_aFurthest, strExpected);
}

bool CParseDiagnostics::CurrentIsFurthest() const
{
    return m_current.bEnd ? m_furthest.bEnd
                          : !m_furthest.bEnd && m_furthest.bValid &&
                                m_furthest.nStart == m_current.nStart &&
                                m_furthest.nLine == m_current.nLine;
}

// A failure at the end of the input or at a closing token: the opening
// token that the innermost run still open began with is the one to match.
void CParseDiagnostics::CaptureOpener()
{
    m_bCurrentOpenerChecked = true;
    if (!m_current.bEnd && !IsCloser(m_current.strToken))
        return;
    Place opener;
    const CString* text = m_Action.InnermostOpener(opener.nStart, opener.nLine, opener.nLength);
    if (!text)
        return;
    opener.bValid = true;
    opener.strToken = *text;
    m_currentOpener = opener;
    if (CurrentIsFurthest() && !m_furthestOpener.bValid)
        m_furthestOpener = opener;
}

// The caller's CheckToken or EndTable is being called: a reason given now
// belongs to its refusal.
void CParseDiagnostics::BeginJudging()
{
    m_bJudging = true;
    m_strGiven.Empty();
}

void CParseDiagnostics::EndJudging()
{
    m_bJudging = false;
}

// CheckToken refused the current token with a reason: the first reason
// given at a place stands for it.
void CParseDiagnostics::NoteReason()
{
    if (m_strGiven.IsEmpty() || !m_current.bValid)
        return;
    if (m_strCurrentReason.IsEmpty())
        m_strCurrentReason = m_strGiven;
    if (CurrentIsFurthest() && m_strFurthestReason.IsEmpty())
        m_strFurthestReason = m_strGiven;
}

// EndTable refused its run: a failure at the last token the run took. A
// refusal stands for the parse until the walk reads further, or a later run
// takes the same tokens and succeeds.
void CParseDiagnostics::NoteEndRefused(const Spot& lastTaken, const char16_t* pszTable,
                                       bool bWasMuted)
{
    if (bWasMuted)
        return;
    if (m_refusal.bValid && m_refusal.nFurthestMoves == m_nFurthestMoves)
        return; // the first refusal at the same reach stands
    Refusal refusal;
    refusal.bValid = true;
    Place& place = refusal.place;
    place.bValid = true;
    if (lastTaken.bValid)
    {
        place.bEnd = false;
        place.nStart = lastTaken.nStart;
        place.nLine = lastTaken.nLine;
        place.nLength = lastTaken.nLength;
        place.strToken = TokenTextAt(lastTaken);
    }
    else if (m_current.bValid)
        place = m_current;
    else
        place.bEnd = true;
    refusal.strReason = m_strGiven;
    refusal.strTable = pszTable ? text::VisibleName(pszTable) : CString(u"the top table");
    refusal.nFurthestMoves = m_nFurthestMoves;
    refusal.nHeard = m_nHeard;
    m_refusal = refusal;
    m_bRefusalJust = true;
}

// A run that succeeded with tokens at or after the refused one overcame the
// refusal.
void CParseDiagnostics::NoteRunTook(const Spot& lastTaken)
{
    if (!m_refusal.bValid || !lastTaken.bValid)
        return;
    if (m_refusal.place.bEnd ||
        lastTaken.nStart > m_refusal.place.nStart ||
        (lastTaken.nStart == m_refusal.place.nStart && lastTaken.nLine >= m_refusal.place.nLine))
        m_refusal.bValid = false;
}

// The text of a token heard before: the current or the furthest one, or
// else read again from the tokenizer by its span.
CString CParseDiagnostics::TokenTextAt(const Spot& spot) const
{
    if (m_current.bValid && !m_current.bEnd && m_current.nStart == spot.nStart &&
        m_current.nLine == spot.nLine)
        return m_current.strToken;
    if (!m_bFurthestInCurrent && m_furthest.bValid && !m_furthest.bEnd &&
        m_furthest.nStart == spot.nStart && m_furthest.nLine == spot.nLine)
        return m_furthest.strToken;
    CParser* tokenizer = m_pParser ? m_pParser->GetParser() : nullptr;
    if (!tokenizer || tokenizer->m_aTokSpans.GetSize() != tokenizer->m_Tokens.GetSize())
        return CString();
    int lo = 0, hi = tokenizer->m_aTokSpans.GetSize();
    while (lo < hi)
    {
        const int mid = lo + (hi - lo) / 2;
        if (tokenizer->m_aTokSpans[mid].nStart < spot.nStart)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo >= tokenizer->m_aTokSpans.GetSize() || tokenizer->m_aTokSpans[lo].nStart != spot.nStart)
        return CString();
    CString text(tokenizer->m_Tokens[lo]);
    if (m_pParser->m_bUpperCase)
        text.MakeUpper();
    return text;
}

// A grammar has few literals, tried again and again: each is quoted once.
void CParseDiagnostics::NoteLiteral(const CString& strText)
{
    m_bPendingEnd = false;
    auto found = m_quoted.find(strText.str());
    if (found == m_quoted.end())
        found = m_quoted.emplace(strText.str(), Quoted(strText)).first;
    Note(found->second);
}

void CParseDiagnostics::NoteRefused(const void* pData)
{
    Note(Describe(pData));
}

DiagnosticExpectedMark CParseDiagnostics::MarkExpected() const
{
    return {m_nCurrentMoves, m_aCurrent.size(), m_nFurthestMoves, m_aFurthest.size()};
}

// A described table whose run failed where it began, having taken no
// token: its description stands in the expected sets for what the run
// expected there, as the author of the grammar named it. The run's reads
// moved the place at most once, to the token it began at; a place further
// on is a deeper failure, which keeps its own words.
void CParseDiagnostics::DescribeFailedRun(const char16_t* pszTableName, const DiagnosticExpectedMark& mark)
{
    if (!pszTableName || m_bMute)
        return;
    auto described = m_tableDescriptions.find(pszTableName);
    if (described == m_tableDescriptions.end())
        return;
    const CString text = text::VisibleName(described->second.GetString());
    auto replace = [&text](std::vector<CString>& expected, long long moves, long long movesAtStart,
                           std::size_t sizeAtStart) {
        if (moves > movesAtStart + 1)
            return;
        const std::size_t keep = moves == movesAtStart ? sizeAtStart : 0;
        if (expected.size() <= keep)
            return;
        expected.resize(keep);
        AddOnce(expected, text);
    };
    replace(m_aCurrent, m_nCurrentMoves, mark.nCurrentMoves, mark.nCurrent);
    replace(m_aFurthest, m_nFurthestMoves, mark.nFurthestMoves, mark.nFurthest);
}

void CParseDiagnostics::NoteSubTable(const char16_t* pszTableName)
{
    if (!pszTableName)
    {
        Note(u"(null)");
        return;
    }
    auto described = m_tableDescriptions.find(pszTableName);
    Note(text::VisibleName(described != m_tableDescriptions.end() ? described->second.GetString() : pszTableName));
}

// The read that found no token belonged to a name or a value of the table
// being walked.
void CParseDiagnostics::ResolvePendingEnd()
{
    m_bRefusalJust = false;
    if (!m_bPendingEnd)
        return;
    m_bPendingEnd = false;
    if (m_bMute)
        return;
    // Only what the element could be: one of those a run examines first, or
    // one of the others after a token taken.
    const auto& split = m_bPendingFirst ? m_tableFirst : m_tableLater;
    auto narrow = split.find(m_pendingTable);
    if (narrow != split.end() && !narrow->second.empty())
    {
        for (const void* d : narrow->second)
            Note(Describe(d));
        return;
    }
    auto found = m_tableData.find(m_pendingTable);
    if (found == m_tableData.end() || found->second.empty())
    {
        Note(u"a name or a value");
        return;
    }
    for (const void* d : found->second)
        Note(Describe(d));
}

CString CParseDiagnostics::Describe(const void* pData) const
{
    auto described = m_descriptions.find(pData);
    if (described != m_descriptions.end())
        return text::VisibleName(described->second);
    auto kind = m_kinds.find(pData);
    const int bits = kind == m_kinds.end() ? 3 : kind->second;
    return bits == 1 ? u"a name" : bits == 2 ? u"a value" : u"a name or a value";
}

// ---------------------------------------------------------------------------
// The report

// Before m_current changes, the furthest token takes its text with it.
void CParseDiagnostics::LeaveCurrent()
{
    if (!m_bFurthestInCurrent)
        return;
    m_furthest.strToken.str().swap(m_current.strToken.str());
    m_bFurthestInCurrent = false;
}

// A refusal by EndTable stands while the parse read no further after it
// (muted: heard no token more), unless the parse was stopped or went too
// deep, which the codes of the drivers tell.
bool CParseDiagnostics::RefusalStands() const
{
    if (!m_refusal.bValid)
        return false;
    const int code = m_pParser ? m_pParser->GetError() : m_nError;
    if (code == PRS_ERR_BREAK || code == PRS_ERR_TOO_DEEP)
        return false;
    return m_bMute ? m_refusal.nHeard == m_nHeard : m_refusal.nFurthestMoves == m_nFurthestMoves;
}

const CParseDiagnostics::Place& CParseDiagnostics::Failure() const
{
    if (RefusalStands())
        return m_refusal.place;
    return m_bMute ? m_current : m_furthest;
}

const std::vector<CString>& CParseDiagnostics::FailureExpected() const
{
    static const std::vector<CString> kNone;
    if (RefusalStands())
        return kNone;
    return m_bMute ? m_aCurrent : m_aFurthest;
}

// The getters of the failure describe the first error when the parse
// recovered from one, else the failure as it stands.
const CParseError* CParseDiagnostics::FirstRecovered() const
{
    return m_aErrors.empty() ? nullptr : &m_aErrors.front();
}

int CParseDiagnostics::LiveError() const
{
    if (RefusalStands())
        return m_refusal.nCode;
    return m_pParser ? m_pParser->GetError() : m_nError;
}

const CString& CParseDiagnostics::LiveToken() const
{
    if (RefusalStands())
        return m_refusal.place.strToken;
    return !m_bMute && m_bFurthestInCurrent ? m_current.strToken : Failure().strToken;
}

int CParseDiagnostics::GetError() const
{
    if (const CParseError* first = FirstRecovered())
        return first->GetError();
    return LiveError();
}

bool CParseDiagnostics::AtEnd() const
{
    if (const CParseError* first = FirstRecovered())
        return first->AtEnd();
    return Failure().bValid && Failure().bEnd;
}

bool CParseDiagnostics::HasToken() const
{
    if (const CParseError* first = FirstRecovered())
        return first->HasToken();
    return Failure().bValid && !Failure().bEnd;
}

const CString& CParseDiagnostics::GetToken() const
{
    if (const CParseError* first = FirstRecovered())
        return first->GetToken();
    return LiveToken();
}

int CParseDiagnostics::GetTokenStart() const
{
    if (const CParseError* first = FirstRecovered())
        return first->GetTokenStart();
    return Failure().nStart;
}

unsigned CParseDiagnostics::GetTokenLine() const
{
    if (const CParseError* first = FirstRecovered())
        return first->GetTokenLine();
    return Failure().nLine;
}

int CParseDiagnostics::GetExpectedCount() const
{
    if (const CParseError* first = FirstRecovered())
        return first->GetExpectedCount();
    return static_cast<int>(FailureExpected().size());
}

const CString& CParseDiagnostics::GetExpected(int nIndex) const
{
    if (const CParseError* first = FirstRecovered())
        return first->GetExpected(nIndex);
    if (nIndex < 0 || nIndex >= GetExpectedCount())
        AfxThrowInvalidArgException();
    return FailureExpected()[static_cast<std::size_t>(nIndex)];
}

int CParseDiagnostics::GetOffset() const
{
    if (const CParseError* first = FirstRecovered())
        return first->GetOffset();
    if (!Failure().bValid || m_bNoPositions)
        return -1;
    return Failure().bEnd ? m_nEndOffset : Failure().nStart;
}

// "unterminated string" or "unterminated closer text" when the failure
// stands at the text that the input left open, else null.
const char16_t* CParseDiagnostics::UnterminatedAtFailure() const
{
    const Place& failure = Failure();
    if (m_nOpenStart < 0 || !failure.bValid || failure.bEnd || failure.nStart != m_nOpenStart)
        return nullptr;
    return m_nOpenKind == 2 ? u"unterminated closer text" : u"unterminated string";
}

// The failure as it stands, as a record of its own.
CParseError CParseDiagnostics::ReportNow() const
{
    CParseError error;
    const Place& failure = Failure();
    error.m_nCode = LiveError();
    error.m_bValid = failure.bValid;
    error.m_bNoPositions = m_bNoPositions;
    error.m_bAtEnd = failure.bEnd;
    if (failure.bValid && !failure.bEnd)
        error.m_strToken = LiveToken();
    error.m_nTokenStart = failure.nStart;
    error.m_nTokenLine = failure.nLine;
    error.m_nTokenLength = failure.nLength;
    error.m_nEndOffset = m_nEndOffset;
    error.m_aExpected = FailureExpected();
    error.m_strReason = LiveReason();
    error.m_bRefusal = RefusalStands();
    error.m_strRefusedTable = m_refusal.strTable;
    if (const char16_t* open = UnterminatedAtFailure())
        error.m_strOpen = open;
    if (const char16_t* name = m_Position.GetSourceName())
    {
        error.m_bHasSourceName = true;
        error.m_strSourceName = name;
    }
    for (const NoteLine& note : m_aNotes)
        error.m_aNotes.push_back({note.strText, note.nOffset, note.spot.nLength});
    return error;
}

// Both of the code parser's objects set anew after Attach: the diagnostics
// heard nothing of the parse.
void CParseDiagnostics::CheckHeard() const
{
    if (m_pParser && m_pParser->m_pObserver != this && m_pParser->m_pAction != &m_Action)
        ProgramError(kSource, 1,
                     u"the code parser's action object and observer were both set anew after "
                     u"Attach: the diagnostics did not hear the last parse; call Attach again");
}

CString CParseDiagnostics::GetMessage(unsigned nFlags) const
{
    CheckHeard();
    if (const CParseError* first = FirstRecovered())
        return first->GetMessage(nFlags);
    return ReportNow().GetMessage(nFlags);
}

bool CParseDiagnostics::Locate(const char16_t* pszText, unsigned nFlags, int& nLine,
                               int& nColumn) const
{
    if (const CParseError* first = FirstRecovered())
        return first->Locate(pszText, nFlags, nLine, nColumn);
    return ReportNow().Locate(pszText, nFlags, nLine, nColumn);
}

CString CParseDiagnostics::Format(const char16_t* pszText, unsigned nFlags) const
{
    CheckHeard();
    if (m_aErrors.empty())
        return ReportNow().Format(pszText, nFlags);
    CString text;
    for (const CParseError& error : m_aErrors)
        text += error.Format(pszText, nFlags);
    return text;
}

CString CParseDiagnostics::GetExcerpt(const char16_t* pszText, unsigned nFlags) const
{
    if (const CParseError* first = FirstRecovered())
        return first->GetExcerpt(pszText, nFlags);
    return ReportNow().GetExcerpt(pszText, nFlags);
}

int CParseDiagnostics::GetCount() const
{
    if (!m_aErrors.empty())
        return static_cast<int>(m_aErrors.size());
    return m_bFailed ? 1 : 0;
}

const CParseError& CParseDiagnostics::GetAt(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetCount())
        AfxThrowInvalidArgException();
    if (!m_aErrors.empty())
        return m_aErrors[static_cast<std::size_t>(nIndex)];
    m_lastError = ReportNow();
    return m_lastError;
}

// ---------------------------------------------------------------------------
// Recovery

void CParseDiagnostics::SetRecovery(const PRS_ELEM* pTable, const char16_t* const* syncTokens,
                                    const char16_t* const* limitTokens)
{
    if (!pTable)
        AfxThrowInvalidArgException();
    m_Recovery.SetPoint(pTable, syncTokens, limitTokens);
    if (m_pParser)
        m_pParser->SetRecovery(&m_Recovery);
}

void CParseDiagnostics::ClearRecovery()
{
    m_Recovery.Clear();
    if (m_pParser && m_pParser->GetRecovery() == &m_Recovery)
        m_pParser->SetRecovery(nullptr);
}

// What the tokenizer knows of a string or closer text that the input left
// open, kept for the report (the tokenizer may be gone by then).
void CParseDiagnostics::TakeOpenText()
{
    CParser* const tokenizer = m_pParser ? m_pParser->GetParser() : nullptr;
    if (tokenizer && tokenizer->UnterminatedToken() >= 0)
    {
        m_nOpenStart = tokenizer->UnterminatedStart();
        m_nOpenKind = tokenizer->InString();
    }
}

void CParseDiagnostics::KeepFinalError(const CParseError& error)
{
    const int offset = error.GetOffset();
    if (offset < 0)
    {
        m_aErrors.push_back(error);
        return;
    }
    if (offset < m_aErrors.front().GetOffset())
        return;
    auto at = m_aErrors.end();
    while (at - 1 != m_aErrors.begin() && (at - 1)->GetOffset() > offset)
        --at;
    m_aErrors.insert(at, error);
}

// The failure as it stands is an error of its own; the walk goes on, heard
// again.
void CParseDiagnostics::RecordRecoveredError()
{
    ResolvePendingEnd();
    TakeOpenText();
    MakeNotes();
    m_aErrors.push_back(ReportNow());
    m_bMute = false;
}

// After the skip, the next error is looked for afresh from the next token
// read on. The counts of moves go on, so that what a table run marked as
// it began stands for a place left behind.
void CParseDiagnostics::BeginNextError()
{
    m_current = Place();
    m_furthest = Place();
    m_bFurthestInCurrent = false;
    m_aCurrent.clear();
    m_aFurthest.clear();
    ++m_nCurrentMoves;
    ++m_nFurthestMoves;
    m_bPendingEnd = false;
    m_strCurrentReason.Empty();
    m_strFurthestReason.Empty();
    m_refusal = Refusal();
    m_bRefusalJust = false;
    m_bCurrentOpenerChecked = false;
    m_currentOpener = Place();
    m_furthestOpener = Place();
    m_aNotes.clear();
    m_nOpenStart = -1;
    m_nOpenKind = 0;
}

// The notes of a failed parse: the opening token to match, and a keyword
// one edit away from the refused token.
void CParseDiagnostics::MakeNotes()
{
    m_aNotes.clear();
    if (!Failure().bValid || m_bNoPositions)
        return;
    const Place& opener = RefusalStands() ? Place() : m_bMute ? m_currentOpener : m_furthestOpener;
    if (opener.bValid)
    {
        NoteLine note;
        note.strText = u"to match this " +
                       text::QuotedToken(opener.strToken.GetString(),
                                         static_cast<std::size_t>(opener.strToken.GetLength()), false);
        note.nOffset = opener.nStart;
        note.spot.bValid = true;
        note.spot.nStart = opener.nStart;
        note.spot.nLine = opener.nLine;
        note.spot.nLength = opener.nLength;
        m_aNotes.push_back(note);
    }
    if (Failure().bEnd)
        return;
    std::u16string word;
    for (const CString& expected : FailureExpected())
        if (UnquotedWord(expected, word) && word.size() >= 3 &&
            OneEditApart(LiveToken().str(), word))
        {
            NoteLine note;
            note.strText = u"did you mean " + expected.str() + u"?";
            m_aNotes.push_back(note);
            break;
        }
}

int CParseDiagnostics::GetNoteCount() const
{
    if (const CParseError* first = FirstRecovered())
        return first->GetNoteCount();
    return static_cast<int>(m_aNotes.size());
}

const CString& CParseDiagnostics::GetNote(int nIndex) const
{
    if (const CParseError* first = FirstRecovered())
        return first->GetNote(nIndex);
    if (nIndex < 0 || nIndex >= GetNoteCount())
        AfxThrowInvalidArgException();
    return m_aNotes[static_cast<std::size_t>(nIndex)].strText;
}

int CParseDiagnostics::GetNoteOffset(int nIndex) const
{
    if (const CParseError* first = FirstRecovered())
        return first->GetNoteOffset(nIndex);
    if (nIndex < 0 || nIndex >= GetNoteCount())
        AfxThrowInvalidArgException();
    return m_aNotes[static_cast<std::size_t>(nIndex)].nOffset;
}

CString CParseDiagnostics::GetNoteExcerpt(int nIndex, const char16_t* pszText, unsigned nFlags) const
{
    if (const CParseError* first = FirstRecovered())
        return first->GetNoteExcerpt(nIndex, pszText, nFlags);
    return ReportNow().GetNoteExcerpt(nIndex, pszText, nFlags);
}

CString CParseDiagnostics::FormatFile(unsigned nFlags) const
{
    nFlags |= utf8Bytes;
    const char16_t* name = m_Position.GetSourceName();
    std::u16string content;
    CStdioFile file;
    bool bRead = name && file.Open(name, CFile::modeRead);
    if (bRead)
    {
        try
        {
            unsigned char buffer[4096];
            unsigned got;
            while ((got = file.Read(buffer, sizeof buffer)) > 0)
                for (unsigned i = 0; i < got; ++i)
                    content.push_back(buffer[i]);
        }
        catch (const CFileException&)
        {
            bRead = false;
        }
    }
    if (!bRead)
        return Format(nullptr, nFlags);
    return Format(content.c_str(), nFlags);
}

} // namespace kvparser
