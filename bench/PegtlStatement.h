// The statement language of the benchmarks as a PEGTL grammar: the peer that
// codeparser_bench and parsetree_bench run beside the code parser. Included
// only where KVPARSER_HAVE_PEGTL is set.
#ifndef KVPARSER_BENCH_PEGTLSTATEMENT_H
#define KVPARSER_BENCH_PEGTLSTATEMENT_H

#include <tao/pegtl.hpp>

namespace peer
{
namespace pg = tao::pegtl;

// White space as the tokenizer's separator characters (plus VT and FF).
struct blanks : pg::star<pg::space>
{
};
// A keyword stands alone: "VARx" is a name, as it is one token for the
// tokenizer.
struct kw_var : pg::seq<pg::istring<'v', 'a', 'r'>, pg::not_at<pg::identifier_other>>
{
};
struct kw_print : pg::seq<pg::istring<'p', 'r', 'i', 'n', 't'>, pg::not_at<pg::identifier_other>>
{
};
// The keyword test on names is case-sensitive, as in the code parser.
struct reserved : pg::seq<pg::sor<pg::string<'V', 'A', 'R'>, pg::string<'P', 'R', 'I', 'N', 'T'>>,
                          pg::not_at<pg::identifier_other>>
{
};
struct name : pg::seq<pg::not_at<reserved>, pg::identifier>
{
};
struct number : pg::plus<pg::digit>
{
};
struct var_decl : pg::seq<kw_var, blanks, name, blanks,
                          pg::star<pg::one<','>, blanks, name, blanks>, pg::one<';'>>
{
};
struct print : pg::seq<kw_print, blanks, number, blanks, pg::one<';'>>
{
};
struct stmt : pg::sor<var_decl, print>
{
};
struct program : pg::seq<blanks, pg::star<stmt, blanks>, pg::eof>
{
};
} // namespace peer

#endif
