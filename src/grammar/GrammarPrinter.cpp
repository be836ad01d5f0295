// KvGrammarToText: any tables as grammar text. Where elements follow a form
// of the text (a choice, a repetition, an option, a conditional element)
// they are printed in it; any other control code is written out as @N, so
// that loading the text gives the same elements. The tables are those that
// the one walker of the grammar (TableWalk) reaches from the top.
#include "GrammarText.h"

#include "GrammarAction.h"
#include "grammar/TableWalk.h"

#include <climits>
#include <map>
#include <set>
#include <string>
#include <vector>

// g++ 12 warns, wrongly, that a literal put in front of a string in an
// rvalue concatenation may overlap it (its bug 105329); the printer does that
// throughout.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace kvparser
{

namespace
{
constexpr int kMaxElements = 65536;

bool IsWordStart(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool IsWordChar(char16_t c)
{
    return IsWordStart(c) || (c >= u'0' && c <= u'9') || c == u'.';
}

// A rule name that the reader takes as one: a word, not a word of the
// format.
bool IsRuleName(const std::u16string& name)
{
    if (name.empty() || !IsWordStart(name[0]) || name == u"name" || name == u"value" || name == u"as")
        return false;
    for (char16_t c : name)
        if (!IsWordChar(c))
            return false;
    return true;
}

std::u16string Hex4(unsigned value)
{
    static const char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string out;
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHex[(value >> shift) & 15];
    return out;
}

std::u16string Quote(const char16_t* text)
{
    std::u16string out = u"\"";
    for (const char16_t* p = text; *p; ++p)
    {
        const char16_t c = *p;
        switch (c)
        {
        case u'"': out += u"\\\""; break;
        case u'\\': out += u"\\\\"; break;
        case u'\n': out += u"\\n"; break;
        case u'\r': out += u"\\r"; break;
        case u'\t': out += u"\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF))
                out += u"\\u" + Hex4(c);
            else
                out += c;
        }
    }
    return out + u"\"";
}

std::u16string Decimal(long long n)
{
    std::u16string digits;
    const bool negative = n < 0;
    unsigned long long value = negative ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    do
        digits.insert(digits.begin(), char16_t(u'0' + value % 10));
    while ((value /= 10) > 0);
    return negative ? u"-" + digits : digits;
}

bool IsLookAhead(const PRS_ELEM& e)
{
    return e.nKind == PRS_PEEK || e.nKind == PRS_PEEK_NOCASE || e.nKind == PRS_FLAG;
}

class GrammarPrinter
{
public:
    GrammarPrinter(const PRS_ELEM* top, const CGrammarText* names) : m_top(top), m_names(names) {}

    std::u16string Print();

private:
    void CollectTables();
    void NameTables();
    void NameFromGrammar();
    void ReadNames();
    std::u16string FreeName(const std::u16string& wanted);
    std::u16string PrintTable(const PRS_ELEM* table);
    std::size_t PrintItem(const PRS_ELEM* table, std::size_t i, std::size_t end, std::u16string& out);
    bool PrintConditional(const PRS_ELEM* table, std::size_t i, std::size_t end, std::u16string& out);
    bool PrintChoice(const PRS_ELEM* table, std::size_t i, std::size_t end, std::u16string& out, std::size_t& next);
    bool PrintGroup(const PRS_ELEM* table, std::size_t i, std::size_t end, std::u16string& out, std::size_t& next);
    bool IsPlain(const PRS_ELEM& e) const;
    bool Printable(const PRS_ELEM& e) const;
    std::u16string Primary(const PRS_ELEM& e);
    std::u16string DatumName(const void* datum);
    std::u16string FlagName(const void* flag);
    std::u16string Directives() const;
    std::size_t LengthOf(const PRS_ELEM* table) const;

    const PRS_ELEM* m_top;
    const CGrammarText* m_names;
    std::vector<const PRS_ELEM*> m_tables;
    std::map<const PRS_ELEM*, std::u16string> m_ruleNames;
    std::set<std::u16string> m_taken;
    std::map<const void*, std::u16string> m_datums;
    std::map<const void*, std::u16string> m_flags;
    // Each table as the walk read it: its elements up to the end or the
    // bound, and the sub-table elements it followed.
    struct Walked
    {
        std::size_t nLength = 0;
        bool bEnd = false;
        std::vector<std::size_t> entered;
    };
    std::map<const PRS_ELEM*, Walked> m_walked;
    std::map<std::u16string, std::u16string> m_ruleDescriptions; // of m_names, by rule name
    // Within the table being printed: a run of PRS_ALT or PRS_LOOP elements
    // that has no end of its form up to here is printed element by element.
    std::size_t m_nNoChoiceBefore = 0;
    std::size_t m_nNoGroupBefore = 0;
};

// A table of any other origin is read no further than the checker reads
// one, so that a table without PRS_END is not run past.
std::size_t GrammarPrinter::LengthOf(const PRS_ELEM* table) const
{
    return m_walked.at(table).nLength;
}

// Every table reachable from the top, each once, in the order first met.
void GrammarPrinter::CollectTables()
{
    // The tables of a loaded grammar always end, however long; others are
    // read as far as the checker reads them.
    const bool loaded = m_names && m_names->GetTop() == m_top;
    TableWalk walk(m_top, loaded ? INT_MAX : kMaxElements);
    walk.ReadAll();
    for (int t = 0; t < walk.GetCount(); ++t)
    {
        const WalkedTable& walked = walk.GetAt(t);
        m_tables.push_back(walked.pElems);
        Walked& mine = m_walked[walked.pElems];
        mine.nLength = static_cast<std::size_t>(walked.nCount);
        mine.bEnd = walked.bEnd;
        for (std::size_t i = 0; i < walked.aTargets.size(); ++i)
            if (walked.aTargets[i] >= 0)
                mine.entered.push_back(i);
    }
}

std::u16string GrammarPrinter::FreeName(const std::u16string& wanted)
{
    std::u16string name = IsRuleName(wanted) ? wanted : u"Table";
    for (int n = 2; m_taken.count(name); ++n)
        name = (IsRuleName(wanted) ? wanted : u"Table") + u"_" + Decimal(n);
    m_taken.insert(name);
    return name;
}

// A loaded grammar's tables keep the names of its rules.
// The tables of the grammar passed along, and its rules' descriptions,
// which stand in the rule's line ("Rule "a number" = ...").
void GrammarPrinter::ReadNames()
{
    for (int i = 0; i < m_names->GetRuleCount(); ++i)
    for (int i = 0; i < m_names->GetDescriptionCount(); ++i)
    {
        const char16_t* rule;
        const PRS_DATUM* datum;
        const char16_t* text;
        if (m_names->GetDescription(i, rule, datum, text) && rule)
            m_ruleDescriptions[rule] = text;
    }
}

void GrammarPrinter::NameFromGrammar()
{
    for (int i = 0; i < m_names->GetRuleCount(); ++i)
    {
        const PRS_ELEM* table = m_names->GetRuleTable(i);
        if (!m_ruleNames.count(table))
            m_ruleNames[table] = FreeName(m_names->GetRuleName(i));
    }
}

// The top table is Top; every other table takes the name of the first
// element that enters it.
void GrammarPrinter::NameTables()
{
    if (m_names)
        NameFromGrammar();
    if (!m_ruleNames.count(m_top))
        m_ruleNames[m_top] = FreeName(u"Top");
    for (const PRS_ELEM* table : m_tables)
        for (std::size_t i : m_walked.at(table).entered)
        {
            const PRS_ELEM& e = table[i];
            if (!m_ruleNames.count(static_cast<const PRS_ELEM*>(e.pData)))
                m_ruleNames[static_cast<const PRS_ELEM*>(e.pData)] = FreeName(e.pszName ? e.pszName : u"");
        }
}

std::u16string GrammarPrinter::DatumName(const void* datum)
{
    if (!datum)
        return u"null";
    if (m_names && m_names->GetDatumName(datum))
        return m_names->GetDatumName(datum);
    if (CGrammarAction::IsBuiltIn(datum))
        return static_cast<const PRS_DATUM*>(datum)->pszName;
    auto found = m_datums.find(datum);
    if (found != m_datums.end())
        return found->second;
    const std::u16string name = u"d" + Decimal(static_cast<long long>(m_datums.size()) + 1);
    return m_datums[datum] = name;
}

std::u16string GrammarPrinter::FlagName(const void* flag)
{
    if (m_names && m_names->GetFlagName(flag))
        return m_names->GetFlagName(flag);
    auto found = m_flags.find(flag);
    if (found != m_flags.end())
        return found->second;
    const std::u16string name = u"f" + Decimal(static_cast<long long>(m_flags.size()) + 1);
    return m_flags[flag] = name;
}

// Whether the text has a form for the element at all.
bool GrammarPrinter::Printable(const PRS_ELEM& e) const
{
    switch (e.nKind)
    {
    case PRS_TOKEN:
    case PRS_TOKEN_NOCASE:
    case PRS_SEPARATOR:
    case PRS_EXCEPT:
    case PRS_PEEK:
    case PRS_PEEK_NOCASE:
        return e.pData != nullptr;
    case PRS_FLAG: // a flag of the text is always a bool of the grammar's
        return e.pData != nullptr;
    case PRS_IDENT:
    case PRS_VALUE:
        return true;
    case PRS_TABLE: // a sub-table that the walk followed, and so named
        return e.pData != nullptr && e.pszName != nullptr &&
               m_ruleNames.count(static_cast<const PRS_ELEM*>(e.pData)) != 0;
    default:
        return false;
    }
}

// An element that any position of the text can hold with its control code.
bool GrammarPrinter::IsPlain(const PRS_ELEM& e) const
{
    return Printable(e) && !IsLookAhead(e);
}

std::u16string GrammarPrinter::Primary(const PRS_ELEM& e)
{
    const auto* text = static_cast<const char16_t*>(e.pData);
    switch (e.nKind)
    {
    case PRS_TOKEN: return Quote(text);
    case PRS_TOKEN_NOCASE: return u"i" + Quote(text);
    case PRS_SEPARATOR: return u"s" + Quote(text);
    case PRS_EXCEPT: return u"~" + Quote(text);
    case PRS_PEEK: return u"&" + Quote(text);
    case PRS_PEEK_NOCASE: return u"&i" + Quote(text);
    case PRS_FLAG: return u"?" + FlagName(e.pData);
    case PRS_IDENT:
    case PRS_VALUE:
    {
        const std::u16string word = e.nKind == PRS_IDENT ? u"name" : u"value";
        const std::u16string datum = DatumName(e.pData);
        return datum == u"any" && e.pData == &KvDatumAny ? word : word + u"(" + datum + u")";
    }
    default:
    {
        const std::u16string& rule = m_ruleNames[static_cast<const PRS_ELEM*>(e.pData)];
        return rule == e.pszName ? rule : rule + u" as " + Quote(e.pszName);
    }
    }
}

// Prints the item that starts at element i and returns the element after
// it: a choice, a repetition or a conditional element takes several.
std::size_t GrammarPrinter::PrintItem(const PRS_ELEM* table, std::size_t i, std::size_t end, std::u16string& out)
{
    const PRS_ELEM& e = table[i];
    if (!Printable(e))
    {
        out += u"\n    # element " + Decimal(static_cast<long long>(i)) + u" (kind " + Decimal(e.nKind) +
               u") has no form in the text\n   ";
        return i + 1;
    }
    std::size_t next = i + 1;
    if (e.nFlow == PRS_MUST || e.nFlow == PRS_COMMIT)
        out += u" " + Primary(e) + (e.nFlow == PRS_COMMIT ? u" ^" : u"");
    else if (e.nFlow == PRS_OPTION && IsLookAhead(e) && PrintConditional(table, i, end, out))
        next = i + 2;
    else if (e.nFlow == PRS_OPTION && IsPlain(e))
        out += u" [ " + Primary(e) + u" ]";
    else if (e.nFlow == PRS_LOOP_END && IsPlain(e))
        out += u" { " + Primary(e) + u" }";
    else if (!(e.nFlow == PRS_ALT && IsPlain(e) && i >= m_nNoChoiceBefore && PrintChoice(table, i, end, out, next)) &&
             !(e.nFlow == PRS_LOOP && IsPlain(e) && i >= m_nNoGroupBefore && PrintGroup(table, i, end, out, next)))
        out += u" " + Primary(e) + u" @" + Decimal(e.nFlow); // no form of the text has this control code here
    return next;
}

// P -> X: a look-ahead or flag with PRS_OPTION that steers one required
// element after it.
bool GrammarPrinter::PrintConditional(const PRS_ELEM* table, std::size_t i, std::size_t end, std::u16string& out)
{
    if (i + 1 >= end || !IsPlain(table[i + 1]) ||
        (table[i + 1].nFlow != PRS_MUST && table[i + 1].nFlow != PRS_COMMIT))
        return false;
    out += u" " + Primary(table[i]) + u" -> " + Primary(table[i + 1]) +
           (table[i + 1].nFlow == PRS_COMMIT ? u" ^" : u"");
    return true;
}

// ( A | B | C ): PRS_ALT elements up to their PRS_ALT_LAST; a run that has
// none is printed element by element, and not looked at again.
bool GrammarPrinter::PrintChoice(const PRS_ELEM* table, std::size_t i, std::size_t end, std::u16string& out,
                                 std::size_t& next)
{
    std::size_t k = i;
    while (k < end && table[k].nFlow == PRS_ALT && IsPlain(table[k]))
        ++k;
    if (k >= end || table[k].nFlow != PRS_ALT_LAST || !IsPlain(table[k]))
    {
        m_nNoChoiceBefore = k;
        return false;
    }
    std::u16string choice;
    for (std::size_t a = i; a <= k; ++a)
        choice += (a == i ? u"" : u" | ") + Primary(table[a]);
    const bool whole = i == 0 && k + 1 == end;
    out += whole ? u" " + choice : u" ( " + choice + u" )";
    next = k + 1;
    return true;
}

// { H M [ O ] T }: a repeated group from its head to its PRS_LOOP_END.
bool GrammarPrinter::PrintGroup(const PRS_ELEM* table, std::size_t i, std::size_t end, std::u16string& out,
                                std::size_t& next)
{
    std::size_t k = i + 1;
    while (k < end && IsPlain(table[k]) && (table[k].nFlow == PRS_LOOP || table[k].nFlow == PRS_OPTION))
        ++k;
    if (k >= end || table[k].nFlow != PRS_LOOP_END || !IsPlain(table[k]))
    {
        m_nNoGroupBefore = k;
        return false;
    }
    out += u" {";
    for (std::size_t m = i; m <= k; ++m)
        out += table[m].nFlow == PRS_OPTION ? u" [ " + Primary(table[m]) + u" ]" : u" " + Primary(table[m]);
    out += u" }";
    next = k + 1;
    return true;
}

std::u16string GrammarPrinter::PrintTable(const PRS_ELEM* table)
{
    std::u16string out = m_ruleNames[table];
    auto described = m_ruleDescriptions.find(out);
    if (described != m_ruleDescriptions.end())
        out += u" " + Quote(described->second.c_str());
    out += u" =";
    const std::size_t end = LengthOf(table);
    m_nNoChoiceBefore = 0;
    m_nNoGroupBefore = 0;
    for (std::size_t i = 0; i < end;)
        i = PrintItem(table, i, end, out);
    if (!m_walked.at(table).bEnd)
        out += u"\n    # cut after " + Decimal(kMaxElements) + u" elements, where the checker stops reading too\n   ";
    return out + u" ;\n";
}

std::u16string GrammarPrinter::Directives() const
{
    std::u16string out;
    auto list = [&out](const char16_t* directive, const char16_t* const* entries) {
        if (!entries || !*entries)
            return;
        out += directive;
        for (; *entries; ++entries)
            out += u" " + Quote(*entries);
        out += u" ;\n";
    };
    list(u"%keywords", m_names->GetKeywords());
    list(u"%separators", m_names->GetSeparators());
    const CGrammarText::TokenizerSettings& t = m_names->GetTokenizer();
    if (t.bGiven)
    {
        out += u"%tokenizer";
        if (t.bSeps)
            out += u" separators " + Quote(t.strSeps);
        if (t.aTokSeps.GetSize() > 0)
        {
            out += u" tokseps";
            for (int i = 0; i < t.aTokSeps.GetSize(); ++i)
                out += u" " + Quote(t.aTokSeps[i]);
        }
        auto character = [&out](const char16_t* word, bool given, char16_t c) {
            if (!given)
                return;
            const char16_t text[2] = {c, 0};
            out += std::u16string(u" ") + word + u" " + Quote(text);
        };
        character(u"string", t.bString, t.cString);
        character(u"escape", t.bEscape, t.cEscape);
        character(u"closer", t.bCloser, t.cCloser);
        for (int i = 0; i < t.aCommentStart.GetSize(); ++i)
            out += u" comment " + Quote(t.aCommentStart[i]) + u" " + Quote(t.aCommentEnd[i]);
        if (t.bLines)
            out += u" lines";
        if (t.bSpans)
            out += u" spans";
        if (t.bKeepEscapes)
            out += u" keepescapes";
        out += u" ;\n";
    }
    if (m_names->GetDepth() > 0)
        out += u"%depth " + Decimal(m_names->GetDepth()) + u" ;\n";
    for (int i = 0; i < m_names->GetDescriptionCount(); ++i)
    {
        const char16_t* rule;
        const PRS_DATUM* datum;
        const char16_t* text;
        if (m_names->GetDescription(i, rule, datum, text) && datum)
            out += u"%describe " + std::u16string(datum->pszName) + u" " + Quote(text) + u" ;\n";
    }
    for (int i = 0; i < m_names->GetRecoveryCount(); ++i)
    {
        const char16_t* rule;
        const PRS_ELEM* table;
        const char16_t* const* sync;
        const char16_t* const* limit;
        if (!m_names->GetRecovery(i, rule, table, sync, limit))
            continue;
        auto named = m_ruleNames.find(table);
        if (named == m_ruleNames.end())
            continue; // a rule that the printed tables do not reach
        out += u"%recover " + named->second;
        for (; *sync; ++sync)
            out += u" " + Quote(*sync);
        if (*limit)
            out += u" limit";
        for (; *limit; ++limit)
            out += u" " + Quote(*limit);
        out += u" ;\n";
    }
    return out;
}

std::u16string GrammarPrinter::Print()
{
    if (!m_top)
        return u"";
    if (m_names)
        ReadNames();
    CollectTables();
    NameTables();
    std::u16string out;
    for (const PRS_ELEM* table : m_tables)
        out += PrintTable(table);
    if (m_names)
        out += Directives();
    return out;
}
} // namespace

CString KvGrammarToText(const PRS_ELEM* pTop, const CGrammarText* pNames)
{
    return CString(GrammarPrinter(pTop, pNames).Print().c_str());
}

} // namespace kvparser
