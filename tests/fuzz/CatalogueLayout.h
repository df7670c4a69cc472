#pragma once

#include <string_view>

#include "FuzzWorkspace.h"

// Lays out a fuzz input as the three catalogue files in `workspace`. The
// parts of the input, in load order, are separated by the line "%%"; a file
// whose part is missing (fewer than two separators) is missing too. An input
// whose first byte is a control character (below 0x20) starts with a
// settings byte that takes files away: bits 1, 2 and 4 stand for the three
// files in load order, and each file whose bit is set is missing, or with
// bit 8 set a directory, which opens but cannot be read, or with bit 16 a
// FIFO that no one writes to, or with both /dev/zero (through a symbolic
// link): the shop must refuse the last two at once, neither waiting nor
// reading.
void layOutCatalogue(const FuzzWorkspace &workspace, std::string_view input);
