// Rows of test tables that name their fields where they are written:
//
//   ScanCase("empty string").Input(u"''").ExpectTokens({u"''"})
//
// A row type derives from NamedRow<itself> and gives one setter per field,
// each a call of Set, so that a row reads as what it sets and a field left
// out keeps the default the row type gives it.
#ifndef KVPARSER_TESTS_NAMED_ROW_H
#define KVPARSER_TESTS_NAMED_ROW_H

#include <utility>

namespace kvtest
{
template <typename Row> class NamedRow
{
protected:
    template <typename Field, typename Value> Row& Set(Field& field, Value&& value)
    {
        field = std::forward<Value>(value);
        return static_cast<Row&>(*this);
    }
};
} // namespace kvtest

#endif
