// The harness of the grammar guide's examples: a tokenizer that cuts at
// blanks, a code parser, and one line of output for every parse.
#ifndef GUIDE_HARNESS_H
#define GUIDE_HARNESS_H

#include <KvParser.h>

#include <cstdio>
#include <string>

// Remembers the last token that the code parser reported. When a committed
// table fails, the code parser mutes the observer: the token kept is then
// the one where the grammar failed.
class CLastToken : public CParseObserver
{
public:
    void OnParseBegin() override
    {
        m_bMute = false; // the library never clears it
        m_strToken.clear();
    }
    void OnToken(const char16_t* pszToken) override { m_strToken = KvToUtf8(pszToken); }

    std::string m_strToken;
};

// A grammar: the top table, the two lists and the action object.
struct Grammar
{
    const PRS_ELEM* pTable;
    const char16_t* const* pKeywords = nullptr;
    const char16_t* const* pSeparators = nullptr;
    CParseAction* pAction = nullptr; // null: a plain CParseAction, which accepts every token
};

// Parses one line and prints whether it matched, or the error code and the
// last token that the observer heard.
inline bool Check(const Grammar& grammar, const char16_t* text)
{
    CParser tokenizer(u" ");
    CCodeParser parser(&tokenizer, grammar.pTable);
    CParseAction plain;
    CLastToken observer;
    parser.m_pAction = grammar.pAction ? grammar.pAction : &plain;
    parser.m_pObserver = &observer;
    parser.SetKeywords(grammar.pKeywords);
    parser.SetSeparators(grammar.pSeparators);
    const bool ok = parser.ParseLine(text, nullptr);
    const std::string shown = "\"" + KvToUtf8(text) + "\"";
    if (ok)
        std::printf("%-18s match\n", shown.c_str());
    else
        std::printf("%-18s error %d at \"%s\"\n", shown.c_str(), parser.GetError(),
                    observer.m_strToken.c_str());
    return ok;
}

inline bool Check(const PRS_ELEM* table, const char16_t* text)
{
    return Check(Grammar{table}, text);
}

#endif
