/*
 * Guards the standard streams before the command runs, and exits with 1 when finishing the output
 * fails.
 */
#include <string>
#include <vector>

#include "ZembDNSCLI/ZembDNSCLI.hpp"

int main(int argc, char** argv) {
    ZembDNSCLI::guardStandardStreams();
    ZembDNSCLI::main(std::vector<std::string>(argv, argv + argc));
    return ZembDNSCLI::finishOutput() ? 0 : 1;
}
