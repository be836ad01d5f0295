#include "CodeParser.h"

#include "ProgramError.h"
#include "grammar/ControlCodes.h"
#include "grammar/KeptOperations.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace kvparser
{

namespace
{
const char16_t* const kSource = u".\\CodeParser";

// The separator switch of a token read: tokens of the separator list are
// passed over, unless EnableSeparators(true) was called.
constexpr bool kPassOverSeparators = false;

// How many bytes ParseFile reads at a time: a multiple of the 100 bytes that
// the tokenizer takes at a time from a file.
constexpr std::size_t kFileReadBytes = 64000;

// Case-sensitive equality of two zero-terminated texts by code unit; a (a
// token, or a string's own text) is never null, a null b counts as empty.
inline bool EqualText(const char16_t* a, const char16_t* b)
{
    if (!b)
        b = u"";
    for (;; ++a, ++b)
    {
        if (*a != *b)
            return false;
        if (*a == 0)
            return true;
    }
}

// ASCII upper case without a branch: the case of a token's letters varies
// from token to token, and a branch on it would often go the wrong way.
inline char16_t AsciiUpper(char16_t c)
{
    const unsigned bLower = static_cast<unsigned>(c - u'a') < 26u;
    return static_cast<char16_t>(c - (bLower << 5));
}

// Equality with case ignored, with the verdict of CString::CompareNoCase:
// ASCII is folded here, and from the first other character on the rest goes
// to the same comparison (ASCII characters are whole code points, so the
// rest starts at a code point). As for EqualText, a is never null.
inline bool EqualNoCase(const char16_t* a, const char16_t* b)
{
    if (!b)
        b = u"";
    for (;; ++a, ++b)
    {
        const char16_t ca = *a;
        const char16_t cb = *b;
        if ((ca | cb) >= 0x80)
            return KvCompareNoCase(a, b) == 0;
        if (AsciiUpper(ca) != AsciiUpper(cb))
            return false;
        if (ca == 0)
            return true;
    }
}

// Copies text (not null, not inside str) into str. The characters that str
// holds already are overwritten in place, measuring the text on the way;
// only the part of a longer text beyond them is appended.
inline void AssignText(CString& str, const char16_t* text)
{
    std::u16string& s = str.str();
    const std::size_t held = s.size();
    char16_t* const out = s.data();
    for (std::size_t i = 0; i < held; ++i)
    {
        const char16_t c = text[i];
        if (c == 0)
        {
            s.erase(i);
            return;
        }
        out[i] = c;
    }
    if (text[held])
        s.append(text + held);
}

// A copy of a token for a callback, in room that grows to the longest token
// copied and is then reused: a copy costs one pass over the token.
class TokenCopy
{
public:
    // text is not null and not this copy's own.
    const char16_t* Hold(const char16_t* text)
    {
        char16_t* const out = m_data.get();
        // Four units a step (the room is a multiple of four): the room is
        // tested a quarter as often, and nothing past the terminator is read.
        // Every CheckToken gets a copy, and codeparser_bench runs faster with
        // this loop than with one unit a step.
        for (std::size_t i = 0; i < m_room; i += 4)
        {
            if ((out[i] = text[i]) == 0)
                return out;
            if ((out[i + 1] = text[i + 1]) == 0)
                return out;
            if ((out[i + 2] = text[i + 2]) == 0)
                return out;
            if ((out[i + 3] = text[i + 3]) == 0)
                return out;
        }
        return HoldInNewRoom(text);
    }
    const char16_t* Get() const { return m_data.get(); }

private:
    const char16_t* HoldInNewRoom(const char16_t* text)
    {
        const std::size_t length = std::char_traits<char16_t>::length(text);
        const std::size_t room =
            std::max<std::size_t>({(length + 4) & ~std::size_t{3}, 2 * m_room, 64});
        m_data.reset(new char16_t[room]);
        m_room = room;
        std::char_traits<char16_t>::copy(m_data.get(), text, length + 1);
        return m_data.get();
    }

    std::unique_ptr<char16_t[]> m_data;
    std::size_t m_room = 0;
};

// Strings that hold the texts of the literal elements told lately, each in
// the slot that its address picks: the few literals of a grammar take turns,
// and a string that holds its text already is not filled again. A string is
// handed out for the length of one call. codeparser_bench runs faster so than
// with one string filled for every call, or a new string for every call.
class LiteralTexts
{
public:
    // A string equal to text (null counts as empty). It is compared with the
    // text each time, so that it is equal also when the caller changed the
    // text in its table meanwhile.
    const CString& Hold(const char16_t* text)
    {
        if (!text)
            text = u"";
        CString& str =
            m_slots[(reinterpret_cast<std::uintptr_t>(text) / sizeof(char16_t)) % kSlots];
        if (!EqualText(str, text))
            AssignText(str, text);
        return str;
    }

private:
    static constexpr std::size_t kSlots = 8;
    CString m_slots[kSlots];
};

// The token as a copy that stays valid whatever a callback does to the token
// array: text is the upper-cased token in upper, the copy already, or a
// token of the array.
inline const char16_t* HoldCopy(const char16_t* text, const CString& upper, TokenCopy& copy)
{
    if (text == upper.GetString() || text == copy.Get())
        return text;
    return copy.Hold(text);
}

// Exact, case-sensitive membership in a null-terminated list (text not
// null). The first code unit rules out most entries without a call.
inline bool InList(const char16_t* const* list, const char16_t* text)
{
    for (; *list; ++list)
        if (**list == *text && EqualText(text, *list))
            return true;
    return false;
}

// Equal case-sensitive, or, for bNoCase, equal when case is ignored (texts
// equal as they stand are equal so too).
inline bool SameText(const char16_t* token, const char16_t* text, bool bNoCase)
{
    return bNoCase ? EqualNoCase(token, text) : EqualText(token, text);
}

inline bool StopsAt(const PRS_STOP& stop, const char16_t* token, std::uint32_t nLine)
{
    return stop.nFlags != 0 && (!(stop.nFlags & PRS_STOP_LINE) || nLine == stop.nLine) &&
           (!(stop.nFlags & PRS_STOP_TEXT) || EqualText(token, stop.strText));
}

// The tokenizer reads the code parser's break flag only while a driver runs:
// this link connects it for the parse and, on every way out, gives it back
// the flag and counter it used before (its own, or a host's), so a tokenizer
// never reads the flag of a code parser that is gone.
class TokenizerLink
{
public:
    TokenizerLink(CParser& parser, CAsyncState& state)
        : m_parser(parser), m_previous(parser.m_AsyncState)
    {
        m_parser.m_AsyncState.Connect(state);
    }
    TokenizerLink(const TokenizerLink&) = delete;
    TokenizerLink& operator=(const TokenizerLink&) = delete;
    // Connect copies the pointers only: the tokenizer's own flag and counter
    // keep the values they have now.
    ~TokenizerLink() { m_parser.m_AsyncState.Connect(m_previous); }

private:
    CParser& m_parser;
    CAsyncState m_previous; // holds the pointers the tokenizer had
};

// Counts the table runs active now, also when one ends by an exception.
class DepthCount
{
public:
    explicit DepthCount(int& nDepth) : m_nDepth(nDepth) { ++m_nDepth; }
    DepthCount(const DepthCount&) = delete;
    DepthCount& operator=(const DepthCount&) = delete;
    ~DepthCount() { --m_nDepth; }

private:
    int& m_nDepth;
};

} // namespace

CCodeParser::CCodeParser(CParser* pParser, const PRS_ELEM* pParseTable, const char16_t* pszFileName)
    : m_pAction(nullptr), m_pClientData(nullptr), m_pStopAt(nullptr), m_pObserver(nullptr),
      m_bUpperCase(false), m_bSeparators(false), m_bAbort(false), m_nError(0), m_pParser(pParser),
      m_pParseTable(pParseTable), m_pKeywords(nullptr), m_pSeparators(nullptr), m_nDebugLevel(0),
      m_nDebugLine(0), m_nDebugMode(0), m_bDebugOff(false), m_nMaxDepth(1024), m_nDepth(0),
      m_eWalkStop(WalkStop::None), m_pRecovery(nullptr), m_nRecovered(0), m_nFirstRecovered(0)
{
    if (pszFileName)
        ParseFile(pszFileName);
}

// The trace file closes itself; its destructor cannot throw.
CCodeParser::~CCodeParser() = default;

const CSourceRef& CCodeParser::GetPosition()
{
    return m_Position;
}

void CCodeParser::SetParser(CParser* pParser)
{
    m_pParser = pParser;
}

void CCodeParser::SetParseTable(const PRS_ELEM* pParseTable)
{
    m_pParseTable = pParseTable;
}

void CCodeParser::SetKeywords(const char16_t* const* keywords)
{
    m_pKeywords = keywords;
}

void CCodeParser::SetSeparators(const char16_t* const* separators)
{
    m_pSeparators = separators;
}

int CCodeParser::GetError()
{
    return m_nError;
}

void CCodeParser::EnableSeparators(bool bEnable)
{
    m_bSeparators = bEnable;
}

void CCodeParser::SetRecovery(CParseRecovery* pRecovery)
{
    m_pRecovery = pRecovery;
}

CParseRecovery* CCodeParser::GetRecovery() const
{
    return m_pRecovery;
}

bool CCodeParser::IsSkipped(int nToken) const
{
    for (const auto& skip : m_aSkipped)
        if (nToken >= skip.first && nToken < skip.second)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Token reader and error reporting

// The texts that the runs of one walk share, on the stack of the walk's first
// run: a callback gets one only for the length of its call, during which no
// other read of the walk can happen. Kept across runs, they rarely need new
// room, and a literal's string most often holds its text already.
struct CCodeParser::WalkTexts
{
    // True when the class of action keeps operation as CParseAction has it:
    // the call is left out, having no effect.
    bool ActionKeeps(const CParseAction& action, std::uint32_t operation)
    {
        return (kept.Of(action) & operation) != 0;
    }

    CString strUpper;      // the token read, upper-cased
    TokenCopy copy;        // the token read, copied for a callback
    LiteralTexts literals; // the texts of the literal elements told lately
    CKeptOperations kept;  // what the classes of the callbacks met keep
};

// GetToken's body; returns the token's text, or null when none is left.
// The text is the token array's own, not copied, until a callback is about
// to see it (the observer, or a report of the stop test): from then on it is
// a copy in texts, which stays valid however the callback changes the
// token array. An upper-cased token is always a copy. The read where every
// token counts as it stands and no position is recorded is done here; the
// other reads, and what the observer and the stop test see, have functions
// of their own.
inline const char16_t* CCodeParser::ReadToken(int& nIndex, WalkTexts& texts, bool bSeparators)
{
    const CParser& parser = *m_pParser;
    const char16_t* text;
    if (!m_bUpperCase && (!m_pSeparators || bSeparators || m_bSeparators) &&
        (parser.m_bRecordLines | parser.m_bRecordSpans) == 0)
    {
        const int nAt = nIndex;
        if (nAt > parser.m_Tokens.LastIndex())
            return nullptr;
        nIndex = nAt + 1;
        m_Position.m_nLine = 0;
        m_Position.m_nStart = 0;
        m_Position.m_nEnd = 0;
        text = parser.m_Tokens.TokenAt(nAt);
    }
    else if (!m_bUpperCase && (!m_pSeparators || bSeparators || m_bSeparators) &&
             parser.m_bRecordSpans)
    {
        // The read of a parse with diagnostics or a tree; the lookups are
        // index-checked, as in SeekToken.
        const int nAt = nIndex;
        if (nAt > parser.m_Tokens.LastIndex())
            return nullptr;
        nIndex = nAt + 1;
        m_Position.m_nLine = parser.m_bRecordLines ? parser.m_aTokLines[nAt] : 0;
        const TokenSpan& span = parser.m_aTokSpans[nAt];
        m_Position.m_nStart = span.nStart;
        m_Position.m_nEnd = span.nEnd;
        text = parser.m_Tokens.TokenAt(nAt);
    }
    else
    {
        text = SeekToken(nIndex, texts, bSeparators);
        if (!text)
            return nullptr;
    }
    if (m_pObserver || m_pStopAt)
        text = ShowToken(text, texts);
    return text;
}

// The read that passes over separator tokens, upper-cases, or records the
// position from the tokenizer's lines and spans.
const char16_t* CCodeParser::SeekToken(int& nIndex, WalkTexts& texts, bool bSeparators)
{
    CParser& parser = *m_pParser;
    CTokenArray& tokens = parser.m_Tokens;
    const int nLast = tokens.LastIndex();
    // Null when every token counts.
    const char16_t* const* separators = m_pSeparators;
    if (separators && (bSeparators || m_bSeparators))
        separators = nullptr;
    const char16_t* text;
    int nAt = nIndex;
    for (;;)
    {
        if (nAt > nLast)
        {
            nIndex = nAt;
            return nullptr;
        }
        text = tokens.TokenAt(nAt);
        if (m_bUpperCase)
        {
            AssignText(texts.strUpper, text); // the string's room is reused
            texts.strUpper.MakeUpper();
            text = texts.strUpper;
        }
        ++nAt;
        if (!separators || !InList(separators, text))
            break;
    }
    nIndex = nAt;
    --nAt;

    // Index-checked lookups: arrays shorter than the token array (a flag
    // switched on after tokenizing) raise CInvalidArgException to the
    // caller.
    m_Position.m_nLine = parser.m_bRecordLines ? parser.m_aTokLines[nAt] : 0;
    if (parser.m_bRecordSpans)
    {
        const TokenSpan& span = parser.m_aTokSpans[nAt];
        m_Position.m_nStart = span.nStart;
        m_Position.m_nEnd = span.nEnd;
    }
    else
    {
        m_Position.m_nStart = 0;
        m_Position.m_nEnd = 0;
    }
    return text;
}

// The token read, told to the observer and put to the stop test; returns the
// text that the read hands on, a copy once a callback has seen it.
const char16_t* CCodeParser::ShowToken(const char16_t* text, WalkTexts& texts)
{
    if (m_pObserver && !m_pObserver->m_bMute)
    {
        text = HoldCopy(text, texts.strUpper, texts.copy);
        m_pObserver->OnToken(text);
        m_pObserver->OnPosition(m_Position);
    }
    if (m_pStopAt && StopsAt(*m_pStopAt, text, m_Position.m_nLine))
    {
        text = HoldCopy(text, texts.strUpper, texts.copy);
        ProgramError(kSource, 130, nullptr);
    }
    return text;
}

bool CCodeParser::GetToken(int& nIndex, CString& strToken, bool bSeparators)
{
    WalkTexts texts;
    const char16_t* text = ReadToken(nIndex, texts, bSeparators);
    if (!text)
        return false;
    AssignText(strToken, text);
    return true;
}

void CCodeParser::SetError(int nCode)
{
    if (!m_pObserver)
    {
        m_nError = nCode;
        return;
    }
    if (m_pObserver->m_bMute)
        return; // a committed failure keeps the code that caused it
    m_pObserver->OnError(nCode, 0);
    m_nError = nCode;
}

// Codes that end a parse from outside the grammar (a break, the depth limit)
// are recorded even while the observer is muted; a muted observer still
// hears nothing.
void CCodeParser::RecordStop(int nCode)
{
    if (m_pObserver && !m_pObserver->m_bMute)
        m_pObserver->OnError(nCode, 0);
    m_nError = nCode;
}

// ---------------------------------------------------------------------------
// Table interpreter

// The state of one table run; every sub-table run has its own.
struct CCodeParser::TableRun
{
    TableRun(const PRS_ELEM* table, int nIndex, const char16_t* name, WalkTexts& texts)
        : pTable(table), pszName(name), texts(texts), index(nIndex)
    {
    }

    const PRS_ELEM* const pTable;
    const char16_t* const pszName;
    WalkTexts& texts;
    int index; // working copy of the caller's index
    bool result = true;
    bool passing = false; // elements are being passed over
    bool inLoop = false;  // a repeated group has begun an iteration
    bool committed = false;
    const PRS_ELEM* loopStart = nullptr;
    RunEnd end = RunEnd::ReachedEnd; // how the run ends when a step says EndRun
    // What the trace line of the element shows besides the result (set
    // afresh per element only while tracing).
    const char16_t* pszRead = nullptr; // the token read, null when none
    const char16_t* pszNote = nullptr;
};

bool CCodeParser::ParseTab(const PRS_ELEM* pTable, int& nIndex, const char16_t* pszTableName)
{
    WalkTexts texts;
    return RunTab(pTable, nIndex, pszTableName, texts);
}

// Whether the run traces is decided once, as it begins: a traced run and an
// untraced one are two copies of the run, so that the untraced one tests and
// notes nothing for the trace per element.
inline bool CCodeParser::RunTab(const PRS_ELEM* pTable, int& nIndex, const char16_t* pszTableName,
                                WalkTexts& texts)
{
    if (m_DebugFile.IsOpen() && !m_bDebugOff)
        return WalkRun<true>(pTable, nIndex, pszTableName, texts);
    return WalkRun<false>(pTable, nIndex, pszTableName, texts);
}

template <bool kTraced>
bool CCodeParser::WalkRun(const PRS_ELEM* pTable, int& nIndex, const char16_t* pszTableName,
                          WalkTexts& texts)
{
    m_bAbort = false;
    const DepthCount depth(m_nDepth);
    TableRun run(pTable, nIndex, pszTableName, texts);
    if (kTraced)
        TraceRun(u"BEGIN", pszTableName, nullptr);
    const bool ok = EndRun(run, WalkTable<kTraced>(run), nIndex);
    if (kTraced)
        TraceRun(u"END", pszTableName, ok ? u"true" : u"false");
    return ok;
}

// Begins the run with its action object, then takes the elements one at a
// time up to PRS_END or to the first step that ends the run. Forced inline
// into WalkRun: codeparser_bench runs faster so, in whole processes side by
// side.
template <bool kTraced>
__attribute__((always_inline)) inline CCodeParser::RunEnd CCodeParser::WalkTable(TableRun& run)
{
    if (!run.pTable || !m_pAction)
    {
        SetError(PRS_ERR_NO_TABLE);
        return RunEnd::NoTable;
    }
    // A class that keeps NewAction would get the object itself back.
    if (!run.texts.ActionKeeps(*m_pAction, kKeepsNewAction))
        m_pAction = m_pAction->NewAction(run.pszName);
    if (!m_pAction)
    {
        SetError(PRS_ERR_NO_ACTION);
        return RunEnd::NoAction;
    }
    m_pAction->m_pCodeParser = this;
    if (!run.texts.ActionKeeps(*m_pAction, kKeepsBeginTable))
        m_pAction->BeginTable(run.pszName);

    const PRS_ELEM* e = run.pTable;
    while (e->nKind != PRS_END)
    {
        // A passed-over element is not examined: its control code judges
        // the result that stands.
        Step step = Step::Judge;
        if (!run.passing)
        {
            if (kTraced)
            {
                run.pszRead = nullptr;
                run.pszNote = nullptr;
            }
            step = ExamineElement(*e, run);
            if (kTraced)
                TraceElement(*e, run.pszRead, run.result, run.pszNote);
            if (step == Step::EndRun)
                return run.end;
            if (step == Step::JudgeLiteral)
            {
                TellLiteral(*e, run);
                step = Step::Judge;
            }
        }
        if (step == Step::Direct)
        {
            ++e;
            continue;
        }

        switch (ApplyControlCode(*e, run))
        {
        case Flow::FailRequired:
            return RunEnd::FailedRequired;
        case Flow::Fail:
            return RunEnd::Failed;
        case Flow::JumpBack:
            // Every repetition passes here: a repetition that reads nothing
            // ends when the break flag is set.
            if (WalkStoppedFromOutside())
                return RunEnd::Stopped;
            e = run.loopStart;
            break;
        case Flow::GoOn:
            ++e;
            break;
        }
        // A look-ahead just before the end (a faulty table) ends the table
        // rather than stepping past it.
        if (step == Step::JudgeThenSkip && e->nKind != PRS_END)
            ++e;
    }
    return RunEnd::ReachedEnd;
}

// Forced inline, as ExamineNameOrValue: the walk with the examination in its
// loop is the faster one in codeparser_bench (the other examinations, the
// token read and the control codes gain nothing from it).
__attribute__((always_inline)) inline CCodeParser::Step
CCodeParser::ExamineElement(const PRS_ELEM& elem, TableRun& run)
{
    switch (elem.nKind)
    {
    case PRS_TOKEN:
    case PRS_TOKEN_NOCASE:
    case PRS_SEPARATOR:
        return ExamineLiteral(elem, run);
    case PRS_IDENT:
    case PRS_VALUE:
        return ExamineNameOrValue(elem, run);
    case PRS_TABLE:
        return ExamineSubTable(elem, run);
    case PRS_EXCEPT:
        return ExamineExcept(elem, run);
    case PRS_PEEK:
    case PRS_PEEK_NOCASE:
        return ExaminePeek(elem, run);
    case PRS_FLAG:
        return ExamineFlag(elem, run);
    default:
        // Not examined: the control code judges the result that stands.
        ProgramError(kSource, 832, nullptr);
        run.pszNote = u"invalid kind";
        return Step::Judge;
    }
}

// PRS_TOKEN, PRS_TOKEN_NOCASE, PRS_SEPARATOR: one token equal to the text
// (PRS_SEPARATOR also reads separator tokens).
inline CCodeParser::Step CCodeParser::ExamineLiteral(const PRS_ELEM& elem, TableRun& run)
{
    const auto* text = static_cast<const char16_t*>(elem.pData);
    const int mark = run.index;
    run.pszRead = ReadToken(run.index, run.texts, elem.nKind == PRS_SEPARATOR);
    if (!run.pszRead)
    {
        SetError(PRS_ERR_NO_TOKEN);
        run.result = false;
        return Step::JudgeLiteral;
    }
    run.result = SameText(run.pszRead, text, elem.nKind == PRS_TOKEN_NOCASE);
    if (!run.result)
    {
        run.index = mark;
        SetError(PRS_ERR_MISMATCH);
    }
    return Step::JudgeLiteral;
}

// After the trace line: the action object hears the element's text, not the
// token as read.
inline void CCodeParser::TellLiteral(const PRS_ELEM& elem, TableRun& run)
{
    if (run.texts.ActionKeeps(*m_pAction, kKeepsOnLiteral))
        return;
    const CString& strText = run.texts.literals.Hold(static_cast<const char16_t*>(elem.pData));
    m_pAction->OnLiteral(strText, run.result, elem.nFlow);
}

// PRS_IDENT: a token that is no keyword and that CheckToken accepts; a
// keyword fails the whole run. PRS_VALUE: a token that CheckToken accepts.
// Forced inline for the reason given at ExamineElement.
__attribute__((always_inline)) inline CCodeParser::Step
CCodeParser::ExamineNameOrValue(const PRS_ELEM& elem, TableRun& run)
{
    const int mark = run.index;
    run.pszRead = ReadToken(run.index, run.texts, kPassOverSeparators);
    if (!run.pszRead)
    {
        SetError(PRS_ERR_NO_TOKEN);
        run.result = false;
        return Step::Judge;
    }
    if (elem.nKind == PRS_IDENT && m_pKeywords && InList(m_pKeywords, run.pszRead))
    {
        SetError(PRS_ERR_KEYWORD);
        run.result = false;
        run.pszNote = u"keyword";
        run.end = RunEnd::Failed;
        return Step::EndRun;
    }
    // CheckToken may change the token array: it gets the copy. A class
    // that keeps CheckToken accepts every token.
    if (run.texts.ActionKeeps(*m_pAction, kKeepsCheckToken))
    {
        run.result = true;
    }
    else
    {
        run.pszRead = HoldCopy(run.pszRead, run.texts.strUpper, run.texts.copy);
        run.result = m_pAction->CheckToken(run.pszRead, elem.pData);
    }
    if (!run.result)
    {
        SetError(PRS_ERR_REFUSED);
        run.index = mark;
    }
    return Step::Judge;
}

// PRS_TABLE: the sub-table matches. The sub-run works on this run's index
// and puts its own action object in place; this run's object is current
// again for OnSubTable.
inline CCodeParser::Step CCodeParser::ExamineSubTable(const PRS_ELEM& elem, TableRun& run)
{
    if (!elem.pszName)
        ProgramError(kSource, 791, nullptr);
    if (m_bAbort)
    {
        run.result = false;
        run.pszNote = u"abort";
        return Step::Judge;
    }
    if (m_nMaxDepth > 0 && m_nDepth >= m_nMaxDepth)
    {
        m_eWalkStop = WalkStop::TooDeep;
        RecordStop(PRS_ERR_TOO_DEEP);
        run.result = false;
        run.pszNote = u"too deep";
        run.end = RunEnd::Stopped;
        return Step::EndRun;
    }
    // Every sub-table passes here: a walk that runs long (a grammar of
    // exponential cost) ends when the break flag is set.
    if (WalkStoppedFromOutside())
    {
        run.result = false;
        run.pszNote = u"break";
        run.end = RunEnd::Stopped;
        return Step::EndRun;
    }
    CParseAction* const pKept = m_pAction;
    // The sub-run gets a copy of the index, so that the run's own state does
    // not escape and can stay in registers.
    const int nBegin = run.index;
    int index = nBegin;
    run.result = RunTab(static_cast<const PRS_ELEM*>(elem.pData), index, elem.pszName, run.texts);
    run.index = index;
    m_pAction = pKept;
    if (!run.texts.ActionKeeps(*m_pAction, kKeepsOnSubTable))
        m_pAction->OnSubTable(elem.pszName, run.result);
    // A run that failed, or that aborted the parse, may recover; without
    // recovery this test is all it costs.
    if (__builtin_expect(m_pRecovery != nullptr, 0) && (!run.result || m_bAbort))
        RecoverRun(elem, run, nBegin);
    if (m_eWalkStop != WalkStop::None)
    {
        // Every active run fails at once, without entering anything more.
        run.end = RunEnd::Stopped;
        return Step::EndRun;
    }
    return Step::Judge;
}

// PRS_EXCEPT: a token is there and differs from the text.
inline CCodeParser::Step CCodeParser::ExamineExcept(const PRS_ELEM& elem, TableRun& run)
{
    const int mark = run.index;
    run.pszRead = ReadToken(run.index, run.texts, kPassOverSeparators);
    run.result = run.pszRead != nullptr;
    if (!run.result)
        return Step::Judge;
    if (EqualText(run.pszRead, static_cast<const char16_t*>(elem.pData)))
    {
        run.index = mark;
        run.result = false;
    }
    return Step::Judge;
}

// PRS_PEEK, PRS_PEEK_NOCASE: the next token equals the text; nothing is
// consumed. True walks the next element, false steps over it.
inline CCodeParser::Step CCodeParser::ExaminePeek(const PRS_ELEM& elem, TableRun& run)
{
    const int mark = run.index;
    run.pszRead = ReadToken(run.index, run.texts, kPassOverSeparators);
    run.result = run.pszRead && SameText(run.pszRead, static_cast<const char16_t*>(elem.pData),
                                         elem.nKind == PRS_PEEK_NOCASE);
    run.index = mark;
    return run.result ? Step::Direct : Step::JudgeThenSkip;
}

// PRS_FLAG: the caller's flag, read each time the element is reached.
inline CCodeParser::Step CCodeParser::ExamineFlag(const PRS_ELEM& elem, TableRun& run)
{
    run.result = *static_cast<const bool*>(elem.pData);
    return run.result ? Step::Direct : Step::JudgeThenSkip;
}

// The control code of the element, applied to the result that stands.
inline CCodeParser::Flow
CCodeParser::ApplyControlCode(const PRS_ELEM& elem, TableRun& run)
{
    switch (FollowControlCode(elem.nFlow, run, m_bAbort))
    {
    case ControlStep::GoOn:
        return Flow::GoOn;
    case ControlStep::StartLoop:
        run.loopStart = &elem;
        return Flow::GoOn;
    case ControlStep::RepeatElement:
        run.loopStart = &elem;
        return Flow::JumpBack;
    case ControlStep::JumpBack:
        return Flow::JumpBack;
    case ControlStep::FailRequired:
        return Flow::FailRequired;
    case ControlStep::Fail:
        return Flow::Fail;
    case ControlStep::Invalid:
        break;
    }
    ProgramError(kSource, 976, nullptr);
    return Flow::GoOn;
}

// The one way out of a run: what each way of ending tells the action object
// and the observer, and the index handed back on a match.
inline bool CCodeParser::EndRun(TableRun& run, RunEnd end, int& nIndex)
{
    // A committed run that fails mutes the observer, so the code and the
    // position it heard last stay those of this failure.
    const bool bMute = run.committed && m_pObserver;
    switch (end)
    {
    case RunEnd::ReachedEnd:
        // A class that keeps EndTable accepts.
        if (run.texts.ActionKeeps(*m_pAction, kKeepsEndTable) || m_pAction->EndTable(run.pszName))
        {
            nIndex = run.index;
            return true;
        }
        if (bMute)
            m_pObserver->m_bMute = true;
        return false;
    case RunEnd::FailedRequired:
        // A committed run that fails at a required element is final: no
        // further sub-table is entered in this parse.
        m_pAction->FailTable(run.pszName);
        if (bMute)
        {
            m_pObserver->m_bMute = true;
            m_bAbort = true;
        }
        return false;
    case RunEnd::Failed:
        m_pAction->FailTable(run.pszName);
        if (bMute)
            m_pObserver->m_bMute = true;
        return false;
    case RunEnd::Stopped:
        m_pAction->FailTable(run.pszName);
        return false;
    case RunEnd::NoTable:
    case RunEnd::NoAction:
        return false;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Recovery

namespace
{
// The element at which the walk goes on when the head of a repeated group
// fails: the members are passed over, judged by the head's false result, up
// to and including the group's end. Null when a passed-over member would
// fail the run, or the table ends first.
const PRS_ELEM* PastGroup(const PRS_ELEM* head)
{
    for (const PRS_ELEM* e = head + 1; e->nKind != PRS_END; ++e)
    {
        switch (e->nFlow)
        {
        case PRS_LOOP_END:
        case PRS_ALT_LAST:
            return e + 1;
        case PRS_OPTION:
        case PRS_ALT:
        case PRS_LOOP:
            break;
        default:
            return nullptr;
        }
    }
    return nullptr;
}
} // namespace

// A failed run of a recovery point is an error of its own when the walk
// without recovery would fail for good after it (FailureIsFinal). The
// tokens from where the run began up to and including the next sync token
// are then skipped, and the run counts as matched. A failure that another
// alternative may still take up, or whose outcome the walk after it
// decides, goes on as without recovery.
void CCodeParser::RecoverRun(const PRS_ELEM& elem, TableRun& run, int nBegin)
{
    const auto* pTable = static_cast<const PRS_ELEM*>(elem.pData);
    if (m_eWalkStop != WalkStop::None || !m_pRecovery->IsPoint(pTable))
        return;
    std::vector<const char16_t*> follow;
    bool bFollow = false;
    if (!FailureIsFinal(elem, run, nBegin, follow, bFollow) || !m_pRecovery->MayRecover())
        return;
    bool bAtEnd = false;
    const int nEnd = FindSkipEnd(pTable, nBegin, run.texts, bAtEnd);
    if (nEnd < 0)
        return; // nothing to skip: the failure stands
    if (bFollow)
    {
        // What the walk after the element would read and record at the
        // token: the literals it compares, or the check for a token left
        // over after the top table.
        std::size_t i = 0;
        do
        {
            int index = nBegin;
            ReadToken(index, run.texts, kPassOverSeparators);
            SetError(PRS_ERR_MISMATCH);
            if (i < follow.size())
                m_pRecovery->NoteFollow(follow[i]);
        } while (++i < follow.size());
    }
    // Without recovery the committed run that holds a required element
    // would fail at it and mute the observer (EndRun): the error is the
    // failure as the muted diagnostics report it, not with what an
    // alternative tried before.
    const bool bRequired =
        elem.nFlow == PRS_MUST || elem.nFlow == PRS_COMMIT || elem.nFlow == PRS_ALT_LAST;
    if (bRequired && !bFollow && run.committed && m_pObserver)
        m_pObserver->m_bMute = true;
    m_pRecovery->RecordError();
    if (m_nRecovered++ == 0)
        m_nFirstRecovered = m_nError;
    // The skipped tokens are read as the walk reads them: the observer
    // hears each, the action object none.
    for (int index = nBegin; index < nEnd;)
        if (!ReadToken(index, run.texts, kPassOverSeparators))
            break;
    m_aSkipped.emplace_back(nBegin, nEnd);
    m_pRecovery->EndSkip(bAtEnd);
    m_bAbort = false;
    run.index = nEnd;
    run.result = true;
    run.pszNote = u"recovered"; // for the trace line of the element
}

// Whether the parse without recovery fails for good after the failed run
// of elem: it aborted the parse (a committed run failed at a required
// element); or the element fails the run that holds it, and that run is the
// top run or aborts in turn (it committed); or the walk goes on after an
// optional element or a repetition that the failure ended, over the token
// where the failed run began, and fails there for sure (ProbeFollow; the
// literals it compares go into follow, and bFollow says so). A limit token
// or the end of the input there ends the walk as the grammar means it.
bool CCodeParser::FailureIsFinal(const PRS_ELEM& elem, const TableRun& run, int nBegin,
                                 std::vector<const char16_t*>& follow, bool& bFollow)
{
    bFollow = false;
    if (m_bAbort)
        return true;
    const bool bRunFailsForGood = (run.committed && m_pObserver) || m_nDepth == 1;
    switch (elem.nFlow)
    {
    case PRS_MUST:
    case PRS_COMMIT:
    case PRS_ALT_LAST: // examined, so not passed over: the choice fails
        return bRunFailsForGood;
    case PRS_LOOP:
    case PRS_LOOP_END:
        if (run.inLoop)
            return m_nDepth == 1; // the iteration fails the run, without aborting
        break;
    case PRS_OPTION:
        break;
    default: // an alternative: the next one is tried
        return false;
    }
    int index = nBegin;
    int nStart = 0;
    const char16_t* token = PeekQuietly(index, run.texts, nStart);
    if (!token)
        return false;
    int nPair = -1;
    if (m_pRecovery->Classify(static_cast<const PRS_ELEM*>(elem.pData), token, nPair) &
        CParseRecovery::roleLimit)
        return false;
    const PRS_ELEM* next = elem.nFlow == PRS_LOOP ? PastGroup(&elem) : &elem + 1;
    bFollow = true;
    return next && ProbeFollow(next, run, token, follow) == Follow::Error;
}

// The walk from e on, over the token where the repetition stopped: plain
// literals are followed; a literal that takes the token ends the repetition
// as the grammar means it. The walk fails for sure at a required literal in
// a committed run (the observer is muted there) or in the top run, and at
// the end of the top table (the token is left over).
CCodeParser::Follow CCodeParser::ProbeFollow(const PRS_ELEM* e, const TableRun& run,
                                             const char16_t* pszToken,
                                             std::vector<const char16_t*>& follow) const
{
    const bool bFinal = (run.committed && m_pObserver) || m_nDepth == 1;
    while (e && e->nKind != PRS_END)
    {
        if (e->nKind != PRS_TOKEN && e->nKind != PRS_TOKEN_NOCASE)
            return Follow::Unknown;
        const auto* text = static_cast<const char16_t*>(e->pData);
        if (SameText(pszToken, text, e->nKind == PRS_TOKEN_NOCASE))
            return Follow::NaturalEnd;
        follow.push_back(text);
        switch (e->nFlow)
        {
        case PRS_OPTION:
        case PRS_ALT:
        case PRS_LOOP_END:
            ++e;
            break;
        case PRS_LOOP:
            e = PastGroup(e);
            break;
        case PRS_MUST:
        case PRS_COMMIT:
        case PRS_ALT_LAST:
            return bFinal ? Follow::Error : Follow::Unknown;
        default:
            return Follow::Unknown;
        }
    }
    return e && m_nDepth == 1 ? Follow::Error : Follow::Unknown;
}

// Where the skip from nBegin ends: after the first sync token past the
// failure at the nesting where the skip began, or before a limit token
// there, or at the end of the input (bAtEnd); -1 when the skip would take
// no token. The opener that the run's table begins with is its own: its closer
// ends the skip, taken when it is a sync token. A closer of a pair around
// the skip stands outside it: a limit token so ends the skip whatever the
// skip opened. A pair opened before the failure and left open (up to the end
// of the input, or with a second sync token inside it past the failure: a
// ')' left out, the sync tokens of the lines after) is given up at the
// failure; one opened past the failure and left open up to the end of the
// input makes the skip count no pairs past the failure.
namespace
{
// Whether the table's first element is the literal token: an opener there is
// the run's own (a group, a block), not one of a run nested in it.
bool BeginsWithLiteral(const PRS_ELEM* pTable, const char16_t* pszToken)
{
    if (pTable->nKind != PRS_TOKEN && pTable->nKind != PRS_TOKEN_NOCASE)
        return false;
    return SameText(pszToken, static_cast<const char16_t*>(pTable->pData),
                    pTable->nKind == PRS_TOKEN_NOCASE);
}

// What one token does to a skip.
enum class SkipStep
{
    Take,         // it is skipped, and the skip goes on
    TakeAndEnd,   // it is skipped, and the skip ends after it
    TakeLeftOpen, // as TakeAndEnd, and a pair counted is taken as left open
    EndBefore,    // the skip ends before it
};

// The pairs that a skip has counted so far, and the rules that judge each
// token it meets.
struct SkipPairs
{
    std::vector<int> open;   // the pairs opened in the skip, outermost first
    bool bOwn = false;       // open.front() is the opener the run began with
    std::size_t nBefore = 0; // how many of them opened before the failure
    int nSyncInside = 0;     // sync tokens past the failure inside those only
    bool bPastFailure = false;
    bool bNested = true; // openers and closers count

    // The skip reaches the failure: sync and limit tokens count from here.
    void PassFailure(bool bForgetBefore, bool bCountPairs)
    {
        bPastFailure = true;
        nBefore = open.size();
        if (bForgetBefore)
        {
            open.clear();
            nBefore = 0;
            bOwn = false;
        }
        bNested = bCountPairs;
    }

    // bOpensOwn: the token is the opener that the run began with.
    SkipStep Judge(unsigned role, int nPair, bool bOpensOwn)
    {
        if (!bNested)
            role &= ~(CParseRecovery::roleOpen | CParseRecovery::roleClose);
        const bool bSync = bPastFailure && (role & CParseRecovery::roleSync);
        const bool bLimit = bPastFailure && (role & CParseRecovery::roleLimit);
        if (role & CParseRecovery::roleClose)
        {
            const auto opened = std::find(open.rbegin(), open.rend(), nPair);
            if (opened != open.rend())
                return Close(opened, bSync, bLimit);
            if (bLimit)
                return SkipStep::EndBefore;
        }
        // A limit token that the failed run read before its failure (the
        // keyword it began with, say) belongs to it.
        else if (bLimit && open.empty())
            return SkipStep::EndBefore;
        if (role & CParseRecovery::roleOpen)
        {
            bOwn = bOwn || bOpensOwn;
            open.push_back(nPair);
        }
        else if (bSync)
            return SyncAt();
        return SkipStep::Take;
    }

private:
    // A closer of a pair opened in the skip closes it and every pair inside.
    SkipStep Close(std::vector<int>::reverse_iterator opened, bool bSync, bool bLimit)
    {
        const bool bOwnCloser = bOwn && std::next(opened) == open.rend();
        open.erase(std::next(opened).base(), open.end());
        nBefore = std::min(nBefore, open.size());
        if (!bOwnCloser)
            return SkipStep::Take;
        bOwn = false;
        if (bLimit && !bSync)
            return SkipStep::EndBefore;
        return bSync ? SkipStep::TakeAndEnd : SkipStep::Take;
    }

    // A sync token past the failure ends the skip at the nesting where it
    // began; a second one inside the pairs opened before the failure gives
    // them up as left open.
    SkipStep SyncAt()
    {
        if (open.empty())
            return SkipStep::TakeAndEnd;
        const std::size_t nOwn = bOwn ? 1 : 0;
        if (open.size() == nBefore && nBefore > nOwn && ++nSyncInside == 2)
            return SkipStep::TakeLeftOpen;
        return SkipStep::Take;
    }
};
} // namespace

int CCodeParser::FindSkipEnd(const PRS_ELEM* pTable, int nBegin, WalkTexts& texts, bool& bAtEnd)
{
    const int nFailure = m_pRecovery->FailureOffset();
    SkipEnd end = ScanSkip(pTable, nBegin, texts, nFailure, SkipNesting::Kept);
    if (end.bLeftOpen)
        end = ScanSkip(pTable, nBegin, texts, nFailure, SkipNesting::ForgetBefore);
    if (end.bLeftOpen)
        end = ScanSkip(pTable, nBegin, texts, nFailure, SkipNesting::Flat);
    bAtEnd = end.bAtEnd;
    return end.nIndex;
}

CCodeParser::SkipEnd CCodeParser::ScanSkip(const PRS_ELEM* pTable, int nBegin, WalkTexts& texts,
                                           int nFailure, SkipNesting eNesting)
{
    SkipPairs pairs;
    pairs.bPastFailure = nFailure < 0;
    int index = nBegin;
    bool bAny = false; // a token was skipped
    SkipEnd result{-1, false, false};
    for (;;)
    {
        int next = index;
        int nStart = 0;
        const char16_t* token = PeekQuietly(next, texts, nStart);
        if (!token)
        {
            result.bAtEnd = true;
            result.bLeftOpen = !pairs.open.empty();
            index = next;
            break;
        }
        if (!pairs.bPastFailure && (nStart < 0 || nStart >= nFailure))
            pairs.PassFailure(eNesting != SkipNesting::Kept, eNesting != SkipNesting::Flat);
        int nPair = -1;
        const unsigned role = m_pRecovery->Classify(pTable, token, nPair);
        const bool bOpensOwn = (role & CParseRecovery::roleOpen) && !bAny && !pairs.bPastFailure &&
                               BeginsWithLiteral(pTable, token);
        const SkipStep step = pairs.Judge(role, nPair, bOpensOwn);
        if (step == SkipStep::EndBefore)
            break;
        index = next;
        bAny = true;
        if (step == SkipStep::TakeLeftOpen)
            result.bLeftOpen = true;
        if (step != SkipStep::Take)
            break;
    }
    result.nIndex = bAny ? index : -1;
    return result;
}

// The next token as the walk reads it, without telling anyone and without
// moving the position; nStart is its start in the text, -1 when spans are
// not recorded.
const char16_t* CCodeParser::PeekQuietly(int& nIndex, WalkTexts& texts, int& nStart)
{
    const std::uint32_t nLine = m_Position.m_nLine;
    const std::int32_t nFrom = m_Position.m_nStart;
    const std::int32_t nTo = m_Position.m_nEnd;
    const char16_t* token = SeekToken(nIndex, texts, kPassOverSeparators);
    nStart = m_pParser->m_bRecordSpans ? m_Position.m_nStart : -1;
    m_Position.m_nLine = nLine;
    m_Position.m_nStart = nFrom;
    m_Position.m_nEnd = nTo;
    return token;
}

// The break flag read by the walk: once it is set, every active run fails at
// once. Code 11 is noted at once, so that the callbacks of the runs that fail
// on the way out already read it from GetError; the driver tells it to the
// observer, once, after the walk (WalkEndedByBreak).
bool CCodeParser::WalkStoppedFromOutside()
{
    if (!m_AsyncState.IsBreakSet())
        return false;
    m_eWalkStop = WalkStop::Break;
    m_nError = PRS_ERR_BREAK;
    return true;
}

// True also when the host cleared the flag again before the walk ended.
bool CCodeParser::WalkEndedByBreak() const
{
    return m_eWalkStop == WalkStop::Break;
}

// ---------------------------------------------------------------------------
// Parse drivers

// What ParseLine, ParseNamedString and ParseFile differ in; each driver
// fills in its own, field by field.
struct CCodeParser::TextDriver
{
    enum class Input
    {
        Text, // the text pszText
        File, // the file named pszSource
    };

    static TextDriver Line(const char16_t* pszLine, void* pContext);
    static TextDriver NamedString(const char16_t* pszText, const char16_t* pszSourceName);
    static TextDriver File(const char16_t* pszFileName);

    const char16_t* pszDriver = nullptr; // the driver's name, for the trace
    Input input = Input::Text;           // what the tokenizer cuts
    const char16_t* pszText = nullptr;   // the text to cut, for Input::Text
    const char16_t* pszSource = nullptr; // source name (the file name for a file), or null
    void* pContext = nullptr;            // context of the position
    bool bRunWithoutTokens = true;       // run the table also over no token at all
};

CCodeParser::TextDriver CCodeParser::TextDriver::Line(const char16_t* pszLine, void* pContext)
{
    TextDriver driver;
    driver.pszDriver = u"ParseLine";
    driver.pszText = pszLine;
    driver.pContext = pContext;
    driver.bRunWithoutTokens = false; // a line without tokens is not checked
    return driver;
}

CCodeParser::TextDriver CCodeParser::TextDriver::NamedString(const char16_t* pszText,
                                                             const char16_t* pszSourceName)
{
    TextDriver driver;
    driver.pszDriver = u"ParseNamedString";
    driver.pszText = pszText;
    driver.pszSource = pszSourceName;
    return driver;
}

CCodeParser::TextDriver CCodeParser::TextDriver::File(const char16_t* pszFileName)
{
    TextDriver driver;
    driver.pszDriver = u"ParseFile";
    driver.input = Input::File;
    driver.pszSource = pszFileName;
    return driver;
}

bool CCodeParser::ParseLine(const char16_t* pszLine, void* pContext)
{
    return ParseText(TextDriver::Line(pszLine, pContext));
}

bool CCodeParser::ParseNamedString(const char16_t* pszText, const char16_t* pszSourceName)
{
    if (!pszSourceName)
    {
        SetError(PRS_ERR_NO_NAME);
        return false;
    }
    return ParseText(TextDriver::NamedString(pszText, pszSourceName));
}

bool CCodeParser::ParseFile(const char16_t* pszFileName)
{
    return ParseText(TextDriver::File(pszFileName));
}

// The skeleton of the drivers that cut a text: start the trace, begin the
// parse, connect the tokenizer, cut, record a stop, run the table, end.
bool CCodeParser::ParseText(const TextDriver& driver)
{
    TraceStart(driver.pszDriver, driver.pszSource);
    BeginParse(driver.pContext, driver.pszSource);
    if (!m_pParser || !m_pParseTable)
    {
        SetError(PRS_ERR_SETUP);
        return TraceEnd(false);
    }
    CStdioFile file; // text mode; closed when the driver returns
    if (driver.input == TextDriver::Input::File)
    {
        if (!driver.pszSource)
        {
            SetError(PRS_ERR_NO_NAME);
            return TraceEnd(false);
        }
        if (!file.Open(driver.pszSource, 0))
        {
            SetError(PRS_ERR_OPEN);
            return TraceEnd(false);
        }
    }
    const TokenizerLink link(*m_pParser, m_AsyncState);
    const bool bInputCutShort = !CutText(driver, file);
    if (bInputCutShort)
        RecordStop(PRS_ERR_BREAK);
    if (!driver.bRunWithoutTokens && m_pParser->m_Tokens.GetSize() == 0)
        return TraceEnd(!bInputCutShort); // nothing to check
    bool ok = RunTable();
    if (BreakEndsParse(bInputCutShort))
        ok = false;
    return TraceEnd(ok);
}

// The length of the file at path, 0 when it cannot be had: only a guess of
// how many tokens will be recorded.
namespace
{
std::uint64_t FileBytes(const char16_t* path)
{
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(KvToUtf8(path), error);
    return error ? 0 : static_cast<std::uint64_t>(bytes);
}
} // namespace

// False when the tokenizer stopped before the end of its input (the break
// flag, or the 32-bit position limit); the tokens cut so far stay.
bool CCodeParser::CutText(const TextDriver& driver, CStdioFile& file)
{
    if (driver.input == TextDriver::Input::File)
    {
        // The file object is the driver's own, so the size of its reads is
        // seen by no one: larger ones save calls. The scanner still gets the
        // bytes, and the break flag is still read, as with Parse(CFile&).
        std::unique_ptr<char[]> buffer(new char[kFileReadBytes + 1]);
        if (m_pParser->m_bRecordLines || m_pParser->m_bRecordSpans)
            m_pParser->ReserveRecording(FileBytes(driver.pszSource));
        return m_pParser->ParseFileBlocks(file, buffer.get(), kFileReadBytes);
    }
    return m_pParser->Parse(driver.pszText);
}

// The last step of every driver that ran the table, whatever the grammar:
// code 11 when the break flag is set now, or stopped the walk, and also when
// the input was cut short: a text that was not read to its end is never a
// match, even when the host cleared the flag meanwhile.
bool CCodeParser::BreakEndsParse(bool bInputCutShort)
{
    if (!bInputCutShort && !WalkEndedByBreak() && !m_AsyncState.Break())
        return false;
    RecordStop(PRS_ERR_BREAK);
    return true;
}

bool CCodeParser::ParseTokenArray(CParser* pParser, void* pContext)
{
    TraceStart(u"ParseTokenArray", nullptr);
    BeginParse(pContext, nullptr);
    if (!pParser || !m_pParseTable)
    {
        SetError(PRS_ERR_SETUP);
        return TraceEnd(false);
    }
    m_pParser = pParser;
    if (m_pParser->m_Tokens.GetSize() == 0)
        return TraceEnd(true);
    bool ok = RunTable();
    if (BreakEndsParse(false))
        ok = false;
    return TraceEnd(ok);
}

void CCodeParser::BeginParse(void* pContext, const char16_t* pszSourceName)
{
    m_nDepth = 0;
    m_eWalkStop = WalkStop::None;
    m_nRecovered = 0;
    m_aSkipped.clear();
    m_Position.Init();
    m_Position.m_pContext = pContext;
    if (pszSourceName)
        m_Position.SetSourceName(pszSourceName);
    if (m_pObserver)
    {
        m_pObserver->OnParseBegin();
        m_pObserver->m_Position = m_Position;
    }
}

// Runs the top table from the first token, checks for a token left over and
// tells the observer the result.
bool CCodeParser::RunTable()
{
    int index = 0;
    bool ok = ParseTab(m_pParseTable, index, nullptr);
    // A stopped walk and a committed failure are final, whatever the
    // elements after them matched.
    if (m_eWalkStop != WalkStop::None || m_bAbort)
        ok = false;
    if (ok)
    {
        CString strToken;
        if (GetToken(index, strToken, kPassOverSeparators))
        {
            SetError(PRS_ERR_MISMATCH);
            ok = false;
        }
    }
    if (m_pObserver)
        m_pObserver->OnParseEnd(ok);
    // Errors recovered from make the parse fail, with the first one's code.
    if (m_nRecovered > 0)
    {
        m_nError = m_nFirstRecovered;
        ok = false;
    }
    return ok;
}

} // namespace kvparser
