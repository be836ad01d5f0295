// The program text that the tokenizer benchmarks cut: `VAR a , b ;` and
// `PRINT 42 ;` lines, some '...' strings with escapes, and separators written
// without blanks around them.
#ifndef KVPARSER_BENCH_STATEMENTTEXT_H
#define KVPARSER_BENCH_STATEMENTTEXT_H

#include <cstdint>
#include <string>

// A deterministic program text of about size bytes.
inline std::string MakeProgram(std::int64_t size)
{
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&seed](unsigned range)
    {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<unsigned>((seed >> 33) % range);
    };
    auto name = [&]()
    {
        std::string s;
        const unsigned length = 1 + next(6);
        for (unsigned i = 0; i < length; ++i)
            s += static_cast<char>('a' + next(26));
        return s;
    };
    std::string text;
    text.reserve(static_cast<std::size_t>(size) + 128);
    while (static_cast<std::int64_t>(text.size()) < size)
    {
        if (next(4) == 0)
            text += '\t';
        switch (next(5))
        {
        case 0:
        case 1:
        {
            text += "VAR " + name();
            const unsigned more = next(4);
            for (unsigned i = 0; i < more; ++i)
                text += " , " + name();
            text += " ;";
            break;
        }
        case 2:
            text += "PRINT " + std::to_string(next(100000)) + " ;";
            break;
        case 3:
            text +=
                "PRINT 'the value of " + name() + (next(2) ? " isn\\'t " : " is ") + "\\\\ set' ;";
            break;
        default:
            // Separators without spaces around them, cut by the token separators.
            text += "PRINT " + name() + "," + name() + ";";
            break;
        }
        text += next(8) == 0 ? "\r\n" : "\n";
    }
    return text;
}

#endif
