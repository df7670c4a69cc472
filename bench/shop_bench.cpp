// The benchmark's entry: times the real shop program on generated catalogues
// and prints the table. It reports; it never fails on slow figures, only on
// a dialogue that did not print what it must.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "Benchmark.h"
#include "LedgerBenchmark.h"

namespace {

int usage() {
    std::cerr << "usage: shop_bench [--smoke] [--runs N]\n"
                 "  --smoke   only the 10000-product catalogue\n"
                 "  --runs N  runs a scenario, the median counts (default 5, at least 1)\n";
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    bool smoke = false;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
            if (runs < 1) {
                return usage();
            }
        } else {
            return usage();
        }
    }
    try {
        Benchmark benchmark(SHOP_PROGRAM_PATH, FLOOR_PROGRAM_PATH, runs);
        if (!benchmark.run(smoke, std::cout)) {
            return 1;
        }
        LedgerBenchmark ledger(SHOP_PROGRAM_PATH, smoke ? 640 : 3200);
        return ledger.run(std::cout) ? 0 : 1;
    } catch (const std::exception &error) {
        std::cerr << "shop_bench: " << error.what() << '\n';
        return 1;
    }
}
