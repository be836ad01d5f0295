// What a tokenizer holds after a parse, as plain values that tests compare:
// the tokens, their spans and their lines, and string lists both ways.
#ifndef KVPARSER_TESTSUPPORT_TOKENDUMP_H
#define KVPARSER_TESTSUPPORT_TOKENDUMP_H

#include <KvParser.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kvtest
{
using Strings = std::vector<std::u16string>;
using Spans = std::vector<std::pair<int, int>>;
using Lines = std::vector<std::uint32_t>;

inline Strings TokensOf(const CParser& p)
{
    Strings out;
    for (int i = 0; i < p.m_Tokens.GetSize(); ++i)
        out.push_back(p.m_Tokens[i]);
    return out;
}

inline Spans SpansOf(const CParser& p)
{
    Spans out;
    for (int i = 0; i < p.m_aTokSpans.GetSize(); ++i)
        out.emplace_back(p.m_aTokSpans[i].nStart, p.m_aTokSpans[i].nEnd);
    return out;
}

inline Lines LinesOf(const CParser& p)
{
    Lines out;
    for (int i = 0; i < p.m_aTokLines.GetSize(); ++i)
        out.push_back(p.m_aTokLines[i]);
    return out;
}

inline CStringArray MakeArray(const Strings& strings)
{
    CStringArray a;
    for (const auto& s : strings)
        a.Add(s.c_str());
    return a;
}

inline Strings ToStrings(const CStringArray& a)
{
    Strings out;
    for (int i = 0; i < a.GetSize(); ++i)
        out.push_back(a[i].str());
    return out;
}
} // namespace kvtest

#endif
