#pragma once

#include <string>
#include <vector>

struct TestProcessResult {
    int exitStatus = -1;  // the exit code, or -1 when the process did not exit normally
    std::string output;   // everything written to standard output
};

// Runs a program without a shell, feeding input to its standard input; its standard
// error goes to the test's own.
TestProcessResult runTestProcess(const std::vector<std::string>& arguments, const std::string& input);
