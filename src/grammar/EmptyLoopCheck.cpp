/*
 * Explores the states that a run of each table with bEnd set can reach, to find repetitions that
 * read nothing and tables that can match empty. Run seeds a work list, Step takes one state off it
 * and decides which results its element can have, and Apply turns each result into a following
 * state that goes back through Push. A table found to match empty resumes the states parked in
 * m_waiting, so the answer does not depend on the order in which tables are worked through. Run
 * has to finish before GetEntryEdges and CanMatchEmpty give their full answers.
 */
#include "grammar/EmptyLoopCheck.h"

#include "GrammarCheck.h"
#include "grammar/ElementRules.h"

#include <functional>

namespace kvparser
{

bool EmptyLoopCheck::State::operator==(const State& other) const
{
    return nElem == other.nElem && nLoopStart == other.nLoopStart && flags == other.flags;
}

// The five flags fill the low five bits, so the loop start is shifted past them and the element
// goes into the upper half. Element 2, loop start 1 and flags 4 mix as 2 * 2^32, 32 and 4. A new
// flag needs a wider shift to stay clear of the loop start.
std::size_t EmptyLoopCheck::StateHash::operator()(const State& s) const
{
    const std::uint64_t h =
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.nElem)) << 32) ^
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.nLoopStart)) << 5) ^ s.flags;
    return std::hash<std::uint64_t>()(h);
}

EmptyLoopCheck::EmptyLoopCheck(const TableWalk& walk, FindingList& findings)
    : m_walk(walk), m_findings(findings)
{
}

void EmptyLoopCheck::Run()
{
    const std::size_t n = static_cast<std::size_t>(m_walk.GetCount());
    m_seen.resize(n);
    m_states.assign(n, 0);
    m_tangled.assign(n, false);
    m_nullable.assign(n, false);
    m_waiting.resize(n);
    m_edgeSeen.resize(n);
    for (int t = 0; t < m_walk.GetCount(); ++t)
        if (m_walk.GetAt(t).bEnd)
        {
            // Only tables seeded here ever hold states, so only they need a slot for each element;
            // StepSubTable indexes this list without a check.
            m_edgeSeen[t].assign(static_cast<std::size_t>(m_walk.GetAt(t).nCount), false);
            Push(t, State{0, 0, S_RESULT});
        }
    while (!m_work.empty())
    {
        // The item is copied out because Step can push to m_work, which may move its storage.
        const auto item = m_work.back();
        m_work.pop_back();
        Step(item.first, item.second);
    }
}

const std::vector<EntryEdge>& EmptyLoopCheck::GetEntryEdges() const
{
    return m_edges;
}

void EmptyLoopCheck::Push(int t, State s)
{
    if (!(s.flags & S_IN_LOOP))
    {
        // Outside a group these two values mean nothing. Clearing them makes states that differ
        // only there equal, so flags 24 (S_READ and S_ITER_READ) become 8 and the state is
        // followed once.
        s.nLoopStart = 0;
        s.flags &= static_cast<std::uint8_t>(~S_ITER_READ);
    }
    // Refusing a state already seen is what makes the work list run dry although tables loop and
    // call each other.
    if (m_tangled[t] || !m_seen[t].insert(s).second)
        return;
    // A table that follows the rules has a few dozen states an element.
    if (++m_states[t] > 64LL * (m_walk.GetAt(t).nCount + 1))
    {
        m_tangled[t] = true;
        m_findings.push_back(
            {PRS_CHECK_TOO_TANGLED, t, -1, u"too many ways through the table to check it"});
        return;
    }
    m_work.emplace_back(t, s);
}

void EmptyLoopCheck::Step(int t, const State& s)
{
    const WalkedTable& table = m_walk.GetAt(t);
    // Past the last element the run has matched. A path that got here with S_READ unset proves the
    // table can match empty.
    if (s.nElem >= table.nCount)
    {
        if (!(s.flags & S_READ))
            MarkNullable(t);
        return;
    }
    const PRS_ELEM& e = table.pElems[s.nElem];
    // While passing, the element is not examined, so its kind must not be looked at before this
    // test.
    if (s.flags & S_PASSING)
        Apply(t, s, (s.flags & S_RESULT) != 0, false, false);
    else if (e.nKind == PRS_TABLE)
        StepSubTable(t, s);
    else if (IsLookAhead(e.nKind))
    {
        // True goes to the next element without the control code.
        State next = s;
        next.nElem = s.nElem + 1;
        next.flags |= S_RESULT;
        Push(t, next);
        Apply(t, s, false, false, true);
    }
    else if (ReadsWhenTrue(e.nKind))
    {
        Apply(t, s, false, false, false);
        Apply(t, s, true, true, false);
    }
    else // not examined: the control code judges the result that stands
        Apply(t, s, (s.flags & S_RESULT) != 0, false, false);
}

// A sub-table can fail, match after reading, and, once it is known to be
// able to, match without reading.
void EmptyLoopCheck::StepSubTable(int t, const State& s)
{
    const int target = m_walk.GetAt(t).aTargets[static_cast<std::size_t>(s.nElem)];
    Apply(t, s, false, false, false);
    if (target < 0)
        return;
    // An edge matters only while nothing has been read, and many states can reach the same
    // element, hence one record for each element.
    if (!(s.flags & S_READ) && !m_edgeSeen[t][s.nElem])
    {
        m_edgeSeen[t][s.nElem] = true;
        m_edges.push_back({t, target, s.nElem});
    }
    Apply(t, s, true, true, false);
    if (m_nullable[target])
        Apply(t, s, true, false, false);
    else
        m_waiting[target].emplace_back(t, s);
}

bool EmptyLoopCheck::CanMatchEmpty(int nTable) const
{
    return m_nullable[static_cast<std::size_t>(nTable)];
}

void EmptyLoopCheck::MarkNullable(int t)
{
    // The mark is set before the parked states go on, so a state that reaches such an element
    // later takes the empty match at once in StepSubTable and is not parked again.
    if (m_nullable[t])
        return;
    m_nullable[t] = true;
    std::vector<std::pair<int, State>> waiting;
    waiting.swap(m_waiting[t]);
    for (const auto& w : waiting)
        Apply(w.first, w.second, true, false, false);
}

// The control code of the element at s, given the examination's result,
// whether it read a token and whether the next element is stepped over. The
// checker knows nothing of the abort flag, which only failures set.
void EmptyLoopCheck::Apply(int t, const State& s, bool result, bool read, bool stepOver)
{
    struct
    {
        bool result, passing, inLoop, committed;
    } run{result, (s.flags & S_PASSING) != 0, (s.flags & S_IN_LOOP) != 0, false};
    static const bool kNoAbort = false;
    const ControlStep step =
        FollowControlCode(m_walk.GetAt(t).pElems[s.nElem].nFlow, run, kNoAbort);
    // The result comes from the argument, while passing and inLoop are read back from run after
    // the control code was followed. S_READ is never dropped on the way.
    State next = s;
    next.flags = static_cast<std::uint8_t>(
        (s.flags & S_READ) | (read ? S_READ | S_ITER_READ : 0) | (s.flags & S_ITER_READ) |
        (result ? S_RESULT : 0) | (run.passing ? S_PASSING : 0) | (run.inLoop ? S_IN_LOOP : 0));
    int to = s.nElem + 1;
    switch (step)
    {
    case ControlStep::FailRequired:
    case ControlStep::Fail:
        // A failing path pushes nothing, so it can never reach the end and mark the table as
        // nullable.
        return;
    case ControlStep::StartLoop:
        next.nLoopStart = s.nElem;
        break;
    case ControlStep::RepeatElement:
        next.nLoopStart = s.nElem;
        [[fallthrough]];
    case ControlStep::JumpBack:
        // Outside a group the iteration is the element alone, and what it
        // read is all the iteration read.
        if (!(next.flags & S_ITER_READ))
        {
            Endless(t, next.nLoopStart, s.nElem);
            return;
        }
        to = next.nLoopStart;
        break;
    case ControlStep::GoOn:
    case ControlStep::Invalid: // reported; the walk goes on
        break;
    }
    // In a table of 5 elements, a look-ahead at element 2 that is not true and goes on moves to 4
    // instead of 3. At the end there is nothing to step over, so the position stays at nCount.
    if (stepOver && to < m_walk.GetAt(t).nCount)
        ++to;
    next.nElem = to;
    Push(t, next);
}

void EmptyLoopCheck::Endless(int t, int from, int to)
{
    // The table in the upper half and the loop start in the lower form the key, so a loop reached
    // in many states, or closed at several elements, is reported once, with the first closing
    // element found.
    if (!m_endless.insert((static_cast<std::uint64_t>(t) << 32) | static_cast<std::uint32_t>(from))
             .second)
        return;
    const WalkedTable& table = m_walk.GetAt(t);
    std::u16string what;
    if (from == to)
        what = u"the repeated element";
    else
        what = u"the repeated group of elements " + CheckNumber(from) + u" to " + CheckNumber(to);
    const int target = table.aTargets[static_cast<std::size_t>(from)];
    if (table.pElems[from].nKind == PRS_TABLE && target >= 0)
        what += u" (" + CheckTableName(m_walk, target) + u")";
    m_findings.push_back(
        {PRS_CHECK_ENDLESS_LOOP, t, from,
         what + u" can match without reading a token, so the walk would repeat it for ever"});
}

} // namespace kvparser
