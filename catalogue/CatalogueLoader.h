#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueFileLoad.h"
#include "catalogue/Category.h"
#include "catalogue/Product.h"
#include "catalogue/RecordFields.h"
#include "catalogue/RecordScanner.h"

// Reads the catalogue files of one folder: clothing.dat, weapon.dat and
// survivalgear.dat, in that order, each up to its first bad record. The shop
// loads its catalogue with it and `shop check` reports what it found, so both
// see exactly the same products.
class CatalogueLoader {
  public:
    // Where the whole record just read is.
    class Record {
      public:
        Record(const std::string &fileName, int number, int firstLine, int lastLine,
               const RecordScanner &scanner)
            : file(fileName),
              recordNumber(number),
              first(firstLine),
              last(lastLine),
              scanner(scanner) {}

        // The file as the messages name it.
        const std::string &fileName() const { return file; }
        // The record's number in its file, counted from 1.
        int number() const { return recordNumber; }
        // The line of the record's first token.
        int firstLine() const { return first; }
        // The line of its last token.
        int lastLine() const { return last; }
        // The price as the file spells it, up to where the shop stops reading
        // it as a number.
        const std::string &priceText() const { return scanner.lastNumberText(); }
        // Returns true iff the price's token goes on after that, so that its
        // rest is read as the next field.
        bool priceRunsOn() const { return scanner.lastNumberRunsOn(); }

      private:
        const std::string &file;
        int recordNumber;
        int first;
        int last;
        const RecordScanner &scanner;
    };
    // Takes over each product read, in file order, with its record.
    using Sink = std::function<void(std::unique_ptr<Product> product, const Record &record)>;

    // An empty `folder` is the working directory, and the files are then
    // opened, and named in messages, by their bare names.
    explicit CatalogueLoader(std::string folder) : folder(std::move(folder)) {}

    // Loads the three files and returns how each went, in the order read.
    std::vector<CatalogueFileLoad> load(const Sink &sink) const;

    // Loads the three files into `catalogue`, which keeps their bytes, and
    // returns how each went: the same products as the sink would take.
    std::vector<CatalogueFileLoad> load(Catalogue &catalogue) const;

  private:
    // Reads each record of one file into `fields` and calls take(record)
    // after each good one; start(scanner) comes first, once it is open.
    template <typename Start, typename Take>
    CatalogueFileLoad loadFile(const char *name, const Category &category, RecordFields &fields,
                               Start start, Take take) const;
    std::string pathOf(const char *name) const;

    std::string folder;
};
