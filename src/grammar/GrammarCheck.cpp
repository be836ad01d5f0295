#include "GrammarCheck.h"

#include "KvArrays.h"
#include "grammar/ParseTableNames.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace kvparser
{

namespace
{
// ---------------------------------------------------------------------------
// Words for the findings.

// Every valid kind that examines nothing is PRS_END.
const char16_t* KindWord(std::int32_t nKind)
{
    const char16_t* name = ElementKindName(nKind);
    return name ? name : u"PRS_END";
}

const char16_t* FlowWord(std::int32_t nFlow)
{
    switch (nFlow)
    {
    case PRS_MUST:
        return u"PRS_MUST";
    case PRS_COMMIT:
        return u"PRS_COMMIT";
    case PRS_OPTION:
        return u"PRS_OPTION";
    case PRS_ALT:
        return u"PRS_ALT";
    case PRS_ALT_LAST:
        return u"PRS_ALT_LAST";
    case PRS_LOOP:
        return u"PRS_LOOP";
    default:
        return u"PRS_LOOP_END";
    }
}

std::u16string Number(long long n)
{
    CString text;
    text.Format("%lld", n);
    return text.GetString();
}

bool ValidKind(std::int32_t nKind)
{
    return (nKind >= PRS_TOKEN && nKind <= PRS_EXCEPT) || (nKind >= PRS_PEEK && nKind <= PRS_END);
}

bool ValidFlow(std::int32_t nFlow)
{
    return nFlow >= PRS_MUST && nFlow <= PRS_LOOP_END;
}

bool IsPeek(std::int32_t nKind)
{
    return nKind == PRS_PEEK || nKind == PRS_PEEK_NOCASE || nKind == PRS_FLAG;
}

// True when an examination of the kind that is true has read a token.
bool ReadsWhenTrue(std::int32_t nKind)
{
    return (nKind >= PRS_TOKEN && nKind <= PRS_VALUE) || nKind == PRS_EXCEPT;
}

// ---------------------------------------------------------------------------
// The grammar as the checker sees it.

struct Table
{
    const PRS_ELEM* pElems = nullptr;
    int nCount = -1;                   // elements before PRS_END; -1: no PRS_END within the bound
    int nParent = -1;                  // the table whose element first led here, -1 for the top
    const char16_t* pszName = nullptr; // that element's name
    std::vector<int> targets;          // per element: the sub-table's number, or -1
    // Always matches, whatever the tokens, when the action object accepts:
    // the tables that must match for it (one requirement per entry, each
    // met by any table in it) and whether anything else can fail it.
    bool bCanFail = false;
    int nPending = 0;
    bool bAlways = false;
    bool bNullable = false; // can match without reading a token
};

// A choice: the element numbers of its alternatives, in order.
struct Choice
{
    int nTable;
    std::vector<int> alternatives;
};

// One state of the walk of a table, as the interpreter keeps it: the
// element, its one-step flags folded in, and where the repeated group
// began when one has.
struct WalkState
{
    int nElem;
    int nLoopStart; // meaningful while in a loop
    std::uint8_t flags;
};

bool operator==(const WalkState& a, const WalkState& b)
{
    return a.nElem == b.nElem && a.nLoopStart == b.nLoopStart && a.flags == b.flags;
}

struct WalkStateHash
{
    std::size_t operator()(const WalkState& s) const
    {
        const std::uint64_t h =
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.nElem)) << 32) ^
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.nLoopStart)) << 5) ^ s.flags;
        return std::hash<std::uint64_t>()(h);
    }
};

enum : std::uint8_t
{
    S_PASSING = 1,
    S_IN_LOOP = 2,
    S_RESULT = 4,
    S_READ = 8,       // a token was read since the run began
    S_ITER_READ = 16, // a token was read since the iteration began
};

// Pointer-free edge of the graph of tables entered before any token is read.
struct Edge
{
    int nFrom;
    int nTo;
    int nElem;
};

class Checker
{
public:
    Checker(std::vector<PRS_FINDING>& findings, int nMaxElements)
        : m_findings(findings), m_nMaxElements(nMaxElements < 1 ? 1 : nMaxElements)
    {
    }

    void Run(const PRS_ELEM* pTop)
    {
        if (!pTop)
        {
            m_findings.push_back(
                {PRS_CHECK_NULL_TOP, nullptr, u"(top)", -1, u"the top table is null"});
            return;
        }
        Discover(pTop);
        for (int t = 0; t < static_cast<int>(m_tables.size()); ++t)
            CheckElements(t);
        FindAlwaysMatching();
        ReportDeadAlternatives();
        Walk();
        ReportSelfReach();
        std::stable_sort(m_findings.begin(), m_findings.end(),
                         [this](const PRS_FINDING& a, const PRS_FINDING& b)
                         { return Order(a) < Order(b); });
    }

private:
    std::pair<int, int> Order(const PRS_FINDING& f) const
    {
        auto it = m_ids.find(f.pTable);
        return {it == m_ids.end() ? -1 : it->second, f.nIndex};
    }

    void Add(int nCode, int t, int nIndex, std::u16string text)
    {
        m_findings.push_back({nCode, m_tables[t].pElems, Path(t), nIndex, text});
    }

    std::u16string Name(int t) const
    {
        if (m_tables[t].nParent < 0)
            return u"(top)";
        return m_tables[t].pszName ? m_tables[t].pszName : u"(null)";
    }

    // Names from the top down, the top itself left out below it.
    std::u16string Path(int t) const
    {
        if (m_tables[t].nParent < 0)
            return Name(t);
        std::vector<int> chain;
        for (int v = t; m_tables[v].nParent >= 0; v = m_tables[v].nParent)
            chain.push_back(v);
        std::u16string path;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        {
            if (!path.empty())
                path += u'/';
            path += Name(*it);
        }
        return path;
    }

    int TableId(const PRS_ELEM* p, int nParent, const char16_t* pszName)
    {
        auto found = m_ids.find(p);
        if (found != m_ids.end())
            return found->second;
        const int id = static_cast<int>(m_tables.size());
        m_ids.emplace(p, id);
        Table table;
        table.pElems = p;
        table.nParent = nParent;
        table.pszName = pszName;
        m_tables.push_back(std::move(table));
        m_queue.push_back(id);
        return id;
    }

    // Breadth first from the top, so that each table is named by its
    // shortest path; each table is read once, up to its end or the bound.
    void Discover(const PRS_ELEM* pTop)
    {
        TableId(pTop, -1, nullptr);
        for (std::size_t q = 0; q < m_queue.size(); ++q)
        {
            const int t = m_queue[q];
            const PRS_ELEM* p = m_tables[t].pElems;
            std::vector<int> targets;
            int i = 0;
            for (; i < m_nMaxElements && p[i].nKind != PRS_END; ++i)
            {
                int target = -1;
                if (p[i].nKind == PRS_TABLE && p[i].pData)
                    target = TableId(static_cast<const PRS_ELEM*>(p[i].pData), t, p[i].pszName);
                targets.push_back(target);
            }
            Table& table = m_tables[t];
            table.targets = std::move(targets);
            if (i < m_nMaxElements)
                table.nCount = i;
            else
                Add(PRS_CHECK_NO_END, t, -1,
                    u"no PRS_END within " + Number(m_nMaxElements) + u" elements");
        }
    }

    // What one look at each element can tell, and the shape of the
    // repeated groups and choices.
    void CheckElements(int t)
    {
        Table& table = m_tables[t];
        if (table.nCount < 0)
        {
            table.bCanFail = true;
            return;
        }
        const PRS_ELEM* p = table.pElems;
        int groupHead = -1;
        int choiceStart = -1;
        Choice choice{t, {}};
        for (int i = 0; i < table.nCount; ++i)
        {
            const PRS_ELEM& e = p[i];
            const std::u16string kind = ValidKind(e.nKind) ? KindWord(e.nKind) : u"";
            if (!ValidKind(e.nKind))
                Add(PRS_CHECK_BAD_KIND, t, i, u"invalid kind " + Number(e.nKind));
            if (!ValidFlow(e.nFlow))
                Add(PRS_CHECK_BAD_FLOW, t, i, u"invalid control code " + Number(e.nFlow));
            if (e.nKind == PRS_TABLE && !e.pszName)
                Add(PRS_CHECK_TABLE_NO_NAME, t, i, u"PRS_TABLE element without a name");
            if (e.nKind == PRS_TABLE && !e.pData)
                Add(PRS_CHECK_TABLE_NO_TABLE, t, i,
                    u"PRS_TABLE element " + Quoted(e.pszName) + u"without a table (null)");
            if (KindHasText(e.nKind) && !e.pData)
                Add(PRS_CHECK_NO_TEXT, t, i, kind + u" element without a text");
            if (e.nKind == PRS_FLAG && !e.pData)
                Add(PRS_CHECK_FLAG_NO_ADDRESS, t, i,
                    u"PRS_FLAG element without the address of a flag");
            if (IsPeek(e.nKind))
            {
                if (i + 1 == table.nCount)
                    Add(PRS_CHECK_PEEK_LAST, t, i,
                        kind +
                            u" element last before PRS_END: when it is false the walk steps over "
                            u"the element after it");
                if (e.nFlow == PRS_LOOP || e.nFlow == PRS_LOOP_END)
                    Add(PRS_CHECK_PEEK_REPEATED, t, i,
                        kind + u" element with " + FlowWord(e.nFlow) +
                            u": a look-ahead or flag element is never repeated (when it is true, "
                            u"its control code is not applied)");
                // A look-ahead or a flag that is true goes straight on: it
                // opens no group and no choice. Passed over, it ends them
                // as any element with its code does.
                if (e.nFlow == PRS_MUST || e.nFlow == PRS_COMMIT || e.nFlow == PRS_ALT_LAST ||
                    choiceStart >= 0)
                    table.bCanFail = true;
                if (e.nFlow == PRS_LOOP_END)
                    groupHead = -1;
                if ((e.nFlow == PRS_ALT_LAST || e.nFlow == PRS_LOOP_END) && choiceStart >= 0)
                {
                    choice.alternatives.push_back(i);
                    if (e.nFlow == PRS_ALT_LAST)
                        CloseChoice(table, choice);
                    choiceStart = -1;
                }
                continue;
            }
            if (e.nKind == PRS_IDENT)
                table.bCanFail = true; // a keyword fails the table at once
            if (!ValidKind(e.nKind))
                table.bCanFail = true;

            // Repeated groups: members between the head and the end.
            if (e.nFlow == PRS_LOOP)
            {
                table.bCanFail = true;
                if (groupHead < 0)
                    groupHead = i;
            }
            else if (e.nFlow == PRS_LOOP_END)
                groupHead = -1;
            else if ((e.nFlow == PRS_MUST || e.nFlow == PRS_COMMIT) && groupHead >= 0)
                Add(PRS_CHECK_REQUIRED_IN_GROUP, t, i,
                    std::u16string(FlowWord(e.nFlow)) +
                        u" inside the repeated group that begins at element " + Number(groupHead) +
                        u": members are PRS_LOOP or PRS_OPTION, since a failed head passes over "
                        u"them");

            // Choices, and what a table that always matches may hold.
            if (e.nFlow == PRS_ALT)
            {
                if (choiceStart < 0)
                {
                    choiceStart = i;
                    choice.alternatives.clear();
                }
                choice.alternatives.push_back(i);
            }
            else if (e.nFlow == PRS_ALT_LAST || e.nFlow == PRS_LOOP_END)
            {
                if (choiceStart >= 0)
                {
                    choice.alternatives.push_back(i);
                    if (e.nFlow == PRS_ALT_LAST)
                        CloseChoice(table, choice);
                    else
                        table.bCanFail = true;
                    choiceStart = -1;
                }
                else if (e.nFlow == PRS_ALT_LAST)
                    Require(table, {i});
            }
            else if (choiceStart >= 0)
                table.bCanFail = true; // an element of another kind amid a choice
            else if (e.nFlow == PRS_MUST || e.nFlow == PRS_COMMIT)
                Require(table, {i});
        }
        if (groupHead >= 0)
            Add(PRS_CHECK_GROUP_OPEN, t, groupHead,
                u"repeated group without its PRS_LOOP_END before PRS_END");
        if (choiceStart >= 0)
        {
            Add(PRS_CHECK_CHOICE_OPEN, t, choiceStart,
                u"choice without its PRS_ALT_LAST before PRS_END");
            table.bCanFail = true;
        }
    }

    static std::u16string Quoted(const char16_t* name)
    {
        return name ? u"\"" + std::u16string(name) + u"\" " : std::u16string();
    }

    // A choice always matches when one of its alternatives does.
    void CloseChoice(Table& table, const Choice& choice)
    {
        m_choices.push_back(choice);
        Require(table, choice.alternatives);
    }

    // The table always matches only if one of the elements always does; an
    // element that is no sub-table can always fail.
    void Require(Table& table, const std::vector<int>& elems)
    {
        const int t = static_cast<int>(&table - m_tables.data());
        std::vector<int> tables;
        for (int i : elems)
            if (table.targets[i] >= 0)
                tables.push_back(table.targets[i]);
        if (tables.empty())
        {
            table.bCanFail = true;
            return;
        }
        const int r = static_cast<int>(m_requirementMet.size());
        m_requirementMet.push_back(false);
        m_requirementOwner.push_back(t);
        ++table.nPending;
        for (int s : tables)
            m_requiredBy.emplace(s, r);
    }

    // Tables that match whatever the tokens: the least answer, found from
    // the tables without requirements outwards.
    void FindAlwaysMatching()
    {
        std::vector<int> ready;
        for (int t = 0; t < static_cast<int>(m_tables.size()); ++t)
            if (!m_tables[t].bCanFail && m_tables[t].nPending == 0)
            {
                m_tables[t].bAlways = true;
                ready.push_back(t);
            }
        while (!ready.empty())
        {
            const int s = ready.back();
            ready.pop_back();
            auto range = m_requiredBy.equal_range(s);
            for (auto it = range.first; it != range.second; ++it)
            {
                const int r = it->second;
                if (m_requirementMet[r])
                    continue;
                m_requirementMet[r] = true;
                Table& owner = m_tables[m_requirementOwner[r]];
                if (--owner.nPending == 0 && !owner.bCanFail && !owner.bAlways)
                {
                    owner.bAlways = true;
                    ready.push_back(m_requirementOwner[r]);
                }
            }
        }
    }

    void ReportDeadAlternatives()
    {
        for (const Choice& choice : m_choices)
        {
            const Table& table = m_tables[choice.nTable];
            for (std::size_t a = 0; a + 1 < choice.alternatives.size(); ++a)
            {
                const int i = choice.alternatives[a];
                const int target = table.targets[i];
                if (target < 0 || !m_tables[target].bAlways)
                    continue;
                Add(PRS_CHECK_DEAD_ALT, choice.nTable, choice.alternatives[a + 1],
                    u"alternative that is never tried: the alternative at element " + Number(i) +
                        u" (" + Name(target) + u") always matches, also without reading a token");
                break;
            }
        }
    }

    // -----------------------------------------------------------------------
    // The walk, followed through every state the interpreter can be in, with
    // both answers of the action object and the flags. It learns which
    // tables can match without reading a token, which repetitions can go on
    // without reading, and which sub-tables are entered before any token is
    // read. A table that becomes able to match without reading wakes the
    // states that wait at its sub-table elements, so every state is looked
    // at once.

    void Walk()
    {
        const int n = static_cast<int>(m_tables.size());
        m_seen.resize(n);
        m_states.assign(n, 0);
        m_tangled.assign(n, false);
        m_waiting.resize(n);
        m_edgeSeen.resize(n);
        for (int t = 0; t < n; ++t)
            if (m_tables[t].nCount >= 0)
            {
                m_edgeSeen[t].assign(m_tables[t].nCount, false);
                Push(t, WalkState{0, 0, S_RESULT});
            }
        while (!m_work.empty())
        {
            const auto item = m_work.back();
            m_work.pop_back();
            Step(item.first, item.second);
        }
    }

    void Push(int t, WalkState s)
    {
        if (!(s.flags & S_IN_LOOP))
        {
            s.nLoopStart = 0;
            s.flags &= static_cast<std::uint8_t>(~S_ITER_READ);
        }
        if (m_tangled[t] || !m_seen[t].insert(s).second)
            return;
        // A table that follows the rules has a few dozen states an element.
        if (++m_states[t] > 64LL * (m_tables[t].nCount + 1))
        {
            m_tangled[t] = true;
            Add(PRS_CHECK_TOO_TANGLED, t, -1, u"too many ways through the table to check it");
            return;
        }
        m_work.emplace_back(t, s);
    }

    void Step(int t, const WalkState& s)
    {
        const Table& table = m_tables[t];
        if (s.nElem >= table.nCount)
        {
            if (!(s.flags & S_READ))
                MarkNullable(t);
            return;
        }
        const PRS_ELEM& e = table.pElems[s.nElem];
        const bool result = (s.flags & S_RESULT) != 0;
        if (s.flags & S_PASSING)
        {
            Apply(t, s, result, false, false);
            return;
        }
        switch (e.nKind)
        {
        case PRS_TABLE:
        {
            const int target = table.targets[s.nElem];
            Apply(t, s, false, false, false);
            if (target < 0)
                return;
            if (!(s.flags & S_READ) && !m_edgeSeen[t][s.nElem])
            {
                m_edgeSeen[t][s.nElem] = true;
                m_edges.push_back({t, target, s.nElem});
            }
            Apply(t, s, true, true, false);
            if (m_tables[target].bNullable)
                Apply(t, s, true, false, false);
            else
                m_waiting[target].emplace_back(t, s);
            return;
        }
        case PRS_PEEK:
        case PRS_PEEK_NOCASE:
        case PRS_FLAG:
        {
            // True goes to the next element without the control code.
            WalkState next = s;
            next.nElem = s.nElem + 1;
            next.flags |= S_RESULT;
            Push(t, next);
            Apply(t, s, false, false, true);
            return;
        }
        default:
            if (ReadsWhenTrue(e.nKind))
            {
                Apply(t, s, false, false, false);
                Apply(t, s, true, true, false);
            }
            else // not examined: the control code judges the result that stands
                Apply(t, s, result, false, false);
            return;
        }
    }

    void MarkNullable(int t)
    {
        Table& table = m_tables[t];
        if (table.bNullable)
            return;
        table.bNullable = true;
        std::vector<std::pair<int, WalkState>> waiting;
        waiting.swap(m_waiting[t]);
        for (const auto& w : waiting)
            Apply(w.first, w.second, true, false, false);
    }

    // The control code of the element at s, given the examination's result,
    // whether it read a token and whether the next element is stepped over.
    void Apply(int t, const WalkState& s, bool result, bool read, bool stepOver)
    {
        const Table& table = m_tables[t];
        const PRS_ELEM& e = table.pElems[s.nElem];
        WalkState next = s;
        next.flags = static_cast<std::uint8_t>(s.flags & ~S_RESULT);
        if (result)
            next.flags |= S_RESULT;
        if (read)
            next.flags |= S_READ | S_ITER_READ;
        const bool passing = (s.flags & S_PASSING) != 0;
        const bool inLoop = (s.flags & S_IN_LOOP) != 0;
        int to = s.nElem + 1;
        switch (e.nFlow)
        {
        case PRS_MUST:
        case PRS_COMMIT:
            if (!result)
                return;
            break;
        case PRS_OPTION:
            break;
        case PRS_ALT:
            if (result)
                next.flags |= S_PASSING;
            break;
        case PRS_ALT_LAST:
            if (passing)
                next.flags &= static_cast<std::uint8_t>(~S_PASSING);
            else if (!result)
                return;
            break;
        case PRS_LOOP:
            if (result && !inLoop)
            {
                next.flags |= S_IN_LOOP;
                next.flags = static_cast<std::uint8_t>((next.flags & ~S_ITER_READ) |
                                                       (read ? S_ITER_READ : 0));
                next.nLoopStart = s.nElem;
            }
            else if (!result && !inLoop)
                next.flags |= S_PASSING;
            else if (!result)
                return;
            break;
        case PRS_LOOP_END:
            if (passing)
                next.flags &= static_cast<std::uint8_t>(~S_PASSING);
            else if (!inLoop)
            {
                if (result)
                {
                    if (!read)
                    {
                        Endless(t, s.nElem, s.nElem);
                        return;
                    }
                    to = s.nElem;
                }
            }
            else if (result)
            {
                if (!(next.flags & S_ITER_READ))
                {
                    Endless(t, s.nLoopStart, s.nElem);
                    return;
                }
                to = s.nLoopStart;
                next.flags &= static_cast<std::uint8_t>(~S_IN_LOOP);
            }
            else
                return;
            break;
        default:
            break; // reported; the walk goes on
        }
        if (stepOver && to < table.nCount)
            ++to;
        next.nElem = to;
        Push(t, next);
    }

    void Endless(int t, int from, int to)
    {
        if (!m_endless
                 .insert((static_cast<std::uint64_t>(t) << 32) | static_cast<std::uint32_t>(from))
                 .second)
            return;
        const Table& table = m_tables[t];
        std::u16string what;
        if (from == to)
            what = u"the repeated element";
        else
            what = u"the repeated group of elements " + Number(from) + u" to " + Number(to);
        if (table.pElems[from].nKind == PRS_TABLE && table.targets[from] >= 0)
            what += u" (" + Name(table.targets[from]) + u")";
        Add(PRS_CHECK_ENDLESS_LOOP, t, from,
            what + u" can match without reading a token, so the walk would repeat it for ever");
    }

    // -----------------------------------------------------------------------
    // Cycles of tables entered before a token is read: the strongly
    // connected parts of that graph (Tarjan's method, with a stack of its
    // own), one finding for each, naming one cycle in order.

    void ReportSelfReach()
    {
        const int n = static_cast<int>(m_tables.size());
        std::vector<std::vector<int>> out(n);
        for (int k = 0; k < static_cast<int>(m_edges.size()); ++k)
            out[m_edges[k].nFrom].push_back(k);
        std::vector<int> index(n, -1), low(n, 0), component(n, -1);
        std::vector<bool> onStack(n, false);
        std::vector<int> stack;
        std::vector<std::pair<int, std::size_t>> calls; // table, next edge
        int counter = 0;
        int components = 0;
        for (int root = 0; root < n; ++root)
        {
            if (index[root] >= 0)
                continue;
            calls.emplace_back(root, 0);
            index[root] = low[root] = counter++;
            stack.push_back(root);
            onStack[root] = true;
            while (!calls.empty())
            {
                const int v = calls.back().first;
                std::size_t& k = calls.back().second;
                if (k < out[v].size())
                {
                    const int w = m_edges[out[v][k++]].nTo;
                    if (index[w] < 0)
                    {
                        index[w] = low[w] = counter++;
                        stack.push_back(w);
                        onStack[w] = true;
                        calls.emplace_back(w, 0);
                    }
                    else if (onStack[w])
                        low[v] = std::min(low[v], index[w]);
                    continue;
                }
                if (low[v] == index[v])
                {
                    int w;
                    do
                    {
                        w = stack.back();
                        stack.pop_back();
                        onStack[w] = false;
                        component[w] = components;
                    } while (w != v);
                    ++components;
                }
                calls.pop_back();
                if (!calls.empty())
                {
                    const int u = calls.back().first;
                    low[u] = std::min(low[u], low[v]);
                }
            }
        }

        // In each part, the cycle through its first table in reading order,
        // found breadth first inside the part.
        std::vector<int> first(components, -1);
        for (int t = 0; t < n; ++t)
            if (first[component[t]] < 0)
                first[component[t]] = t;
        std::vector<int> via(n, -1); // edge by which a table was reached
        for (int c = 0; c < components; ++c)
        {
            const int start = first[c];
            std::vector<int> queue{start};
            int closing = -1;
            for (std::size_t q = 0; q < queue.size() && closing < 0; ++q)
                for (int k : out[queue[q]])
                {
                    const int w = m_edges[k].nTo;
                    if (component[w] != c)
                        continue;
                    if (w == start)
                    {
                        closing = k;
                        break;
                    }
                    if (via[w] < 0)
                    {
                        via[w] = k;
                        queue.push_back(w);
                    }
                }
            if (closing < 0)
                continue; // a single table that does not enter itself
            std::vector<int> cycle{closing};
            for (int v = m_edges[closing].nFrom; v != start; v = m_edges[via[v]].nFrom)
                cycle.push_back(via[v]);
            std::reverse(cycle.begin(), cycle.end());
            std::u16string text =
                u"the table reaches itself again without reading a token: " + Name(start);
            for (int k : cycle)
                text += u" -> " + EdgeName(m_edges[k]);
            Add(PRS_CHECK_SELF_REACH, start, m_edges[cycle.front()].nElem, text);
        }
    }

    std::u16string EdgeName(const Edge& edge) const
    {
        const char16_t* name = m_tables[edge.nFrom].pElems[edge.nElem].pszName;
        return name ? name : u"(null)";
    }

    std::vector<PRS_FINDING>& m_findings;
    const int m_nMaxElements;
    std::vector<Table> m_tables;
    std::unordered_map<const PRS_ELEM*, int> m_ids;
    std::vector<int> m_queue;
    std::vector<Choice> m_choices;
    std::vector<bool> m_requirementMet;
    std::vector<int> m_requirementOwner;
    std::unordered_multimap<int, int> m_requiredBy; // table -> requirement
    std::vector<std::unordered_set<WalkState, WalkStateHash>> m_seen;
    std::vector<long long> m_states;
    std::vector<bool> m_tangled;
    std::vector<std::vector<std::pair<int, WalkState>>> m_waiting;
    std::vector<std::pair<int, WalkState>> m_work;
    std::vector<std::vector<bool>> m_edgeSeen;
    std::vector<Edge> m_edges;
    std::unordered_set<std::uint64_t> m_endless;
};
} // namespace

CGrammarCheck::CGrammarCheck() : m_nMaxElements(65536) {}

CGrammarCheck::CGrammarCheck(const CGrammarCheck&) = default;

CGrammarCheck& CGrammarCheck::operator=(const CGrammarCheck&) = default;

CGrammarCheck::~CGrammarCheck() = default;

bool CGrammarCheck::Check(const PRS_ELEM* pTop)
{
    m_aFindings.clear();
    Checker(m_aFindings, m_nMaxElements).Run(pTop);
    return m_aFindings.empty();
}

int CGrammarCheck::GetCount() const
{
    return static_cast<int>(m_aFindings.size());
}

const PRS_FINDING& CGrammarCheck::GetAt(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetCount())
        AfxThrowInvalidArgException();
    return m_aFindings[static_cast<std::size_t>(nIndex)];
}

CString CGrammarCheck::Format(int nIndex) const
{
    const PRS_FINDING& f = GetAt(nIndex);
    CString text = f.strTable;
    if (f.nIndex >= 0)
        text.AppendFormat("[%d]", f.nIndex);
    text += u": ";
    text += f.strText;
    return text;
}

} // namespace kvparser
