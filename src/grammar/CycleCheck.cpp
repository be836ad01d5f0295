#include "grammar/CycleCheck.h"

#include "GrammarCheck.h"

#include <algorithm>
#include <utility>

namespace kvparser
{

namespace
{
// Per table, the numbers of the edges that leave it or that arrive at it.
using EdgeLists = std::vector<std::vector<int>>;

// The tables in the order a depth-first search finishes them, with a stack
// of its own.
std::vector<int> FinishOrder(const EdgeLists& out, const std::vector<EntryEdge>& edges)
{
    const std::size_t n = out.size();
    std::vector<bool> seen(n, false);
    std::vector<int> order;
    std::vector<std::pair<int, std::size_t>> stack; // table, next edge
    for (std::size_t root = 0; root < n; ++root)
    {
        if (seen[root])
            continue;
        seen[root] = true;
        stack.emplace_back(static_cast<int>(root), 0);
        while (!stack.empty())
        {
            const int v = stack.back().first;
            const std::size_t k = stack.back().second++;
            if (k == out[v].size())
            {
                order.push_back(v);
                stack.pop_back();
                continue;
            }
            const int w = edges[out[v][k]].nTo;
            if (!seen[w])
            {
                seen[w] = true;
                stack.emplace_back(w, 0);
            }
        }
    }
    return order;
}

// The strongly connected parts (Kosaraju): in the reverse of the finishing
// order, everything that reaches a table against the edges and has no part
// yet belongs to its part.
std::vector<int> Components(const std::vector<int>& order, const EdgeLists& in,
                            const std::vector<EntryEdge>& edges)
{
    std::vector<int> component(in.size(), -1);
    int count = 0;
    std::vector<int> stack;
    for (auto it = order.rbegin(); it != order.rend(); ++it)
    {
        if (component[*it] >= 0)
            continue;
        component[*it] = count;
        stack.push_back(*it);
        while (!stack.empty())
        {
            const int v = stack.back();
            stack.pop_back();
            for (int k : in[v])
            {
                const int w = edges[k].nFrom;
                if (component[w] < 0)
                {
                    component[w] = count;
                    stack.push_back(w);
                }
            }
        }
        ++count;
    }
    return component;
}

// The shortest cycle from start back to it inside its part, as the edges in
// order; empty for a table alone in its part that does not enter itself.
std::vector<int> CycleThrough(int start, const std::vector<int>& component, const EdgeLists& out,
                              const std::vector<EntryEdge>& edges, std::vector<int>& via)
{
    std::vector<int> queue{start};
    for (std::size_t q = 0; q < queue.size(); ++q)
        for (int k : out[queue[q]])
        {
            const int w = edges[k].nTo;
            if (component[w] != component[start])
                continue;
            if (w == start)
            {
                std::vector<int> cycle{k};
                for (int v = edges[k].nFrom; v != start; v = edges[via[v]].nFrom)
                    cycle.push_back(via[v]);
                std::reverse(cycle.begin(), cycle.end());
                return cycle;
            }
            if (via[w] < 0)
            {
                via[w] = k;
                queue.push_back(w);
            }
        }
    return {};
}

std::u16string EdgeName(const TableWalk& walk, const EntryEdge& edge)
{
    const char16_t* name = walk.GetAt(edge.nFrom).pElems[edge.nElem].pszName;
    return name ? name : u"(null)";
}
} // namespace

void CheckCycles(const TableWalk& walk, const std::vector<EntryEdge>& edges, FindingList& findings)
{
    const std::size_t n = static_cast<std::size_t>(walk.GetCount());
    EdgeLists out(n);
    EdgeLists in(n);
    for (int k = 0; k < static_cast<int>(edges.size()); ++k)
    {
        out[edges[k].nFrom].push_back(k);
        in[edges[k].nTo].push_back(k);
    }
    const std::vector<int> component = Components(FinishOrder(out, edges), in, edges);
    std::vector<bool> reported(n, false);
    std::vector<int> via(n, -1); // the edge by which the search reached a table
    for (int t = 0; t < static_cast<int>(n); ++t)
    {
        // The first table of each part in reading order stands for it.
        if (reported[component[t]])
            continue;
        reported[component[t]] = true;
        const std::vector<int> cycle = CycleThrough(t, component, out, edges, via);
        if (cycle.empty())
            continue;
        std::u16string text =
            u"the table reaches itself again without reading a token: " + CheckTableName(walk, t);
        for (int k : cycle)
            text += u" -> " + EdgeName(walk, edges[k]);
        findings.push_back({PRS_CHECK_SELF_REACH, t, edges[cycle.front()].nElem, text});
    }
}

} // namespace kvparser
