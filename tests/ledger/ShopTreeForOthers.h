#pragma once

#include <string>

#include "ScratchDirectory.h"

// A copy of the shop program and its SQLite module laid out as an installed
// tree (bin/shop and the module folder that it looks in) in a scratch folder that
// every user may enter, so that a shop run as another user can load its
// module wherever the build tree sits: a clone inside a home folder of mode
// 0700 is out of that user's reach. The copy is removed with the folder.
class ShopTreeForOthers {
  public:
    ShopTreeForOthers();

    // The copied shop program.
    const std::string &program() const { return programPath; }

    // The copied SQLite module, where the copied program looks for it.
    const std::string &module() const { return modulePath; }

  private:
    ScratchDirectory folder;
    std::string programPath;
    std::string modulePath;
};
