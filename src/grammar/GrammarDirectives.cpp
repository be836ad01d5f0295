// The % lines of a grammar text: %keywords, %separators, %tokenizer, %depth,
// %describe, %tree and %recover.
#include "grammar/GrammarReader.h"

#include <climits>

namespace kvparser
{

// Called with the directive as the current token. The token is copied before the shift because its
// text and place are still needed for the messages. Each reader stops at the first token it does
// not take, and the ';' is then demanded here for all of them.
void GrammarReader::ReadDirective(std::vector<GrammarDescribeSyntax>& describes)
{
    const GrammarToken directive = Token();
    Shift();
    if (directive.text == u"keywords")
        ReadList(m_grammar.keywords);
    else if (directive.text == u"separators")
        ReadList(m_grammar.separators);
    else if (directive.text == u"tokenizer")
        ReadTokenizer();
    else if (directive.text == u"depth")
        ReadDepth();
    else if (directive.text == u"describe")
        ReadDescribe(describes);
    else if (directive.text == u"tree")
        ReadTree();
    else if (directive.text == u"recover")
        ReadRecover();
    else
    {
        Error(directive, u"unknown directive '%" + directive.text + u"'");
        return;
    }
    // After a failure the position within the directive is unknown, and asking for the ';' would
    // only add a second message.
    if (!m_bFailed)
        Expect(u";", (u"at the end of %" + directive.text).c_str());
}

// Strings up to the ';'; the list keeps its null at the end.
void GrammarReader::ReadList(std::vector<const char16_t*>& list)
{
    while (Token().kind == GrammarTokenKind::String)
    {
        // The entries are kept as null-terminated strings, so a \0 inside would cut the entry
        // short.
        if (Token().text.find(u'\0') != std::u16string::npos)
            Error(Token().nLine, Token().nColumn, u"an entry of a list cannot hold \\0");
        // The list must already hold its null when it comes in, since end() - 1 does not exist in
        // an empty one. Adding "b" to {"a", null} gives {"a", "b", null}, and a directive given
        // twice goes on filling the same list.
        list.insert(list.end() - 1, m_grammar.Keep(Token().text));
        Shift();
    }
}

// %tokenizer separators " \t\r\n" tokseps ";" "," string "'" escape "\\"
//            closer "|" comment "#" "\n" lines spans keepescapes ;
void GrammarReader::ReadTokenizer()
{
    // Set even when no setting follows, so an empty %tokenizer still counts as given.
    m_grammar.tokenizer.bGiven = true;
    // Each setting begins with a word, and its arguments are taken by ReadTokenizerSetting.
    // Whatever else comes next ends the loop and is left for the check of the ';'.
    while (!m_bFailed && Token().kind == GrammarTokenKind::Word)
    {
        const GrammarToken word = Token();
        Shift();
        if (!ReadTokenizerSetting(word))
            Error(word, u"unknown setting '" + word.text + u"' of %tokenizer");
    }
}

// False means only that the name of the setting is unknown. A bad argument is reported here and
// still gives true, or the caller would add a wrong message about the name.
bool GrammarReader::ReadTokenizerSetting(const GrammarToken& word)
{
    CGrammarText::TokenizerSettings& settings = m_grammar.tokenizer;
    if (word.text == u"separators")
    {
        if (Token().kind != GrammarTokenKind::String)
            Error(Token(), u"expected the separator characters as a string");
        settings.bSeps = true;
        settings.strSeps = CString(Token().text.c_str());
        Shift();
    }
    else if (word.text == u"tokseps")
    {
        // Without a limit on the count, one string at least is needed, and a repeated tokseps adds
        // to those already there.
        if (!ReadStringsInto(settings.aTokSeps, -1))
            Error(Token(), u"expected the token separators as strings");
    }
    else if (word.text == u"string")
        settings.bString = ReadOneCharacter(settings.cString);
    else if (word.text == u"escape")
        settings.bEscape = ReadOneCharacter(settings.cEscape);
    else if (word.text == u"closer")
        settings.bCloser = ReadOneCharacter(settings.cCloser);
    else if (word.text == u"comment")
    {
        // The two strings go through a list of their own so that half a pair never reaches the
        // settings. Start and end belong together by index, and both lists must keep the same
        // length.
        CStringArray pair;
        if (!ReadStringsInto(pair, 2))
            Error(Token(), u"expected the start and the end of a comment as two strings");
        else
        {
            settings.aCommentStart.Add(pair[0]);
            settings.aCommentEnd.Add(pair[1]);
        }
    }
    else if (word.text == u"lines")
        settings.bLines = true;
    else if (word.text == u"spans")
        settings.bSpans = true;
    else if (word.text == u"keepescapes")
        settings.bKeepEscapes = true;
    else
        return false;
    return true;
}

// One character, or "" for none (the character 0, which no text holds).
bool GrammarReader::ReadOneCharacter(char16_t& c)
{
    // The size counts UTF-16 units, so a character that needs a surrogate pair is refused too.
    if (Token().kind != GrammarTokenKind::String || Token().text.size() > 1)
    {
        Error(Token(), u"expected one character as a string, or \"\" for none");
        return false;
    }
    c = Token().text.empty() ? char16_t(0) : Token().text[0];
    Shift();
    return true;
}

// count strings, or all the strings that follow when count is -1.
bool GrammarReader::ReadStringsInto(CStringArray& list, int count)
{
    int read = 0;
    while (Token().kind == GrammarTokenKind::String && (count < 0 || read < count))
    {
        list.Add(CString(Token().text.c_str()));
        Shift();
        ++read;
    }
    return count < 0 ? read > 0 : read == count;
}

void GrammarReader::ReadDepth()
{
    const GrammarToken& number = Token();
    // The order of the tests matters. The lexer puts only digits into a number, and at most nine
    // of them always fit an int, so std::stoi cannot throw once the first two tests are passed.
    // "0" is then refused by the last one, and "0005" is taken as 5.
    if (number.kind != GrammarTokenKind::Number || number.text.size() > 9 ||
        std::stoi(std::string(number.text.begin(), number.text.end())) < 1)
    {
        Error(number, u"expected the depth limit as a number from 1 to 999999999");
        return;
    }
    m_grammar.nDepth = std::stoi(std::string(number.text.begin(), number.text.end()));
    Shift();
}

// %describe datum "text" ;
void GrammarReader::ReadDescribe(std::vector<GrammarDescribeSyntax>& describes)
{
    GrammarDescribeSyntax describe;
    // The place of the datum name is kept with the entry, as the entry is only collected here and
    // a later message may have to point to it.
    describe.nLine = Token().nLine;
    describe.nColumn = Token().nColumn;
    // Both tokens are looked at before either is taken, so a failure leaves the position at the
    // datum name.
    if (Token().kind != GrammarTokenKind::Word || Token(1).kind != GrammarTokenKind::String)
    {
        Error(Token(), u"expected a datum name and its description");
        return;
    }
    describe.datum = Token().text;
    Shift();
    describe.text = Token().text;
    Shift();
    describes.push_back(std::move(describe));
}

// %recover Statement ";" limit "}" ;
// A rule, its sync tokens (at least one) and, after the word limit, its limit
// tokens; the rule is resolved once the rules are known.
void GrammarReader::ReadRecover()
{
    CGrammarText::Grammar::Recovery recovery;
    recovery.nLine = Token().nLine;
    recovery.nColumn = Token().nColumn;
    if (Token().kind != GrammarTokenKind::Word)
    {
        Error(Token(), u"expected the name of a rule after %recover");
        return;
    }
    recovery.rule = Token().text;
    Shift();
    // ReadList is content with no strings at all, so the demand for at least one has to be made
    // before it, here and again after limit.
    if (Token().kind != GrammarTokenKind::String)
    {
        Error(Token(), u"expected the sync tokens of %recover as strings");
        return;
    }
    ReadList(recovery.sync);
    // The limit part is optional. Because the sync list takes strings only, this bare word ends
    // it, while a sync token "limit" in quotes does not.
    if (IsWord(u"limit"))
    {
        Shift();
        if (Token().kind != GrammarTokenKind::String)
        {
            Error(Token(), u"expected the limit tokens of %recover as strings");
            return;
        }
        ReadList(recovery.limit);
    }
    m_grammar.recoveries.push_back(std::move(recovery));
}

// %tree keep Value Member fold Value drop "," ":" separator ;
// Clauses in any order, each as often as wanted: keep and fold take rule
// names, drop takes leaf texts (strings) and element kinds (words).
void GrammarReader::ReadTree()
{
    CGrammarText::TreeSettings& tree = m_grammar.tree;
    tree.bGiven = true;
    std::u16string clause;
    // The clause word stays in force until the next one: in keep A B fold C, both A and B are kept
    // and C is folded.
    while (!m_bFailed && (Token().kind == GrammarTokenKind::Word || Token().kind == GrammarTokenKind::String))
    {
        const GrammarToken item = Token();
        Shift();
        // These three words are taken as clauses wherever they stand, so a rule with such a name
        // cannot be listed. In quotes, after drop, they are ordinary leaf texts.
        if (item.kind == GrammarTokenKind::Word &&
            (item.text == u"keep" || item.text == u"fold" || item.text == u"drop"))
            clause = item.text;
        else if (clause.empty())
            Error(item, u"expected keep, fold or drop in %tree, not '" + item.text + u"'");
        else if (clause == u"drop")
            ReadTreeDrop(item);
        else if (item.kind != GrammarTokenKind::Word)
            Error(item, u"expected a rule name after " + clause + u" in %tree");
        else
        {
            (clause == u"keep" ? tree.aKeep : tree.aFold).Add(item.text.c_str());
            m_grammar.treeRules.push_back({item.text, item.nLine, item.nColumn});
        }
    }
}

void GrammarReader::ReadTreeDrop(const GrammarToken& item)
{
    CGrammarText::TreeSettings& tree = m_grammar.tree;
    if (item.kind == GrammarTokenKind::String)
    {
        tree.aDrop.Add(item.text.c_str());
        return;
    }
    static const struct
    {
        const char16_t* pszWord;
        int nKind;
    } kinds[] = {{u"token", PRS_TOKEN},   {u"nocase", PRS_TOKEN_NOCASE}, {u"separator", PRS_SEPARATOR},
                 {u"name", PRS_IDENT},    {u"value", PRS_VALUE},         {u"except", PRS_EXCEPT}};
    for (const auto& kind : kinds)
        if (item.text == kind.pszWord)
        {
            // Each kind has one bit, so naming it twice changes nothing and separator token sets
            // two bits. The kinds in the table must stay below the number of bits in an unsigned
            // int.
            tree.nDropKinds |= 1u << kind.nKind;
            return;
        }
    // The message spells out the words of the table above and has to be changed along with it.
    Error(item, u"unknown leaf kind '" + item.text +
                    u"' in %tree drop (token, nocase, separator, name, value, except, or a string)");
}

} // namespace kvparser
