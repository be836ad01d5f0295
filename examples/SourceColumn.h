// Line and column, counted from 1, of a token that the code parser reported
// for a file.
#ifndef KVEXAMPLES_SOURCECOLUMN_H
#define KVEXAMPLES_SOURCECOLUMN_H

#include <string>

struct SourcePlace
{
    unsigned nLine;   // from 1
    unsigned nColumn; // from 1, in characters (UTF-8 sequences) of the line
};

// The place of the token whose line (0-based, as the tokenizer recorded it)
// and start offset the code parser reported. The offset counts the text as
// ParseFile delivered it: read in text mode, with CR LF as LF and the text
// ending at a byte 0x1A. So the file is read here the same way, and the
// column is counted from the start of the recorded line. A token that holds
// a line feed records the line where it ends, not the one where it starts:
// then the line that holds the offset is used. False when the file cannot be
// read or is shorter than the offset.
bool FindSourcePlace(const std::u16string& path, unsigned line, int offset, SourcePlace& place);

#endif
