// EmptyLoopCheck: follows the walk of every table through every state the
// interpreter can be in, with both answers of the action object and of the
// flags, and tells what depends on tokens being read: repetitions that can
// go on without reading (reported), the tables that can match without
// reading, and the sub-tables that a table enters before it has read a
// token (handed on to the search for cycles). A table that turns out to
// match without reading wakes the states that wait at its sub-table
// elements, so every state is looked at once.
#ifndef KVPARSER_SRC_EMPTYLOOPCHECK_H
#define KVPARSER_SRC_EMPTYLOOPCHECK_H

#include "grammar/CheckFindings.h"

#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kvparser
{

// A sub-table that a table enters before a token is read: from the table,
// by its element nElem, to the table nTo.
struct EntryEdge
{
    int nFrom;
    int nTo;
    int nElem;
};

class EmptyLoopCheck
{
public:
    EmptyLoopCheck(const TableWalk& walk, FindingList& findings);
    void Run();
    const std::vector<EntryEdge>& GetEntryEdges() const;
    // After Run: the table can match without reading a token.
    bool CanMatchEmpty(int nTable) const;

private:
    // One state of a table run as the interpreter keeps it: the element,
    // the flags below and where the repeated group began, while in one.
    struct State
    {
        int nElem;
        int nLoopStart;
        std::uint8_t flags;
        bool operator==(const State& other) const;
    };
    struct StateHash
    {
        std::size_t operator()(const State& s) const;
    };
    enum : std::uint8_t
    {
        S_PASSING = 1,
        S_IN_LOOP = 2,
        S_RESULT = 4,
        S_READ = 8,       // a token was read since the run began
        S_ITER_READ = 16, // a token was read since the iteration began
    };

    void Push(int t, State s);
    void Step(int t, const State& s);
    void StepSubTable(int t, const State& s);
    void MarkNullable(int t);
    void Apply(int t, const State& s, bool result, bool read, bool stepOver);
    void Endless(int t, int from, int to);

    const TableWalk& m_walk;
    FindingList& m_findings;
    std::vector<std::unordered_set<State, StateHash>> m_seen;
    std::vector<long long> m_states;
    std::vector<bool> m_tangled;
    std::vector<bool> m_nullable; // can match without reading a token
    std::vector<std::vector<std::pair<int, State>>> m_waiting;
    std::vector<std::pair<int, State>> m_work;
    std::vector<std::vector<bool>> m_edgeSeen;
    std::vector<EntryEdge> m_edges;
    std::unordered_set<std::uint64_t> m_endless;
};

} // namespace kvparser

#endif
