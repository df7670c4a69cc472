#pragma once

#include <ostream>
#include <string>
#include <vector>

// One line of the benchmark's table. A figure below zero has no meaning for
// its row and is left blank.
struct ResultRow {
    int size = 0;  // products in the catalogue, or in the order for (d)
    std::string scenario;
    double medianSeconds = 0;
    long peakKiB = 0;
    double bytesPerProduct = -1;
    double floorRatio = -1;
    double growth = -1;
};

// The table that the benchmark prints, one row per size and scenario.
class ResultTable {
  public:
    void add(ResultRow row) { rows.push_back(std::move(row)); }
    void print(std::ostream &out) const;

  private:
    std::vector<ResultRow> rows;
};
