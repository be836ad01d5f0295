// What the code parser tests share: a tokenizer set up the usual way, the
// statement grammar (VarDecl | Print), an action object and an observer that
// record every call as a line of text, and a recorder of ProgramError reports.
#ifndef KVPARSER_TESTS_CODEPARSER_FIXTURE_H
#define KVPARSER_TESTS_CODEPARSER_FIXTURE_H

#include "CodeParser.h"
#include "Parser.h"
#include "ProgramError.h"
#include "TestGrammar.h"

#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace cpfix
{
inline std::string Narrow(const char16_t* s)
{
    std::string out;
    if (!s)
        return "null";
    for (; *s; ++s)
        out.push_back(*s < 0x80 ? static_cast<char>(*s) : '?');
    return out;
}

inline std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

using Log = std::vector<std::string>;

// The statement grammar.
using kvtest::kKeywords;
using kvtest::kNumber;
using kvtest::kPrint;
using kvtest::kStatement;
using kvtest::kVarDecl;

// The action object R: NewAction returns R itself for the top table (null
// name) and a new object, labelled with the table's name, for every other
// table. Every call is recorded in the shared log as "label.Call(args)".
// CheckToken accepts, for a null datum, tokens that begin with a letter and,
// for kNumber, tokens of digits only.
class RecAction : public CParseAction
{
public:
    explicit RecAction(Log& log, std::string label = "R", RecAction* root = nullptr)
        : m_log(log), m_label(std::move(label)), m_root(root ? root : this)
    {
    }

    CParseAction* NewAction(const char16_t* name) override
    {
        Add("NewAction(" + Narrow(name) + ")");
        if (name && m_root->m_refuse.count(Narrow(name)))
            return nullptr;
        if (!name)
            return m_root->m_refuseTop ? nullptr : this;
        m_root->m_children.push_back(std::make_unique<RecAction>(m_log, Narrow(name), m_root));
        return m_root->m_children.back().get();
    }
    void BeginTable(const char16_t* name) override { Add("BeginTable(" + Narrow(name) + ")"); }
    bool EndTable(const char16_t* name) override
    {
        Add("EndTable(" + Narrow(name) + ")");
        return !m_root->m_refuseEnd.count(Narrow(name));
    }
    void FailTable(const char16_t* name) override { Add("FailTable(" + Narrow(name) + ")"); }
    void OnLiteral(const CString& text, bool matched, int flow) override
    {
        Add("OnLiteral(" + Narrow(text) + "," + (matched ? "true" : "false") + "," +
            std::to_string(flow) + ")");
    }
    void OnSubTable(const char16_t* name, bool ok) override
    {
        Add("OnSubTable(" + Narrow(name) + "," + (ok ? "true" : "false") + ")");
    }
    bool CheckToken(const char16_t* token, const void* data) override
    {
        Add("CheckToken(" + Narrow(token) + "," + (data ? "number" : "null") + ")");
        return kvtest::IsStatementToken(token, data);
    }

    // Settings, read on the root object.
    std::set<std::string> m_refuse;    // NewAction returns null for these tables
    std::set<std::string> m_refuseEnd; // EndTable refuses these ("null": the top)
    bool m_refuseTop = false;          // NewAction returns null for the top table

private:
    void Add(const std::string& call) { m_log.push_back(m_label + "." + call); }

    Log& m_log;
    std::string m_label;
    RecAction* m_root;
    std::vector<std::unique_ptr<RecAction>> m_children;
};

// Records every call as "O.Call(args)"; clears the mute at the start of each
// parse when asked to, as a host would.
class RecObserver : public CParseObserver
{
public:
    explicit RecObserver(Log& log, bool clearMute = true) : m_log(log), m_clearMute(clearMute) {}

    void OnParseBegin() override
    {
        m_log.push_back("O.OnParseBegin");
        if (m_clearMute)
            m_bMute = false;
    }
    void OnParseEnd(bool ok) override
    {
        m_log.push_back(std::string("O.OnParseEnd(") + (ok ? "true" : "false") + ")");
    }
    void OnPosition(const CSourceRef& p) override
    {
        m_log.push_back("O.OnPosition(" + std::to_string(p.m_nLine) + ":" +
                        std::to_string(p.m_nStart) + "-" + std::to_string(p.m_nEnd) + ")");
    }
    void OnError(int code, int zero) override
    {
        m_log.push_back("O.OnError(" + std::to_string(code) + (zero ? ",nonzero" : "") + ")");
    }
    void OnToken(const char16_t* token) override
    {
        m_log.push_back("O.OnToken(" + Narrow(token) + ")");
    }

private:
    Log& m_log;
    bool m_clearMute;
};

// The tokenizer most tests use: blanks, tabs, CR and LF between tokens, ";"
// and "," cut tokens apart, lines and spans recorded.
inline void SetUpTokenizer(CParser& parser)
{
    parser.SetSeps(u" \t\r\n");
    parser.AddTokSep(u";");
    parser.AddTokSep(u",");
    parser.m_bRecordLines = 1;
    parser.m_bRecordSpans = 1;
}

struct Report
{
    std::u16string source;
    int line;
    bool nullText;
};

// Collects ProgramError reports while it lives.
class Reports
{
public:
    Reports()
    {
        Storage().clear();
        m_previous = SetProgramErrorHandler(&Record);
    }
    ~Reports() { SetProgramErrorHandler(m_previous); }
    Reports(const Reports&) = delete;
    Reports& operator=(const Reports&) = delete;

    std::vector<int> Lines() const
    {
        std::vector<int> lines;
        for (const Report& r : Storage())
            lines.push_back(r.line);
        return lines;
    }
    const std::vector<Report>& All() const { return Storage(); }

private:
    static std::vector<Report>& Storage()
    {
        static std::vector<Report> reports;
        return reports;
    }
    static void Record(const char16_t* source, int line, const char16_t* text)
    {
        Storage().push_back({source ? source : u"", line, text == nullptr});
    }

    ProgramErrorHandler m_previous;
};
} // namespace cpfix

#endif
