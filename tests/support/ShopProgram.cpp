/*
 * Builds a subprocess command for the shop program and hands it to the subprocess runner, with the
 * program's path looked up anew for each command.
 */
#include "ShopProgram.h"

#include <cstdlib>

namespace shop_program {

std::string path() {
    // Read on each call, so a change to the variable takes effect with the next command built.
    if (const char *overridden = std::getenv("SHOP_PROGRAM")) {
        return overridden;
    }
    return SHOP_PROGRAM_PATH;
}

subprocess::Command command(const std::string &workingDirectory, const std::string &input,
                            const subprocess::Environment &environment) {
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

}  // namespace shop_program
