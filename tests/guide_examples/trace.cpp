// The trace: with a trace file set, every parse writes its elements and
// their results to it, indented by the depth of the tables.
#include "GuideHarness.h"

#include <fstream>

const PRS_ELEM Value[] = {
    {nullptr, PRS_TOKEN, PRS_ALT, u"1"},
    {nullptr, PRS_TOKEN, PRS_ALT_LAST, u"2"},
    {nullptr, PRS_END, 0, nullptr},
};

const PRS_ELEM Assignment[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"x"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {u"Value", PRS_TABLE, PRS_MUST, Value},
    {nullptr, PRS_END, 0, nullptr},
};

int main()
{
    {
        CParser tokenizer(u" ");
        CParseAction action;
        CCodeParser parser(&tokenizer, Assignment);
        parser.m_pAction = &action;
        parser.SetDebugFile(u"guide-trace.txt", 0);
        parser.ParseLine(u"x = 2", nullptr);
    } // the trace file is complete once the code parser is gone

    // The file has CR LF line ends; they are printed here as plain lines.
    std::ifstream trace("guide-trace.txt");
    for (std::string line; std::getline(trace, line);)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::printf("%s\n", line.c_str());
    }
    trace.close();
    std::remove("guide-trace.txt");
}
