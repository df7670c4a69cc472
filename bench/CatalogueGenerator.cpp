#include "CatalogueGenerator.h"

#include <cctype>
#include <fstream>
#include <stdexcept>

namespace {

const char *const clothingNames[] = {
    "Jacket",    "RainPoncho", "CargoTrousers", "WoolSocks",        "FieldShirt", "Fleece",
    "Beanie",    "Gloves",     "Parka",         "HikingBoots",      "BaseLayer",  "Shorts",
    "Softshell", "Balaclava",  "GaiterPair",    "InsulatedOveralls"};
const char *const clothingSizes[] = {"XS", "S", "M", "L", "XL", "XXL"};
const char *const clothingTypes[] = {"Outerwear", "Trousers", "Underwear", "Shirt",
                                     "Footwear",  "Headwear", "Handwear",  "Accessory"};

const char *const weaponNames[] = {"Crossbow",  "Machete", "HuntingKnife",  "Longbow",
                                   "Slingshot", "Recurve", "Hatchet",       "Tomahawk",
                                   "SpearGun",  "Kukri",   "BowieKnife",    "Compound",
                                   "Axe",       "Blowgun", "ThrowingKnife", "CompoundCrossbow"};
const char *const weaponPurposes[] = {"Hunting", "Sport",   "Clearing", "Fishing",
                                      "Target",  "Defence", "Camping",  "Bushcraft"};

const char *const gearNames[] = {"WaterBottle", "RationPack",   "FirstAidKit", "FireStarter",
                                 "Tent4P",      "Compass",      "Headlamp",    "Tarp",
                                 "SleepingBag", "WaterFilter",  "Stove",       "Paracord",
                                 "Whistle",     "SignalMirror", "MultiTool",   "EmergencyBlanket"};
const char *const gearTypes[] = {"Bottle",  "Food",     "Medical",    "Tools",
                                 "Shelter", "Lighting", "Navigation", "Cooking"};
const char *const shelfLives[] = {"1y", "2y", "3y", "5y", "10y", "25y", "6m", "18m"};

// What a product's listing adds around its tokens: the label of every line
// and the separator line that closes the block.
const std::string separator = "\n-------------------------\n";

}  // namespace

std::uint64_t CatalogueGenerator::write(const std::string &directory, int productCount) {
    // A third of the products in each file, the rest of the division with
    // the clothing.
    // cppcheck-suppress duplicateAssignExpression
    int weapons = productCount / 3;
    int survivalGear = productCount / 3;
    int clothing = productCount - weapons - survivalGear;
    return writeFile(directory + "/clothing.dat", clothing, &CatalogueGenerator::clothingRecord) +
           writeFile(directory + "/weapon.dat", weapons, &CatalogueGenerator::weaponRecord) +
           writeFile(directory + "/survivalgear.dat", survivalGear,
                     &CatalogueGenerator::survivalGearRecord);
}

// The records go straight to the file: a catalogue held whole in memory
// would stay in this process, and a child forked from it counts this
// process's memory into its own peak.
std::uint64_t CatalogueGenerator::writeFile(const std::string &path, int records, Record record) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    std::string block;
    std::uint64_t listed = 0;
    for (int i = 0; i < records; ++i) {
        block.clear();
        file << (this->*record)(block) << '\n';
        listed += block.size();
    }
    if (!file.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
    return listed;
}

std::string CatalogueGenerator::clothingRecord(std::string &block) {
    std::string record = commonTokens("CLOTHING", pick(clothingNames), block);
    std::string size = pick(clothingSizes);
    std::string type = pick(clothingTypes);
    block += "\nSize: " + size + "\nType: " + type + separator;
    return record + ' ' + size + ' ' + type;
}

std::string CatalogueGenerator::weaponRecord(std::string &block) {
    std::string record = commonTokens("WEAPON", pick(weaponNames), block);
    std::string purpose = pick(weaponPurposes);
    block += "\nPurpose: " + purpose + separator;
    return record + ' ' + purpose;
}

std::string CatalogueGenerator::survivalGearRecord(std::string &block) {
    std::string record = commonTokens("SURVIVAL GEAR", pick(gearNames), block);
    std::string type = pick(gearTypes);
    std::string shelfLife = pick(shelfLives);
    block += "\nType: " + type + "\nShelf Life: " + shelfLife + separator;
    return record + ' ' + type + ' ' + shelfLife;
}

// The listing shows a price exactly as the file gives it, because the file
// writes it the way the shop prints money: no trailing zero, no exponent.
std::string CatalogueGenerator::commonTokens(const char *heading, const std::string &name,
                                             std::string &block) {
    std::string model = modelCode(name);
    std::string amount = price();
    block += std::string(heading) + "\nName: " + name + "\nModel: " + model + "\nPrice: $" + amount;
    return name + ' ' + model + ' ' + amount;
}

// Mostly prices ending in .99, some whole dollars, the rest any cents, from
// $1 to $999.99.
std::string CatalogueGenerator::price() {
    std::uint64_t dollars = 1 + next() % 999;
    std::uint64_t kind = next() % 10;
    unsigned cents = kind < 5 ? 99 : kind < 7 ? 0 : static_cast<unsigned>(next() % 100);
    std::string text = std::to_string(dollars);
    if (cents != 0) {
        text += '.';
        text += static_cast<char>('0' + cents / 10);
        if (cents % 10 != 0) {
            text += static_cast<char>('0' + cents % 10);
        }
    }
    return text;
}

// Two capitals of the name and a number, like JK-200.
std::string CatalogueGenerator::modelCode(const std::string &name) {
    std::string code(1, name[0]);
    code += static_cast<char>(std::toupper(static_cast<unsigned char>(name[name.size() / 2])));
    return code + '-' + std::to_string(1 + next() % 9999);
}

// splitmix64: fast, and the same numbers on every platform.
std::uint64_t CatalogueGenerator::next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}
