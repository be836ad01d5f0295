/*
 * Writes programs of VAR, PRINT and assignment statements and seeds mistakes in them. Program
 * produces whole statements as token lists, their expressions grown by the recursion of
 * Expression, Term and Factor; Write then has Spoil damage copies of a few, puts the successful
 * ones back and renders all. Line numbers are known only at that last step, since headings and
 * comment lines come in between, so mistakes are kept by statement index until then. The choices
 * share one m_random, so one draw more or less changes what follows, in this file and the next.
 */
#include "StatementCorpus.h"

#include <algorithm>

namespace kvtest
{
namespace
{
const std::vector<std::string> kTopics = {"ledger", "inventory", "payroll", "readings", "scores",
                                          "budget", "stock",     "orders",  "rainfall", "mileage"};
const std::vector<std::string> kSections = {"opening", "input",   "totals",  "averages",
                                            "limits",  "summary", "changes", "checks"};
const std::vector<std::string> kComments = {"# estimate",  "# corrected", "# from the bank",
                                            "# see above", "# rounded",   "# per month"};
const std::vector<std::string> kMistakes = {
    "missing ';'",   "misspelled keyword",   "malformed number", "extra token",
    "missing token", "unclosed parenthesis", "stray parenthesis"};
const std::vector<std::string> kMisspelledPrint = {"PRNT",  "PRIT",  "PRINTT",
                                                   "PIRNT", "Print", "PRINR"};
const std::vector<std::string> kBadNumbers = {"12x",   "1.5",         "0x1F", "3e5",
                                              "7_000", "99999999999", "4O"};

bool IsOperator(const std::string& token)
{
    return token == "+" || token == "-" || token == "*" || token == "/";
}

bool IsOperand(const std::string& token)
{
    return !token.empty() && !IsOperator(token) && token != "(" && token != ")" && token != ";" &&
           token != "=" && token != "," && token != "PRINT" && token != "VAR";
}

bool IsNumber(const std::string& token)
{
    return !token.empty() && token[0] >= '0' && token[0] <= '9';
}

// Where the expression of a PRINT or an assignment begins.
std::size_t ExpressionStart(const std::vector<std::string>& tokens)
{
    return tokens[0] == "PRINT" ? 1 : 2;
}
} // namespace

std::string CStatementCorpus::Number()
{
    return std::to_string(m_random.Chance(30) ? m_random.Between(0, 9)
                                              : m_random.Between(10, 4999));
}

std::vector<std::string> CStatementCorpus::Factor(const std::vector<std::string>& names, int nDepth)
{
    // One draw picks among all forms: with depth left, 0 is a unary minus, 1 and 2 are
    // parentheses, 3 to 5 a number and 6 to 9 a name. At depth 0 the first two forms are off and 0
    // to 5 give a number, which ends the recursion. Pick needs names to hold at least one entry.
    const std::size_t choice = m_random.Below(10);
    if (nDepth > 0 && choice == 0)
    {
        std::vector<std::string> tokens{"-"};
        for (std::string& token : Factor(names, nDepth - 1))
            tokens.push_back(std::move(token));
        return tokens;
    }
    if (nDepth > 0 && choice <= 2)
    {
        std::vector<std::string> tokens{"("};
        for (std::string& token : Expression(names, nDepth - 1))
            tokens.push_back(std::move(token));
        tokens.push_back(")");
        return tokens;
    }
    if (choice <= 5)
        return {Number()};
    return {m_random.Pick(names)};
}

std::vector<std::string> CStatementCorpus::Term(const std::vector<std::string>& names, int nDepth)
{
    std::vector<std::string> tokens = Factor(names, nDepth);
    // Each further factor has a chance of 25 percent, so the length has no fixed limit but long
    // terms are rare. The depth is passed on unchanged; only a unary minus or a parenthesis in
    // Factor lowers it.
    while (m_random.Chance(25))
    {
        tokens.push_back(m_random.Chance(60) ? "*" : "/");
        for (std::string& token : Factor(names, nDepth))
            tokens.push_back(std::move(token));
    }
    return tokens;
}

std::vector<std::string> CStatementCorpus::Expression(const std::vector<std::string>& names,
                                                      int nDepth)
{
    std::vector<std::string> tokens = Term(names, nDepth);
    while (m_random.Chance(40))
    {
        tokens.push_back(m_random.Chance(60) ? "+" : "-");
        for (std::string& token : Term(names, nDepth))
            tokens.push_back(std::move(token));
    }
    return tokens;
}

std::vector<CStatementCorpus::Statement> CStatementCorpus::Program()
{
    std::vector<Statement> statements;
    std::vector<std::string> names;
    const int sections = m_random.Between(2, 5);
    for (int section = 0; section < sections; ++section)
    {
        const std::string prefix = m_random.Pick(kSections);
        // At least one declaration comes before the body, so names is not empty when Pick draws
        // from it, and a statement uses only names declared above it.
        const int declarations = m_random.Between(1, 3);
        for (int d = 0; d < declarations; ++d)
        {
            Statement var{Kind::declaration, {"VAR"}, ""};
            const int count = m_random.Between(1, 3);
            for (int n = 0; n < count; ++n)
            {
                // The number counts all names so far, so they stay unique even when a section word
                // is picked twice: opening_1, opening_2, then input_3.
                std::string name = prefix + "_" + std::to_string(names.size() + 1);
                if (n > 0)
                    var.tokens.push_back(",");
                var.tokens.push_back(name);
                names.push_back(name);
            }
            var.tokens.push_back(";");
            statements.push_back(var);
        }
        const int body = m_random.Between(4, 14);
        for (int b = 0; b < body; ++b)
        {
            Statement statement{Kind::assignment, {}, ""};
            if (m_random.Chance(30))
            {
                statement.kind = Kind::print;
                statement.tokens.push_back("PRINT");
            }
            else
                statement.tokens = {m_random.Pick(names), "="};
            for (std::string& token : Expression(names, m_random.Between(0, 3)))
                statement.tokens.push_back(std::move(token));
            statement.tokens.push_back(";");
            if (m_random.Chance(15))
                statement.comment = m_random.Pick(kComments);
            statements.push_back(statement);
        }
    }
    return statements;
}

bool CStatementCorpus::Spoil(Statement& statement, const std::string& kind)
{
    std::vector<std::string>& t = statement.tokens;
    const bool bExpression = statement.kind != Kind::declaration;
    // Comes before the test for declarations, as this kind fits them too. It relies on the ';'
    // being the last token, which holds because Write spoils a statement at most once.
    if (kind == "missing ';'")
    {
        t.pop_back();
        return true;
    }
    // A VAR keeps its names whole: a name it fails to declare would make
    // every later use of it an error that no recovery can avoid.
    if (!bExpression)
        return false;
    // Must be asked while token 0 is still intact: it is compared with PRINT, and a misspelled
    // keyword would be taken for the name of an assignment.
    const std::size_t start = ExpressionStart(t);
    if (kind == "misspelled keyword")
    {
        if (statement.kind != Kind::print)
            return false;
        t[0] = m_random.Pick(kMisspelledPrint);
        return true;
    }
    if (kind == "malformed number")
    {
        std::vector<std::size_t> numbers;
        for (std::size_t i = start; i < t.size(); ++i)
            if (IsNumber(t[i]))
                numbers.push_back(i);
        if (numbers.empty())
            return false;
        t[m_random.Pick(numbers)] = m_random.Pick(kBadNumbers);
        return true;
    }
    // The operands that stand before an operator or the ';'.
    std::vector<std::size_t> operands;
    // The ')' counts as well, so the last operand inside parentheses is found. In a = (b + 3) * c
    // ; the tokens at 3, 5 and 8 qualify: b, 3 and c.
    for (std::size_t i = start; i + 1 < t.size(); ++i)
        if (IsOperand(t[i]) && (IsOperator(t[i + 1]) || t[i + 1] == ";" || t[i + 1] == ")"))
            operands.push_back(i);
    if (operands.empty())
        return false;
    if (kind == "extra token")
    {
        // The place just after an operand, so the extra token parts it from the operator, ")" or
        // ';' that follows: b + 3 becomes b 1 + 3.
        const std::size_t after = m_random.Pick(operands) + 1;
        const std::vector<std::string> extras = {"*", "+", "=", "x", "1", ","};
        std::string extra = m_random.Pick(extras);
        // An operator before a '-' would make it a unary minus: valid.
        if (t[after] == "-" && (extra == "*" || extra == "+"))
            extra = "x";
        t.insert(t.begin() + static_cast<long>(after), extra);
        return true;
    }
    if (kind == "missing token")
    {
        // The operands after an operator, unless a '-' follows (which would
        // stand as a unary minus in the gap), and the '='.
        std::vector<std::size_t> gaps;
        // In a = (b + 3) * c ; this gives 5 and 8, and the assignment adds 1; without the 3 it
        // reads (b +) * c. The first token of the expression is not looked at, so PRINT b ; has no
        // gap and is refused.
        for (std::size_t i = start + 1; i + 1 < t.size(); ++i)
            if (IsOperand(t[i]) && IsOperator(t[i - 1]) && t[i + 1] != "-")
                gaps.push_back(i);
        if (statement.kind == Kind::assignment)
            gaps.push_back(1);
        if (gaps.empty())
            return false;
        t.erase(t.begin() + static_cast<long>(m_random.Pick(gaps)));
        return true;
    }
    if (kind == "unclosed parenthesis")
    {
        const auto close = std::find(t.rbegin(), t.rend(), ")");
        // Either the last ")" goes or a "(" is put before the whole expression; without a ")" only
        // the second is possible. The base() of a reverse iterator points one element further on,
        // hence the std::next to erase the ")" itself.
        if (close != t.rend() && m_random.Chance(50))
            t.erase(std::next(close).base());
        else
            t.insert(t.begin() + static_cast<long>(start), "(");
        return true;
    }
    if (kind == "stray parenthesis")
    {
        // Inside parentheses the new ")" closes them early and the old one is left over: (b + 3)
        // can become (b) + 3).
        t.insert(t.begin() + static_cast<long>(m_random.Pick(operands) + 1), ")");
        return true;
    }
    return false;
}

// As the samples write it: "x = -(a + b) * 2 ;", no blank inside the
// parentheses or after a unary minus.
std::string CStatementCorpus::Render(const Statement& statement) const
{
    std::string line;
    bool bGlued = false; // the token before was "(" or a unary minus
    for (std::size_t i = 0; i < statement.tokens.size(); ++i)
    {
        const std::string& token = statement.tokens[i];
        const bool bTight = (m_bTightCommas && token == ",") || token == ")";
        if (i > 0 && !bGlued && !bTight)
            line += ' ';
        line += token;
        const std::string before = i > 0 ? statement.tokens[i - 1] : std::string();
        // A '-' is unary where no operand stands before it. This is judged by the text of the
        // token before, so after a misspelled PRINT it is written with a blank, as in PRNT - b,
        // which touches the layout alone.
        const bool bUnary = token == "-" && (before == "=" || before == "PRINT" || before == "(" ||
                                             IsOperator(before));
        bGlued = token == "(" || bUnary;
    }
    if (!statement.comment.empty())
        line += "   " + statement.comment;
    return line;
}

CorpusFile CStatementCorpus::Write(int nNumber)
{
    CorpusFile file;
    const std::string topic = m_random.Pick(kTopics);
    file.name = topic + "_" + std::to_string(nNumber) + ".kv";
    m_bTightCommas = m_random.Chance(50);
    std::vector<Statement> statements = Program();

    // The spoiled statements stand at least three apart, so that each
    // mistake is a fault of its own statement.
    const int wanted = m_random.Between(1, 5);
    SpoiledPlaces spoiled;
    // Refused tries count too, so the loop ends even where not all that are wanted fit. The
    // shortest program has 10 statements, 2 sections of 1 declaration and 4 others, with room for
    // 4 mistakes at the indexes 0, 3, 6 and 9.
    for (int attempt = 0; attempt < 200 && static_cast<int>(spoiled.size()) < wanted; ++attempt)
    {
        const std::size_t index = m_random.Below(statements.size());
        if (IsNearSpoiled(spoiled, index, 3))
            continue;
        Statement copy = statements[index];
        const std::string& kind = m_random.Pick(kMistakes);
        if (!Spoil(copy, kind))
            continue;
        statements[index] = copy;
        spoiled.push_back({index, kind});
    }

    // The text, line by line, with the line of every statement.
    std::vector<int> lines(statements.size(), 0);
    int line = 0;
    auto add = [&](const std::string& text)
    {
        file.text += text + "\n";
        ++line;
    };
    add("# " + topic + ", written out in long form");
    for (std::size_t i = 0; i < statements.size(); ++i)
    {
        // The first of a run of declarations opens a section. A spoiled VAR keeps its names, so
        // tokens[1] is still there, and opening_1 gives the heading opening.
        if (statements[i].kind == Kind::declaration &&
            (i == 0 || statements[i - 1].kind != Kind::declaration))
        {
            add("");
            add("# --- " + statements[i].tokens[1].substr(0, statements[i].tokens[1].find('_')) +
                " ---");
        }
        else if (m_random.Chance(4))
            add("# check " + m_random.Pick(kSections) + " against the previous month");
        add(Render(statements[i]));
        lines[i] = line;
    }
    std::sort(spoiled.begin(), spoiled.end());
    for (const auto& s : spoiled)
    {
        SeededMistake mistake;
        mistake.kind = s.second;
        mistake.nLine = lines[s.first];
        // Only a missing ';' shows at the next token, the next statement's.
        mistake.nShownLine = s.second == "missing ';'" && s.first + 1 < statements.size()
                                 ? lines[s.first + 1]
                                 : lines[s.first];
        file.mistakes.push_back(mistake);
    }
    return file;
}
} // namespace kvtest
