/*
 * Turns a grammar text into syntax trees by recursive descent over tokens that the constructor
 * cuts in one go. Read sends each % line to ReadDirective and everything else to ReadRule, which
 * descends through ReadChoice, ReadSequence, ReadPostfix and ReadPrimary, and from a bracket back
 * to ReadChoice. All of them share the position m_nAt and the flag m_bFailed, which an error
 * reported at a token sets and Read clears before the next rule. The node readers return a node
 * even after an error, so their callers test m_bFailed and not the pointer.
 */
#include "grammar/GrammarReader.h"

#include "CodeParser.h"
#include "ParseTable.h"

namespace kvparser
{

// True for &"t", &i"t" and ?flag. The reader sets nKind in Element nodes alone, so the type is
// tested with it.
bool GrammarNode::IsLookAhead() const
{
    return type == Type::Element && (nKind == PRS_PEEK || nKind == PRS_PEEK_NOCASE || nKind == PRS_FLAG);
}

namespace
{
std::u16string Quoted(const std::u16string& text)
{
    return u"'" + text + u"'";
}

// ReadPrimary takes these words as elements before it considers a rule reference, so a rule with
// such a name could not be referred to; ReadRule refuses it.
bool IsReservedWord(const std::u16string& word)
{
    return word == u"name" || word == u"value";
}
} // namespace

// The whole text is cut first because StartsRule looks up to two tokens ahead. The methods here
// leave the list as it is afterwards, so references to its tokens stay valid across Shift.
GrammarReader::GrammarReader(CGrammarText::Grammar& grammar) : m_grammar(grammar)
{
    GrammarLexer lexer(grammar.text, [this](int line, int column, const std::u16string& message) {
        Error(line, column, message);
    });
    do
        m_tokens.push_back(lexer.Next());
    while (m_tokens.back().kind != GrammarTokenKind::End);
}

// Records an error without setting m_bFailed, so later errors of the rule are still reported and
// Read does not skip. The lexer's errors, an empty alternative and a missing ';' come this way.
void GrammarReader::Error(int nLine, int nColumn, const std::u16string& message)
{
    m_grammar.errors.push_back({nLine, nColumn, CString(message.c_str())});
}

// One error a rule or a % line: what follows the first is mostly its echo.
void GrammarReader::Error(const GrammarToken& at, const std::u16string& message)
{
    if (m_bFailed)
        return;
    m_bFailed = true;
    Error(at.nLine, at.nColumn, message);
}

const GrammarToken& GrammarReader::Previous() const
{
    return m_tokens[m_nAt > 0 ? m_nAt - 1 : 0];
}

const GrammarToken& GrammarReader::Token(std::size_t ahead) const
{
    const std::size_t at = m_nAt + ahead;
    return at < m_tokens.size() ? m_tokens[at] : m_tokens.back();
}

// Stays on the End token, so Token() has a valid position. A loop around Shift must test for End,
// since no progress is made there.
void GrammarReader::Shift()
{
    if (m_nAt + 1 < m_tokens.size())
        ++m_nAt;
}

bool GrammarReader::IsPunct(const char16_t* text, std::size_t ahead) const
{
    const GrammarToken& token = Token(ahead);
    return token.kind == GrammarTokenKind::Punct && token.text == text;
}

bool GrammarReader::IsWord(const char16_t* text, std::size_t ahead) const
{
    const GrammarToken& token = Token(ahead);
    return token.kind == GrammarTokenKind::Word && token.text == text;
}

bool GrammarReader::Expect(const char16_t* text, const char16_t* what)
{
    if (IsPunct(text))
    {
        Shift();
        return true;
    }
    Error(Token(), std::u16string(u"expected '") + text + u"' " + what);
    return false;
}

// Whether a rule or a % line starts here: "Name =", "Name "text" =" or
// "%word". A '=' stands nowhere else, so this is where the reader takes up
// the text again after an error, also when a ';' is missing.
bool GrammarReader::StartsRule() const
{
    if (Token().kind == GrammarTokenKind::Directive)
        return true;
    if (Token().kind != GrammarTokenKind::Word)
        return false;
    // In "A = B C = D;" the word C has '=' behind it and starts a rule, while B has not and stays
    // an item. A description moves the '=' to two tokens ahead.
    return IsPunct(u"=", 1) || (Token(1).kind == GrammarTokenKind::String && IsPunct(u"=", 2));
}

// Goes on after an error at the ';' that ends the rule or the % line, or at
// the start of the next one.
void GrammarReader::SkipToSemicolon()
{
    // At least one token, so that the reader always moves on.
    if (Token().kind != GrammarTokenKind::End && !IsPunct(u";"))
        Shift();
    while (Token().kind != GrammarTokenKind::End && !IsPunct(u";") && !StartsRule())
        Shift();
    if (IsPunct(u";"))
        Shift();
}

// Rules are handed over in the order of the text. One for which ReadRule returns false is dropped
// with its partial tree.
void GrammarReader::Read(std::vector<GrammarRuleSyntax>& rules, std::vector<GrammarDescribeSyntax>& describes)
{
    while (Token().kind != GrammarTokenKind::End)
    {
        m_bFailed = false;
        if (Token().kind == GrammarTokenKind::Directive)
            ReadDirective(describes);
        else
        {
            GrammarRuleSyntax rule;
            if (ReadRule(rule))
                rules.push_back(std::move(rule));
        }
        if (m_bFailed)
            SkipToSemicolon();
    }
}

// Rule = ... ;   or   Rule "a description" = ... ;
bool GrammarReader::ReadRule(GrammarRuleSyntax& rule)
{
    const GrammarToken& start = Token();
    if (start.kind != GrammarTokenKind::Word)
    {
        Error(start, u"expected a rule name, not " + Quoted(start.text));
        return false;
    }
    if (IsReservedWord(start.text))
    {
        Error(start, Quoted(start.text) + u" is a word of the format and cannot name a rule");
        return false;
    }
    const std::size_t first = m_nAt;
    rule.name = start.text;
    rule.nLine = start.nLine;
    rule.nColumn = start.nColumn;
    Shift();
    if (Token().kind == GrammarTokenKind::String)
    {
        rule.bDescribed = true;
        rule.description = Token().text;
        Shift();
    }
    if (!Expect(u"=", u"after the rule name"))
        return false;
    rule.body = ReadChoice(0);
    if (m_bFailed)
        return false;
    // The ';' is missing, but the result is still true: the rule is kept, so references to its
    // name can be resolved.
    if (StartsRule() || Token().kind == GrammarTokenKind::End)
    {
        // The rule is whole; only its ';' is missing, unless it went into an
        // unterminated string, which has been reported.
        bool broken = false;
        for (std::size_t i = first; i < m_nAt; ++i)
            broken = broken || m_tokens[i].bBroken;
        // The error stands just behind the last token: one at column 5 that is 3 wide gives column
        // 8. m_bFailed stays clear, so Read does not skip and goes on with the rule that starts
        // here.
        const GrammarToken& last = Previous();
        if (!broken)
            Error(last.nLine, last.nColumn + last.nWidth, u"expected ';' at the end of the rule " + Quoted(rule.name));
        return true;
    }
    if (!IsPunct(u";"))
    {
        Error(Token(), u"expected ';' at the end of the rule, not " + Quoted(Token().text));
        return false;
    }
    Shift();
    return true;
}

std::unique_ptr<GrammarNode> GrammarReader::NewNode(GrammarNode::Type type) const
{
    auto node = std::make_unique<GrammarNode>();
    node->type = type;
    node->nLine = Token().nLine;
    node->nColumn = Token().nColumn;
    return node;
}

// A single alternative comes back as the plain Sequence, without a Choice around it; ReadBracket
// relies on that to recognise a group of one item. depth counts the brackets and '->' already
// entered.
std::unique_ptr<GrammarNode> GrammarReader::ReadChoice(int depth)
{
    auto first = ReadSequence(depth);
    if (!IsPunct(u"|"))
        return first;
    auto choice = std::make_unique<GrammarNode>();
    choice->type = GrammarNode::Type::Choice;
    choice->nLine = first->nLine;
    choice->nColumn = first->nColumn;
    choice->children.push_back(std::move(first));
    while (IsPunct(u"|") && !m_bFailed)
    {
        Shift();
        choice->children.push_back(ReadSequence(depth));
    }
    // In "x | | y" the middle alternative has no items and is reported at the second '|', where
    // its first item was expected. This does not set m_bFailed, so the rest of the rule is still
    // read.
    for (const auto& alternative : choice->children)
        if (alternative->type == GrammarNode::Type::Sequence && alternative->children.empty())
            Error(alternative->nLine, alternative->nColumn, u"empty alternative");
    return choice;
}

bool GrammarReader::StartsItem() const
{
    const GrammarToken& token = Token();
    switch (token.kind)
    {
    case GrammarTokenKind::String:
    case GrammarTokenKind::NoCase:
    case GrammarTokenKind::Separator:
        return true;
    case GrammarTokenKind::Word:
        // A word that begins the next rule ends the sequence. Without this a missing ';' would let
        // the rule swallow the next name as a reference.
        return !StartsRule();
    case GrammarTokenKind::Punct:
        return token.text == u"~" || token.text == u"&" || token.text == u"?" || token.text == u"[" ||
               token.text == u"{" || token.text == u"(";
    default:
        return false;
    }
}

std::unique_ptr<GrammarNode> GrammarReader::ReadSequence(int depth)
{
    auto sequence = NewNode(GrammarNode::Type::Sequence);
    while (StartsItem() && !m_bFailed)
        sequence->children.push_back(ReadPostfix(depth));
    if (!m_bFailed && Token().kind == GrammarTokenKind::Bad)
        Error(Token(), u"unexpected character " + Quoted(Token().text));
    return sequence;
}

// An item, then @N (an explicit control code) and ^ (a commit).
std::unique_ptr<GrammarNode> GrammarReader::ReadPostfix(int depth)
{
    auto node = ReadPrimary(depth);
    if (IsPunct(u"@"))
    {
        const GrammarToken& at = Token();
        Shift();
        // At most nine digits keep the value at or below 999999999, which fits a 32-bit int, so
        // std::stoi cannot overflow.
        if (Token().kind != GrammarTokenKind::Number || Token().text.size() > 9)
            Error(at, u"expected a control code after '@'");
        else
        {
            node->nExplicitFlow = std::stoi(std::string(Token().text.begin(), Token().text.end()));
            Shift();
        }
    }
    if (IsPunct(u"^"))
    {
        // nExplicitFlow is -1 until an '@' sets it, so "@0" counts as an explicit code too.
        if (node->nExplicitFlow >= 0)
            Error(Token(), u"'^' cannot follow an explicit control code");
        node->bCommit = true;
        Shift();
    }
    return node;
}

std::unique_ptr<GrammarNode> GrammarReader::ReadPrimary(int depth)
{
    const GrammarToken& token = Token();
    auto node = NewNode(GrammarNode::Type::Element);
    switch (token.kind)
    {
    case GrammarTokenKind::String:
    case GrammarTokenKind::NoCase:
    case GrammarTokenKind::Separator:
        node->nKind = token.kind == GrammarTokenKind::String   ? PRS_TOKEN
                      : token.kind == GrammarTokenKind::NoCase ? PRS_TOKEN_NOCASE
                                                               : PRS_SEPARATOR;
        node->text = token.text;
        Shift();
        return node;
    case GrammarTokenKind::Word:
        if (IsReservedWord(token.text))
            return ReadNameOrValue();
        return ReadRuleReference();
    default:
        break;
    }
    if (IsPunct(u"~"))
    {
        Shift();
        if (Token().kind != GrammarTokenKind::String)
            Error(Token(), u"expected a string after '~'");
        node->nKind = PRS_EXCEPT;
        node->text = Token().text;
        Shift();
        return node;
    }
    if (IsPunct(u"&") || IsPunct(u"?"))
        return ReadLookAhead(depth);
    return ReadBracket(depth);
}

// &"t", &i"t" or ?flag, and the conditional form P -> X.
std::unique_ptr<GrammarNode> GrammarReader::ReadLookAhead(int depth)
{
    auto node = NewNode(GrammarNode::Type::Element);
    const bool flag = IsPunct(u"?");
    Shift();
    const GrammarToken& operand = Token();
    if (flag)
    {
        if (operand.kind != GrammarTokenKind::Word)
            Error(operand, u"expected the name of a flag after '?'");
        node->nKind = PRS_FLAG;
    }
    else if (operand.kind == GrammarTokenKind::String || operand.kind == GrammarTokenKind::NoCase)
        node->nKind = operand.kind == GrammarTokenKind::String ? PRS_PEEK : PRS_PEEK_NOCASE;
    else
        Error(operand, u"expected a string after '&'");
    node->text = operand.text;
    Shift();
    if (!IsPunct(u"->") || m_bFailed)
        return node;
    // Each '->' nests the item after it one level deeper, as a bracket does.
    if (depth >= kMaxNesting)
    {
        Error(Token(), u"conditional elements nested too deeply (more than 200 levels)");
        return node;
    }
    Shift();
    // The guarded item is read by ReadPostfix, so in "?f -> x^" the '^' belongs to x. "?f -> ?g ->
    // x" nests to the right: f guards a condition in which g guards x.
    auto condition = std::make_unique<GrammarNode>();
    condition->type = GrammarNode::Type::Condition;
    condition->nLine = node->nLine;
    condition->nColumn = node->nColumn;
    condition->children.push_back(std::move(node));
    if (!StartsItem())
        Error(Token(), u"expected an item after '->'");
    else
        condition->children.push_back(ReadPostfix(depth + 1));
    return condition;
}

// name, value, name(d), value(d): the datum's parenthesis follows the word
// without a space, so that "name (A B)" stays a name and a group.
std::unique_ptr<GrammarNode> GrammarReader::ReadNameOrValue()
{
    auto node = NewNode(GrammarNode::Type::Element);
    const GrammarToken word = Token();
    node->nKind = word.text == u"name" ? PRS_IDENT : PRS_VALUE;
    // "any" is the datum when none is named. bDatum then stays false, which tells a plain name
    // from name(any).
    node->text = u"any";
    Shift();
    const GrammarToken& open = Token();
    // With "name" at column 5 the '(' must stand at column 9 of the same line. Otherwise it is
    // left to ReadSequence as the start of a group.
    const bool adjacent = IsPunct(u"(") && open.nLine == word.nLine &&
                          open.nColumn == word.nColumn + static_cast<int>(word.text.size());
    if (!adjacent)
        return node;
    Shift();
    if (Token().kind != GrammarTokenKind::Word)
    {
        Error(Token(), u"expected the name of a datum in " + Quoted(word.text + u"(...)"));
        return node;
    }
    node->text = Token().text;
    node->bDatum = true;
    Shift();
    Expect(u")", u"after the name of the datum");
    return node;
}

// Rule, or Rule as "name" for an element whose name differs from the rule's.
std::unique_ptr<GrammarNode> GrammarReader::ReadRuleReference()
{
    auto node = NewNode(GrammarNode::Type::Rule);
    node->text = Token().text;
    Shift();
    // "as" has a meaning of its own just before a string; in "A as B" it is an ordinary rule
    // reference.
    if (IsWord(u"as") && Token(1).kind == GrammarTokenKind::String)
    {
        Shift();
        node->bAlias = true;
        node->alias = Token().text;
        Shift();
    }
    return node;
}

std::unique_ptr<GrammarNode> GrammarReader::ReadBracket(int depth)
{
    const GrammarToken open = Token();
    GrammarNode::Type type;
    const char16_t* close;
    if (IsPunct(u"["))
        type = GrammarNode::Type::Option, close = u"]";
    else if (IsPunct(u"{"))
        type = GrammarNode::Type::Repeat, close = u"}";
    else if (IsPunct(u"("))
        type = GrammarNode::Type::Sequence, close = u")";
    else
    {
        Error(open, u"expected an item, not " + Quoted(open.text));
        return NewNode(GrammarNode::Type::Sequence);
    }
    // The outermost bracket is read at depth 0 and the 200th at depth 199. The next one is refused
    // before ReadChoice recurses, which bounds the use of the stack.
    if (depth >= kMaxNesting)
    {
        Error(open, u"brackets nested too deeply (more than 200 levels)");
        return NewNode(GrammarNode::Type::Sequence);
    }
    Shift();
    auto inner = ReadChoice(depth + 1);
    if (m_bFailed)
        return inner;
    if (!IsPunct(close))
    {
        Error(open, u"unclosed " + Quoted(open.text));
        return inner;
    }
    Shift();
    if (inner->type == GrammarNode::Type::Sequence && inner->children.empty())
        Error(open, u"empty " + Quoted(open.text + close));
    if (type == GrammarNode::Type::Sequence)
    {
        // A group of one item gives back the item itself, so "(x)^" sets the commit on x. "(A |
        // B)" stays a Choice and "(A B)" a Sequence, both placed at the parenthesis.
        if (inner->type == GrammarNode::Type::Sequence && inner->children.size() == 1)
            return std::move(inner->children.front());
        inner->nLine = open.nLine;
        inner->nColumn = open.nColumn;
        return inner;
    }
    auto node = std::make_unique<GrammarNode>();
    node->type = type;
    node->nLine = open.nLine;
    node->nColumn = open.nColumn;
    node->children.push_back(std::move(inner));
    return node;
}

} // namespace kvparser
