// The printed forms of a parse tree: indented text and JSON. Both walk the
// records in document order without recursion, so any depth prints.
#include "ParseTree.h"

#include "KvText.h"
#include "grammar/ParseTreeStore.h"

#include <cstdio>
#include <vector>

namespace kvparser
{

namespace
{
void AppendJsonString(std::string& out, const std::string& utf8)
{
    out += '"';
    for (unsigned char c : utf8)
    {
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += static_cast<char>(c);
        }
        else if (c < 0x20)
        {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        }
        else
            out += static_cast<char>(c);
    }
    out += '"';
}

void AppendPoint(std::string& out, const KvTreePoint& point)
{
    out += '[' + std::to_string(point.nLine) + ", " + std::to_string(point.nColumn) + ", " +
           std::to_string(point.nOffset) + ']';
}

std::string PlaceText(const KvTreePoint& start, const KvTreePoint& end)
{
    return std::to_string(start.nLine) + ':' + std::to_string(start.nColumn) + '-' + std::to_string(end.nLine) +
           ':' + std::to_string(end.nColumn);
}

// Calls open for every record and close for every node after its children,
// with the depth.
template <typename Open, typename Close> void Walk(const CParseTree& tree, Open open, Close close)
{
    // Holds the inner nodes from the root down to the current one; its size is the depth of the
    // next record.
    std::vector<int> path;
    for (int i = 0; i < tree.GetCount(); ++i)
    {
        // Closes nodes until the parent of i is on top. If path is 0, 1 and record 3 has parent 0,
        // node 1 is closed at depth 1, the depth it was opened with.
        while (!path.empty() && tree.GetParent(i) != path.back())
        {
            close(path.back(), static_cast<int>(path.size()) - 1);
            path.pop_back();
        }
        open(i, static_cast<int>(path.size()));
        if (!tree.IsLeaf(i))
            path.push_back(i);
    }
    while (!path.empty())
    {
        close(path.back(), static_cast<int>(path.size()) - 1);
        path.pop_back();
    }
}
} // namespace

// Rule 1:1-3:2
//   "token" kind 1:1-1:6
std::string CParseTree::ToText() const
{
    std::string out;
    Walk(
        *this,
        [&](int i, int depth) {
            out.append(static_cast<std::size_t>(depth) * 2, ' ');
            if (IsLeaf(i))
            {
                // Quoting the token as in JSON keeps a line break inside it from splitting the
                // output line.
                AppendJsonString(out, m_pStore->source.TokenUtf8(GetToken(i)));
                out += ' ';
                out += KindName(GetKind(i));
                if (const char16_t* datum = GetDatumName(i))
                    out += '(' + KvToUtf8(datum) + ')';
            }
            else
                out += KvToUtf8(GetRule(i));
            out += ' ' + PlaceText(GetStart(i), GetEnd(i)) + '\n';
        },
        [](int, int) {});
    return out;
}

std::string CParseTree::ToJson() const
{
    if (IsEmpty())
        return "null\n";
    std::string out;
    // Grows and shrinks in step with the path in Walk, as both gain an entry for inner nodes only.
    std::vector<bool> first; // per open node: no child printed yet
    Walk(
        *this,
        [&](int i, int depth) {
            // Only the root finds this empty. Any other record first ends the line of its
            // predecessor, with a comma unless it is the first child.
            if (!first.empty())
            {
                out += first.back() ? "\n" : ",\n";
                first.back() = false;
            }
            out.append(static_cast<std::size_t>(depth) * 2, ' ');
            if (IsLeaf(i))
            {
                out += "{\"token\": ";
                AppendJsonString(out, m_pStore->source.TokenUtf8(GetToken(i)));
                out += ", \"kind\": \"";
                out += KindName(GetKind(i));
                out += "\", \"start\": ";
            }
            else
            {
                out += "{\"rule\": ";
                AppendJsonString(out, KvToUtf8(GetRule(i)));
                out += ", \"start\": ";
            }
            AppendPoint(out, GetStart(i));
            out += ", \"end\": ";
            AppendPoint(out, GetEnd(i));
            if (IsLeaf(i))
                out += '}';
            else
            {
                out += ", \"children\": [";
                // Pushed after the node's own text, so that the flag tested above was still the
                // parent's.
                first.push_back(true);
            }
        },
        [&](int, int depth) {
            // By now all deeper nodes are closed, so the last flag belongs to this node. Without
            // children the brackets close on the same line, as in "children": []}.
            if (!first.back())
            {
                out += '\n';
                out.append(static_cast<std::size_t>(depth) * 2, ' ');
            }
            out += "]}";
            first.pop_back();
        });
    out += '\n';
    return out;
}

} // namespace kvparser
