/*
 * Drives ZembBinaryLocator through a table of folder layouts and checks which file it picks, or
 * that it picks none. A case's files are made in a temporary folder, the process's PATH and
 * working directory are pointed there, and both are put back once locate has answered. The order
 * checked is the bundle's bin folder, the bundle folder, the extra folders, the fixed system
 * folders and last the search path. A second test ties the default bundle to the folder of the
 * running program.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "ZembKit/core/Platform/ZembPaths.hpp"
#include "ZembKit/core/Process/ZembBinaryLocator.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"

namespace fs = std::filesystem;

namespace {

// Replaces "$T" with the test folder.
std::string expand(std::string text, const fs::path& root) {
    // The search starts again at the front after a replacement, so it ends only if the folder's
    // own path does not hold "$T".
    for (std::size_t at; (at = text.find("$T")) != std::string::npos;)
        text.replace(at, 2, root.string());
    return text;
}

}  // namespace

TEST(ZembBinaryLocator, SearchesInItsFixedOrder) {
    struct Case {
        std::string name;
        std::string tool;
        std::vector<std::pair<std::string, mode_t>> files;  // relative; mode 0 makes a folder
        std::optional<std::string> bundle;
        std::vector<std::string> extra;
        std::string path;
        std::optional<std::string> expected;
    };
    // No system folder may hold a tool of this name, or the cases that expect the search path or
    // nothing would find that one instead.
    const std::string probe = "zemb-locator-probe";
    const std::vector<Case> cases = {
        {"bundle bin before bundle folder and /usr/bin",
         "env",
         {{"bundle/bin/env", 0755}, {"bundle/env", 0755}},
         "$T/bundle",
         {},
         "",
         "$T/bundle/bin/env"},
        {"bundle folder", "env", {{"bundle/env", 0755}}, "$T/bundle", {"$T/extra"}, "", "$T/bundle/env"},
        {"extra folders in order, before the fixed ones",
         "env",
         {{"a/env", 0644}, {"b/env", 0755}, {"c/env", 0755}},
         std::nullopt,
         {"$T/a", "$T/b", "$T/c"},
         "",
         "$T/b/env"},
        {"fixed folders before the search path",
         "env",
         {{"p/env", 0755}},
         std::nullopt,
         {},
         "$T/p",
         "/usr/bin/env"},
        {"found only on the search path",
         probe,
         {{"p/" + probe, 0755}},
         std::nullopt,
         {},
         "/nonexistent::$T/p",
         "$T/p/" + probe},
        {"non-executable file and folder passed over",
         probe,
         {{"p1/" + probe, 0644}, {"p2/" + probe, 0}, {"p3/" + probe, 0755}},
         std::nullopt,
         {},
         "$T/p1:$T/p2:$T/p3",
         "$T/p3/" + probe},
        {"relative search path piece skipped",
         probe,
         {{"rel/" + probe, 0755}},
         std::nullopt,
         {},
         "rel:./rel",
         std::nullopt},
        {"nowhere", probe, {}, "$T/bundle", {"$T/extra"}, "$T/p", std::nullopt},
        {"empty name finds no folder", "", {}, std::nullopt, {}, "", std::nullopt},
    };

    std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    fs::path savedDirectory = fs::current_path();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ZembTemporaryHome home;
        const fs::path& root = home.path();
        for (const auto& [relative, mode] : test.files) {
            fs::path file = root / relative;
            // Mode 0 makes a folder at the tool's own path; it exists under the right name but
            // must not pass for an executable file.
            fs::create_directories(mode == 0 ? file : file.parent_path());
            if (mode != 0) {
                std::ofstream(file) << "#!/bin/sh\n";
                ::chmod(file.c_str(), mode);
            }
        }
        std::vector<std::string> extra;
        for (const auto& folder : test.extra)
            extra.push_back(expand(folder, root));
        std::optional<fs::path> bundle;
        if (test.bundle)
            bundle = expand(*test.bundle, root);
        ::setenv("PATH", expand(test.path, root).c_str(), 1);
        // With the case's folder as working directory, "rel" would lead to a real executable, so
        // finding nothing shows that the piece was skipped.
        fs::current_path(root);

        auto found = ZembBinaryLocator::locate(test.tool, bundle, extra);

        fs::current_path(savedDirectory);
        ::setenv("PATH", savedPath.c_str(), 1);
        if (test.expected) {
            EXPECT_EQ(found, fs::path(expand(*test.expected, root)));
        } else {
            EXPECT_EQ(found, std::nullopt);
        }
    }
}

TEST(ZembBinaryLocator, BundleIsTheRunningProgramsFolder) {
    fs::path self = ZembPaths::executablePath();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(ZembBinaryLocator::mainBundleDirectory(), self.parent_path());
    // With no bundle given, the program's own folder is searched, so the program finds itself.
    EXPECT_EQ(ZembBinaryLocator::locate(self.filename().string()), self);
}
