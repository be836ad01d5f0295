// CGrammarAction: the ready-made action object for a grammar without C++
// code of its own. Its CheckToken knows the built-in token classes, by the
// datum of the PRS_IDENT or PRS_VALUE element (GrammarText.h):
//   any      every token
//   ident    a letter or '_', then letters, digits and '_' (ASCII letters)
//   integer  an optional sign, then digits
//   number   a number of JSON: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
//   string   a token that the tokenizer cut as a string or as closer text:
//            it opens and closes with the string delimiter or the closer,
//            and is not the text that the input left open; when the
//            tokenizer keeps escapes (SetKeepEscapes), its escapes are
//            those of JSON (KvUnquote with KvEscapeJson)
// and refuses every other token and every other datum, which the code
// parser records as code 10. A caller's own action object can hand the
// datums that it does not judge itself to CheckBuiltIn.
#ifndef KVPARSER_GRAMMARACTION_H
#define KVPARSER_GRAMMARACTION_H

#include "GrammarText.h"
#include "KvExport.h"
#include "ParseTable.h"

namespace kvparser
{
class CParseDiagnostics;
}

namespace kvparser
{

class KVPARSER_API CGrammarAction : public CParseAction
{
public:
    // The string delimiter and closer of a string token: those of the
    // grammar's %tokenizer line when there is one, else the tokenizer's
    // defaults (the apostrophe, no closer).
    explicit CGrammarAction(const CGrammarText* pGrammar = nullptr);
    ~CGrammarAction() override;

    bool CheckToken(const char16_t* pszToken, const void* pData) override;

    // Sets what a string token opens and closes with (0: none).
    void SetStringDelimiters(char16_t cString, char16_t cCloser);
    // Diagnostics to tell why a token is refused where the token shows what
    // it was meant to be: "unterminated string", the sentence of an invalid
    // escape, "malformed number" for a token that begins as a number. Null
    // (the default) tells nothing.
    void SetDiagnostics(CParseDiagnostics* pDiagnostics);

    // True when pData is one of the built-in datums.
    static bool IsBuiltIn(const void* pData);
    // The verdict of the built-in class pData on the token; false for a
    // datum that is not built in, and for a null token.
    bool CheckBuiltIn(const char16_t* pszToken, const void* pData) const;

private:
    bool CheckString(const char16_t* pszToken) const;
    bool CheckNumber(const char16_t* pszToken) const;
    bool IsTerminated() const;
    bool HasValidEscapes(const char16_t* pszToken, CString& reason) const;
    void Tell(const char16_t* pszReason) const;

    CParseDiagnostics* m_pDiagnostics = nullptr;
    char16_t m_cString;
    char16_t m_cCloser;
};

} // namespace kvparser

#endif
