#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ResultTable.h"
#include "Scenario.h"
#include "ScratchDirectory.h"
#include "Subprocess.h"

// Generates catalogues in a scratch directory, times the shop on the scripted
// dialogues against the floor (a program that only reads the same files'
// bytes and counts their tokens) and the stream floor (one that extracts
// every token with >>), and prints the table and how the figures stand to
// the targets.
class Benchmark {
  public:
    Benchmark(std::string shopProgram, std::string floorProgram, std::string streamFloorProgram,
              int runs);

    // The smoke run measures only the smallest catalogue. Returns false when
    // a dialogue did not print what it must, which makes its timing void.
    bool run(bool smoke, std::ostream &out);

  private:
    struct Figures {
        double medianSeconds = 0;
        long peakKiB = 0;
    };
    // One program on one dialogue, and what its output must show.
    struct Job {
        std::string key;
        int size = 0;
        std::string program;
        std::string directory;
        std::string inputPath;
        std::string marker;
        std::uint64_t expectedMarkers = 1;
    };

    bool measureCatalogue(int products);
    bool measureOrders();
    bool verify(const Job &job, std::uint64_t *outputBytes = nullptr);
    static subprocess::Command command(const Job &job, subprocess::Output output);
    void timeRounds(const std::vector<Job> &jobs);
    Job shopJob(const Scenario &scenario, const std::string &directory, int size);
    Job floorJob(const std::string &key, const std::string &program, const std::string &directory,
                 int products);
    std::string makeDirectory(const std::string &name);
    void addCatalogueRows(int products);
    void addOrderRows();
    void printHeader(std::ostream &out) const;
    void printTargets(std::ostream &out) const;
    double growth(const std::string &key, int from, int to) const;
    const Figures &at(int size, const std::string &key) const { return figures.at({size, key}); }

    std::string shopProgram;
    std::string floorProgram;
    std::string streamFloorProgram;
    int runs;
    ScratchDirectory scratch;
    std::string emptyCatalogue;
    std::uint64_t emptyBrowseBytes = 0;
    std::uint64_t browseBytes = 0;
    std::map<std::pair<int, std::string>, Figures> figures;
    std::vector<int> catalogueSizes;
    std::vector<int> orderSizes;
    ResultTable table;
};
