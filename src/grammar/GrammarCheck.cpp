/*
 * Runs the checks over a grammar's tables and keeps what they find for listing and formatting.
 * Check walks the tables from the top, collects and sorts the findings, and copies the parents and
 * names of the tables, so that paths can be built after the walk is gone. The findings, their path
 * marks and their table numbers are three lists with one entry for each finding, and have to grow
 * and be cleared together. Paths are made on demand: GetAt stores them under a lock, Format builds
 * them afresh. CheckRecovery adds to the findings of the last Check, and another Check clears
 * them.
 */
#include "GrammarCheck.h"

#include "KvArrays.h"
#include "grammar/CheckFindings.h"
#include "grammar/CycleCheck.h"
#include "grammar/DeadAlternativeCheck.h"
#include "grammar/EmptyLoopCheck.h"
#include "grammar/TableShapeCheck.h"
#include "grammar/TableWalk.h"

#include <algorithm>

namespace kvparser
{

namespace
{
// Every part of the check, in the order their findings are listed for one
// element; then all in the order of the tables and their elements.
FindingList CheckGrammar(const TableWalk& walk)
{
    FindingList findings;
    CheckTableShapes(walk, findings);
    CheckDeadAlternatives(walk, findings);
    EmptyLoopCheck loops(walk, findings);
    // The entry edges that CheckCycles takes are collected by this run, so it has to come first.
    loops.Run();
    CheckCycles(walk, loops.GetEntryEdges(), findings);
    // The sort must be stable to keep the order of the checks within one element. A finding about
    // a whole table has index -1 and so comes before that of element 0.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const CheckFinding& a, const CheckFinding& b)
                     { return a.nTable != b.nTable ? a.nTable < b.nTable : a.nIndex < b.nIndex; });
    return findings;
}

// Names from the top down, the top itself left out below it.
CString TablePath(const std::vector<int>& parents, const std::vector<CString>& names, int nTable)
{
    if (nTable < 0 || parents[static_cast<std::size_t>(nTable)] < 0)
        return u"(top)";
    std::vector<int> chain;
    for (int t = nTable; parents[static_cast<std::size_t>(t)] >= 0;
         t = parents[static_cast<std::size_t>(t)])
        chain.push_back(t);
    std::u16string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    {
        if (!path.empty())
            path += u'/';
        path += names[static_cast<std::size_t>(*it)].GetString();
    }
    return path.c_str();
}
} // namespace

CGrammarCheck::CGrammarCheck() : m_nMaxElements(65536) {}

CGrammarCheck::CGrammarCheck(const CGrammarCheck& other) : m_nMaxElements(other.m_nMaxElements)
{
    // GetAt fills in paths even on a const object, so the source is locked while its lists are
    // read. The mutex is not copied; the new object has its own.
    const std::lock_guard<std::mutex> lock(other.m_PathLock);
    m_aFindings = other.m_aFindings;
    m_aPathBuilt = other.m_aPathBuilt;
    m_aFindingTables = other.m_aFindingTables;
    m_aTableParents = other.m_aTableParents;
    m_aTableNames = other.m_aTableNames;
    m_aTables = other.m_aTables;
}

CGrammarCheck& CGrammarCheck::operator=(const CGrammarCheck& other)
{
    if (this != &other)
    {
        // Copying first means that an exception leaves this object as it was, and that the lock of
        // the other is held only while its lists are read.
        CGrammarCheck copy(other);
        m_nMaxElements = copy.m_nMaxElements;
        m_aFindings.swap(copy.m_aFindings);
        m_aPathBuilt.swap(copy.m_aPathBuilt);
        m_aFindingTables.swap(copy.m_aFindingTables);
        m_aTableParents.swap(copy.m_aTableParents);
        m_aTableNames.swap(copy.m_aTableNames);
        m_aTables.swap(copy.m_aTables);
    }
    return *this;
}

CGrammarCheck::~CGrammarCheck() = default;

bool CGrammarCheck::Check(const PRS_ELEM* pTop)
{
    m_aFindings.clear();
    m_aPathBuilt.clear();
    m_aFindingTables.clear();
    m_aTableParents.clear();
    m_aTableNames.clear();
    m_aTables.clear();
    if (!pTop)
    {
        m_aFindings.push_back(
            {PRS_CHECK_NULL_TOP, nullptr, u"(top)", -1, u"the top table is null"});
        // The path is already in the finding and there is no table to build one from, so it is
        // marked as built.
        m_aPathBuilt.push_back(true);
        m_aFindingTables.push_back(-1);
        return false;
    }
    TableWalk walk(pTop, m_nMaxElements);
    walk.ReadAll();
    const FindingList findings = CheckGrammar(walk);
    for (int t = 0; t < walk.GetCount(); ++t)
    {
        // These three lists share the walk's table numbers, which nParent and the findings use
        // too.
        m_aTableParents.push_back(walk.GetAt(t).nParent);
        m_aTables.push_back(walk.GetAt(t).pElems);
        const char16_t* name = walk.GetEntryName(t);
        m_aTableNames.emplace_back(name ? name : u"(null)");
    }
    for (const CheckFinding& f : findings)
    {
        // The empty path is filled in by GetAt when the finding is first asked for.
        m_aFindings.push_back(
            {f.nCode, walk.GetAt(f.nTable).pElems, CString(), f.nIndex, f.strText.c_str()});
        m_aPathBuilt.push_back(false);
        m_aFindingTables.push_back(f.nTable);
    }
    return m_aFindings.empty();
}

// Returns true, with nothing added, for a null table. The table is walked only if there is at
// least one sync token, so one call adds at most one finding.
bool CGrammarCheck::CheckRecovery(const PRS_ELEM* pTable, const char16_t* const* syncTokens)
{
    if (!pTable)
        return true;
    std::u16string problem;
    if (!syncTokens || !*syncTokens)
        problem = u"the recovery point has no sync token";
    else
    {
        TableWalk walk(pTable, m_nMaxElements);
        walk.ReadAll();
        // What the loop check reports is dropped here, since only the answer for table 0, where
        // this walk begins, is wanted.
        FindingList scratch;
        EmptyLoopCheck loops(walk, scratch);
        loops.Run();
        if (walk.GetCount() > 0 && loops.CanMatchEmpty(0))
            problem = u"the recovery point can match without reading a token, so its failure "
                      u"never comes to a skip";
    }
    if (problem.empty())
        return true;
    // The number from the last Check gives the finding its path; a table that is not in that list
    // gets -1, which reads as "(top)".
    const auto known = std::find(m_aTables.begin(), m_aTables.end(), pTable);
    m_aFindings.push_back({PRS_CHECK_RECOVERY, pTable, CString(), -1, problem.c_str()});
    m_aPathBuilt.push_back(false);
    m_aFindingTables.push_back(
        known == m_aTables.end() ? -1 : static_cast<int>(known - m_aTables.begin()));
    return false;
}

int CGrammarCheck::GetCount() const
{
    return static_cast<int>(m_aFindings.size());
}

// The reference points into the list of findings, so it holds only until Check, CheckRecovery or
// an assignment changes that list. The lock keeps two readers from building the same path at once.
const PRS_FINDING& CGrammarCheck::GetAt(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetCount())
        AfxThrowInvalidArgException();
    const std::size_t i = static_cast<std::size_t>(nIndex);
    const std::lock_guard<std::mutex> lock(m_PathLock);
    if (!m_aPathBuilt[i])
    {
        m_aFindings[i].strTable = TablePath(m_aTableParents, m_aTableNames, m_aFindingTables[i]);
        m_aPathBuilt[i] = true;
    }
    return m_aFindings[i];
}

// The path is built for the text alone: formatting every finding of a deep
// grammar keeps no path.
CString CGrammarCheck::Format(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetCount())
        AfxThrowInvalidArgException();
    const std::size_t i = static_cast<std::size_t>(nIndex);
    const PRS_FINDING& f = m_aFindings[i];
    CString text = TablePath(m_aTableParents, m_aTableNames, m_aFindingTables[i]);
    // An element's finding reads "A/B[3]: text"; one about the whole table has index -1 and reads
    // "A/B: text".
    if (f.nIndex >= 0)
        text.AppendFormat("[%d]", f.nIndex);
    text += u": ";
    text += f.strText;
    return text;
}

} // namespace kvparser
