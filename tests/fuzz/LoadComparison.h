#pragma once

#include <string>

#include "FuzzWorkspace.h"

// Writes `contents` as each of the three catalogue files into `workspace`,
// loads them through the catalogue's loader and through stream extraction,
// and aborts, printing the first difference, unless both give the same
// products with the same lines and the same CatalogueFileLoad for every file.
void compareLoads(const FuzzWorkspace &workspace, const std::string &contents);
