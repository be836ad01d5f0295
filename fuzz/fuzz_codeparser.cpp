// Fuzz target for the table-driven code parser. The bytes build a grammar of
// random tables that keep the rules every caller's table follows (each table
// ends with PRS_END, sub-table elements carry a name and a table, texts are
// never null, a look-ahead or flag element is never last, one repeated group
// per table with PRS_LOOP or PRS_OPTION members, and a table reaches itself
// again only after a token was read), and a random token input. With the
// fault switch on it also mixes in invalid kinds and codes, nameless and
// empty sub-table elements, which the library reports through ProgramError.
//
// Checks:
// - every parse ends with a result, and the code that stands afterwards is
//   one the library records (1 to 7, 9 to 12) or the one from before;
// - the observer's last OnError is the code that GetError returns;
// - a successful parse has read every token that does not belong to the
//   separator list (the leftover check guarantees it);
// - ParseTokenArray over tokens cut beforehand and ParseLine over the same
//   text give the same result, code and sequence of callbacks, and so does a
//   second parse of the same object (ParseNamedString);
// - the stop record and the table faults report with the lines they own;
// - the tables built to keep the rules pass the grammar checker, and the
//   walk of every grammar that passes it ends without a depth limit;
// - tables without faults, printed as grammar text and loaded again, are the
//   same tables element for element, with one loaded datum and flag for each
//   of the builder's, the checker finds the same in them, and they parse the
//   input with the same result, code and sequence of callbacks;
// - a CParseTree around the action changes no call and no verdict, and
//   after a match holds a node for every run that matched and a leaf for
//   every token consumed (as a second action records them; tokens that
//   PRS_EXCEPT elements took besides), children inside their parent's span
//   and in order;
// - with a recovery point at a table, the walk goes on after errors and
//   ends; the errors stand inside the input and in the order of the text,
//   the driver fails when there is one, and the first is the failure of the
//   parse without recovery, word for word (unless that parse was stopped
//   later, by the depth limit, or the top table's EndTable refuses, which
//   the recovery cannot know beforehand).

#include "FuzzData.h"
#include "TestGrammar.h"

#include <KvParser.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const char16_t* const kWords[] = {u"a", u"b", u"A", u"VAR", u"var", u",", u";", u"1", u"42", u"x"};
const unsigned kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// Datums for PRS_IDENT and PRS_VALUE elements; CheckToken reads them.
const int kAcceptAll = 0;
const int kLetters = 1;
const int kDigits = 2;
const int kRefuseAll = 3;
const int* const kDatums[] = {nullptr, &kAcceptAll, &kLetters, &kDigits, &kRefuseAll};

const bool kFlagTrue = true;
const bool kFlagFalse = false;
// What the flags of loaded tables are bound to: the same values, never
// changed.
bool g_bBoundTrue = true;
bool g_bBoundFalse = false;

const char16_t* const kTableNames[] = {u"T0", u"T1", u"T2", u"T3", u"T4", u"T5"};
const unsigned kMaxTables = 6;
const char16_t* const kRefusedName = u"Refused"; // NewAction returns null for it

const int kActionBudget = 1000; // NewAction calls per parse before it refuses

// ---------------------------------------------------------------------------
// The grammar.

struct Grammar
{
    std::vector<std::vector<PRS_ELEM>> tables;
    std::vector<std::vector<int>> targets; // per element: sub-table, -1 none, -2 null
    std::vector<bool> guarded;             // first element reads a token and is required
    std::vector<bool> refuseEnd;           // EndTable refuses this table
    bool bFaults = false;
    bool bFreeRecursion = false; // a depth limit is set, so rule 7 may be broken
};

enum class Need
{
    Any,       // any kind
    NoPeek,    // anything but a look-ahead or flag element
    Consuming, // true only after it read at least one token
};

class GrammarBuilder
{
public:
    GrammarBuilder(FuzzData& in, Grammar& g) : m_in(in), m_g(g) {}

    void Build(unsigned tableCount)
    {
        m_g.tables.resize(tableCount);
        m_g.targets.resize(tableCount);
        for (unsigned i = 0; i < tableCount; ++i)
        {
            m_g.guarded.push_back(m_in.Bool());
            m_g.refuseEnd.push_back(m_in.Pick(10) == 0);
        }
        for (unsigned i = 0; i < tableCount; ++i)
            BuildTable(i);
        for (unsigned i = 0; i < tableCount; ++i)
            for (std::size_t e = 0; e < m_g.tables[i].size(); ++e)
            {
                int target = m_g.targets[i][e];
                if (target >= 0)
                    m_g.tables[i][e].pData = m_g.tables[target].data();
                else if (target == -2)
                    m_g.tables[i][e].pData = nullptr;
            }
    }

private:
    void BuildTable(unsigned t)
    {
        m_table = t;
        if (m_g.guarded[t])
            Add(MakeToken(Need::Consuming, false), m_in.Bool() ? PRS_COMMIT : PRS_MUST);
        bool bGroupDone = false;
        unsigned constructions = m_in.Pick(6);
        for (unsigned c = 0; c < constructions; ++c)
        {
            switch (m_in.Pick(m_g.bFaults ? 9 : 8))
            {
            case 0: // required element, possibly a commit point
                Add(MakeElem(Need::Any), m_in.Bool() ? PRS_COMMIT : PRS_MUST);
                break;
            case 1:
            {
                PRS_ELEM elem = MakeElem(Need::Any);
                Add(elem, PRS_OPTION);
                if (IsPeekKind(elem.nKind))
                    AddConditional();
                break;
            }
            case 2: // choice
            {
                unsigned alternatives = 2 + m_in.Pick(2);
                for (unsigned a = 0; a + 1 < alternatives; ++a)
                    Add(MakeElem(Need::Any), PRS_ALT);
                Add(MakeElem(Need::Any), PRS_ALT_LAST);
                break;
            }
            case 3: // repeated element
                Add(MakeElem(Need::Consuming), PRS_LOOP_END);
                break;
            case 4: // repeated group, one per table
                if (bGroupDone)
                    break;
                bGroupDone = true;
                Add(MakeElem(Need::Consuming), PRS_LOOP);
                for (unsigned m = m_in.Pick(3); m > 0; --m)
                    Add(MakeElem(Need::NoPeek), m_in.Bool() ? PRS_LOOP : PRS_OPTION);
                Add(MakeElem(Need::NoPeek), PRS_LOOP_END);
                break;
            case 5: // conditional element
                Add(MakePeek(), PRS_OPTION);
                Add(MakeElem(Need::NoPeek), m_in.Bool() ? PRS_MUST : PRS_OPTION);
                break;
            case 6: // required look-ahead
                Add(MakePeek(), PRS_MUST);
                break;
            case 7: // look-ahead or flag with any control code but the loop codes
            {
                const std::int32_t flow = static_cast<std::int32_t>(m_in.Pick(5));
                Add(MakePeek(), flow);
                if (flow == PRS_OPTION || flow == PRS_ALT)
                    AddConditional();
                break;
            }
            case 8: // table faults
                AddFault();
                break;
            }
        }
        // The interpreter steps over the element after a false look-ahead.
        if (!m_g.tables[t].empty() && IsPeekKind(m_g.tables[t].back().nKind))
            Add(PRS_ELEM{nullptr, PRS_TOKEN, 0, kWords[0]}, PRS_OPTION);
        Add(PRS_ELEM{nullptr, PRS_END, 0, nullptr}, 0);
    }

    // The element that a look-ahead or flag steps over when it is false and
    // its control code goes on: a single element, so that it is never the
    // head of a repeated group (whose members would then repeat alone).
    void AddConditional() { Add(MakeElem(Need::NoPeek), m_in.Bool() ? PRS_MUST : PRS_OPTION); }

    static bool IsPeekKind(std::int32_t kind)
    {
        return kind == PRS_PEEK || kind == PRS_PEEK_NOCASE || kind == PRS_FLAG;
    }

    void Add(PRS_ELEM elem, std::int32_t flow)
    {
        elem.nFlow = flow;
        m_g.tables[m_table].push_back(elem);
        m_g.targets[m_table].push_back(m_nTarget);
        m_nTarget = -1;
    }

    const char16_t* Word() { return kWords[m_in.Pick(kWordCount)]; }

    PRS_ELEM MakeToken(Need need, bool bAllowSubTable)
    {
        static const std::int32_t kConsuming[] = {PRS_TOKEN, PRS_TOKEN_NOCASE, PRS_SEPARATOR,
                                                  PRS_IDENT, PRS_VALUE,        PRS_EXCEPT};
        unsigned pick = m_in.Pick(bAllowSubTable ? 8 : 6);
        if (pick >= 6)
        {
            PRS_ELEM sub;
            if (MakeSubTable(need, sub))
                return sub;
            pick = 0;
        }
        std::int32_t kind = kConsuming[pick];
        if (kind == PRS_IDENT || kind == PRS_VALUE)
            return PRS_ELEM{nullptr, kind, 0, kDatums[m_in.Pick(5)]};
        return PRS_ELEM{nullptr, kind, 0, Word()};
    }

    PRS_ELEM MakePeek()
    {
        switch (m_in.Pick(3))
        {
        case 0:
            return PRS_ELEM{nullptr, PRS_PEEK, 0, Word()};
        case 1:
            return PRS_ELEM{nullptr, PRS_PEEK_NOCASE, 0, Word()};
        default:
            return PRS_ELEM{nullptr, PRS_FLAG, 0, m_in.Bool() ? &kFlagTrue : &kFlagFalse};
        }
    }

    PRS_ELEM MakeElem(Need need)
    {
        if (need == Need::Any && m_in.Pick(5) == 0)
            return MakePeek();
        return MakeToken(need, true);
    }

    // A sub-table element. A table may refer back to itself or to an earlier
    // table only after its guard read a token; a repeated one must refer to
    // a guarded table, so that every repetition consumes.
    bool MakeSubTable(Need need, PRS_ELEM& elem)
    {
        bool bBackOk = m_g.bFreeRecursion || (m_g.guarded[m_table] && !m_g.tables[m_table].empty());
        std::vector<unsigned> candidates;
        for (unsigned j = 0; j < m_g.tables.size(); ++j)
        {
            if (j <= m_table && !bBackOk)
                continue;
            if (need == Need::Consuming && !m_g.guarded[j])
                continue;
            candidates.push_back(j);
        }
        if (candidates.empty())
            return false;
        unsigned target = candidates[m_in.Pick(static_cast<unsigned>(candidates.size()))];
        bool bRefused = m_in.Pick(12) == 0;
        elem = PRS_ELEM{bRefused ? kRefusedName : kTableNames[target], PRS_TABLE, 0, nullptr};
        m_nTarget = static_cast<int>(target);
        return true;
    }

    void AddFault()
    {
        static const std::int32_t kBadKinds[] = {0, 8, 13, -1, 1000};
        static const std::int32_t kBadFlows[] = {7, -1, 1000};
        switch (m_in.Pick(4))
        {
        case 0: // an invalid kind; never with a loop code, which would repeat it forever
            Add(PRS_ELEM{nullptr, kBadKinds[m_in.Pick(5)], 0, Word()},
                static_cast<std::int32_t>(m_in.Pick(5)));
            break;
        case 1: // an invalid control code
            Add(MakeToken(Need::NoPeek, false), kBadFlows[m_in.Pick(3)]);
            break;
        case 2: // a sub-table element without a name
        {
            PRS_ELEM sub;
            if (MakeSubTable(Need::Any, sub))
            {
                sub.pszName = nullptr;
                Add(sub, static_cast<std::int32_t>(m_in.Pick(5)));
            }
            break;
        }
        default: // a sub-table element without a table
            m_nTarget = -2;
            Add(PRS_ELEM{u"Empty", PRS_TABLE, 0, nullptr}, static_cast<std::int32_t>(m_in.Pick(7)));
            break;
        }
    }

    FuzzData& m_in;
    Grammar& m_g;
    unsigned m_table = 0;
    int m_nTarget = -1;
};

// ---------------------------------------------------------------------------
// Callbacks. Everything a run hears goes into one trace, so that two runs
// can be compared call by call.

int g_nProgramErrors = 0;
int g_nStopReports = 0;

void CountProgramError(const char16_t* source, int line, const char16_t* text)
{
    FUZZ_CHECK(source && std::u16string(source) == u".\\CodeParser");
    FUZZ_CHECK(text == nullptr);
    FUZZ_CHECK(line == 130 || line == 791 || line == 832 || line == 976);
    ++g_nProgramErrors;
    if (line == 130)
        ++g_nStopReports;
}

struct Run;

class FuzzAction : public CParseAction
{
public:
    FuzzAction(Run& run, int table) : m_run(run), m_nTable(table) {}
    CParseAction* NewAction(const char16_t* pszTableName) override;
    void BeginTable(const char16_t* pszTableName) override;
    bool EndTable(const char16_t* pszTableName) override;
    void FailTable(const char16_t* pszTableName) override;
    void OnLiteral(const CString& strText, bool bMatched, int nFlow) override;
    void OnSubTable(const char16_t* pszTableName, bool bOk) override;
    bool CheckToken(const char16_t* pszToken, const void* pData) override;

private:
    Run& m_run;
    int m_nTable;
};

class FuzzObserver : public CParseObserver
{
public:
    explicit FuzzObserver(Run& run) : m_run(run) {}
    void OnParseBegin() override;
    void OnParseEnd(bool bOk) override;
    void OnPosition(const CSourceRef& position) override;
    void OnError(int nCode, int nZero) override;
    void OnToken(const char16_t* pszToken) override;

    bool m_bClearMute = true;
    int m_nBegins = 0;
    int m_nEnds = 0;
    int m_nTokens = 0;
    int m_nLastError = 0;
    bool m_bEndMuted = false;
    std::vector<std::int32_t> m_aStarts; // span starts of the tokens read

private:
    Run& m_run;
};

struct Run
{
    const Grammar* pGrammar = nullptr;
    CCodeParser* pCodeParser = nullptr;
    bool bNewObjects = false;
    int nNewActions = 0;
    // Tables loaded from text: their datums, each to the builder's own.
    const std::map<const void*, const void*>* pDatums = nullptr;
    std::vector<std::unique_ptr<FuzzAction>> pool;
    std::u16string trace;

    void Note(const char16_t* what, const char16_t* name, int value = 0)
    {
        trace += what;
        trace += name ? name : u"(null)";
        trace += u':';
        trace += static_cast<char16_t>(u'0' + (value & 0x3F));
        trace += u'|';
    }

    // Table names map back to table indexes for the EndTable policy.
    int TableOf(const char16_t* name) const
    {
        if (!name)
            return 0;
        for (unsigned i = 0; i < kMaxTables; ++i)
            if (std::u16string(name) == kTableNames[i])
                return static_cast<int>(i);
        return -1;
    }
};

CParseAction* FuzzAction::NewAction(const char16_t* pszTableName)
{
    m_run.Note(u"N", pszTableName);
    // Past the budget every run is refused: a grammar with many alternatives
    // over recursive tables can take exponential time otherwise.
    if (++m_run.nNewActions > kActionBudget)
        return nullptr;
    if (pszTableName && std::u16string(pszTableName) == kRefusedName)
        return nullptr;
    if (!m_run.bNewObjects || !pszTableName)
        return this;
    m_run.pool.push_back(std::make_unique<FuzzAction>(m_run, m_run.TableOf(pszTableName)));
    return m_run.pool.back().get();
}

void FuzzAction::BeginTable(const char16_t* pszTableName)
{
    FUZZ_CHECK(m_pCodeParser == m_run.pCodeParser);
    m_run.Note(u"B", pszTableName);
}

bool FuzzAction::EndTable(const char16_t* pszTableName)
{
    int table = m_run.TableOf(pszTableName);
    bool bOk = table < 0 || !m_run.pGrammar->refuseEnd[table];
    m_run.Note(u"E", pszTableName, bOk);
    return bOk;
}

void FuzzAction::FailTable(const char16_t* pszTableName)
{
    m_run.Note(u"F", pszTableName);
}

void FuzzAction::OnLiteral(const CString& strText, bool bMatched, int nFlow)
{
    m_run.Note(u"L", strText.GetString(), bMatched * 8 + (nFlow & 7));
}

void FuzzAction::OnSubTable(const char16_t* pszTableName, bool bOk)
{
    FUZZ_CHECK(m_pCodeParser == m_run.pCodeParser);
    m_run.Note(u"S", pszTableName, bOk);
}

bool FuzzAction::CheckToken(const char16_t* pszToken, const void* pData)
{
    FUZZ_CHECK(pszToken != nullptr);
    if (m_run.pDatums)
    {
        auto original = m_run.pDatums->find(pData);
        FUZZ_CHECK(original != m_run.pDatums->end());
        pData = original->second;
    }
    std::u16string token(pszToken);
    bool bOk = true;
    if (pData == &kRefuseAll)
        bOk = false;
    else if (pData == &kDigits)
        bOk = !token.empty() && token.find_first_not_of(u"0123456789") == std::u16string::npos;
    else if (pData == nullptr || pData == &kLetters)
        bOk = !token.empty() &&
              ((token[0] >= u'a' && token[0] <= u'z') || (token[0] >= u'A' && token[0] <= u'Z'));
    m_run.Note(u"C", pszToken, bOk);
    (void)m_nTable;
    return bOk;
}

void FuzzObserver::OnParseBegin()
{
    ++m_nBegins;
    if (m_bClearMute)
        m_bMute = false;
    m_run.Note(u"b", nullptr);
}

void FuzzObserver::OnParseEnd(bool bOk)
{
    ++m_nEnds;
    m_bEndMuted = m_bMute;
    m_run.Note(u"e", nullptr, bOk);
}

void FuzzObserver::OnPosition(const CSourceRef& position)
{
    FUZZ_CHECK(!m_bMute);
    m_aStarts.push_back(position.m_nStart);
}

void FuzzObserver::OnError(int nCode, int nZero)
{
    FUZZ_CHECK(!m_bMute);
    FUZZ_CHECK(nZero == 0);
    FUZZ_CHECK((nCode >= 1 && nCode <= 7) || (nCode >= 9 && nCode <= 12));
    m_nLastError = nCode;
    m_run.Note(u"r", nullptr, nCode);
}

void FuzzObserver::OnToken(const char16_t* pszToken)
{
    FUZZ_CHECK(!m_bMute);
    ++m_nTokens;
    m_run.Note(u"t", pszToken);
}

// ---------------------------------------------------------------------------
// One parse set-up, built the same way for every code parser of an input.

// FuzzAction's verdicts (which depend on no object), with a plain record of
// the runs that matched and the tokens consumed: every run keeps its own,
// which joins the enclosing run's when the run matches.
class RecordingAction : public FuzzAction
{
public:
    RecordingAction(Run& run, CParser& tokenizer) : FuzzAction(run, 0), m_tokenizer(tokenizer) {}
    CParseAction* NewAction(const char16_t* pszTableName) override
    {
        CParseAction* p = FuzzAction::NewAction(pszTableName);
        if (p)
            m_runs.push_back(Record());
        return p ? this : nullptr;
    }
    bool EndTable(const char16_t* pszTableName) override
    {
        const bool bOk = FuzzAction::EndTable(pszTableName);
        Record record = m_runs.back();
        m_runs.pop_back();
        if (!bOk)
            return bOk;
        ++record.nRuns;
        if (m_runs.empty())
            result = record;
        else
        {
            m_runs.back().nRuns += record.nRuns;
            m_runs.back().tokens.insert(m_runs.back().tokens.end(), record.tokens.begin(), record.tokens.end());
        }
        return bOk;
    }
    void FailTable(const char16_t* pszTableName) override
    {
        FuzzAction::FailTable(pszTableName);
        m_runs.pop_back();
    }
    void OnLiteral(const CString& strText, bool bMatched, int nFlow) override
    {
        FuzzAction::OnLiteral(strText, bMatched, nFlow);
        if (bMatched)
            m_runs.back().tokens.push_back(IndexOfPosition());
    }
    bool CheckToken(const char16_t* pszToken, const void* pData) override
    {
        const bool bOk = FuzzAction::CheckToken(pszToken, pData);
        if (bOk)
            m_runs.back().tokens.push_back(IndexOfPosition());
        return bOk;
    }

    struct Record
    {
        int nRuns = 0;
        std::vector<int> tokens;
    };
    Record result;

private:
    int IndexOfPosition()
    {
        const CSourceRef& position = m_pCodeParser->GetPosition();
        for (int i = 0; i < m_tokenizer.m_aTokSpans.GetSize(); ++i)
            if (m_tokenizer.m_aTokSpans[i].nStart == position.m_nStart &&
                m_tokenizer.m_aTokSpans[i].nEnd == position.m_nEnd)
                return i;
        return -1;
    }
    CParser& m_tokenizer;
    std::vector<Record> m_runs;
};

struct Setup
{
    std::vector<const char16_t*> tokens;
    std::u16string text; // the tokens joined by blanks
    std::vector<std::int32_t> starts;
    std::vector<const char16_t*> keywords;
    std::vector<const char16_t*> separators;
    bool bNullKeywords = false;
    bool bNullSeparators = false;
    bool bUpperCase = false;
    bool bEnableSeparators = false;
    bool bObserver = false;
    bool bClearMute = true;
    bool bNewObjects = false;
    bool bRecordLines = false;
    int nMaxDepth = 0;
    bool bTrace = false;
    PRS_STOP stop{0, 0, CString()};
    bool bStop = false;
};

bool IsValidCode(int code)
{
    return (code >= 1 && code <= 7) || (code >= 9 && code <= 12);
}

std::u16string Upper(const char16_t* token)
{
    CString s(token);
    s.MakeUpper();
    return s.str();
}

// Whether the token counts for the table walk, that is, is not passed over
// as a member of the separator list.
bool Counts(const Setup& s, const char16_t* token)
{
    if (s.bEnableSeparators || s.bNullSeparators)
        return true;
    std::u16string read = s.bUpperCase ? Upper(token) : std::u16string(token);
    for (const char16_t* sep : s.separators)
        if (sep && read == sep)
            return false;
    return true;
}

void Configure(CCodeParser& cp, const Setup& s)
{
    cp.SetKeywords(s.bNullKeywords ? nullptr : s.keywords.data());
    cp.SetSeparators(s.bNullSeparators ? nullptr : s.separators.data());
    cp.m_bUpperCase = s.bUpperCase;
    cp.EnableSeparators(s.bEnableSeparators);
    cp.m_nMaxDepth = s.nMaxDepth;
    cp.m_pStopAt = s.bStop ? const_cast<PRS_STOP*>(&s.stop) : nullptr;
}

struct Outcome
{
    bool bOk = false;
    int nError = 0;
    std::u16string trace;
};

// Checks that hold for every parse: a valid code (or the old one), the
// observer's last report equal to the code, and on success every counting
// token read at least once.
void CheckParse(const Setup& s, CCodeParser& cp, FuzzObserver* pObserver, bool bOk, int prevError,
                int prevStops, bool bTableRun)
{
    int code = cp.GetError();
    FUZZ_CHECK(IsValidCode(code) || code == prevError);
    if (!pObserver)
        return;
    FUZZ_CHECK(pObserver->m_nBegins == 1);
    FUZZ_CHECK(pObserver->m_nEnds == (bTableRun ? 1 : 0));
    // The code is the last one the observer heard; once it is muted, only
    // the codes that stop a parse from outside the grammar (a break, the
    // depth limit) are still recorded, unheard.
    int heard = pObserver->m_nLastError != 0 ? pObserver->m_nLastError : prevError;
    if (pObserver->m_bMute)
        FUZZ_CHECK(code == heard || code == PRS_ERR_BREAK || code == PRS_ERR_TOO_DEEP);
    else
        FUZZ_CHECK(code == heard);
    if (s.bStop && s.stop.nFlags == 4)
        FUZZ_CHECK(g_nStopReports - prevStops >= pObserver->m_nTokens);
    if (bOk && bTableRun && !pObserver->m_bEndMuted && pObserver->m_bClearMute)
    {
        for (std::size_t i = 0; i < s.tokens.size(); ++i)
        {
            if (!Counts(s, s.tokens[i]))
                continue;
            bool bRead = false;
            for (std::int32_t start : pObserver->m_aStarts)
                bRead = bRead || start == s.starts[i];
            FUZZ_CHECK(bRead);
        }
    }
}

enum class Driver
{
    TokenArray,
    Line,
    NamedString,
};

Outcome RunParse(const Grammar& g, const Setup& s, CCodeParser& cp, CParser& tokenizer,
                 Driver driver, const std::map<const void*, const void*>* pDatums = nullptr)
{
    Run run;
    run.pGrammar = &g;
    run.pDatums = pDatums;
    run.pCodeParser = &cp;
    run.bNewObjects = s.bNewObjects;
    FuzzAction root(run, 0);
    FuzzObserver observer(run);
    // An observer left muted by an earlier parse that nobody clears.
    observer.m_bClearMute = s.bClearMute;
    observer.m_bMute = !s.bClearMute;
    cp.m_pAction = &root;
    cp.m_pObserver = s.bObserver ? &observer : nullptr;
    int prevError = cp.GetError();
    int prevStops = g_nStopReports;
    int context = 0;

    Outcome out;
    bool bTableRun = !s.tokens.empty();
    switch (driver)
    {
    case Driver::TokenArray:
        FUZZ_CHECK(tokenizer.Parse(s.text.c_str()));
        FUZZ_CHECK(tokenizer.m_Tokens.GetSize() == static_cast<int>(s.tokens.size()));
        out.bOk = cp.ParseTokenArray(&tokenizer, &context);
        break;
    case Driver::Line:
        out.bOk = cp.ParseLine(s.text.c_str(), &context);
        break;
    case Driver::NamedString:
        out.bOk = cp.ParseNamedString(s.text.c_str(), u"src");
        bTableRun = true;
        break;
    }
    if (!bTableRun)
        FUZZ_CHECK(out.bOk);
    CheckParse(s, cp, s.bObserver ? &observer : nullptr, out.bOk, prevError, prevStops, bTableRun);
    out.nError = cp.GetError();
    out.trace = run.trace;
    cp.m_pAction = nullptr;
    cp.m_pObserver = nullptr;
    return out;
}

Setup ReadSetup(FuzzData& in)
{
    Setup s;
    std::uint8_t flags = in.Byte();
    s.bUpperCase = flags & 1;
    s.bEnableSeparators = (flags & 6) == 6;
    s.bObserver = flags & 8;
    s.bClearMute = !((flags & 0x30) == 0x30);
    s.bNewObjects = flags & 0x40;
    s.bRecordLines = flags & 0x80;
    s.bTrace = in.Pick(6) == 0;
    s.bNullKeywords = in.Pick(4) == 0;
    s.bNullSeparators = in.Pick(3) == 0;
    for (unsigned i = in.Pick(4); i > 0; --i)
        s.keywords.push_back(kWords[in.Pick(kWordCount)]);
    s.keywords.push_back(nullptr);
    for (unsigned i = in.Pick(3); i > 0; --i)
        s.separators.push_back(kWords[in.Pick(kWordCount)]);
    s.separators.push_back(nullptr);
    static const int kDepths[] = {0, 1024, 1, 2, 3, 8};
    s.nMaxDepth = kDepths[in.Pick(6)];
    if (in.Pick(4) == 0)
    {
        s.bStop = true;
        static const std::uint32_t kStopFlags[] = {0, 1, 2, 3, 4};
        s.stop.nFlags = kStopFlags[in.Pick(5)];
        s.stop.nLine = 0;
        s.stop.strText = kWords[in.Pick(kWordCount)];
    }
    return s;
}

void ReadTokens(FuzzData& in, Setup& s)
{
    unsigned count = in.Pick(25);
    for (unsigned i = 0; i < count; ++i)
    {
        if (!s.text.empty())
            s.text += u' ';
        s.starts.push_back(static_cast<std::int32_t>(s.text.size()));
        s.tokens.push_back(kWords[in.Pick(kWordCount)]);
        s.text += s.tokens.back();
    }
}

// The trace file of the second object after its parses: for each parse a
// numbered block that starts with the driver's line (counter 0, level 0),
// then one line per element and run, each with as many tabs as its level,
// and the result line.
std::string g_tracePath;
std::u16string g_tracePath16;

struct NumberedLine
{
    long number = 0;
    long level = 0;
    long tabs = 0;
    std::string text;
};

// "%5d %3d " with the counter and the level, then tabs, then a text.
bool ParseNumbered(const std::string& line, NumberedLine& out)
{
    std::size_t i = 0;
    auto number = [&](long& value)
    {
        while (i < line.size() && line[i] == ' ')
            ++i;
        bool negative = i < line.size() && line[i] == '-';
        if (negative)
            ++i;
        std::size_t first = i;
        value = 0;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9' && value < 100000000)
            value = value * 10 + (line[i++] - '0');
        if (negative)
            value = -value;
        return i > first;
    };
    if (!number(out.number) || i >= line.size() || line[i] != ' ')
        return false;
    if (!number(out.level) || i >= line.size() || line[i] != ' ')
        return false;
    ++i;
    std::size_t tabs = line.find_first_not_of('\t', i);
    if (tabs == std::string::npos)
        return false;
    out.tabs = static_cast<long>(tabs - i);
    out.text = line.substr(tabs);
    return true;
}

void CheckTrace(const std::vector<const char*>& heads, const std::vector<bool>& results)
{
    std::ifstream file(g_tracePath, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = content.find('\n', start)) != std::string::npos; start = at + 1)
    {
        FUZZ_CHECK(at > start && content[at - 1] == '\r'); // text mode: every LF as CR LF
        lines.push_back(content.substr(start, at - 1 - start));
    }
    FUZZ_CHECK(start == content.size()); // nothing after the last line end
    std::size_t block = 0;
    int expected = -1; // -1: the next line starts a block
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        const std::string& line = lines[i];
        if (line.empty())
        {
            FUZZ_CHECK(expected > 0 && i + 1 < lines.size());
            FUZZ_CHECK(block < results.size());
            FUZZ_CHECK(lines[i + 1] == (results[block] ? "PARSE SUCCESS" : "PARSE FAIL"));
            ++i;
            ++block;
            expected = -1;
            continue;
        }
        NumberedLine n;
        FUZZ_CHECK(ParseNumbered(line, n));
        FUZZ_CHECK(n.level >= 0 && n.tabs == n.level);
        if (expected < 0)
        {
            FUZZ_CHECK(n.number == 0 && n.level == 0 && block < heads.size());
            FUZZ_CHECK(n.text == heads[block]);
            expected = 1;
        }
        else
            FUZZ_CHECK(n.number == expected++);
    }
    FUZZ_CHECK(expected == -1 && block == results.size());
}

// Walks the builder's tables and the loaded ones side by side: the same
// kinds, codes, texts and names, sub-tables in the same places, and each
// loaded datum and flag standing for exactly one of the builder's (loaded to
// original in datums and flags).
bool SameTables(const PRS_ELEM* original, const PRS_ELEM* loaded, std::map<const void*, const void*>& datums,
                std::map<const void*, const void*>& flags)
{
    std::map<const PRS_ELEM*, const PRS_ELEM*> tables{{original, loaded}};
    std::map<const void*, const void*> backDatums, backFlags;
    std::vector<std::pair<const PRS_ELEM*, const PRS_ELEM*>> pending{{original, loaded}};
    auto pair = [](std::map<const void*, const void*>& forth, std::map<const void*, const void*>& back,
                   const void* a, const void* b) {
        auto [to, freshTo] = forth.emplace(b, a);
        auto [from, freshFrom] = back.emplace(a, b);
        return to->second == a && from->second == b && freshTo == freshFrom;
    };
    while (!pending.empty())
    {
        auto [a, b] = pending.back();
        pending.pop_back();
        for (std::size_t i = 0;; ++i)
        {
            const PRS_ELEM& x = a[i];
            const PRS_ELEM& y = b[i];
            if (x.nKind != y.nKind || (x.nKind != PRS_END && x.nFlow != y.nFlow))
                return false;
            if (x.nKind == PRS_END)
                break;
            if (x.nKind == PRS_TABLE)
            {
                if (std::u16string(x.pszName) != y.pszName)
                    return false;
                const auto* subX = static_cast<const PRS_ELEM*>(x.pData);
                const auto* subY = static_cast<const PRS_ELEM*>(y.pData);
                auto [known, fresh] = tables.emplace(subX, subY);
                if (fresh)
                    pending.push_back({subX, subY});
                else if (known->second != subY)
                    return false;
            }
            else if (x.nKind == PRS_IDENT || x.nKind == PRS_VALUE)
            {
                if (!pair(datums, backDatums, x.pData, y.pData))
                    return false;
            }
            else if (x.nKind == PRS_FLAG)
            {
                if (!pair(flags, backFlags, x.pData, y.pData))
                    return false;
            }
            else if (std::u16string(static_cast<const char16_t*>(x.pData)) !=
                     static_cast<const char16_t*>(y.pData))
                return false;
        }
    }
    return true;
}

// The builder's tables as grammar text, loaded again: the same tables, the
// same findings, and the parse of the line driver call for call.
void CheckTextRoundTrip(const Grammar& g, const Setup& s, const CGrammarCheck& check, const Outcome& expected)
{
    const CString text = KvGrammarToText(g.tables[0].data());
    CGrammarText loaded;
    FUZZ_CHECK(loaded.Load(text, u"printed.kvg"));
    std::map<const void*, const void*> datums, flags;
    FUZZ_CHECK(SameTables(g.tables[0].data(), loaded.GetTop(), datums, flags));
    FUZZ_CHECK(loaded.GetCheck().GetCount() == check.GetCount());
    for (const auto& [own, original] : flags)
        FUZZ_CHECK(loaded.BindFlag(loaded.GetFlagName(own), original == &kFlagTrue ? &g_bBoundTrue : &g_bBoundFalse));

    CParser tokenizer(u" ");
    tokenizer.m_bRecordSpans = 1;
    tokenizer.m_bRecordLines = s.bRecordLines;
    CCodeParser cp(&tokenizer, loaded.GetTop());
    Configure(cp, s);
    const Outcome out = RunParse(g, s, cp, tokenizer, Driver::Line, &datums);
    FUZZ_CHECK(out.bOk == expected.bOk);
    FUZZ_CHECK(out.nError == expected.nError);
    FUZZ_CHECK(out.trace == expected.trace);
}

// One parse through the diagnostics, with or without a recovery point.
struct DiagnosedParse
{
    DiagnosedParse(const Grammar& g, const Setup& s)
        : parser(&tokenizer, g.tables[0].data()), root(run, 0), diagnostics(g.tables[0].data())
    {
        run.pGrammar = &g;
        run.pCodeParser = &parser;
        Configure(parser, s);
        parser.m_pAction = &root;
    }

    Run run;
    CParser tokenizer{u" "};
    CCodeParser parser;
    FuzzAction root;
    CParseDiagnostics diagnostics;
};

void CheckRecovery(const Grammar& g, const Setup& s, FuzzData& in)
{
    // Mostly a table that a repetition enters, with tokens of the input as
    // the sync and limit tokens, so that errors are recovered from often.
    std::vector<unsigned> repeated;
    for (std::size_t t = 0; t < g.tables.size(); ++t)
        for (std::size_t e = 0; e < g.tables[t].size(); ++e)
            if (g.targets[t][e] >= 0 && g.tables[t][e].nFlow == PRS_LOOP_END)
                repeated.push_back(static_cast<unsigned>(g.targets[t][e]));
    const unsigned nPoint = !repeated.empty() && in.Pick(4) != 0
                                ? repeated[in.Pick(static_cast<unsigned>(repeated.size()))]
                                : in.Pick(static_cast<unsigned>(g.tables.size()));
    auto word = [&in, &s]()
    {
        if (!s.tokens.empty() && in.Bool())
            return s.tokens[in.Pick(static_cast<unsigned>(s.tokens.size()))];
        return kWords[in.Pick(kWordCount)];
    };
    const char16_t* const sync[] = {word(), in.Bool() ? word() : nullptr, nullptr};
    const char16_t* const limit[] = {in.Bool() ? word() : nullptr, nullptr};
    const bool bPair = in.Bool();
    const int nMaxErrors = static_cast<int>(in.Pick(5));

    // The pairs count for the skip and for the notes, in both parses.
    auto pairs = [bPair](CParseDiagnostics& diagnostics)
    {
        if (!bPair)
            return;
        diagnostics.ClearPairs();
        diagnostics.AddPair(u"A", u"x");
    };
    DiagnosedParse plain(g, s);
    pairs(plain.diagnostics);
    plain.diagnostics.Attach(plain.parser);
    const bool bPlainOk = plain.parser.ParseNamedString(s.text.c_str(), u"src");

    DiagnosedParse recovering(g, s);
    pairs(recovering.diagnostics);
    recovering.diagnostics.m_nMaxErrors = nMaxErrors;
    recovering.diagnostics.SetRecovery(g.tables[nPoint].data(), sync, limit);
    recovering.diagnostics.Attach(recovering.parser);
    const bool bOk = recovering.parser.ParseNamedString(s.text.c_str(), u"src");

    const int count = recovering.diagnostics.GetCount();
    FUZZ_CHECK(!bOk || count == 0);
    FUZZ_CHECK(nMaxErrors <= 0 || count <= nMaxErrors);
    int before = -1;
    for (int i = 0; i < count; ++i)
    {
        const int offset = recovering.diagnostics.GetAt(i).GetOffset();
        FUZZ_CHECK(offset >= -1 && offset <= static_cast<int>(s.text.size()));
        if (offset < 0)
            continue;
        FUZZ_CHECK(offset >= before);
        before = offset;
    }
    const int plainCode = plain.parser.GetError();
    if (plainCode == PRS_ERR_TOO_DEEP || plainCode == PRS_ERR_BREAK || g.refuseEnd[0] ||
        recovering.parser.GetError() == PRS_ERR_TOO_DEEP)
        return;
    FUZZ_CHECK(bPlainOk == (count == 0));
    if (count == 0)
        return;
    FUZZ_CHECK(!bOk);
    FUZZ_CHECK(recovering.parser.GetError() == plainCode);
    const CString expected = plain.diagnostics.Format(s.text.c_str());
    if (recovering.diagnostics.GetAt(0).Format(s.text.c_str()) != expected)
        std::fprintf(stderr, "with recovery:\n%s\nwithout:\n%s\n",
                     KvToUtf8(recovering.diagnostics.Format(s.text.c_str())).c_str(),
                     KvToUtf8(expected).c_str());
    FUZZ_CHECK(recovering.diagnostics.GetAt(0).Format(s.text.c_str()) == expected);
}

// The statement grammar, whose statements recover at ';', over the same
// tokens: errors are recovered from here far more often than in the random
// grammars.
class StatementAction : public CParseAction
{
public:
    CParseAction* NewAction(const char16_t*) override { return this; }
    bool CheckToken(const char16_t* pszToken, const void* pData) override
    {
        return kvtest::IsStatementToken(pszToken, pData);
    }
};

void CheckStatementRecovery(const Setup& s, FuzzData& in)
{
    const char16_t* const sync[] = {u";", nullptr};
    const char16_t* const limit[] = {in.Bool() ? u"x" : nullptr, nullptr};
    const int nMaxErrors = static_cast<int>(in.Pick(8));
    auto parse = [&s](CParseDiagnostics& diagnostics, bool& bOk)
    {
        CParser tokenizer(u" ");
        CCodeParser parser(&tokenizer, kvtest::kProgram);
        parser.SetKeywords(kvtest::kKeywords);
        parser.m_bUpperCase = s.bUpperCase;
        StatementAction action;
        parser.m_pAction = &action;
        diagnostics.Attach(parser);
        bOk = parser.ParseNamedString(s.text.c_str(), u"src");
        diagnostics.Detach();
        return parser.GetError();
    };
    CParseDiagnostics plain(kvtest::kProgram);
    bool bPlainOk = false;
    const int plainCode = parse(plain, bPlainOk);
    CParseDiagnostics recovering(kvtest::kProgram);
    recovering.m_nMaxErrors = nMaxErrors;
    recovering.SetRecovery(kvtest::kStatement, sync, limit);
    bool bOk = false;
    const int code = parse(recovering, bOk);
    const int count = recovering.GetCount();
    FUZZ_CHECK(bOk == bPlainOk && bOk == (count == 0));
    FUZZ_CHECK(nMaxErrors <= 0 || count <= nMaxErrors);
    int before = -1;
    for (int i = 0; i < count; ++i)
    {
        const int offset = recovering.GetAt(i).GetOffset();
        FUZZ_CHECK(offset >= 0 && offset <= static_cast<int>(s.text.size()) && offset >= before);
        before = offset;
    }
    if (count == 0)
        return;
    FUZZ_CHECK(code == plainCode);
    FUZZ_CHECK(recovering.GetAt(0).Format(s.text.c_str()) == plain.Format(s.text.c_str()));
}

void CheckSetupErrors()
{
    CCodeParser bare;
    CParseAction action;
    bare.m_pAction = &action;
    FUZZ_CHECK(!bare.ParseLine(u"a", nullptr) && bare.GetError() == PRS_ERR_SETUP);
    FUZZ_CHECK(!bare.ParseTokenArray(nullptr, nullptr) && bare.GetError() == PRS_ERR_SETUP);
    FUZZ_CHECK(!bare.ParseNamedString(u"a", nullptr) && bare.GetError() == PRS_ERR_NO_NAME);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/kvparser-fuzz-trace-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    FUZZ_CHECK(fd >= 0);
    close(fd);
    g_tracePath = name.data();
    g_tracePath16 = KvFromUtf8(g_tracePath.c_str());
    std::atexit([] { std::remove(g_tracePath.c_str()); });
    SetProgramErrorHandler(&CountProgramError);
    CheckSetupErrors();
    return 0;
}

// The tree of a parse of the named string, against the record of the
// action inside it.
void CheckTree(const Grammar& g, const Setup& s, const Outcome& plain)
{
    CParser tokenizer(u" ");
    CCodeParser cp(&tokenizer, g.tables[0].data());
    Configure(cp, s);
    Run run;
    run.pGrammar = &g;
    run.pCodeParser = &cp;
    RecordingAction recorder(run, tokenizer);
    CParseTree tree(tokenizer, &recorder);
    tree.SetSeparators(s.bNullSeparators ? nullptr : s.separators.data());
    tree.EnableSeparators(s.bEnableSeparators);
    cp.m_pAction = &tree;
    const bool bOk = cp.ParseNamedString(s.text.c_str(), u"src");
    FUZZ_CHECK(bOk == plain.bOk);
    FUZZ_CHECK(run.trace == plain.trace);
    FUZZ_CHECK(cp.m_pAction == &tree || cp.m_pAction == nullptr);
    if (!bOk)
        return;
    FUZZ_CHECK(!tree.IsEmpty());
    bool bExcept = false;
    for (const std::vector<PRS_ELEM>& table : g.tables)
        for (const PRS_ELEM& e : table)
            bExcept = bExcept || e.nKind == PRS_EXCEPT;
    // Leaves: the consumed tokens in order, and only those.
    std::vector<int> leaves;
    int nNodes = 0;
    for (int i = 0; i < tree.GetCount(); ++i)
    {
        if (!tree.IsLeaf(i))
        {
            ++nNodes;
            continue;
        }
        FUZZ_CHECK(leaves.empty() || leaves.back() < tree.GetFirstToken(i));
        leaves.push_back(tree.GetFirstToken(i));
    }
    FUZZ_CHECK(nNodes == recorder.result.nRuns);
    std::size_t next = 0;
    for (int token : recorder.result.tokens)
    {
        while (next < leaves.size() && leaves[next] != token)
        {
            FUZZ_CHECK(bExcept);
            ++next;
        }
        FUZZ_CHECK(next < leaves.size());
        ++next;
    }
    FUZZ_CHECK(bExcept || leaves.size() == recorder.result.tokens.size());
    for (int i = 0; i < tree.GetCount(); ++i)
        if (tree.IsLeaf(i) && !std::binary_search(recorder.result.tokens.begin(), recorder.result.tokens.end(),
                                                  tree.GetFirstToken(i)))
            FUZZ_CHECK(tree.GetKind(i) == PRS_EXCEPT);
    // Children inside their parent's tokens and span, and in order.
    for (int i = 0; i < tree.GetCount(); ++i)
    {
        int before = -1;
        std::int64_t nEndBefore = tree.GetStart(i).nOffset;
        for (int child = tree.GetFirstChild(i); child >= 0; child = tree.GetNextSibling(child))
        {
            FUZZ_CHECK(tree.GetParent(child) == i && child > i);
            FUZZ_CHECK(tree.GetStart(child).nOffset >= nEndBefore);
            FUZZ_CHECK(tree.GetEnd(child).nOffset <= tree.GetEnd(i).nOffset);
            nEndBefore = tree.GetEnd(child).nOffset;
            if (tree.GetFirstToken(child) >= 0)
            {
                FUZZ_CHECK(tree.GetFirstToken(child) > before);
                FUZZ_CHECK(tree.GetFirstToken(child) >= tree.GetFirstToken(i));
                FUZZ_CHECK(tree.GetLastToken(child) <= tree.GetLastToken(i));
                before = tree.GetLastToken(child);
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzData in(data, size);
    Setup s = ReadSetup(in);
    Grammar g;
    g.bFaults = in.Pick(4) == 0;
    g.bFreeRecursion = s.nMaxDepth > 0 && s.nMaxDepth <= 8 && in.Bool();
    GrammarBuilder(in, g).Build(1 + in.Pick(kMaxTables));
    ReadTokens(in, s);

    // The tables built to keep the rules pass the grammar checker; the
    // builder does not avoid an alternative after one that always matches.
    CGrammarCheck check;
    const bool bPasses = check.Check(g.tables[0].data());
    if (!g.bFaults && !g.bFreeRecursion)
        for (int i = 0; i < check.GetCount(); ++i)
        {
            if (check.GetAt(i).nCode != PRS_CHECK_DEAD_ALT)
                std::fprintf(stderr, "%s\n", KvToUtf8(check.Format(i)).c_str());
            FUZZ_CHECK(check.GetAt(i).nCode == PRS_CHECK_DEAD_ALT);
        }

    // The same grammar and tokens through three drivers: tokens cut
    // beforehand, a line, and a named string on the second object.
    CParser tokA(u" ");
    tokA.m_bRecordSpans = 1;
    tokA.m_bRecordLines = s.bRecordLines;
    CCodeParser cpA(nullptr, g.tables[0].data());
    Configure(cpA, s);
    Outcome a = RunParse(g, s, cpA, tokA, Driver::TokenArray);

    CParser tokB(u" ");
    tokB.m_bRecordSpans = 1;
    tokB.m_bRecordLines = s.bRecordLines;
    CCodeParser cpB(&tokB, g.tables[0].data());
    Configure(cpB, s);
    if (s.bTrace)
    {
        cpB.SetDebugFile(g_tracePath16.c_str(), 0);
        cpB.SetDebugOn(true);
    }
    Outcome b = RunParse(g, s, cpB, tokB, Driver::Line);
    FUZZ_CHECK(a.bOk == b.bOk);
    FUZZ_CHECK(a.nError == b.nError);
    FUZZ_CHECK(a.trace == b.trace);
    if (!g.bFaults)
        CheckTextRoundTrip(g, s, check, b);

    Outcome c = RunParse(g, s, cpB, tokB, Driver::NamedString);
    if (!s.tokens.empty() && !s.bObserver && !s.bStop)
        CheckTree(g, s, c);
    if (!s.tokens.empty())
    {
        FUZZ_CHECK(c.bOk == b.bOk);
        FUZZ_CHECK(c.nError == b.nError);
        if (!s.bObserver || s.bClearMute)
            FUZZ_CHECK(c.trace == b.trace);
    }

    // A break set before the parse: the tokenizer cuts nothing and the
    // parse reports the stop, muted observer or not.
    cpB.m_AsyncState.SetBreak(true);
    Outcome d = RunParse(g, s, cpB, tokB, Driver::NamedString);
    FUZZ_CHECK(!d.bOk);
    FUZZ_CHECK(d.nError == PRS_ERR_BREAK);
    FUZZ_CHECK(tokB.m_Tokens.GetSize() == 0);
    cpB.m_AsyncState.SetBreak(false);
    if (s.bTrace)
        CheckTrace({"ParseLine", "ParseNamedString: src", "ParseNamedString: src"},
                   {b.bOk, c.bOk, d.bOk});

    // The walk of a grammar that passes the checker ends, with no depth
    // limit to stop it.
    if (bPasses)
    {
        CParser tokE(u" ");
        tokE.m_bRecordSpans = 1;
        tokE.m_bRecordLines = s.bRecordLines;
        CCodeParser cpE(&tokE, g.tables[0].data());
        Configure(cpE, s);
        cpE.m_nMaxDepth = 0;
        const Outcome e = RunParse(g, s, cpE, tokE, Driver::Line);
        FUZZ_CHECK(e.nError != PRS_ERR_TOO_DEEP);
    }
    if (!g.bFaults)
        CheckRecovery(g, s, in);
    CheckStatementRecovery(s, in);
    return 0;
}
