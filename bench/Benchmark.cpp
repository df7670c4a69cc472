/*
 * Times a shop program and two floor programs as child processes and turns the figures into a
 * table and target verdicts. Catalogues and orders take the same path: write the catalogue, build
 * the jobs, run each job once through a pipe to check its output, then time them in rounds. The
 * results land in `figures`, keyed by size and job key, and the table rows, growth ratios and
 * targets are worked out from there. So measuring comes before adding rows, 100000 products before
 * 1000000, and the browse of the empty catalogue before the others, because its byte count is
 * subtracted from theirs.
 */
#include "Benchmark.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "CatalogueGenerator.h"
#include "LoadAverage.h"
#include "Median.h"

namespace {

// Both order sizes buy from this one small catalogue, so the length of the order is what differs
// between them.
constexpr int orderCatalogueSize = 20;
// A measured catalogue adds its size to this, so 10000 products are drawn from 20250601 and a
// repeated run gets the same files.
constexpr std::uint64_t seed = 20240601;
// Longer than any run takes, even of a shop many times slower than this one.
constexpr std::chrono::seconds timeLimit{300};

// The marker as a message can show it, its line breaks written out.
std::string visible(const std::string &marker) {
    std::string shown;
    for (char c : marker) {
        shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return shown;
}

// Counts the bytes of an output that comes in pieces, and the markers in it,
// also those that straddle two pieces. The output is never held whole: a
// forked child's peak memory starts from what its parent holds, so what the
// benchmark held would count in the peak of every run it starts later.
class MarkerCount {
  public:
    explicit MarkerCount(std::string marker) : marker(std::move(marker)) {}

    // Appends the piece to what was kept of the earlier ones and searches the whole window. With
    // the marker "abc" and the pieces "xxab" and "cabc", the first call finds nothing and keeps
    // "ab"; the second searches "abcabc", counts two and keeps nothing. The marker must not be
    // empty, because the search moves on by its length.
    void add(std::string_view piece) {
        bytes += piece.size();
        window.append(piece);
        std::size_t counted = 0;
        for (std::size_t at = window.find(marker); at != std::string::npos;
             at = window.find(marker, counted)) {
            ++markers;
            // The next search starts behind this match, so overlapping markers count once: "ababa"
            // holds one "aba".
            counted = at + marker.size();
        }
        // Only a tail shorter than the marker can still begin one.
        std::size_t keep = marker.size() - 1;
        std::size_t cut = window.size() > keep ? window.size() - keep : 0;
        // The larger of the two wins so that bytes of a counted marker are not used again. After
        // "aba" the cut alone would keep "ba", and a following "ba" would then complete a second
        // marker that the unbroken text would not count.
        window.erase(0, std::max(cut, counted));
    }

    std::uint64_t bytes = 0;
    std::uint64_t markers = 0;

  private:
    std::string marker;
    std::string window;
};

// The time limit is tested first, so a run that reached it is reported that way even if a signal
// is recorded too.
std::string describe(const subprocess::Outcome &outcome) {
    if (outcome.timedOut) {
        return "was killed at the time limit";
    }
    if (outcome.killedBySignal != 0) {
        return "was killed by signal " + std::to_string(outcome.killedBySignal);
    }
    return "ended with status " + std::to_string(outcome.exitStatus);
}

// A value equal to the limit still meets it.
std::string verdict(double value, double limit) {
    return value <= limit ? "met" : "MISSED";
}

}  // namespace

Benchmark::Benchmark(std::string shopProgram, std::string floorProgram,
                     std::string streamFloorProgram, int runs)
    : shopProgram(std::move(shopProgram)),
      floorProgram(std::move(floorProgram)),
      streamFloorProgram(std::move(streamFloorProgram)),
      runs(runs),
      scratch(std::filesystem::temp_directory_path(), "shop-bench") {}

// The sizes are chosen first because the header already depends on them. An early false leaves the
// header printed but no table.
bool Benchmark::run(bool smoke, std::ostream &out) {
    catalogueSizes = smoke ? std::vector<int>{10000} : std::vector<int>{10000, 100000, 1000000};
    orderSizes = smoke ? std::vector<int>{} : std::vector<int>{2000, 20000};
    printHeader(out);
    emptyCatalogue = makeDirectory("empty");
    CatalogueGenerator(seed).write(emptyCatalogue, 0);
    // What browsing prints with no products is the dialogue's fixed text. Its byte count is kept
    // so that measureCatalogue can subtract it and be left with the listing alone.
    if (!verify(shopJob(Scenario::browse(), emptyCatalogue, 0), &emptyBrowseBytes)) {
        return false;
    }
    for (int products : catalogueSizes) {
        if (!measureCatalogue(products)) {
            return false;
        }
        addCatalogueRows(products);
    }
    if (!measureOrders()) {
        return false;
    }
    addOrderRows();
    table.print(out);
    out << "browse output on " << catalogueSizes.back() << " products: " << browseBytes
        << " bytes, its listing exactly as generated\n";
    printTargets(out);
    out << "load average (1 min) at the end: " << loadAverage() << '\n';
    return true;
}

// The floors and the three dialogues take turns, run after run, so that a
// disturbance of the machine hits them alike and the ratios stay fair.
bool Benchmark::measureCatalogue(int products) {
    std::cerr << "measuring " << products << " products\n";
    std::string directory = makeDirectory(std::to_string(products));
    // The generator returns the bytes its products take in a listing, which is what the shop's
    // browse output is held against below.
    std::uint64_t listing =
        CatalogueGenerator(seed + static_cast<std::uint64_t>(products)).write(directory, products);
    std::vector<Job> jobs = {floorJob("floor", floorProgram, directory, products),
                             floorJob("stream floor", streamFloorProgram, directory, products),
                             shopJob(Scenario::load(), directory, products),
                             shopJob(Scenario::browse(), directory, products),
                             shopJob(Scenario::addLast(products), directory, products)};
    std::uint64_t browsed = 0;
    for (const Job &each : jobs) {
        // Only the browse job has its bytes recorded; the others are judged by their markers and
        // exit status.
        if (!verify(each, each.key == "browse" ? &browsed : nullptr)) {
            return false;
        }
    }
    // Checks the whole listing by length without storing it. If the empty browse printed 500 bytes
    // and the products make 900000, this one must print 900500. Were it shorter than the empty
    // one, the unsigned difference would wrap to a huge number and still not match.
    if (browsed - emptyBrowseBytes != listing) {
        std::cerr << "browse listed " << browsed - emptyBrowseBytes << " bytes of " << products
                  << " products, but they make " << listing << " bytes\n";
        return false;
    }
    browseBytes = browsed;
    // Timing starts once all five jobs have passed, so no figures are stored for a catalogue with
    // wrong output.
    timeRounds(jobs);
    return true;
}

bool Benchmark::measureOrders() {
    // A smoke run has no order sizes; leaving here also keeps front() and back() off an empty
    // vector.
    if (orderSizes.empty()) {
        return true;
    }
    std::cerr << "measuring orders of " << orderSizes.front() << " and " << orderSizes.back()
              << " products\n";
    std::string directory = makeDirectory("order");
    CatalogueGenerator(seed).write(directory, orderCatalogueSize);
    std::vector<Job> jobs;
    for (int ordered : orderSizes) {
        // The job's size is the number of products ordered, not the catalogue's 20, and it becomes
        // the key of the figures.
        jobs.push_back(
            shopJob(Scenario::bigOrder(ordered, orderCatalogueSize), directory, ordered));
        if (!verify(jobs.back())) {
            return false;
        }
    }
    timeRounds(jobs);
    return true;
}

// One run through a pipe, to see that the program ended normally and printed
// what it must print.
bool Benchmark::verify(const Job &job, std::uint64_t *outputBytes) {
    MarkerCount count(job.marker);
    subprocess::Command run = command(job, subprocess::Output::pipe);
    // The reader holds a reference to the local counter, which works because the run has ended
    // before this function returns.
    run.outputReader = [&count](std::string_view piece) { count.add(piece); };
    subprocess::Outcome checked = subprocess::run(run);
    if (checked.exitStatus != 0 || count.markers != job.expectedMarkers) {
        std::cerr << job.key << " on " << job.size << ": " << describe(checked) << ", "
                  << count.markers << " times \"" << visible(job.marker) << "\" where "
                  << job.expectedMarkers << " were due\n";
        return false;
    }
    // Written only after a successful check; on failure the caller's variable keeps its old value.
    if (outputBytes != nullptr) {
        *outputBytes = count.bytes;
    }
    return true;
}

// Standard output goes to /dev/null for the timed runs, so that nothing but
// the program itself is timed.
subprocess::Command Benchmark::command(const Job &job, subprocess::Output output) {
    subprocess::Command run;
    run.program = job.program;
    run.workingDirectory = job.directory;
    run.environment = {{"SHOP_USERNAME", Scenario::username},
                       {"SHOP_PASSWORD", Scenario::password}};
    run.inputFile = job.inputPath;
    run.output = output;
    run.timeout = timeLimit;
    return run;
}

void Benchmark::timeRounds(const std::vector<Job> &jobs) {
    // Entry i of both vectors belongs to jobs[i], whatever the round.
    std::vector<std::vector<double>> seconds(jobs.size());
    std::vector<long> peaks(jobs.size(), 0);
    for (int round = 0; round < runs; ++round) {
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            subprocess::Outcome m = subprocess::run(command(jobs[i], subprocess::Output::file));
            // These jobs have already passed verify, so a failure here is unexpected and ends the
            // benchmark with an exception instead of a false return.
            if (m.exitStatus != 0) {
                throw std::runtime_error(jobs[i].key + " on " + std::to_string(jobs[i].size) + " " +
                                         describe(m));
            }
            seconds[i].push_back(m.seconds);
            // The peak is the largest of the rounds while the time is their median: rounds of 1.2,
            // 1.0 and 1.1 s with peaks of 100, 120 and 110 KiB give 1.1 s and 120 KiB.
            peaks[i] = std::max(peaks[i], m.peakKiB);
        }
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        figures[{jobs[i].size, jobs[i].key}] = {median(seconds[i]), peaks[i]};
    }
}

Benchmark::Job Benchmark::shopJob(const Scenario &scenario, const std::string &directory,
                                  int size) {
    // Key and size make the name, such as browse-10000.in, so the jobs of a set do not overwrite
    // each other's input before timeRounds runs them again.
    std::string inputPath =
        scratch.path() + "/" + scenario.key + "-" + std::to_string(size) + ".in";
    std::ofstream file(inputPath, std::ios::binary | std::ios::trunc);
    file << scenario.input;
    // Flushing before the check brings a failed write, such as on a full disk, to light here and
    // not as a puzzling dialogue later.
    if (!file.flush()) {
        throw std::runtime_error("cannot write " + inputPath);
    }
    return {scenario.key,
            size,
            shopProgram,
            directory,
            inputPath,
            scenario.marker,
            scenario.expectedMarkers};
}

// A floor reads no input and tells how many records it read.
Benchmark::Job Benchmark::floorJob(const std::string &key, const std::string &program,
                                   const std::string &directory, int products) {
    std::string inputPath = scratch.path() + "/floor.in";
    // Creates the empty file that both floors are given as input.
    std::ofstream(inputPath).flush();
    // The marker for 10000 products is "10000 records" and a line break, and the job's default
    // expects it once. A floor that read too few records therefore fails verify.
    return {key, products, program, directory, inputPath, std::to_string(products) + " records\n"};
}

std::string Benchmark::makeDirectory(const std::string &name) {
    std::string directory = scratch.path() + "/" + name;
    // An existing directory of that name is no error and is used as it stands.
    std::filesystem::create_directory(directory);
    return directory;
}

void Benchmark::addCatalogueRows(int products) {
    const Figures &floor = at(products, "floor");
    // Looks up the figures of one job and fills in the optional columns where they apply. A key
    // that was not measured makes at() throw.
    auto row = [&](const std::string &key, const std::string &label) {
        const Figures &f = at(products, key);
        ResultRow result{products, label, f.medianSeconds, f.peakKiB,
                         static_cast<double>(f.peakKiB) * 1024.0 / products};
        // Only the two programs that do nothing but read in the catalogue are compared with the
        // floor; browse and add do more work than that.
        if (key == "load" || key == "stream floor") {
            result.floorRatio = f.medianSeconds / floor.medianSeconds;
        }
        // The largest catalogue alone shows growth, over the tenfold step from 100000, whose
        // figures are stored by then.
        if (products == 1000000) {
            result.growth = growth(key, 100000, 1000000);
        }
        table.add(result);
    };
    row("floor", "floor: read() the bytes, count tokens");
    row("stream floor", "old floor: >> every token");
    row("load", Scenario::load().label);
    row("browse", Scenario::browse().label);
    row("add", Scenario::addLast(products).label);
}

void Benchmark::addOrderRows() {
    for (int ordered : orderSizes) {
        const Figures &f = at(ordered, "order");
        ResultRow result{ordered, Scenario::bigOrder(ordered, orderCatalogueSize).label,
                         f.medianSeconds, f.peakKiB};
        // Growth appears on the last order size only, measured against the first.
        if (ordered == orderSizes.back()) {
            result.growth = growth("order", orderSizes.front(), ordered);
        }
        table.add(result);
    }
}

// The ratio of two median times, so 0.12 s at 100000 and 1.26 s at 1000000 give 10.5. Work in
// proportion to the size gives about 10 for a tenfold step, which the targets' limit of 11 just
// allows for. A size without figures gives -1.
double Benchmark::growth(const std::string &key, int from, int to) const {
    if (figures.count({from, key}) == 0 || figures.count({to, key}) == 0) {
        return -1;
    }
    return at(to, key).medianSeconds / at(from, key).medianSeconds;
}

void Benchmark::printHeader(std::ostream &out) const {
    out << "shop benchmark: median wall time of " << runs
        << " runs, peak resident memory of the largest; " << std::thread::hardware_concurrency()
        << " cores, load average (1 min) " << loadAverage() << '\n';
    if (!orderSizes.empty()) {
        out << "(d) orders from a catalogue of " << orderCatalogueSize
            << " products; its size is the number of products ordered\n";
    }
    out << '\n';
}

void Benchmark::printTargets(std::ostream &out) const {
    const int big = 1000000;
    // Without the largest catalogue or the orders, as in a smoke run, the lookups below would
    // throw, so it says so and stops.
    if (figures.count({big, "load"}) == 0 || orderSizes.empty()) {
        out << "targets: judged on 1000000 products, which this run did not measure\n";
        return;
    }
    const Figures &load = at(big, "load");
    double floorRatio = load.medianSeconds / at(big, "floor").medianSeconds;
    double perProduct = static_cast<double>(load.peakKiB) * 1024.0 / big;
    // The hungriest of the three dialogues is judged. At 1000000 products the limit of 60 bytes
    // each comes to a peak of about 58593 KiB.
    for (const char *key : {"browse", "add"}) {
        perProduct = std::max(perProduct, static_cast<double>(at(big, key).peakKiB) * 1024.0 / big);
    }
    double browseRatio = at(big, "browse").medianSeconds / load.medianSeconds;
    double worstGrowth = 0;
    for (const char *key : {"load", "browse", "add"}) {
        worstGrowth = std::max(worstGrowth, growth(key, 100000, big));
    }
    double orderGrowth = growth("order", orderSizes.front(), orderSizes.back());
    char text[600];
    // The strings returned by verdict are temporaries that live until this whole call ends, so
    // their c_str() pointers hold for its duration but must not be kept beyond it.
    std::snprintf(text, sizeof text,
                  "\ntargets on %d products:\n"
                  "  load / floor                          %6.2f  at most  2.0   %s\n"
                  "  peak memory, bytes per product        %6.1f  at most  60    %s\n"
                  "  browse / load                         %6.2f  at most  1.2   %s\n"
                  "  growth 100000 -> 1000000, worst       %6.2f  at most  11    %s\n"
                  "  (d) growth %d -> %d               %6.2f  at most  11    %s\n",
                  big, floorRatio, verdict(floorRatio, 2.0).c_str(), perProduct,
                  verdict(perProduct, 60).c_str(), browseRatio, verdict(browseRatio, 1.2).c_str(),
                  worstGrowth, verdict(worstGrowth, 11).c_str(), orderSizes.front(),
                  orderSizes.back(), orderGrowth, verdict(orderGrowth, 11).c_str());
    out << text;
}
