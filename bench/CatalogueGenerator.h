#pragma once

#include <cstdint>
#include <string>

// Writes the three catalogue files of a shop with a given number of products,
// a third of them in each file, with tokens and prices like a real shop's:
// short words, model codes, retail prices. The same seed writes the same
// files, so runs of the benchmark compare like with like.
class CatalogueGenerator {
  public:
    explicit CatalogueGenerator(std::uint64_t seed) : state(seed) {}

    // Writes clothing.dat, weapon.dat and survivalgear.dat into `directory`
    // and returns how many bytes browsing them lists: every product block,
    // separator lines included.
    std::uint64_t write(const std::string &directory, int productCount);

  private:
    using Record = std::string (CatalogueGenerator::*)(std::string &block);

    std::uint64_t writeFile(const std::string &path, int records, Record record);
    std::string clothingRecord(std::string &block);
    std::string weaponRecord(std::string &block);
    std::string survivalGearRecord(std::string &block);
    std::string commonTokens(const char *heading, const std::string &name, std::string &block);
    std::string price();
    std::string modelCode(const std::string &name);
    std::uint64_t next();

    template <std::size_t N>
    const char *pick(const char *const (&words)[N]) {
        return words[next() % N];
    }

    std::uint64_t state;
};
