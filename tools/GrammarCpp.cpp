#include "GrammarCpp.h"

#include <map>
#include <set>
#include <sstream>
#include <utility>

namespace kvexample
{

namespace
{
const char* const kKinds[] = {nullptr,         "PRS_TOKEN", "PRS_TOKEN_NOCASE", "PRS_SEPARATOR", "PRS_IDENT",
                              "PRS_VALUE",     "PRS_TABLE", "PRS_EXCEPT",       nullptr,         "PRS_PEEK",
                              "PRS_PEEK_NOCASE", "PRS_FLAG", "PRS_END"};
const char* const kFlows[] = {"PRS_MUST", "PRS_COMMIT", "PRS_OPTION", "PRS_ALT",
                              "PRS_ALT_LAST", "PRS_LOOP", "PRS_LOOP_END"};

bool IsIdentifierStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsIdentifierChar(char c)
{
    return IsIdentifierStart(c) || (c >= '0' && c <= '9');
}

// A rule or datum name as part of an identifier: the dot of Rule.1 becomes
// an underscore.
std::string IdentifierPart(const char16_t* name)
{
    std::string part;
    for (const char16_t* p = name; *p; ++p)
        part += *p < 0x80 && IsIdentifierChar(static_cast<char>(*p)) ? static_cast<char>(*p) : '_';
    return part;
}

// A u"..." literal; every character outside printable ASCII as a \x escape,
// with the literal broken after it, so that no digit that follows is read
// into the escape.
std::string Literal(const char16_t* text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "u\"";
    for (const char16_t* p = text; *p; ++p)
    {
        const char16_t c = *p;
        if (c == u'"' || c == u'\\')
            out += std::string("\\") + static_cast<char>(c);
        else if (c >= 0x20 && c < 0x7F && c != u'?')
            out += static_cast<char>(c);
        else
        {
            out += "\\x";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHex[(c >> shift) & 15];
            out += "\" u\"";
        }
    }
    return out + "\"";
}

std::string CharLiteral(char16_t c)
{
    const char16_t text[2] = {c, 0};
    return Literal(text) + "[0]";
}

class GrammarCppWriter
{
public:
    GrammarCppWriter(const CGrammarText& grammar, const GrammarCppNames& names);

    std::string Header() const;
    std::string Source() const;

private:
    std::string Unique(const std::string& wanted);
    std::string DataOf(const PRS_ELEM& e) const;
    void WriteTable(std::ostringstream& out, int rule) const;
    void WriteConfigure(std::ostringstream& out) const;
    void WriteApply(std::ostringstream& out) const;
    void WriteDescribe(std::ostringstream& out) const;
    void WriteRecover(std::ostringstream& out) const;
    static void WriteList(std::ostringstream& out, const std::string& name, const char16_t* const* list);

    const CGrammarText& m_grammar;
    GrammarCppNames m_names;
    std::set<std::string> m_taken;
    std::map<const PRS_ELEM*, std::string> m_tables;
    std::vector<std::string> m_ruleIds;
    std::map<const void*, std::string> m_datums; // of the grammar's own datums
    std::map<const void*, std::string> m_flags;
};

std::string GrammarCppWriter::Unique(const std::string& wanted)
{
    std::string name = wanted;
    for (int n = 2; m_taken.count(name); ++n)
        name = wanted + "_" + std::to_string(n);
    m_taken.insert(name);
    return name;
}

GrammarCppWriter::GrammarCppWriter(const CGrammarText& grammar, const GrammarCppNames& names)
    : m_grammar(grammar), m_names(names)
{
    const std::string& p = names.prefix;
    m_taken = {p + "_Top", p + "_Keywords", p + "_Separators", p + "_Configure", p + "_Apply", p + "_Describe",
               p + "_Recover"};
    for (int i = 0; i < grammar.GetRuleCount(); ++i)
    {
        m_ruleIds.push_back(Unique(p + "_" + IdentifierPart(grammar.GetRuleName(i))));
        m_tables[grammar.GetRuleTable(i)] = m_ruleIds.back();
    }
    for (int i = 0; i < grammar.GetRuleCount(); ++i)
        for (const PRS_ELEM* e = grammar.GetRuleTable(i); e->nKind != PRS_END; ++e)
        {
            if ((e->nKind == PRS_IDENT || e->nKind == PRS_VALUE) && e->pData && !CGrammarAction::IsBuiltIn(e->pData) &&
                !m_datums.count(e->pData))
                m_datums[e->pData] = Unique(p + "_datum_" + IdentifierPart(grammar.GetDatumName(e->pData)));
            if (e->nKind == PRS_FLAG && !m_flags.count(e->pData))
                m_flags[e->pData] = Unique(p + "_flag_" + IdentifierPart(grammar.GetFlagName(e->pData)));
        }
}

std::string GrammarCppWriter::DataOf(const PRS_ELEM& e) const
{
    switch (e.nKind)
    {
    case PRS_TABLE:
        return m_tables.at(static_cast<const PRS_ELEM*>(e.pData));
    case PRS_IDENT:
    case PRS_VALUE:
        if (!e.pData)
            return "nullptr";
        if (CGrammarAction::IsBuiltIn(e.pData))
        {
            const std::string name = KvToUtf8(static_cast<const PRS_DATUM*>(e.pData)->pszName);
            return "&kvparser::KvDatum" + std::string(1, static_cast<char>(name[0] - 'a' + 'A')) + name.substr(1);
        }
        return "&" + m_datums.at(e.pData);
    case PRS_FLAG:
        return "&" + m_flags.at(e.pData);
    default:
        return Literal(static_cast<const char16_t*>(e.pData));
    }
}

void GrammarCppWriter::WriteTable(std::ostringstream& out, int rule) const
{
    out << "const kvparser::PRS_ELEM " << m_ruleIds[rule] << "[] = {\n";
    for (const PRS_ELEM* e = m_grammar.GetRuleTable(rule);; ++e)
    {
        if (e->nKind == PRS_END)
        {
            out << "    {nullptr, kvparser::PRS_END, kvparser::PRS_MUST, nullptr},\n};\n";
            return;
        }
        out << "    {" << (e->pszName ? Literal(e->pszName) : "nullptr") << ", kvparser::" << kKinds[e->nKind]
            << ", kvparser::" << kFlows[e->nFlow] << ", " << DataOf(*e) << "},\n";
    }
}

void GrammarCppWriter::WriteList(std::ostringstream& out, const std::string& name, const char16_t* const* list)
{
    out << "const char16_t* const " << name << "[] = {";
    for (; *list; ++list)
        out << Literal(*list) << ", ";
    out << "nullptr};\n";
}

void GrammarCppWriter::WriteConfigure(std::ostringstream& out) const
{
    const CGrammarText::TokenizerSettings& t = m_grammar.GetTokenizer();
    out << "void " << m_names.prefix << "_Configure(kvparser::CParser& parser)\n{\n";
    if (t.bSeps)
        out << "    parser.SetSeps(" << Literal(t.strSeps) << ");\n";
    if (t.aTokSeps.GetSize() > 0)
    {
        out << "    kvparser::CStringArray tokSeps;\n";
        for (int i = 0; i < t.aTokSeps.GetSize(); ++i)
            out << "    tokSeps.Add(" << Literal(t.aTokSeps[i]) << ");\n";
        out << "    parser.RemoveTokSep();\n    parser.SetTokSeps(&tokSeps);\n";
    }
    if (t.bString)
        out << "    parser.SetStrDelimiter(" << CharLiteral(t.cString) << ");\n";
    if (t.bEscape)
        out << "    parser.SetSpecial(" << CharLiteral(t.cEscape) << ");\n";
    if (t.bCloser)
        out << "    parser.SetCloser(" << CharLiteral(t.cCloser) << ");\n";
    for (int i = 0; i < t.aCommentStart.GetSize(); ++i)
        out << "    parser.AddComm(" << Literal(t.aCommentStart[i]) << ", " << Literal(t.aCommentEnd[i]) << ");\n";
    if (t.bLines)
        out << "    parser.m_bRecordLines = 1;\n";
    if (t.bSpans)
        out << "    parser.m_bRecordSpans = 1;\n";
    if (t.bKeepEscapes)
        out << "    parser.SetKeepEscapes(true);\n";
    out << "    (void)parser;\n}\n";
}

void GrammarCppWriter::WriteApply(std::ostringstream& out) const
{
    const std::string& p = m_names.prefix;
    out << "void " << p << "_Apply(kvparser::CCodeParser& parser)\n{\n"
        << "    parser.SetParseTable(" << p << "_Top);\n"
        << "    parser.SetKeywords(" << p << "_Keywords);\n"
        << "    parser.SetSeparators(" << p << "_Separators);\n";
    if (m_grammar.GetDepth() > 0)
        out << "    parser.m_nMaxDepth = " << m_grammar.GetDepth() << ";\n";
    out << "}\n";
}

void GrammarCppWriter::WriteDescribe(std::ostringstream& out) const
{
    out << "void " << m_names.prefix << "_Describe(kvparser::CParseDiagnostics& diagnostics)\n{\n";
    for (int i = 0; i < m_grammar.GetDescriptionCount(); ++i)
    {
        const char16_t* rule;
        const PRS_DATUM* datum;
        const char16_t* text;
        if (!m_grammar.GetDescription(i, rule, datum, text))
            continue;
        if (!datum)
        {
            out << "    diagnostics.SetTableDescription(" << Literal(rule) << ", " << Literal(text) << ");\n";
            continue;
        }
        const std::string address =
            CGrammarAction::IsBuiltIn(datum) ? DataOf({nullptr, PRS_VALUE, 0, datum}) : "&" + m_datums.at(datum);
        out << "    diagnostics.SetDescription(" << address << ", " << Literal(text) << ");\n";
    }
    out << "    (void)diagnostics;\n}\n";
}

// The %recover lines, each a recovery point with its lists of tokens.
void GrammarCppWriter::WriteRecover(std::ostringstream& out) const
{
    out << "void " << m_names.prefix << "_Recover(kvparser::CParseDiagnostics& diagnostics)\n{\n";
    for (int i = 0; i < m_grammar.GetRecoveryCount(); ++i)
    {
        const char16_t* rule;
        const PRS_ELEM* table;
        const char16_t* const* sync;
        const char16_t* const* limit;
        if (!m_grammar.GetRecovery(i, rule, table, sync, limit))
            continue;
        out << "    {\n";
        for (const auto& [name, list] : {std::make_pair("sync", sync), std::make_pair("limit", limit)})
        {
            out << "        static const char16_t* const " << name << "[] = {";
            for (const char16_t* const* token = list; token && *token; ++token)
                out << Literal(*token) << ", ";
            out << "nullptr};\n";
        }
        out << "        diagnostics.SetRecovery(" << m_tables.at(table) << ", sync, limit);\n    }\n";
    }
    out << "    (void)diagnostics;\n}\n";
}

std::string GrammarCppWriter::Header() const
{
    const std::string& p = m_names.prefix;
    std::string guard = "KVGRAMMAR_" + p + "_H";
    for (char& c : guard)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    std::ostringstream out;
    out << "// Generated by kvgrammar from " << m_names.sourceName << ": do not edit.\n"
        << "#ifndef " << guard << "\n#define " << guard << "\n\n#include <KvParser/KvParser.h>\n\n";
    for (const std::string& id : m_ruleIds)
        out << "extern const kvparser::PRS_ELEM " << id << "[];\n";
    out << "// The top table, the first rule of the text.\n"
        << "extern const kvparser::PRS_ELEM* const " << p << "_Top;\n"
        << "extern const char16_t* const " << p << "_Keywords[];\n"
        << "extern const char16_t* const " << p << "_Separators[];\n";
    for (const auto& [datum, id] : m_datums)
        out << "extern const kvparser::PRS_DATUM " << id << ";\n";
    for (const auto& [flag, id] : m_flags)
        out << "extern bool " << id << ";\n";
    out << "// The %tokenizer line, the tables and lists with %depth, the descriptions.\n"
        << "void " << p << "_Configure(kvparser::CParser& parser);\n"
        << "void " << p << "_Apply(kvparser::CCodeParser& parser);\n"
        << "void " << p << "_Describe(kvparser::CParseDiagnostics& diagnostics);\n"
        << "// The %recover lines: the recovery points of the diagnostics.\n"
        << "void " << p << "_Recover(kvparser::CParseDiagnostics& diagnostics);\n\n#endif\n";
    return out.str();
}

std::string GrammarCppWriter::Source() const
{
    const std::string& p = m_names.prefix;
    std::ostringstream out;
    out << "// Generated by kvgrammar from " << m_names.sourceName << ": do not edit.\n"
        << "#include \"" << m_names.header << "\"\n\n";
    for (const auto& [datum, id] : m_datums)
        out << "const kvparser::PRS_DATUM " << id << " = {"
            << Literal(static_cast<const PRS_DATUM*>(datum)->pszName) << "};\n";
    for (const auto& [flag, id] : m_flags)
        out << "bool " << id << " = false;\n";
    for (int i = 0; i < m_grammar.GetRuleCount(); ++i)
        WriteTable(out, i);
    out << "const kvparser::PRS_ELEM* const " << p << "_Top = " << m_ruleIds.front() << ";\n";
    WriteList(out, p + "_Keywords", m_grammar.GetKeywords());
    WriteList(out, p + "_Separators", m_grammar.GetSeparators());
    WriteConfigure(out);
    WriteApply(out);
    WriteDescribe(out);
    WriteRecover(out);
    return out.str();
}
} // namespace

bool CheckGrammarPrefix(const std::string& prefix, std::string& error)
{
    bool valid = !prefix.empty() && IsIdentifierStart(prefix[0]);
    for (char c : prefix)
        valid = valid && IsIdentifierChar(c);
    if (!valid)
        error = "the prefix '" + prefix + "' is not a C++ identifier";
    return valid;
}

std::string GrammarCppHeader(const CGrammarText& grammar, const GrammarCppNames& names)
{
    return GrammarCppWriter(grammar, names).Header();
}

std::string GrammarCppSource(const CGrammarText& grammar, const GrammarCppNames& names)
{
    return GrammarCppWriter(grammar, names).Source();
}

} // namespace kvexample
