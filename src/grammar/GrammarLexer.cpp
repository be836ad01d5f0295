/*
 * Cuts a grammar text into tokens, one for each call of Next. Read skips blanks and comments and
 * chooses a reader by the first character; that reader notes the place with Start before it takes
 * anything. Advance alone moves the position, which keeps line and column in step with it. Errors
 * go to the sink and reading goes on, so one pass can report several. At the end of the text each
 * further call gives an End token.
 */
#include "grammar/GrammarLexer.h"

#include "KvText.h"

namespace kvparser
{

namespace
{
bool IsAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Gives -1 for anything that is not a hexadecimal digit, including the 0 that Peek returns at the
// end; 'b' gives 11.
int HexValue(char16_t c)
{
    if (IsDigit(c))
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

bool IsGrammarWordStart(char16_t c)
{
    return IsAsciiLetter(c) || c == u'_';
}

// A dot may stand inside a word but not begin one, so a.b is a single word.
bool IsGrammarWordChar(char16_t c)
{
    return IsAsciiLetter(c) || IsDigit(c) || c == u'_' || c == u'.';
}

GrammarLexer::GrammarLexer(const std::u16string& text, ErrorSink error) : m_text(text), m_error(std::move(error))
{
}

// Past the end it gives 0, but the text may hold that character too. The loops therefore compare
// the position with the size to know the end.
char16_t GrammarLexer::Peek(std::size_t ahead) const
{
    return m_nAt + ahead < m_text.size() ? m_text[m_nAt + ahead] : char16_t(0);
}

// Columns count characters: the second half of a surrogate pair adds none.
void GrammarLexer::Advance()
{
    // The caller has to make sure that a character is left, as there is no check here.
    const char16_t c = m_text[m_nAt];
    ++m_nAt;
    if (c == u'\n')
    {
        ++m_nLine;
        m_nColumn = 1;
    }
    else if (!(KvIsLowSurrogate(c) && m_nAt >= 2 && KvIsHighSurrogate(m_text[m_nAt - 2])))
        ++m_nColumn;
}

void GrammarLexer::SkipSpaceAndComments()
{
    while (m_nAt < m_text.size())
    {
        const char16_t c = Peek();
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v')
            Advance();
        else if (c == u'#')
        {
            // The newline is left for the outer loop, where Advance counts the line.
            while (m_nAt < m_text.size() && Peek() != u'\n')
                Advance();
        }
        else
            return;
    }
}

GrammarToken GrammarLexer::Start(GrammarTokenKind kind) const
{
    GrammarToken token;
    token.kind = kind;
    token.nLine = m_nLine;
    token.nColumn = m_nColumn;
    return token;
}

GrammarToken GrammarLexer::Next()
{
    GrammarToken token = Read();
    // A three-letter word at column 5 leaves the column at 8, which gives a width of 3.
    token.nWidth = m_nLine == token.nLine ? m_nColumn - token.nColumn : 1;
    return token;
}

GrammarToken GrammarLexer::Read()
{
    SkipSpaceAndComments();
    if (m_nAt >= m_text.size())
        return Start(GrammarTokenKind::End);
    const char16_t c = Peek();
    // This has to come before the test for a word, or the prefix would be read as a word of its
    // own. The quote must follow directly: i "x" is a word and a plain string.
    if ((c == u'i' || c == u's') && Peek(1) == u'"')
    {
        GrammarToken token = Start(c == u'i' ? GrammarTokenKind::NoCase : GrammarTokenKind::Separator);
        Advance();
        GrammarToken string = ReadString(token.kind);
        string.nLine = token.nLine;
        if (string.bBroken) // reported at the quote: move it to the prefix
            string.nColumn = token.nColumn;
        // The token is moved back to its prefix, so that Next counts it in the width: i"ab" at
        // column 1 ends before column 6 and is 5 wide.
        string.nColumn = token.nColumn;
        return string;
    }
    if (c == u'"')
        return ReadString(GrammarTokenKind::String);
    if (IsGrammarWordStart(c))
        return ReadWord();
    if (IsDigit(c))
        return ReadNumber();
    // The text is kept without the percent sign. A percent sign that no word follows goes to
    // ReadPunct and becomes a Bad token.
    if (c == u'%' && IsGrammarWordStart(Peek(1)))
    {
        GrammarToken token = Start(GrammarTokenKind::Directive);
        Advance();
        token.text = ReadWord().text;
        return token;
    }
    return ReadPunct();
}

// A string ends at its closing quote on the same line; one that does not is
// reported at its opening quote and taken as ending there.
GrammarToken GrammarLexer::ReadString(GrammarTokenKind kind)
{
    GrammarToken token = Start(kind);
    Advance(); // the opening quote
    while (true)
    {
        const char16_t c = Peek();
        if (m_nAt >= m_text.size() || c == u'\n')
        {
            m_error(token.nLine, token.nColumn, u"unterminated string");
            token.bBroken = true;
            return token;
        }
        if (c == u'"')
        {
            Advance();
            return token;
        }
        if (c == u'\\')
        {
            // False comes only when the line or text ends after the backslash; the next round then
            // finds that end and reports the string as unterminated.
            if (!ReadEscape(token.text))
                continue;
        }
        else
        {
            token.text += c;
            Advance();
        }
    }
}

// Reads one escape after the backslash: \" \\ \n \r \t \0 \uXXXX.
bool GrammarLexer::ReadEscape(std::u16string& value)
{
    // The place of the backslash is noted first, because errors are found after the position has
    // moved on.
    const int line = m_nLine;
    const int column = m_nColumn;
    Advance(); // the backslash
    const char16_t c = Peek();
    if (m_nAt >= m_text.size() || c == u'\n')
        return false; // the string's own error follows
    Advance();
    switch (c)
    {
    case u'"':
    case u'\\':
        value += c;
        return true;
    case u'n':
        value += u'\n';
        return true;
    case u'r':
        value += u'\r';
        return true;
    case u't':
        value += u'\t';
        return true;
    case u'0':
        value += char16_t(0);
        return true;
    case u'u':
    {
        int code = 0;
        for (int i = 0; i < 4; ++i)
        {
            const int digit = HexValue(Peek());
            if (digit < 0)
            {
                m_error(line, column, u"a \\u escape needs four hexadecimal digits");
                return true;
            }
            // For 0041 the code runs through 0, 0, 4 and 65, the letter A. Four digits give at
            // most 65535, which fits one char16_t; a character beyond that takes two escapes.
            code = code * 16 + digit;
            Advance();
        }
        value += static_cast<char16_t>(code);
        return true;
    }
    default:
        m_error(line, column, u"unknown escape '\\" + std::u16string(1, c) + u"'");
        return true;
    }
}

GrammarToken GrammarLexer::ReadWord()
{
    GrammarToken token = Start(GrammarTokenKind::Word);
    while (m_nAt < m_text.size() && IsGrammarWordChar(Peek()))
    {
        token.text += Peek();
        Advance();
    }
    return token;
}

// Only the digits are collected and no value is formed, so length does no harm here; ReadDepth
// sets its own limit. 12ab gives a number and then a word.
GrammarToken GrammarLexer::ReadNumber()
{
    GrammarToken token = Start(GrammarTokenKind::Number);
    while (m_nAt < m_text.size() && IsDigit(Peek()))
    {
        token.text += Peek();
        Advance();
    }
    return token;
}

GrammarToken GrammarLexer::ReadPunct()
{
    GrammarToken token = Start(GrammarTokenKind::Punct);
    const char16_t c = Peek();
    // The arrow is tested first because a single '-' is not among the signs below and would come
    // out as Bad.
    if (c == u'-' && Peek(1) == u'>')
    {
        token.text = u"->";
        Advance();
        Advance();
        return token;
    }
    static const std::u16string kPunct = u"=;|()[]{}^~&?@";
    token.text = std::u16string(1, c);
    if (kPunct.find(c) == std::u16string::npos)
        token.kind = GrammarTokenKind::Bad;
    Advance();
    // An unknown character made of two units is taken whole, so that neither the token nor a
    // message holds half of it.
    if (token.kind == GrammarTokenKind::Bad && KvIsHighSurrogate(c) && m_nAt < m_text.size() && KvIsLowSurrogate(Peek()))
    {
        token.text += Peek();
        Advance();
    }
    return token;
}

} // namespace kvparser
