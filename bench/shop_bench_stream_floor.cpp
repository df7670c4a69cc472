// The old floor of the catalogue load: reads every token of the three
// catalogue files by formatted extraction, texts as strings and the price as
// a number, and keeps nothing. Beside the raw floor it shows what the
// stream's formatted reading costs.
#include <fstream>
#include <iostream>
#include <string>

namespace {

long readTokens(const char *fileName, int textsAfterPrice) {
    std::ifstream file(fileName);
    std::string name;
    std::string model;
    std::string text;
    double price = 0;
    long records = 0;
    while (file >> name >> model >> price) {
        for (int i = 0; i < textsAfterPrice; ++i) {
            file >> text;
        }
        if (!file) {
            break;
        }
        ++records;
    }
    return records;
}

}  // namespace

int main() {
    long records = readTokens("clothing.dat", 2) + readTokens("weapon.dat", 1) +
                   readTokens("survivalgear.dat", 2);
    std::cout << records << " records\n";
    return 0;
}
