#pragma once

#include "app/cli/command_line.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace app::test {

struct Outcome {
    int exitCode;
    std::string out;
    std::string err;
};

/// Runs `args` through a fresh command line that `addCommands` filled, capturing what it prints.
inline Outcome runCommandLine(const std::function<void(CommandLine&)>& addCommands,
                              const std::vector<std::string>& args) {
    CommandLine commandLine;
    addCommands(commandLine);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int exitCode = commandLine.run(args);
    std::string out = testing::internal::GetCapturedStdout();
    return {exitCode, std::move(out), testing::internal::GetCapturedStderr()};
}

} // namespace app::test
