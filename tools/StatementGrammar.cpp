#include "StatementGrammar.h"

namespace
{
const int kNewName = CHECK_NEW_NAME;
const int kTarget = CHECK_TARGET;
const int kNumber = CHECK_NUMBER;
const int kOperand = CHECK_OPERAND;

// The tables keep one element a line.
// clang-format off
#define END_OF_TABLE {nullptr, PRS_END, 0, nullptr}

extern const PRS_ELEM Expression[];
extern const PRS_ELEM Factor[];

const PRS_ELEM AddOperator[] = {
    {nullptr, PRS_TOKEN, PRS_ALT, u"+"},
    {nullptr, PRS_TOKEN, PRS_ALT_LAST, u"-"},
    END_OF_TABLE,
};

const PRS_ELEM MulOperator[] = {
    {nullptr, PRS_TOKEN, PRS_ALT, u"*"},
    {nullptr, PRS_TOKEN, PRS_ALT_LAST, u"/"},
    END_OF_TABLE,
};

const PRS_ELEM Group[] = {
    {nullptr, PRS_TOKEN, PRS_COMMIT, u"("},
    {u"Expression", PRS_TABLE, PRS_MUST, Expression},
    {nullptr, PRS_TOKEN, PRS_MUST, u")"},
    END_OF_TABLE,
};

const PRS_ELEM Negation[] = {
    {nullptr, PRS_TOKEN, PRS_COMMIT, u"-"},
    {u"Factor", PRS_TABLE, PRS_MUST, Factor},
    END_OF_TABLE,
};

// The name comes last: when nothing fits, its refusal (or the keyword test)
// leaves the code that describes the failure best.
const PRS_ELEM Factor[] = {
    {u"Group", PRS_TABLE, PRS_ALT, Group},
    {u"Negation", PRS_TABLE, PRS_ALT, Negation},
    {nullptr, PRS_VALUE, PRS_ALT, &kNumber},
    {nullptr, PRS_IDENT, PRS_ALT_LAST, &kOperand},
    END_OF_TABLE,
};

const PRS_ELEM Term[] = {
    {u"Factor", PRS_TABLE, PRS_MUST, Factor},
    {u"MulOperator", PRS_TABLE, PRS_LOOP, MulOperator},
    {u"Factor", PRS_TABLE, PRS_LOOP_END, Factor},
    END_OF_TABLE,
};

const PRS_ELEM Expression[] = {
    {u"Term", PRS_TABLE, PRS_MUST, Term},
    {u"AddOperator", PRS_TABLE, PRS_LOOP, AddOperator},
    {u"Term", PRS_TABLE, PRS_LOOP_END, Term},
    END_OF_TABLE,
};

const PRS_ELEM Declaration[] = {
    {nullptr, PRS_TOKEN, PRS_COMMIT, u"VAR"},
    {nullptr, PRS_IDENT, PRS_MUST, &kNewName},
    {nullptr, PRS_TOKEN, PRS_LOOP, u","},
    {nullptr, PRS_IDENT, PRS_LOOP_END, &kNewName},
    {nullptr, PRS_TOKEN, PRS_MUST, u";"},
    END_OF_TABLE,
};

const PRS_ELEM Print[] = {
    {nullptr, PRS_TOKEN, PRS_COMMIT, u"PRINT"},
    {u"Expression", PRS_TABLE, PRS_MUST, Expression},
    {nullptr, PRS_TOKEN, PRS_MUST, u";"},
    END_OF_TABLE,
};

const PRS_ELEM Assignment[] = {
    {nullptr, PRS_IDENT, PRS_COMMIT, &kTarget},
    {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {u"Expression", PRS_TABLE, PRS_MUST, Expression},
    {nullptr, PRS_TOKEN, PRS_MUST, u";"},
    END_OF_TABLE,
};

// Declaration and Print commit at their keyword. An assignment begins with
// a name: the action object makes a refused name final (see its FailTable),
// since a statement that begins with anything but a keyword can only be an
// assignment. Nothing commits where no token is left, so the program ends
// there.
const PRS_ELEM Statement[] = {
    {u"Declaration", PRS_TABLE, PRS_ALT, Declaration},
    {u"Print", PRS_TABLE, PRS_ALT, Print},
    {u"Assignment", PRS_TABLE, PRS_ALT_LAST, Assignment},
    END_OF_TABLE,
};
} // namespace

const PRS_ELEM g_StatementProgram[] = {
    {u"Statement", PRS_TABLE, PRS_LOOP_END, Statement},
    END_OF_TABLE,
};

// clang-format on

const char16_t* const g_StatementKeywords[] = {u"VAR", u"PRINT", nullptr};

const char16_t* const g_StatementSeparators[] = {u"\n", nullptr};

void DescribeStatementData(CParseDiagnostics& diagnostics)
{
    diagnostics.SetDescription(&kNewName, u"a new name");
    diagnostics.SetDescription(&kTarget, u"a name");
    diagnostics.SetDescription(&kNumber, u"a number");
    diagnostics.SetDescription(&kOperand, u"a name");
}

void ConfigureStatementTokenizer(CParser& tokenizer)
{
    // Blanks end tokens; line feeds are cut out as tokens of their own (see
    // g_StatementSeparators). The language has no strings: with the string
    // delimiter and the closer at 0 no text character opens delimited text.
    tokenizer.SetSeps(u" \t\r");
    tokenizer.SetCloser(0);
    tokenizer.SetStrDelimiter(0);
    static const char16_t* const kTokSeps[] = {u"+", u"-", u"*", u"/", u"(", u")",
                                               u",", u";", u"=", u"#", u"\n"};
    for (const char16_t* tokSep : kTokSeps)
        tokenizer.AddTokSep(tokSep);
    tokenizer.AddComm(u"#", nullptr);
    tokenizer.m_bRecordLines = 1;
    tokenizer.m_bRecordSpans = 1;
}
