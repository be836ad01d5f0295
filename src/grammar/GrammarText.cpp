/*
 * Loads a grammar from a string or a UTF-8 file and hands its tables, lists and settings to the
 * parser and the diagnostics. LoadFile decodes the file and passes it to Load, which fills a fresh
 * Grammar through ReadGrammarText; that reads the rules, lowers them to tables and then resolves
 * the names used in % lines. Everything lives in the one Grammar behind m_pGrammar, and the
 * pointers the getters return lead into it, apart from built-in datums. After a failed load the
 * errors remain for GetError and FormatError, while the rule getters act as if there were no
 * rules.
 */
#include "GrammarText.h"

#include "CodeParser.h"
#include "GrammarAction.h"
#include "KvText.h"
#include "KvArrays.h"
#include "ParseDiagnostics.h"
#include "Parser.h"
#include "grammar/GrammarReader.h"
#include "grammar/GrammarStore.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kvparser
{

namespace
{
// A line of the text fit for a terminal: every hidden character becomes one
// U+FFFD, so that the caret under it stays in its column.
std::u16string VisibleLine(const std::u16string& line)
{
    std::u16string visible;
    for (std::size_t i = 0; i < line.size();)
    {
        const std::size_t start = i;
        const char32_t c = KvNextCodePoint(line.data(), line.size(), i);
        if (c != u'\t' && KvIsHiddenCharacter(c))
            visible += char16_t(0xFFFD);
        else
            visible.append(line, start, i - start);
    }
    return visible;
}

// The message shows such characters as escapes: it names what the text
// holds, and a name must not act on a terminal.
std::u16string VisibleMessage(const char16_t* message)
{
    return KvVisibleText(message, KvLength(message));
}

// Strict UTF-8, through the library's one decoder: false at the first
// invalid sequence. A byte-order mark is dropped.
bool DecodeUtf8File(const std::string& bytes, std::u16string& text)
{
    std::size_t i = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < bytes.size())
    {
        char32_t c;
        if (!KvNextUtf8(bytes.data(), bytes.size(), i, c))
            return false;
        KvAppendUtf16(text, c);
    }
    return true;
}
} // namespace

// m_pGrammar is set here, and the move constructor gives its source a new Grammar, so the other
// methods use the pointer without a test.
CGrammarText::CGrammarText() : m_pGrammar(std::make_unique<Grammar>())
{
}

CGrammarText::CGrammarText(CGrammarText&& source) noexcept : m_pGrammar(std::move(source.m_pGrammar))
{
    source.m_pGrammar = std::make_unique<Grammar>();
}

// The source receives the grammar this object held. The Grammar objects themselves do not move, so
// pointers into either of them stay valid.
CGrammarText& CGrammarText::operator=(CGrammarText&& source) noexcept
{
    std::swap(m_pGrammar, source.m_pGrammar);
    return *this;
}

CGrammarText::~CGrammarText() = default;

// Replacing the Grammar destroys the old tables and texts, so pointers obtained before are dead
// and flags have to be bound again. A null text counts as an empty one, which has no rule and
// fails to load.
bool CGrammarText::Load(const char16_t* pszText, const char16_t* pszSourceName)
{
    m_pGrammar = std::make_unique<Grammar>();
    m_pGrammar->strSource = CString(pszSourceName);
    m_pGrammar->text = pszText ? pszText : u"";
    m_pGrammar->bLoaded = ReadGrammarText(*m_pGrammar);
    return m_pGrammar->bLoaded;
}

namespace
{
// A bound for a file that never ends, such as a device.
constexpr std::size_t kMaxFileBytes = std::size_t(1) << 30;

// Reads a whole file, in pieces, up to limit bytes; false for one that
// cannot be read (a directory among them) or holds more.
enum class FileRead
{
    ok,
    unreadable,
    tooLarge
};

FileRead ReadWholeFile(const std::string& path, std::size_t limit, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return FileRead::unreadable;
    char piece[65536];
    try
    {
        // The last piece is usually short: read then fails, but gcount still tells what arrived. A
        // file of 70000 bytes gives 65536, then 4464 with a failed read, and the third round gets
        // 0 and ends the loop.
        while (in.read(piece, sizeof piece) || in.gcount() > 0)
        {
            if (bytes.size() + static_cast<std::size_t>(in.gcount()) > limit)
                return FileRead::tooLarge;
            bytes.append(piece, static_cast<std::size_t>(in.gcount()));
        }
    }
    catch (const std::ios_base::failure&)
    {
        return FileRead::unreadable;
    }
    // Reaching the end of the file sets the fail and eof bits as well, so only the bad bit is
    // taken as a read error.
    return in.bad() ? FileRead::unreadable : FileRead::ok;
}
} // namespace

bool CGrammarText::LoadFile(const char16_t* pszPath)
{
    const std::string path = KvToUtf8(pszPath ? pszPath : u"");
    std::string bytes;
    std::u16string text;
    const FileRead read = ReadWholeFile(path, kMaxFileBytes, bytes);
    // The order matters: the bytes are decoded once the reading has succeeded. A zero character is
    // refused because Load takes a zero-terminated string and would silently drop the text behind
    // it. The "1 GiB" in the message is kMaxFileBytes and has to change with it.
    const char16_t* problem = read == FileRead::unreadable ? u"the file cannot be read"
                              : read == FileRead::tooLarge ? u"the file is larger than 1 GiB"
                              : !DecodeUtf8File(bytes, text) || text.find(u'\0') != std::u16string::npos
                                  ? u"the file is not UTF-8 text"
                                  : nullptr;
    if (problem)
    {
        m_pGrammar = std::make_unique<Grammar>();
        m_pGrammar->strSource = CString(pszPath);
        m_pGrammar->errors.push_back({0, 0, CString(problem)});
        return false;
    }
    return Load(text.c_str(), pszPath);
}

// The first rule of the text is the one parsing starts from.
const PRS_ELEM* CGrammarText::GetTop() const
{
    return m_pGrammar->bLoaded && !m_pGrammar->rules.empty() ? m_pGrammar->rules.front().pTable : nullptr;
}

const PRS_ELEM* CGrammarText::GetTable(const char16_t* pszRule) const
{
    if (!m_pGrammar->bLoaded || !pszRule)
        return nullptr;
    auto found = m_pGrammar->ruleIndex.find(pszRule);
    return found == m_pGrammar->ruleIndex.end() ? nullptr : m_pGrammar->rules[found->second].pTable;
}

// A grammar that failed to load counts no rules, which also makes GetRuleName and GetRuleTable
// return null for every index.
int CGrammarText::GetRuleCount() const
{
    return m_pGrammar->bLoaded ? static_cast<int>(m_pGrammar->rules.size()) : 0;
}

const char16_t* CGrammarText::GetRuleName(int nIndex) const
{
    return nIndex >= 0 && nIndex < GetRuleCount() ? m_pGrammar->rules[static_cast<std::size_t>(nIndex)].pszName
                                                  : nullptr;
}

const PRS_ELEM* CGrammarText::GetRuleTable(int nIndex) const
{
    return nIndex >= 0 && nIndex < GetRuleCount() ? m_pGrammar->rules[static_cast<std::size_t>(nIndex)].pTable
                                                  : nullptr;
}

// The list starts out as a lone null, so a text without keywords still gives a valid, empty list.
const char16_t* const* CGrammarText::GetKeywords() const
{
    return m_pGrammar->keywords.data();
}

const char16_t* const* CGrammarText::GetSeparators() const
{
    return m_pGrammar->separators.data();
}

// Passes on just what the text sets; the parser keeps its other settings. The recording of lines
// and spans is switched on here but not off.
void CGrammarText::Configure(CParser& parser) const
{
    const TokenizerSettings& settings = m_pGrammar->tokenizer;
    if (settings.bSeps)
        parser.SetSeps(settings.strSeps);
    if (settings.aTokSeps.GetSize() > 0)
    {
        parser.RemoveTokSep();
        parser.SetTokSeps(&settings.aTokSeps);
    }
    if (settings.bString)
        parser.SetStrDelimiter(settings.cString);
    if (settings.bEscape)
        parser.SetSpecial(settings.cEscape);
    if (settings.bCloser)
        parser.SetCloser(settings.cCloser);
    // The two arrays run in parallel: the same index holds the start and the end of one kind of
    // comment.
    for (int i = 0; i < settings.aCommentStart.GetSize(); ++i)
        parser.AddComm(settings.aCommentStart[i], settings.aCommentEnd[i]);
    if (settings.bLines)
        parser.m_bRecordLines = 1;
    if (settings.bSpans)
        parser.m_bRecordSpans = 1;
    if (settings.bKeepEscapes)
        parser.SetKeepEscapes(true);
}

// The parser gets pointers into this grammar, and a null table if the load failed. A depth of 0
// means the text gave none, so the parser's own limit stays.
void CGrammarText::Apply(CCodeParser& parser) const
{
    parser.SetParseTable(GetTop());
    parser.SetKeywords(GetKeywords());
    parser.SetSeparators(GetSeparators());
    if (m_pGrammar->nDepth > 0)
        parser.m_nMaxDepth = m_pGrammar->nDepth;
}

void CGrammarText::Describe(CParseDiagnostics& diagnostics) const
{
    for (const Grammar::Description& description : m_pGrammar->descriptions)
        if (description.pDatum)
            diagnostics.SetDescription(description.pDatum, description.pszText);
        else if (description.pszRule)
            diagnostics.SetTableDescription(description.pszRule, description.pszText);
}

// Built-in datums win over those of the text. ReadGrammarText resolves %describe in the same
// order, and the two must agree, or a description would go to another datum than the one returned
// here.
const PRS_DATUM* CGrammarText::GetDatum(const char16_t* pszName) const
{
    if (!pszName)
        return nullptr;
    if (const PRS_DATUM* builtIn = KvBuiltInDatum(pszName))
        return builtIn;
    auto found = m_pGrammar->datums.find(pszName);
    return found == m_pGrammar->datums.end() ? nullptr : found->second.get();
}

// Points the elements that test this flag at the caller's bool, which must live as long as the
// tables are used with it. A null pFlag returns them to the grammar's own bool. The result is
// false for a name the grammar does not have.
bool CGrammarText::BindFlag(const char16_t* pszName, bool* pFlag)
{
    if (!pszName)
        return false;
    auto found = m_pGrammar->flags.find(pszName);
    if (found == m_pGrammar->flags.end())
        return false;
    for (PRS_ELEM* elem : found->second.elements)
        elem->pData = pFlag ? pFlag : found->second.pOwn.get();
    return true;
}

// The built-in test comes first because it is what allows the cast. In the loop pData is merely
// compared as an address.
const char16_t* CGrammarText::GetDatumName(const void* pData) const
{
    if (CGrammarAction::IsBuiltIn(pData))
        return static_cast<const PRS_DATUM*>(pData)->pszName;
    for (const auto& [name, datum] : m_pGrammar->datums)
        if (datum.get() == pData)
            return datum->pszName;
    return nullptr;
}

// Finds the flag by the address its elements point at now. BindFlag sets them all alike, so the
// first one stands for the rest. If two flags are bound to the same bool, the first by name is
// returned.
const char16_t* CGrammarText::GetFlagName(const void* pFlag) const
{
    for (const auto& [name, flag] : m_pGrammar->flags)
        if (!flag.elements.empty() && flag.elements.front()->pData == pFlag)
            return name.c_str();
    return nullptr;
}

const CGrammarText::TokenizerSettings& CGrammarText::GetTokenizer() const
{
    return m_pGrammar->tokenizer;
}

int CGrammarText::GetDepth() const
{
    return m_pGrammar->nDepth;
}

const CGrammarText::TreeSettings& CGrammarText::GetTree() const
{
    return m_pGrammar->tree;
}

int CGrammarText::GetDescriptionCount() const
{
    return static_cast<int>(m_pGrammar->descriptions.size());
}

bool CGrammarText::GetDescription(int nIndex, const char16_t*& pszRule, const PRS_DATUM*& pDatum,
                                  const char16_t*& pszText) const
{
    if (nIndex < 0 || nIndex >= GetDescriptionCount())
        return false;
    const Grammar::Description& description = m_pGrammar->descriptions[static_cast<std::size_t>(nIndex)];
    pszRule = description.pszRule;
    pDatum = description.pDatum;
    pszText = description.pszText;
    return true;
}

int CGrammarText::GetRecoveryCount() const
{
    return static_cast<int>(m_pGrammar->recoveries.size());
}

bool CGrammarText::GetRecovery(int nIndex, const char16_t*& pszRule, const PRS_ELEM*& pTable,
                               const char16_t* const*& syncTokens,
                               const char16_t* const*& limitTokens) const
{
    if (nIndex < 0 || nIndex >= GetRecoveryCount())
        return false;
    const Grammar::Recovery& recovery = m_pGrammar->recoveries[static_cast<std::size_t>(nIndex)];
    pszRule = recovery.rule.c_str();
    pTable = recovery.pTable;
    syncTokens = recovery.sync.data();
    limitTokens = recovery.limit.data();
    return true;
}

// A recovery whose rule was not found has no table and is passed over.
void CGrammarText::ApplyRecovery(CParseDiagnostics& diagnostics) const
{
    for (const Grammar::Recovery& recovery : m_pGrammar->recoveries)
        if (recovery.pTable)
            diagnostics.SetRecovery(recovery.pTable, recovery.sync.data(), recovery.limit.data());
}

int CGrammarText::GetErrorCount() const
{
    return static_cast<int>(m_pGrammar->errors.size());
}

// There is no error to refer to for a bad index, so this throws, and FormatError with it.
const PRS_TEXT_ERROR& CGrammarText::GetError(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetErrorCount())
        AfxThrowInvalidArgException();
    return m_pGrammar->errors[static_cast<std::size_t>(nIndex)];
}

CString CGrammarText::FormatError(int nIndex) const
{
    const PRS_TEXT_ERROR& error = GetError(nIndex);
    std::u16string out = VisibleMessage(m_pGrammar->strSource);
    if (!out.empty())
        out += u":";
    if (error.nLine > 0)
    {
        CString place;
        place.Format("%d:%d:", error.nLine, error.nColumn);
        out += place.GetString();
    }
    out += u" error: " + VisibleMessage(error.strMessage) + u"\n";
    if (error.nLine <= 0)
        return CString(out.c_str());
    // The line of the error, and a caret under its column.
    std::size_t start = 0;
    for (int line = 1; line < error.nLine && start != std::u16string::npos; ++line)
    {
        start = m_pGrammar->text.find(u'\n', start);
        if (start != std::u16string::npos)
            ++start;
    }
    if (start == std::u16string::npos)
        return CString(out.c_str());
    std::size_t end = m_pGrammar->text.find(u'\n', start);
    std::u16string line = m_pGrammar->text.substr(start, end == std::u16string::npos ? end : end - start);
    if (!line.empty() && line.back() == u'\r')
        line.pop_back();
    out += u"    " + VisibleLine(line) + u"\n    ";
    // Columns count code points, one for each character VisibleLine puts out, and a tab is
    // repeated so that both lines indent alike. For a tab followed by "ab" and column 3 this
    // writes a tab, a space and the caret, under the b. A column behind the end puts the caret
    // right after the line.
    int column = 1;
    for (std::size_t i = 0; i < line.size() && column < error.nColumn; ++column)
        out += KvNextCodePoint(line.data(), line.size(), i) == u'\t' ? u'\t' : u' ';
    out += u"^\n";
    return CString(out.c_str());
}

const CGrammarCheck& CGrammarText::GetCheck() const
{
    return m_pGrammar->check;
}

// The steps depend on their order: lowering fills ruleIndex and rules, which the names in %tree
// and %recover are looked up in. Each step adds its errors to the same list and the next one runs
// regardless, so one load reports as much as it can.
bool ReadGrammarText(CGrammarText::Grammar& grammar)
{
    std::vector<GrammarRuleSyntax> rules;
    std::vector<GrammarDescribeSyntax> describes;
    GrammarReader(grammar).Read(rules, describes);
    if (rules.empty() && grammar.errors.empty())
        grammar.errors.push_back({1, 1, CString(u"the grammar has no rule")});
    LowerGrammar(grammar, rules);
    for (const CGrammarText::Grammar::TreeRule& rule : grammar.treeRules)
        if (grammar.ruleIndex.count(rule.name) == 0)
            grammar.errors.push_back({rule.nLine, rule.nColumn,
                                      CString((u"no rule named '" + rule.name + u"' in %tree").c_str())});
    for (CGrammarText::Grammar::Recovery& recovery : grammar.recoveries)
    {
        auto rule = grammar.ruleIndex.find(recovery.rule);
        if (rule == grammar.ruleIndex.end())
            grammar.errors.push_back(
                {recovery.nLine, recovery.nColumn,
                 CString((u"no rule named '" + recovery.rule + u"' in %recover").c_str())});
        else
            recovery.pTable = grammar.rules[rule->second].pTable;
    }
    // The descriptions are copied with Keep, since describes ends with this function while the
    // grammar holds on to the pointers.
    for (const GrammarDescribeSyntax& describe : describes)
    {
        const PRS_DATUM* datum = KvBuiltInDatum(describe.datum.c_str());
        auto found = grammar.datums.find(describe.datum);
        if (!datum && found != grammar.datums.end())
            datum = found->second.get();
        if (!datum)
            grammar.errors.push_back({describe.nLine, describe.nColumn,
                                      CString((u"no datum named '" + describe.datum + u"'").c_str())});
        else
            grammar.descriptions.push_back({nullptr, datum, grammar.Keep(describe.text)});
    }
    // The steps above append their errors one after the other, so the list is put into the order
    // of the text; errors at the same place keep the order they were found in.
    std::stable_sort(grammar.errors.begin(), grammar.errors.end(),
                     [](const PRS_TEXT_ERROR& a, const PRS_TEXT_ERROR& b) {
                         return a.nLine != b.nLine ? a.nLine < b.nLine : a.nColumn < b.nColumn;
                     });
    // The checks need a grammar without errors: from here on there is a first rule, and each
    // recovery has its table. What they find is kept in check and does not make the load fail.
    if (!grammar.errors.empty())
        return false;
    grammar.check.Check(grammar.rules.front().pTable);
    for (const CGrammarText::Grammar::Recovery& recovery : grammar.recoveries)
        grammar.check.CheckRecovery(recovery.pTable, recovery.sync.data());
    return true;
}

} // namespace kvparser
