// Cuts a grammar text into its tokens, with the line and column of each;
// reports what it cannot read (an unterminated string, an unknown escape)
// and goes on after it.
#ifndef KVPARSER_SRC_GRAMMARLEXER_H
#define KVPARSER_SRC_GRAMMARLEXER_H

#include "grammar/GrammarSyntax.h"

#include <functional>
#include <string>

namespace kvparser
{

class GrammarLexer
{
public:
    using ErrorSink = std::function<void(int nLine, int nColumn, const std::u16string& message)>;

    GrammarLexer(const std::u16string& text, ErrorSink error);

    // The next token; End at the end of the text, and after it.
    GrammarToken Next();

private:
    GrammarToken Read();
    char16_t Peek(std::size_t ahead = 0) const;
    void Advance();
    void SkipSpaceAndComments();
    GrammarToken Start(GrammarTokenKind kind) const;
    GrammarToken ReadString(GrammarTokenKind kind);
    bool ReadEscape(std::u16string& value);
    GrammarToken ReadWord();
    GrammarToken ReadNumber();
    GrammarToken ReadPunct();

    const std::u16string& m_text;
    ErrorSink m_error;
    std::size_t m_nAt = 0;
    int m_nLine = 1;
    int m_nColumn = 1;
};

// True for the characters of a word: letters, digits, '_' and '.' (the
// names of generated sub-tables, Rule.1, hold a dot).
bool IsGrammarWordChar(char16_t c);
bool IsGrammarWordStart(char16_t c);

} // namespace kvparser

#endif
