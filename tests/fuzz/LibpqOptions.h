#pragma once

#include <libpq-fe.h>

#include <memory>
#include <string>

// A ledger location as libpq itself parses it, for the fuzz targets' oracles:
// what libpq reads there is what matters, whatever the shop makes of it.
struct LibpqOptionsFreer {
    void operator()(PQconninfoOption *options) const { PQconninfoFree(options); }
};
using LibpqOptions = std::unique_ptr<PQconninfoOption, LibpqOptionsFreer>;

// libpq's options of `conninfo`, or null where libpq cannot parse it.
LibpqOptions parseWithLibpq(const std::string &conninfo);

// The value of the option `keyword`, or an empty string where it is unset.
std::string optionOf(const PQconninfoOption *options, const std::string &keyword);
