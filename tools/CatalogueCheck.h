#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "catalogue/CatalogueFileLoad.h"
#include "catalogue/CatalogueLoader.h"
#include "shop/ShopSettings.h"

// `shop check`: loads the catalogue exactly as the shop does and reports, for
// the people who edit it, what the shop would load, one line per file, then
// warnings about records that load but look wrong. Every line about a place
// in a file begins `file:line:`, the form that editors and CI logs jump to.
class CatalogueCheck {
  public:
    explicit CatalogueCheck(const ShopSettings &settings);

    // Loads and reports to `out`. Returns 0 when all three files load whole,
    // 1 when any is missing or stops early; warnings alone leave it 0.
    int run(std::ostream &out);

  private:
    void inspect(const Product &product, const CatalogueLoader::Record &record);
    void inspectPrice(const Product &product, const CatalogueLoader::Record &record);
    void inspectTexts(const Product &product, const CatalogueLoader::Record &record);
    void warn(const CatalogueLoader::Record &record, const std::string &message);
    static std::string summary(const CatalogueFileLoad &file);

    std::string catalogueFolder;
    // Where each model code is first seen, as `file:line`.
    std::map<std::string, std::string> firstPlaceOfModel;
    std::vector<std::string> warnings;
};
