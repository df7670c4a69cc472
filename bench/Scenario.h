#pragma once

#include <cstdint>
#include <string>

// One scripted dialogue that the benchmark types into the shop, and the
// marker whose count in the output shows that the dialogue went as scripted.
struct Scenario {
    std::string key;    // short, for file names
    std::string label;  // for the table
    std::string input;
    std::string marker;
    std::uint64_t expectedMarkers = 1;

    // The credentials that the benchmark gives the shop, whatever the
    // caller's environment says, and that the dialogues log in with.
    static constexpr const char *username = "user";
    static constexpr const char *password = "123";

    // (a) Start, and exit at the first login: the catalogue load.
    static Scenario load();
    // (b) Log in, browse the whole catalogue, cancel, exit.
    static Scenario browse();
    // (c) Log in, add the last product (which lists the whole catalogue
    // numbered), show the order, cancel, exit.
    static Scenario addLast(int productCount);
    // (d) Log in, add `orderedProducts` products from a catalogue of
    // `catalogueSize`, show the order, delete its last product, check out,
    // exit.
    static Scenario bigOrder(int orderedProducts, int catalogueSize);
};
