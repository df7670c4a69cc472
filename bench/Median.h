#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// The middle of `values`, or the mean of the two middle ones when their
// count is even.
// REQUIRES: `values` is not empty.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}
