/*
 * Brings up a view model on the test's config and drives it from outside: UDP queries and dig go
 * to the proxy port, and the results are read back from the view model. The waits run the event
 * loop until a condition holds, so start() has to come before query() or dig(). A failed ASSERT in
 * these helpers leaves only the helper, not the calling test.
 */
#include "ZembDNS/tests/support/ActionsTestFixture.hpp"

#include <sys/stat.h>

#include <sstream>

#include <QCoreApplication>

#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/Process/ZembProcessRunner.hpp"
#include "dns-core/tests/support/LoopbackTestClient.hpp"

void ActionsTestFixture::start() {
    harness.writeConfig(config);
    auto environment = harness.environment();
    environment.addressOverrides = overrides.empty() ? upstream_->overrides() : overrides;
    environment.desktop = desktop;
    // Runs last before the view model is built, so it can replace the overrides and the desktop
    // set above.
    if (adjustEnvironment)
        adjustEnvironment(environment);
    viewModel = std::make_unique<VEZIzarevViewModel>(environment);
    ASSERT_TRUE(runEventsUntil([&] { return viewModel->proxyStatus().isRunning; }));
    viewModel->setLanguage(ZembLanguage::en);  // a test before may have switched it
}

void ActionsTestFixture::settle() {
    bool marker = false;
    ZembMainThread::post([&] { marker = true; });
    ASSERT_TRUE(runEventsUntil([&] { return marker; }));
    // A nested layout that settles asks its parent's layout for another pass only once it is
    // handled: each round here reaches one level further up, deeper than any view nests.
    for (int level = 0; level < 8; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void ActionsTestFixture::query(const std::vector<std::string>& names) {
    // Counted before sending, since a reply can arrive before its log entry: with 3 entries and 2
    // names, the wait ends at 5.
    const std::size_t before = viewModel->queryLogs().size();
    for (const auto& name : names)
        ASSERT_TRUE(LoopbackTestClient::udpExchange(config.proxyPort, queryFor(name), std::chrono::seconds(20)))
            << name;
    ASSERT_TRUE(runEventsUntil([&] { return viewModel->queryLogs().size() >= before + names.size(); }));
}

std::vector<std::string> ActionsTestFixture::dig(const std::string& name) const {
    const auto result = ZembProcessRunner::run(
        "/usr/bin/dig", {"@127.0.0.1", "-p", std::to_string(config.proxyPort), name, "A", "+short", "+tries=1",
                         "+time=10"});
    std::vector<std::string> lines;
    std::istringstream text(result.stdoutString());
    for (std::string line; std::getline(text, line);) {
        // An answer without records therefore gives an empty list.
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

std::string toastText(const VEZIzarevViewModel& viewModel) {
    return viewModel.notices().toastMessage().value_or("");
}

unsigned fileMode(const std::filesystem::path& file) {
    // Zeroed so that a failed stat reads as mode 0. The mask drops the file type: 0100600 becomes
    // 0600.
    struct stat status {};
    ::stat(file.c_str(), &status);
    return status.st_mode & 0777;
}
