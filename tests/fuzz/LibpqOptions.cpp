/*
 * Hands a connection string to PQconninfoParse and looks up values in the array that it returns,
 * which ends at an entry with a null keyword.
 */
#include "LibpqOptions.h"

LibpqOptions parseWithLibpq(const std::string &conninfo) {
    char *error = nullptr;
    LibpqOptions options(PQconninfoParse(conninfo.c_str(), &error));
    PQfreemem(error);
    return options;
}

std::string optionOf(const PQconninfoOption *options, const std::string &keyword) {
    for (const PQconninfoOption *option = options; option != nullptr && option->keyword != nullptr;
         ++option) {
        if (keyword == option->keyword && option->val != nullptr) {
            return option->val;
        }
    }
    return "";
}
