#include "grammar/AlwaysMatching.h"

#include "grammar/ChoiceTracker.h"

namespace kvparser
{

AlwaysMatching::AlwaysMatching(const TableWalk& walk)
    : m_walk(walk), m_tables(static_cast<std::size_t>(walk.GetCount())),
      m_requiredBy(static_cast<std::size_t>(walk.GetCount()))
{
    for (int t = 0; t < walk.GetCount(); ++t)
        Learn(t);
    Propagate();
}

bool AlwaysMatching::Always(int nTable) const
{
    return m_tables[static_cast<std::size_t>(nTable)].bAlways;
}

const std::vector<AlwaysMatching::Choice>& AlwaysMatching::GetChoices() const
{
    return m_choices;
}

void AlwaysMatching::Learn(int t)
{
    const WalkedTable& table = m_walk.GetAt(t);
    if (!table.bEnd)
    {
        m_tables[static_cast<std::size_t>(t)].bCanFail = true;
        return;
    }
    ChoiceTracker choice;
    for (int i = 0; i < table.nCount; ++i)
        TakeElement(t, i, choice.Take(table.pElems[i], i), choice.GetAlternatives());
    if (choice.IsOpen())
        m_tables[static_cast<std::size_t>(t)].bCanFail = true;
}

namespace
{
bool IsRequired(std::int32_t nFlow)
{
    return nFlow == PRS_MUST || nFlow == PRS_COMMIT || nFlow == PRS_ALT_LAST;
}

// True when the element can fail the table by itself, whatever the
// sub-tables do.
bool CanFailAlone(const PRS_ELEM& e, ChoiceTracker::Place place)
{
    const bool bInChoice =
        place == ChoiceTracker::Place::Closing || place == ChoiceTracker::Place::Amid;
    // A look-ahead or flag element can be false and reads nothing: it fails
    // the table where its code fails it, or amid a choice.
    if (IsLookAhead(e.nKind))
        return IsRequired(e.nFlow) || bInChoice;
    // A keyword fails the table at once; an invalid kind leaves the result
    // of the element before; a group's head can fail.
    if (e.nKind == PRS_IDENT || !ValidElementKind(e.nKind) || e.nFlow == PRS_LOOP)
        return true;
    // A choice closed by PRS_LOOP_END, or broken by another element.
    return bInChoice && !(place == ChoiceTracker::Place::Closing && e.nFlow == PRS_ALT_LAST);
}
} // namespace

// What element i adds, where it stands in the choices: something that can
// fail the table, or a requirement.
void AlwaysMatching::TakeElement(int t, int i, ChoiceTracker::Place place,
                                 const std::vector<int>& alternatives)
{
    const PRS_ELEM& e = m_walk.GetAt(t).pElems[i];
    if (CanFailAlone(e, place))
        m_tables[static_cast<std::size_t>(t)].bCanFail = true;
    if (place == ChoiceTracker::Place::Closing && e.nFlow == PRS_ALT_LAST)
    {
        m_choices.push_back({t, alternatives});
        Require(t, alternatives);
    }
    else if (place == ChoiceTracker::Place::Outside && IsRequired(e.nFlow) && !IsLookAhead(e.nKind))
        Require(t, {i});
}

// The table always matches only if one of the elements always does; an
// element that enters no sub-table can always fail.
void AlwaysMatching::Require(int t, const std::vector<int>& elements)
{
    const WalkedTable& table = m_walk.GetAt(t);
    std::vector<int> tables;
    for (int i : elements)
        if (table.aTargets[static_cast<std::size_t>(i)] >= 0)
            tables.push_back(table.aTargets[static_cast<std::size_t>(i)]);
    TableState& state = m_tables[static_cast<std::size_t>(t)];
    if (tables.empty())
    {
        state.bCanFail = true;
        return;
    }
    const int r = static_cast<int>(m_requirementMet.size());
    m_requirementMet.push_back(false);
    m_requirementOwner.push_back(t);
    ++state.nPending;
    for (int s : tables)
        m_requiredBy[static_cast<std::size_t>(s)].push_back(r);
}

void AlwaysMatching::Propagate()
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
        for (int r : m_requiredBy[static_cast<std::size_t>(s)])
        {
            if (m_requirementMet[static_cast<std::size_t>(r)])
                continue;
            m_requirementMet[static_cast<std::size_t>(r)] = true;
            const int owner = m_requirementOwner[static_cast<std::size_t>(r)];
            TableState& state = m_tables[static_cast<std::size_t>(owner)];
            if (--state.nPending == 0 && !state.bCanFail && !state.bAlways)
            {
                state.bAlways = true;
                ready.push_back(owner);
            }
        }
    }
}

} // namespace kvparser
