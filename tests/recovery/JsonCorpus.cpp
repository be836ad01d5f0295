/*
 * Builds JSON text as a list of Lines, each an indent and its tokens, then breaks some of them and
 * records where. Write lets Object or Array fill m_lines, with the depth falling at each nesting;
 * Spoil edits the tokens of single lines, and Render joins them at the end. A Line becomes one
 * line of text and Spoil neither adds nor removes one, so an index in m_lines gives the line
 * number. The choices come from m_random, so a file depends on the seed and on the calls of Write
 * before it, while its number only enters the name.
 */
#include "JsonCorpus.h"

#include <algorithm>

namespace kvtest
{
namespace
{
const std::vector<std::string> kKeys = {"name",    "version", "port",    "host",   "enabled",
                                        "timeout", "retries", "path",    "owner",  "level",
                                        "weight",  "color",   "comment", "limit",  "region",
                                        "id",      "ratio",   "tags",    "target", "mode"};
const std::vector<std::string> kWords = {"alpha", "main",  "eu-west", "/var/log", "debug",
                                         "ok",    "a b c", "blue",    "v2.1",     "admin",
                                         "",      "x\\ty", "north",   "café",     "quick fix"};
// Spoil compares these names word for word; one without a branch there would be refused each time
// and never seeded. Write also looks for the two comma kinds by name.
const std::vector<std::string> kMistakes = {
    "missing ','",      "trailing ','",  "missing ':'",  "extra token",  "misspelled literal",
    "malformed number", "single quotes", "unquoted key", "stray bracket"};
const std::vector<std::string> kBadNumbers = {"01", "1.", ".5", "+1", "1e", "0x1F", "12abc", "-"};

bool IsNumber(const std::string& token)
{
    return !token.empty() && ((token[0] >= '0' && token[0] <= '9') || token[0] == '-');
}

bool IsString(const std::string& token)
{
    return token.size() >= 2 && token.front() == '"';
}

bool IsLiteral(const std::string& token)
{
    return token == "true" || token == "false" || token == "null";
}

std::string Misspelled(const std::string& literal, CSeededRandom& random)
{
    const std::vector<std::string> forms =
        literal == "true"    ? std::vector<std::string>{"ture", "True", "tru"}
        : literal == "false" ? std::vector<std::string>{"flase", "False", "fals"}
                             : std::vector<std::string>{"nul", "NULL", "none"};
    return random.Pick(forms);
}
} // namespace

std::string CJsonCorpus::Scalar()
{
    // Cases 4 and 5 fall to the default, so strings are the most frequent: 2 of 6 draws there and
    // 80 percent of case 3.
    switch (m_random.Below(6))
    {
    case 0:
        return std::to_string(m_random.Between(0, 65535));
    case 1:
        return (m_random.Chance(30) ? "-" : "") + std::to_string(m_random.Between(0, 99)) + "." +
               std::to_string(m_random.Between(0, 99));
    case 2:
        return m_random.Chance(50) ? "true" : "false";
    case 3:
        return m_random.Chance(80) ? "\"" + m_random.Pick(kWords) + "\"" : "null";
    default:
        return "\"" + m_random.Pick(kWords) + "\"";
    }
}

std::string CJsonCorpus::Key()
{
    return "\"" + m_random.Pick(kKeys) +
           (m_random.Chance(30) ? "_" + std::to_string(m_random.Between(1, 9)) : "") + "\"";
}

void CJsonCorpus::Member(int nIndent, int nDepth, bool bComma)
{
    const std::string key = Key();
    // At depth 0 no shape is drawn and 9 stands for a scalar, which ends the nesting. Above it, 0
    // gives an object, 1 an array, 2 a short array on one line and 3 to 9 a scalar.
    const std::size_t shape = nDepth > 0 ? m_random.Below(10) : 9;
    if (shape == 0)
        Object(nIndent, nDepth - 1, key, bComma);
    else if (shape == 1)
        Array(nIndent, nDepth - 1, key, bComma);
    else
    {
        Line line{nIndent, {key, ":"}};
        if (shape == 2)
        {
            // A short array of scalars on one line.
            line.tokens.push_back("[");
            const int count = m_random.Between(1, 4);
            for (int i = 0; i < count; ++i)
            {
                if (i > 0)
                    line.tokens.push_back(",");
                line.tokens.push_back(Scalar());
            }
            line.tokens.push_back("]");
        }
        else
            line.tokens.push_back(Scalar());
        if (bComma)
            line.tokens.push_back(",");
        m_lines.push_back(line);
    }
}

void CJsonCorpus::Object(int nIndent, int nDepth, const std::string& lead, bool bComma)
{
    Line open{nIndent, {}};
    if (!lead.empty())
        open.tokens = {lead, ":"};
    open.tokens.push_back("{");
    m_lines.push_back(open);
    // At least one member, so a "{" line never comes right before its "}" and the text has at
    // least three lines.
    const int members = m_random.Between(1, 6);
    for (int i = 0; i < members; ++i)
        Member(nIndent + 1, nDepth, i + 1 < members);
    Line close{nIndent, {"}"}};
    if (bComma)
        close.tokens.push_back(",");
    m_lines.push_back(close);
}

void CJsonCorpus::Array(int nIndent, int nDepth, const std::string& lead, bool bComma)
{
    Line open{nIndent, {}};
    if (!lead.empty())
        open.tokens = {lead, ":"};
    open.tokens.push_back("[");
    m_lines.push_back(open);
    const int elements = m_random.Between(1, 4);
    // Decided once for the whole array, so its elements are either all objects or all scalars.
    const bool bObjects = nDepth > 0 && m_random.Chance(60);
    for (int i = 0; i < elements; ++i)
    {
        const bool bMore = i + 1 < elements;
        if (bObjects)
            Object(nIndent + 1, nDepth - 1, "", bMore);
        else
        {
            Line line{nIndent + 1, {Scalar()}};
            if (bMore)
                line.tokens.push_back(",");
            m_lines.push_back(line);
        }
    }
    Line close{nIndent, {"]"}};
    if (bComma)
        close.tokens.push_back(",");
    m_lines.push_back(close);
}

bool CJsonCorpus::Spoil(std::size_t nLine, const std::string& kind)
{
    std::vector<std::string>& t = m_lines[nLine].tokens;
    // Whether the next line closes an object or array, which makes this the last member or
    // element, the only place where an added comma is a trailing one.
    const bool bLast = nLine + 1 < m_lines.size() && !m_lines[nLine + 1].tokens.empty() &&
                       (m_lines[nLine + 1].tokens[0] == "}" || m_lines[nLine + 1].tokens[0] == "]");
    // The index of the first token that passes test and is not a key, which is known by the ":"
    // after it; -1 if there is none. In "port": "main" the search for a string skips "port" and
    // gives 2.
    auto find = [&](bool (*test)(const std::string&)) -> long
    {
        for (std::size_t i = 0; i < t.size(); ++i)
            if (test(t[i]) && !(i + 1 < t.size() && t[i + 1] == ":"))
                return static_cast<long>(i);
        return -1;
    };
    if (kind == "missing ','")
    {
        if (t.back() != ",")
            return false;
        t.pop_back();
        return true;
    }
    if (kind == "trailing ','")
    {
        if (!bLast || t.back() == "," || t.back() == "{" || t.back() == "[")
            return false;
        t.push_back(",");
        return true;
    }
    const auto colon = std::find(t.begin(), t.end(), ":");
    if (kind == "missing ':'")
    {
        if (colon == t.end())
            return false;
        t.erase(colon);
        return true;
    }
    if (kind == "unquoted key")
    {
        if (colon == t.end())
            return false;
        // A line with a colon has its key as the first token, so "port_3" loses its first and last
        // character and becomes port_3.
        t[0] = t[0].substr(1, t[0].size() - 2);
        return true;
    }
    if (kind == "extra token")
    {
        if (colon == t.end())
            return false;
        const std::vector<std::string> extras = {":", "\"x\"", "1", "true"};
        t.insert(colon + 1, m_random.Pick(extras));
        return true;
    }
    if (kind == "misspelled literal")
    {
        const long at = find(&IsLiteral);
        if (at < 0)
            return false;
        t[static_cast<std::size_t>(at)] = Misspelled(t[static_cast<std::size_t>(at)], m_random);
        return true;
    }
    if (kind == "malformed number")
    {
        const long at = find(&IsNumber);
        if (at < 0)
            return false;
        t[static_cast<std::size_t>(at)] = m_random.Pick(kBadNumbers);
        return true;
    }
    if (kind == "single quotes")
    {
        const long at = find(&IsString);
        if (at < 0)
            return false;
        std::string& text = t[static_cast<std::size_t>(at)];
        // A string with a blank in it would be two tokens: one mistake still.
        text = "'" + text.substr(1, text.size() - 2) + "'";
        return true;
    }
    if (kind == "stray bracket")
    {
        const auto close = std::find(t.begin(), t.end(), "]");
        if (close == t.end())
            return false;
        // [1, 2] becomes [1, 2]]; a line that begins with the closing bracket of a long array fits
        // too.
        t.insert(close, "]");
        return true;
    }
    return false;
}

std::string CJsonCorpus::Render(const Line& line)
{
    std::string text(static_cast<std::size_t>(line.nIndent) * 2, ' ');
    for (std::size_t i = 0; i < line.tokens.size(); ++i)
    {
        const std::string& token = line.tokens[i];
        // The tokens ",", ":" and "]", and whatever follows a "[", get no blank before them, so
        // that a short array reads [1, 2] and a member "port": 80.
        const bool bTight =
            token == "," || token == ":" || token == "]" || (i > 0 && line.tokens[i - 1] == "[");
        if (i > 0 && !bTight)
            text += ' ';
        text += token;
    }
    return text;
}

CorpusFile CJsonCorpus::Write(int nNumber)
{
    CorpusFile file;
    m_lines.clear();
    if (m_random.Chance(25))
        Array(0, 3, "", false);
    else
        Object(0, 3, "", false);
    file.name = "config_" + std::to_string(nNumber) + ".json";

    // One mistake a line, at least three lines apart.
    const int wanted = m_random.Between(1, 5);
    SpoiledPlaces spoiled;
    // The attempts are bounded, as a short text may have no room for all that are wanted: three
    // lines leave the indexes 1 and 2, too close for two mistakes. A refused try leaves the line
    // as it was.
    for (int attempt = 0; attempt < 400 && static_cast<int>(spoiled.size()) < wanted; ++attempt)
    {
        // Leaves out index 0, the line with the opening bracket. The size is at least 3, so Below
        // gets a number above 0.
        const std::size_t index = 1 + m_random.Below(m_lines.size() - 1);
        if (IsNearSpoiled(spoiled, index, 3))
            continue;
        const std::string& kind = m_random.Pick(kMistakes);
        if (Spoil(index, kind))
            spoiled.push_back({index, kind});
    }
    for (const Line& line : m_lines)
        file.text += Render(line) + "\n";
    std::sort(spoiled.begin(), spoiled.end());
    for (const auto& s : spoiled)
    {
        SeededMistake mistake;
        mistake.kind = s.second;
        mistake.nLine = static_cast<int>(s.first) + 1;
        // A comma left out or left over shows at the token after it, on the
        // next line.
        const bool bComma = s.second == "missing ','" || s.second == "trailing ','";
        mistake.nShownLine =
            bComma && s.first + 1 < m_lines.size() ? mistake.nLine + 1 : mistake.nLine;
        file.mistakes.push_back(mistake);
    }
    return file;
}
} // namespace kvtest
