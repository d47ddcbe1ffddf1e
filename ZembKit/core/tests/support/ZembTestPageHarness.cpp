/*
 * Runs test steps in a page inside headless Chromium and returns their results as JSON. run()
 * loads the page once and cuts the results out of the printed DOM. runHosted() drives the browser
 * over DevToolsPipe instead: it adds the host's script to new documents, waits for the load event,
 * hands over shadow roots through RootHandover, then lets the page's harness or hostSteps run the
 * steps. Both call writePage first, which also sets the URL they load. Events are handled while a
 * command waits for its reply, so handlers can be entered again from their own commands.
 */
#include "ZembKit/core/tests/support/ZembTestPageHarness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <map>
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

// One URL for the whole process: writePage sets it, both runs pass it to the browser and
// lastPageURL() returns it, so a later run replaces it.
std::string& lastURL() {
    static std::string url;
    return url;
}

// The fixture page with the steps and the harness after its own content, written into
// `root` with the files it loads.
void writePage(const fs::path& root, const std::string& fixture, const std::vector<std::string>& steps,
               const std::string& body, bool afterLoad, bool withHarness = true) {
    std::string page = fixture.empty() ? "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + body +
                                             "</body></html>"
                                       : contentsOf(pagesFolder() / fixture);
    // The last closing body tag counts, so the same text earlier in the page, say in a script's
    // string, does not draw the harness there.
    const std::size_t end = page.rfind("</body>");
    if (end == std::string::npos)
        throw std::runtime_error("fixture without </body>: " + fixture);
    // The scripts come from a file of their own, so no text in them can end an inline
    // <script> element early.
    if (withHarness)
        page.insert(end, "<script src=\"steps.js\"></script><script src=\"harness.js\"></script>");
    writeFile(root / "page.html", page);
    // A JSON array of strings is also a JavaScript literal with its quotes and line feeds escaped:
    // the step a("x") becomes window.__zembSteps = ["a(\"x\")"]; in the file.
    writeFile(root / "steps.js", "window.__zembSteps = " + nlohmann::json(steps).dump() + ";\n" +
                                     (afterLoad ? "window.__zembStepsAfterLoad = true;\n" : ""));
    fs::copy_file(pagesFolder() / "harness.js", root / "harness.js");
    lastURL() = "file://" + (root / "page.html").string();
}

std::vector<std::string> chromiumArguments(const fs::path& root) {
    std::vector<std::string> arguments = {"--headless", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
                                          "--window-size=1000,800", "--password-store=basic",
                                          "--user-data-dir=" + (root / "profile").string()};
    // The sandbox refuses to start as root; everyone else keeps it.
    if (::geteuid() == 0)
        arguments.push_back("--no-sandbox");
    return arguments;
}

// Chromium with its DevTools protocol on descriptors 3 (commands in) and 4 (replies and
// events out), one JSON message per NUL-terminated chunk.
class DevToolsPipe {
public:
    DevToolsPipe(const fs::path& program, std::vector<std::string> arguments, const fs::path& log) {
        // Index 0 is the reading end: this process writes to commands[1] and reads from
        // replies[0], and the child gets the other two.
        int commands[2];
        int replies[2];
        if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(replies, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        const int logFile = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        arguments.insert(arguments.begin(), program.string());
        // Built before the fork, because push_back may allocate and the child must not. The
        // pointers lead into the strings of arguments, which must stay unchanged until execv.
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls until exec. Chromium goes when this process does.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If the parent went before prctl took hold, no death signal would come; the child
            // then has another parent and leaves here.
            if (::getppid() != parent)
                ::_exit(127);
            ::setpgid(0, 0);
            const int devNull = ::open("/dev/null", O_RDWR);
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(logFile >= 0 ? logFile : devNull, STDOUT_FILENO);
            ::dup2(logFile >= 0 ? logFile : devNull, STDERR_FILENO);
            // Above 4 first, so the two dup2 calls below never overwrite each other's source.
            const int in = ::fcntl(commands[0], F_DUPFD, 10);
            // dup2 sets 3 and 4 up without close-on-exec, so they outlive execv, while the ends
            // made by pipe2 close there.
            const int out = ::fcntl(replies[1], F_DUPFD, 10);
            ::dup2(in, 3);
            ::dup2(out, 4);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // Kept at once, since the close calls below may overwrite errno.
        const int forkError = errno;
        ::close(commands[0]);
        ::close(replies[1]);
        if (logFile >= 0)
            ::close(logFile);
        // The child's ends are closed on this side by now. With a copy of replies[1] still open
        // here, next() would see no end of file when the browser goes.
        commands_ = commands[1];
        replies_ = replies[0];
        if (pid_ < 0) {
            // A constructor that throws gets no destructor call, so the pipes are closed by hand.
            closePipes();
            throw std::runtime_error(std::string("fork: ") + std::strerror(forkError));
        }
        // One limit for the life of the browser: the 90 seconds are shared by the commands and
        // waits that follow, and a new command does not start them again.
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    }

    ~DevToolsPipe() {
        closePipes();
        if (pid_ > 0) {
            // Closing the pipe ends the browser; one that does not end soon is killed.
            for (int round = 0; round < 200; ++round) {
                // 200 rounds of 25 ms make about 5 seconds. The kill below goes to -pid_ as well,
                // the process group the child opened for itself, so helper processes in it go too,
                // and the last waitpid reaps the child.
                if (::waitpid(pid_, nullptr, WNOHANG) == pid_)
                    return;
                ::usleep(25000);
            }
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // The command's result; throws on an error reply or when chromium goes or stays silent.
    nlohmann::json call(const std::string& method, nlohmann::json params = nlohmann::json::object(),
                        const std::string& session = {}) {
        // The id ties the reply to this call, since events and other replies may come first.
        const int id = nextId_++;
        nlohmann::json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
        if (!session.empty())
            message["sessionId"] = session;
        std::string text = message.dump();
        // dump() escapes control characters, so the NUL put here is the one in the text and ends
        // the message.
        text.push_back('\0');
        for (std::size_t written = 0; written < text.size();) {
            const ssize_t count = ::write(commands_, text.data() + written, text.size() - written);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                throw std::runtime_error("chromium took no command: " + method);
            written += static_cast<std::size_t>(count);
        }
        for (;;) {
            // Looked up before reading more, as calls nest: while call 5 waits, an event may make
            // onEvent send call 6, whose loop reads the reply to 5 first and stores it. Back in
            // call 5 it is found here; another next() would wait for a message that has already
            // come.
            if (const auto answered = answers_.find(id); answered != answers_.end()) {
                const nlohmann::json reply = std::move(answered->second);
                answers_.erase(answered);
                if (reply.contains("error"))
                    throw std::runtime_error(method + ": " + reply["error"].dump());
                return reply.value("result", nlohmann::json::object());
            }
            take(next());
        }
    }

    // The event, once it came; those before it stay for later waits.
    nlohmann::json waitForEvent(const std::string& method, const std::string& session) {
        for (;;) {
            // Stored events first: one that came while a command waited for its reply is found
            // without reading. The match is taken out, so a second wait needs a second event.
            for (auto event = events_.begin(); event != events_.end(); ++event) {
                if (event->value("method", "") == method && event->value("sessionId", "") == session) {
                    nlohmann::json found = std::move(*event);
                    events_.erase(event);
                    return found;
                }
            }
            take(next());
        }
    }

    // Called for every event as it arrives, also while a command waits for its reply (a new
    // target waits for its host before it runs anything); it may send commands itself.
    std::function<void(const nlohmann::json&)> onEvent;

private:
    void take(nlohmann::json message) {
        if (message.contains("id")) {
            const int answered = message["id"].get<int>();
            answers_[answered] = std::move(message);
            return;
        }
        // Stored before the handler runs, because the handler may send commands and come back into
        // this method. It gets the local message and not the element in the deque, which may be
        // moved or taken out meanwhile.
        events_.push_back(message);
        if (onEvent)
            onEvent(message);
    }

    nlohmann::json next() {
        for (;;) {
            // One read may bring several messages or part of one. From {"id":1}, a NUL and {"me
            // the first is returned, and {"me stays until a later read completes it.
            const std::size_t end = buffered_.find('\0');
            if (end != std::string::npos) {
                nlohmann::json message = nlohmann::json::parse(buffered_.substr(0, end));
                buffered_.erase(0, end + 1);
                return message;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                throw std::runtime_error("chromium did not answer in time");
            pollfd ready{replies_, POLLIN, 0};
            const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled <= 0)
                continue;
            char buffer[65536];
            const ssize_t count = ::read(replies_, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                throw std::runtime_error("chromium closed its DevTools pipe");
            buffered_.append(buffer, static_cast<std::size_t>(count));
        }
    }

    void closePipes() {
        if (commands_ >= 0)
            ::close(commands_);
        if (replies_ >= 0)
            ::close(replies_);
        commands_ = replies_ = -1;
    }

    pid_t pid_ = -1;
    int commands_ = -1;
    int replies_ = -1;
    int nextId_ = 1;
    std::string buffered_;
    std::deque<nlohmann::json> events_;
    std::map<int, nlohmann::json> answers_;
    std::chrono::steady_clock::time_point deadline_;
};

void closeBrowser(DevToolsPipe& browser) {
    try {
        browser.call("Browser.close");
    } catch (const std::exception&) {
        // It may close the pipe before it answers.
    }
}

// Hands the page's shadow roots to the scripts' world, as the agent README asks of a host: those
// there once the page loaded, and each new one as it appears (DOM.shadowRootPushed, and the
// subtrees the page inserts, read whole so that roots below them are known too), each resolved
// into the world of its own frame (the page's own without a world) and given to `function`.
class RootHandover {
public:
    RootHandover(DevToolsPipe& browser, std::string session, std::string function, std::string world)
        : browser_(browser), session_(std::move(session)), function_(std::move(function)), world_(std::move(world)) {}

    void start() {
        // The order matters: readDocument() needs the main frame as its starting value and
        // DOM.enable before it asks for nodes. started_ is set last, so take() turns events away
        // until the first reading has filled frames_.
        mainFrame_ = browser_.call("Page.getFrameTree", nlohmann::json::object(), session_)["frameTree"]["frame"]["id"];
        browser_.call("DOM.enable", nlohmann::json::object(), session_);
        readDocument();
        started_ = true;
    }

    // Called for every event of the browser.
    void take(const nlohmann::json& event) {
        if (!started_ || event.value("sessionId", "") != session_)
            return;
        const std::string method = event.value("method", "");
        const nlohmann::json& params = event["params"];
        if (method == "DOM.documentUpdated") {
            // The old node ids no longer hold, so the map is built anew.
            readDocument();
        } else if (method == "DOM.shadowRootPushed") {
            const std::string frame = frameOf(params["hostId"].get<int>());
            // walk() hands over the roots below the node it gets, not the node itself, so the new
            // root is handed over here first.
            hand(params["root"], frame);
            walk(params["root"], frame);
        } else if (method == "DOM.setChildNodes") {
            // The browser answers DOM.requestChildNodes from walk() with this event, so a deep
            // tree is followed in turns between the two.
            const std::string frame = frameOf(params["parentId"].get<int>());
            for (const nlohmann::json& node : params["nodes"])
                walk(node, frame);
        } else if (method == "DOM.childNodeInserted") {
            walk(params["node"], frameOf(params["parentNodeId"].get<int>()));
        }
    }

private:
    void readDocument() {
        frames_.clear();
        // Depth -1 asks for the whole tree, and pierce goes on into shadow roots and frame
        // documents.
        walk(browser_.call("DOM.getDocument", {{"depth", -1}, {"pierce", true}}, session_)["root"], mainFrame_);
    }

    std::string frameOf(int node) const {
        const auto found = frames_.find(node);
        return found == frames_.end() ? mainFrame_ : found->second;
    }

    // Notes the frame of the node and of everything below it, hands over the roots below it, and
    // asks for what the browser did not send yet.
    void walk(const nlohmann::json& node, const std::string& frame) {
        frames_[node.value("nodeId", 0)] = frame;
        if (node.contains("children")) {
            for (const nlohmann::json& child : node["children"])
                walk(child, frame);
        } else if (node.value("childNodeCount", 0) > 0 || node.value("nodeType", 0) == 11) {
            // A shadow root is a document fragment, node type 11, and is asked about even when no
            // child count came with it. The reply carries no nodes; they come as
            // DOM.setChildNodes.
            try {
                browser_.call("DOM.requestChildNodes", {{"nodeId", node["nodeId"]}, {"depth", -1}, {"pierce", true}}, session_);
            } catch (const std::exception&) {
                // The node left the page already.
            }
        }
        if (node.contains("shadowRoots")) {
            for (const nlohmann::json& root : node["shadowRoots"]) {
                hand(root, frame);
                walk(root, frame);
            }
        }
        // Below a frame element the frame changes: its document is noted under the element's
        // frameId, or under the outer frame without one.
        if (node.contains("contentDocument"))
            walk(node["contentDocument"], node.value("frameId", frame));
    }

    void hand(const nlohmann::json& root, const std::string& frame) {
        const std::string type = root.value("shadowRootType", "");
        // This leaves out the browser's own roots, such as those inside input controls, which have
        // the type user-agent.
        if (type != "open" && type != "closed")
            return;
        try {
            nlohmann::json resolve = {{"backendNodeId", root["backendNodeId"]}};
            // The world is asked for in the root's own frame, since an execution context belongs
            // to one frame. Without a name DOM.resolveNode picks the page's own world.
            if (!world_.empty())
                resolve["executionContextId"] = browser_.call("Page.createIsolatedWorld", {{"frameId", frame}, {"worldName", world_}},
                                                              session_)["executionContextId"];
            const std::string object = browser_.call("DOM.resolveNode", resolve, session_)["object"]["objectId"];
            browser_.call("Runtime.callFunctionOn",
                          {{"objectId", object}, {"functionDeclaration", function_}, {"returnByValue", true}}, session_);
        } catch (const std::exception&) {
            // The root or its frame went before it could be handed over.
        }
    }

    DevToolsPipe& browser_;
    std::string session_;
    std::string function_;
    std::string world_;
    std::string mainFrame_;
    std::map<int, std::string> frames_;  // the frame of every node the browser told of
    bool started_ = false;
};

// The steps as a host runs them itself, each in its turn: in the isolated world of the page's
// main frame, or in the page's own world.
nlohmann::json hostSteps(DevToolsPipe& browser, const std::string& session, int context,
                         const std::vector<std::string>& steps) {
    nlohmann::json results = nlohmann::json::array();
    for (const std::string& step : steps) {
        // The prefix marks a step for the page's own world. It is cut off, and no contextId is
        // sent, which makes Runtime.evaluate use that world.
        const bool inPage = step.starts_with(ZembTestPageHarness::pageWorldStep);
        nlohmann::json params = {{"expression", inPage ? step.substr(ZembTestPageHarness::pageWorldStep.size()) : step},
                                 {"awaitPromise", true},
                                 {"returnByValue", true}};
        if (!inPage)
            params["contextId"] = context;
        const nlohmann::json reply = browser.call("Runtime.evaluate", params, session);
        nlohmann::json result = {{"ring", nullptr}};
        if (reply.contains("exceptionDetails")) {
            const nlohmann::json& details = reply["exceptionDetails"];
            result["error"] = details.contains("exception") ? details["exception"].value("description", "")
                                                            : details.value("text", "");
        } else {
            // undefined comes without a value and gives a null raw. A string is also read as JSON:
            // the text {"a":1} gives the object as value, while hello is no JSON, is discarded and
            // gives null. A number 3 stays in raw, with a null value.
            result["raw"] = reply["result"].value("value", nlohmann::json());
            result["value"] = result["raw"].is_string() ? nlohmann::json::parse(result["raw"].get<std::string>(), nullptr, false)
                                                        : nlohmann::json();
            if (result["value"].is_discarded())
                result["value"] = nullptr;
        }
        results.push_back(std::move(result));
    }
    return results;
}

}  // namespace

std::optional<fs::path> ZembTestPageHarness::chromium() {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / "chromium";
        // An empty entry would stand for the current folder and is passed over; the first
        // executable chromium wins, as in a shell.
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
    writePage(root, fixture, steps, body, false);
    std::vector<std::string> arguments = chromiumArguments(root);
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
    // The opening tag has 23 characters: with start 100 and stop 150 the text runs from 123 for 27
    // characters.
    return nlohmann::json::parse(dom.substr(start + open.size(), stop - start - open.size()));
}

// Without a world name the harness in the page runs the steps and this side waits for its results.
// With one, the page is written without the harness scripts and hostSteps() runs the steps from
// here. Either way a failure while the browser is driven is thrown again with chromium's log
// added.
nlohmann::json ZembTestPageHarness::runHosted(const Host& host, const std::string& fixture,
                                              const std::vector<std::string>& steps, const std::string& body,
                                              const std::map<std::string, std::string>& files) {
    const std::string& world = host.world;
    const std::optional<fs::path> program = chromium();
    if (!program)
        throw std::runtime_error("chromium is not installed (scripts/setup.sh --tests installs it)");
    ZembTestFolder folder("zemb-page-harness");
    const fs::path root(folder.path());
    writePage(root, fixture, steps, body, true, world.empty());
    // Written after the page's own files, so an entry named harness.js or page.html replaces that
    // file.
    for (const auto& [name, content] : files)
        writeFile(root / name, content);
    std::vector<std::string> arguments = chromiumArguments(root);
    arguments.push_back("--remote-debugging-pipe");
    arguments.push_back("--disable-popup-blocking");
    // The page's popups and frames load from file URLs too, and are of its origin as they
    // would be on a site.
    arguments.push_back("--allow-file-access-from-files");
    std::string results;
    try {
        DevToolsPipe browser(*program, arguments, root / "chromium.log");
        // As the kit's agent README asks of a host: every target, the first page, its popups
        // and its out-of-process frames, is held when it starts until the script is added.
        std::map<std::string, std::string> sessions;  // of the page targets, by target
        nlohmann::json added = {{"source", host.documentStart}};
        if (!world.empty())
            added["worldName"] = world;
        std::unique_ptr<RootHandover> roots;
        // The handler holds references to locals that are declared after browser and so are
        // destroyed before it. That relies on ~DevToolsPipe reading no messages and calling no
        // handler.
        browser.onEvent = [&browser, &added, &sessions, &roots](const nlohmann::json& event) {
            if (roots)
                roots->take(event);
            if (event.value("method", "") != "Target.attachedToTarget")
                return;
            const nlohmann::json& params = event["params"];
            const std::string attached = params["sessionId"];
            const std::string type = params["targetInfo"].value("type", "");
            if (type == "page" || type == "iframe") {
                // The target is held meanwhile: the script must be added before
                // Runtime.runIfWaitingForDebugger, or the first document would run without it.
                // setAutoAttach on the new session carries the same hold on to the popups and
                // frames it starts.
                browser.call("Page.enable", nlohmann::json::object(), attached);
                browser.call("Page.addScriptToEvaluateOnNewDocument", added, attached);
                browser.call("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}},
                             attached);
                if (type == "page")
                    sessions[params["targetInfo"].value("targetId", "")] = attached;
            }
            if (params.value("waitingForDebugger", false))
                browser.call("Runtime.runIfWaitingForDebugger", nlohmann::json::object(), attached);
        };
        browser.call("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
        const std::string target = browser.call("Target.createTarget", {{"url", "about:blank"}})["targetId"];
        // The attach event may have been handled while createTarget waited, and then nothing is
        // left to wait for. An event waited for here may be of another target, so the map is
        // looked at again.
        while (!sessions.contains(target))
            browser.waitForEvent("Target.attachedToTarget", "");
        const std::string session = sessions[target];
        // The target starts on about:blank, so the script is in place before the test page loads.
        browser.call("Page.navigate", {{"url", lastURL()}}, session);
        browser.waitForEvent("Page.loadEventFired", session);
        std::optional<int> context;
        if (!world.empty()) {
            const std::string frame =
                browser.call("Page.getFrameTree", nlohmann::json::object(), session)["frameTree"]["frame"]["id"];
            // Made after the load, since a navigation throws away the contexts of the old
            // document.
            context = browser.call("Page.createIsolatedWorld", {{"frameId", frame}, {"worldName", world}},
                                   session)["executionContextId"];
        }
        if (!host.shadowRoot.empty()) {
            roots = std::make_unique<RootHandover>(browser, session, host.shadowRoot, world);
            roots->start();
        }
        if (context) {
            results = hostSteps(browser, session, *context, steps).dump();
            closeBrowser(browser);
            return nlohmann::json::parse(results);
        }
        browser.call("Runtime.evaluate", {{"expression", "window.__zembHostReady = true;"
                                                         " window.dispatchEvent(new Event('zemb-host-ready'));"}},
                     session);
        // The steps run after the load event: wait in the page until their results are there.
        const nlohmann::json reply = browser.call(
            "Runtime.evaluate",
            {{"expression",
              "new Promise((resolve) => { const look = () => { const out = document.getElementById('zemb-results');"
              " if (out) resolve(out.textContent); else setTimeout(look, 10); }; look(); })"},
             {"awaitPromise", true},
             {"returnByValue", true}},
            session);
        const nlohmann::json& value = reply["result"]["value"];
        if (!value.is_string())
            throw std::runtime_error("no results: " + reply.dump());
        results = value.get<std::string>();
        closeBrowser(browser);
    } catch (const std::exception& error) {
        // A browser that was started has been destroyed on the way out of the try block, so its
        // log is read after the process has ended.
        std::string log;
        try {
            log = contentsOf(root / "chromium.log");
        } catch (...) {
        }
        throw std::runtime_error(std::string(error.what()) + "\n" + log);
    }
    return nlohmann::json::parse(results);
}
