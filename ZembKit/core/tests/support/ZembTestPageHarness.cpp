#include "ZembKit/core/tests/support/ZembTestPageHarness.hpp"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "ZembKit/core/Process/ZembProcessRunner.hpp"
#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

namespace fs = std::filesystem;

namespace {

fs::path pagesFolder() {
    return fs::path(ZEMB_SOURCE_DIR) / "ZembKit" / "core" / "tests" / "agent-pages";
}

std::string& lastURL() {
    static std::string url;
    return url;
}

}  // namespace

std::optional<fs::path> ZembTestPageHarness::chromium() {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / "chromium";
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

const std::string& ZembTestPageHarness::lastPageURL() {
    return lastURL();
}

nlohmann::json ZembTestPageHarness::run(const std::string& fixture, const std::vector<std::string>& steps,
                                        const std::string& body) {
    const std::optional<fs::path> program = chromium();
    if (!program)
        throw std::runtime_error("chromium is not installed (scripts/setup.sh --tests installs it)");
    ZembTestFolder folder("zemb-page-harness");
    const fs::path root(folder.path());
    std::string page = fixture.empty() ? "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + body +
                                             "</body></html>"
                                       : contentsOf(pagesFolder() / fixture);
    const std::size_t end = page.rfind("</body>");
    if (end == std::string::npos)
        throw std::runtime_error("fixture without </body>: " + fixture);
    // The scripts come from a file of their own, so no text in them can end an inline
    // <script> element early.
    page.insert(end, "<script src=\"steps.js\"></script><script src=\"harness.js\"></script>");
    writeFile(root / "page.html", page);
    writeFile(root / "steps.js", "window.__zembSteps = " + nlohmann::json(steps).dump() + ";\n");
    fs::copy_file(pagesFolder() / "harness.js", root / "harness.js");

    lastURL() = "file://" + (root / "page.html").string();
    std::vector<std::string> arguments = {"--headless", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
                                          "--window-size=1000,800", "--password-store=basic",
                                          "--user-data-dir=" + (root / "profile").string()};
    // The sandbox refuses to start as root; everyone else keeps it.
    if (::geteuid() == 0)
        arguments.push_back("--no-sandbox");
    arguments.push_back("--dump-dom");
    arguments.push_back(lastURL());
    const ZembProcessResult result = ZembProcessRunner::run(*program, arguments, std::nullopt, std::nullopt, true);

    const std::string dom = result.stdoutString();
    const std::string open = "<pre id=\"zemb-results\">";
    const std::size_t start = dom.find(open);
    const std::size_t stop = start == std::string::npos ? start : dom.find("</pre>", start);
    if (stop == std::string::npos)
        throw std::runtime_error("no results from chromium (exit " + std::to_string(result.exitCode) +
                                 "): " + result.stderrString());
    return nlohmann::json::parse(dom.substr(start + open.size(), stop - start - open.size()));
}
