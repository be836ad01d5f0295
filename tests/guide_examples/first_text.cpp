// The first grammar written as text. The loader builds the tables, and the
// ready-made action object judges names and numbers by the built-in classes
// ident and integer.
#include "GuideHarness.h"

const char16_t kStatement[] = uR"(
Statement = VarDecl | Print ;
VarDecl   = i"VAR" ^ name(ident) { "," name(ident) } ";" ;
Print     = i"PRINT" ^ value(integer) ";" ;
%keywords "VAR" "PRINT" ;
)";

int main()
{
    CGrammarText text;
    if (!text.Load(kStatement, u"first.kvg"))
        std::fputs(KvToUtf8(text.FormatError(0)).c_str(), stdout);
    CGrammarAction action(&text);
    const Grammar grammar{text.GetTop(), text.GetKeywords(), nullptr, &action};
    for (const char16_t* line : {u"VAR a ;", u"var a , b , c ;", u"PRINT 42 ;", u"VAR a , ;", u"VAR PRINT ;",
                                 u"a ;", u"PRINT x ;"})
        Check(grammar, line);
}
