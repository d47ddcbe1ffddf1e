/*
 * Runs a command-line tool under a time limit and turns its exit code, signal and output into one
 * result. runCLI and runRawCLI find the tool and hand over to runExecutable, which blocks while a
 * second thread watches the clock. The two threads share one cancellation object, and the watcher
 * is joined before the outcome is read. The trimmed output then goes through extractSummary for
 * the line shown to the user.
 */
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Process/ZembProcessRunner.hpp"
#include "ZembKit/core/Suite/ZembSuiteCLIBridge.hpp"
#include "ZembKit/core/Support/ZembClockMath.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace fs = std::filesystem;

namespace {

// What a tool that ignores SIGTERM is given before SIGKILL.
constexpr std::chrono::seconds killGrace{2};

// A limit below a second, or one that is not a number, is a second.
double limitOf(double timeoutSeconds) {
    // NaN needs its own test because NaN < 1 is false and would pass through. So 0.2, -5 and NaN
    // give 1, while 45 stays 45.
    return std::isnan(timeoutSeconds) || timeoutSeconds < 1 ? 1 : timeoutSeconds;
}

// Stops the run when the limit passes, unless told first that the tool has ended.
class Watchdog {
public:
    // The deadline is computed on the constructing thread, so a late start of the watcher does not
    // lengthen the limit.
    Watchdog(std::shared_ptr<ZembProcessCancellation> cancellation, double limitSeconds)
        : cancellation_(std::move(cancellation)),
          thread_([this, deadline = ZembClockMath::deadlineAfter(Clock::now(), limitSeconds)] { watch(deadline); }) {}
    // Setting the flag under the mutex keeps the wake-up from falling between the watcher's check
    // and its wait. The join means no stop can be sent once the destructor has returned.
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    using Clock = std::chrono::steady_clock;

    // Deadlines, not waits: a limit longer than the clock can add counts as no limit
    // instead of wrapping into one that has already passed.
    void watch(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        // Returns true when the tool ended first, false when the deadline passed. With a limit of
        // 45 seconds, cancel comes at 45 and kill at about 47.
        if (wake_.wait_until(lock, deadline, [this] { return finished_; }))
            return;
        // The mutex is held here, so the destructor cannot mark the run finished halfway through a
        // stop.
        cancellation_->cancel();
        if (wake_.wait_until(lock, Clock::now() + killGrace, [this] { return finished_; }))
            return;
        cancellation_->kill();
    }

    std::shared_ptr<ZembProcessCancellation> cancellation_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool finished_ = false;
    // Must stay the last member: the thread starts during construction and uses the mutex,
    // condition and flag at once.
    std::thread thread_;
};

// Line breaks as Unicode counts them: LF, VT, FF, CR (and CR LF), NEL, LS, PS.
std::vector<std::string_view> lines(std::string_view text) {
    // The pieces are views into the caller's text, which must outlive them. "a\r\nb" gives "a" and
    // "b"; empty text gives one empty piece.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    std::size_t at = 0;
    auto cut = [&](std::size_t breakLength) {
        out.push_back(text.substr(start, at - start));
        at += breakLength;
        start = at;
    };
    while (at < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        // Tested before the single CR, or a CR LF pair would count as two breaks.
        if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
            cut(2);
        else if (c == '\n' || c == '\v' || c == '\f' || c == '\r')
            cut(1);
        else if (text.substr(at, 2) == "\xC2\x85")
            cut(2);
        else if (text.substr(at, 3) == "\xE2\x80\xA8" || text.substr(at, 3) == "\xE2\x80\xA9")
            cut(3);
        else
            ++at;
    }
    out.push_back(text.substr(start));
    return out;
}

}  // namespace

namespace ZembSuiteCLIBridge {

std::string extractSummary(std::string_view stdout, std::string_view stderr, std::string_view binaryName,
                           std::int32_t exitCode) {
    if (const auto json = ZembJSON::parse(stdout)) {
        if (json->is_object()) {
            // The order is the priority: a non-empty "summary" wins over "message", and that over
            // "error". An object with none of them falls through to the plain lines.
            for (const char* key : {"summary", "message", "error"}) {
                const auto found = json->find(key);
                if (found != json->end() && found->is_string() && !found->get<std::string>().empty())
                    return found->get<std::string>();
            }
        } else if (json->is_array()) {
            return std::string(binaryName) + ": " + std::to_string(json->size()) + " item(s)";
        }
    }
    // Error output of a successful run is ignored. runExecutable passes trimmed text, so blank
    // error output arrives empty and standard output is used instead.
    const std::string_view source = exitCode != 0 && !stderr.empty() ? stderr : stdout;
    for (const std::string_view line : lines(source)) {
        std::string trimmed = ZembUnicode::trimmingWhitespaceAndNewlines(line);
        if (!trimmed.empty())
            return trimmed;
    }
    if (exitCode != 0)
        return std::string(binaryName) + " exited with code " + std::to_string(exitCode) + ".";
    return std::string(binaryName) + " completed.";
}

ZembSuiteCommandResult runExecutable(const fs::path& executable, const std::vector<std::string>& arguments,
                                     double timeoutSeconds) {
    const std::string tool = executable.filename().string();
    auto cancellation = std::make_shared<ZembProcessCancellation>();
    ZembSuiteCommandResult result;
    result.transport = ZembSuiteCommandTransport::cli(tool);
    try {
        ZembProcessResult run;
        {
            // The inner scope ends the watcher before the result is filled in. When run throws,
            // unwinding joins it too, so the cancelled state is settled by the time the handler
            // reads it.
            Watchdog watchdog(cancellation, limitOf(timeoutSeconds));
            run =
                ZembProcessRunner::run(executable, arguments, std::nullopt, std::nullopt, true, cancellation);
        }  // a finished run is never stopped later
        result.stdout = ZembUnicode::trimmingWhitespaceAndNewlines(run.stdoutString());
        result.stderr = ZembUnicode::trimmingWhitespaceAndNewlines(run.stderrString());
        result.exitCode = run.exitCode;
        result.signal = run.signal;
        // Both are checked, so a run ended by a signal is not a success even with exit code 0.
        result.succeeded = run.exitCode == 0 && run.signal == 0;
        result.summary = extractSummary(result.stdout, result.stderr, tool, run.exitCode);
    } catch (const ZembProcessError& error) {
        // -1 stands for a run that threw instead of returning an exit code; the error text serves
        // as both stderr and summary.
        result.exitCode = -1;
        result.stderr = result.summary = error.description();
        // Only the watchdog cancels this run.
        result.stoppedAtLimit = cancellation->isCancelled();
    } catch (const std::exception& error) {
        result.exitCode = -1;
        result.stderr = result.summary = error.what();
    }
    return result;
}

std::optional<ZembSuiteCommandResult> runCLI(const ZembSuiteCommandEnvelope& envelope,
                                             const std::vector<std::string>& extraSearchDirectories,
                                             double timeoutSeconds) {
    const auto line = invocation(envelope);
    if (!line)
        return std::nullopt;
    // The tool is looked up for the application the command line names, which need not be the
    // envelope's target.
    const auto tool = line->targetApp.cliExecutableURL(extraSearchDirectories);
    if (!tool)
        return std::nullopt;
    return runExecutable(*tool, line->arguments, timeoutSeconds);
}

ZembSuiteCommandResult runRawCLI(ZembSuiteApp app, const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& extraSearchDirectories,
                                 double timeoutSeconds) {
    if (const auto tool = app.cliExecutableURL(extraSearchDirectories))
        return runExecutable(*tool, arguments, timeoutSeconds);
    const std::string raw(app.rawValue());
    // Unlike runCLI, a missing tool still yields a result. 127 is the shell's code for a command
    // not found; stderr stays English while the summary follows the current language.
    return {
        false,
        127,
        "",
        raw + " CLI binary not found.",
        ZembSuiteCommandTransport::unavailable(),
        zembText(zembTemplate("{0} CLI is not installed.", {raw}),
                 zembTemplate("{0} CLI aracı kurulu değil.", {raw}), std::nullopt, ZembLanguage::current())};
}

}  // namespace ZembSuiteCLIBridge
