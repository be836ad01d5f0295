// CGrammarText: a grammar written as text, loaded at run time into ordinary
// PRS_ELEM tables that the code parser walks as it walks hand-written ones.
//
//   Statement = VarDecl | Print ;
//   VarDecl   = i"VAR" ^ name { "," name } ";" ;
//   Print     = i"PRINT" ^ value(number) ";" ;
//   %keywords "VAR" "PRINT" ;
//
// docs/grammar.md gives the whole format, with a table of the elements each
// construct becomes. KvGrammarToText prints any tables in the same format.
#ifndef KVPARSER_GRAMMARTEXT_H
#define KVPARSER_GRAMMARTEXT_H

#include "GrammarCheck.h"
#include "KvArrays.h"
#include "KvExport.h"
#include "KvString.h"
#include "ParseTable.h"

#include <memory>

namespace kvparser
{

class CCodeParser;
class CParser;
class CParseDiagnostics;

// The datum of a PRS_IDENT or PRS_VALUE element of a loaded grammar: its
// name in the text. Every datum name of a grammar has one object of its
// own; the built-in ones below are shared by every grammar, loaded or
// generated, so that CGrammarAction knows them by their address.
struct PRS_DATUM
{
    const char16_t* pszName;
};

// The built-in token classes (see CGrammarAction): "any", "ident",
// "integer", "number", "string".
KVPARSER_API extern const PRS_DATUM KvDatumAny;
KVPARSER_API extern const PRS_DATUM KvDatumIdent;
KVPARSER_API extern const PRS_DATUM KvDatumInteger;
KVPARSER_API extern const PRS_DATUM KvDatumNumber;
KVPARSER_API extern const PRS_DATUM KvDatumString;

// The built-in datum of that name, or null.
KVPARSER_API const PRS_DATUM* KvBuiltInDatum(const char16_t* pszName);

// An error of a grammar text: where it stands (line and column from 1,
// columns in characters) and what is wrong.
struct PRS_TEXT_ERROR
{
    int nLine;
    int nColumn;
    CString strMessage;
};

class KVPARSER_API CGrammarText
{
public:
    CGrammarText();
    CGrammarText(const CGrammarText&) = delete;
    CGrammarText& operator=(const CGrammarText&) = delete;
    CGrammarText(CGrammarText&& source) noexcept;
    CGrammarText& operator=(CGrammarText&& source) noexcept;
    ~CGrammarText();

    // Reads the grammar; true when it loaded. A text that cannot be read
    // loads nothing and leaves every error in GetError; a text that loads
    // may still break a rule of the tables, which GetCheck tells. The
    // source name stands in front of every error; null counts as empty.
    // What an earlier Load or LoadFile held is released first, so the
    // tables of an earlier load must no longer be in use.
    bool Load(const char16_t* pszText, const char16_t* pszSourceName);
    // The same for a file of UTF-8 text (a byte-order mark is dropped);
    // a file that cannot be read (a directory too), holds more than 1 GiB
    // or is not UTF-8 gives one error at 0:0.
    bool LoadFile(const char16_t* pszPath);

    // The tables: the first rule of the text is the top table. They live as
    // long as this object (or the one it is moved into) and never move.
    // Null before a successful load; GetTable is null for an unknown name.
    const PRS_ELEM* GetTop() const;
    const PRS_ELEM* GetTable(const char16_t* pszRule) const;
    // The rules in the order of the text, generated sub-tables included
    // ("Rule.1", ...).
    int GetRuleCount() const;
    const char16_t* GetRuleName(int nIndex) const; // null outside
    const PRS_ELEM* GetRuleTable(int nIndex) const;

    // The keyword and separator lists, null-terminated, never null.
    const char16_t* const* GetKeywords() const;
    const char16_t* const* GetSeparators() const;

    // Applies the %tokenizer line; changes nothing without one.
    void Configure(CParser& parser) const;
    // Sets the top table, both lists and, with a %depth line, m_nMaxDepth.
    void Apply(CCodeParser& parser) const;
    // Hands the descriptions of the text (Rule "a number" = ..., %describe)
    // to the diagnostics.
    void Describe(CParseDiagnostics& diagnostics) const;

    // The datum of that name, the same address for every element that names
    // it; a built-in name gives the built-in datum. Null for a name that the
    // text does not use and that is not built in.
    const PRS_DATUM* GetDatum(const char16_t* pszName) const;
    // Points every PRS_FLAG element of that flag at pFlag (null: back at the
    // grammar's own flag, which is false). False for a flag that the text
    // does not use.
    bool BindFlag(const char16_t* pszName, bool* pFlag);
    // The names of a datum and of a flag address that the tables of this
    // grammar use (bound flags included); null for others.
    const char16_t* GetDatumName(const void* pData) const;
    const char16_t* GetFlagName(const void* pFlag) const;

    // The %tokenizer settings, for printing and for generated code.
    struct TokenizerSettings
    {
        bool bGiven = false;
        bool bSeps = false;
        CString strSeps;
        CStringArray aTokSeps;
        bool bString = false;
        char16_t cString = 0;
        bool bEscape = false;
        char16_t cEscape = 0;
        bool bCloser = false;
        char16_t cCloser = 0;
        CStringArray aCommentStart;
        CStringArray aCommentEnd;
        bool bLines = false;
        bool bSpans = false;
        bool bKeepEscapes = false;
    };
    const TokenizerSettings& GetTokenizer() const;
    // The %depth line, or 0 without one.
    int GetDepth() const;
    // The %tree lines, for CParseTree::SetGrammar: the rules kept and folded,
    // the leaf texts and kinds dropped (bit n of nDropKinds: kind n).
    struct TreeSettings
    {
        bool bGiven = false;
        CStringArray aKeep;
        CStringArray aFold;
        CStringArray aDrop;
        unsigned nDropKinds = 0;
    };
    const TreeSettings& GetTree() const;
    // The descriptions: of rules by rule name, of datums by datum name.
    int GetDescriptionCount() const;
    bool GetDescription(int nIndex, const char16_t*& pszRule, const PRS_DATUM*& pDatum,
                        const char16_t*& pszText) const;

    // The %recover lines, in the order of the text: the rule, its table and
    // the sync and limit tokens (null-terminated lists, valid as long as the
    // grammar). False outside 0 to GetRecoveryCount() - 1.
    //   %recover Statement ";" limit "}" ;
    int GetRecoveryCount() const;
    bool GetRecovery(int nIndex, const char16_t*& pszRule, const PRS_ELEM*& pTable,
                     const char16_t* const*& syncTokens, const char16_t* const*& limitTokens) const;
    // Makes each rule of a %recover line a recovery point of the diagnostics
    // (CParseDiagnostics::SetRecovery), with its tokens.
    void ApplyRecovery(CParseDiagnostics& diagnostics) const;

    // Errors of the last load, in the order of the text.
    int GetErrorCount() const;
    const PRS_TEXT_ERROR& GetError(int nIndex) const; // CInvalidArgException outside
    // "NAME:LINE:COL: error: MESSAGE", the line of the text and a caret
    // under the place, each with its line feed.
    CString FormatError(int nIndex) const;

    // The checker's findings of the loaded tables.
    const CGrammarCheck& GetCheck() const;

    // What a load holds; defined inside the library.
    struct Grammar;

private:
    std::unique_ptr<Grammar> m_pGrammar;
};

// Prints the tables reachable from pTop in the grammar text format: the top
// table as the rule Top, every other table under the name of the first
// element that enters it. Loading the text again gives the same tables,
// element for element. Datums are printed by name where they are
// PRS_DATUM objects of a grammar passed as pNames or built in; others as d1,
// d2, ...; flags as f1, f2, ... An element that no text can stand for (a
// kind outside the PRS_ kinds) is printed as a comment line.
KVPARSER_API CString KvGrammarToText(const PRS_ELEM* pTop, const CGrammarText* pNames = nullptr);

} // namespace kvparser

#endif
