// Columns of a log picked by fuzz input, for the targets that write QSO
// files: each column once, in the order picked.
#pragma once

#include "fuzz/FuzzCheck.h"

#include "logbook/AdifMap.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vyrfuzz {

// A count byte (1..most), then a byte per column; the ID (column 0) only
// when withId. Never empty: HisCall when nothing was picked.
inline std::vector<int> PickLogColumns(Input &in, int most, bool withId)
{
    std::vector<int> cols;
    const int wanted = 1 + in.Byte() % most;
    for (int i = 0; i < wanted && !in.Empty(); ++i) {
        const int c = withId ? in.Byte() % kLogColumnCount : 1 + in.Byte() % (kLogColumnCount - 1);
        if (std::find(cols.begin(), cols.end(), c) == cols.end())
            cols.push_back(c);
    }
    if (cols.empty())
        cols.push_back(LogColumnIndex("HisCall"));
    return cols;
}

// The header line of a file with these columns.
inline std::string LogColumnsLine(const std::vector<int> &cols, char sep)
{
    std::string text;
    for (size_t i = 0; i < cols.size(); ++i)
        text += (i ? std::string(1, sep) : "") + kLogColumns[cols[i]];
    return text + "\r\n";
}

} // namespace vyrfuzz
