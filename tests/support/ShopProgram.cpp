/*
 * Finds the shop program and builds or runs commands for it, so that tests can change a command
 * before it runs.
 */
#include "ShopProgram.h"

#include <cstdlib>

namespace shop_program {

std::string path() {
    // SHOP_PROGRAM wins over the built-in path; even an empty value counts as set.
    if (const char *overridden = std::getenv("SHOP_PROGRAM")) {
        return overridden;
    }
    return SHOP_PROGRAM_PATH;
}

subprocess::Command command(const std::string &workingDirectory, const std::string &input,
                            const subprocess::Environment &environment) {
    // Fields not assigned here keep the defaults of subprocess::Command.
    subprocess::Command shop;
    shop.program = path();
    shop.workingDirectory = workingDirectory;
    shop.input = input;
    shop.environment = environment;
    return shop;
}

subprocess::Outcome run(const std::string &workingDirectory, const std::string &input,
                        const subprocess::Environment &environment) {
    return subprocess::run(command(workingDirectory, input, environment));
}

const char *const cannotTakeOrders =
    "The shop cannot take orders right now. Please try again later.\n";

}  // namespace shop_program
