// Where the desktop's file panels open: the home folder, or the folder of the last file
// chosen in this session; never the folder the program was started in.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <fstream>
#include <unistd.h>

#include "ZembDNS/Desktop/QtDesktop.hpp"
#include "ZembDNS/tests/support/StudioTestApp.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"

namespace fs = std::filesystem;

namespace {

// The working folder of a launcher: a folder that is neither home nor chosen.
class WorkingFolder {
public:
    explicit WorkingFolder(const fs::path& folder) : saved_(fs::current_path()) {
        fs::create_directories(folder);
        fs::current_path(folder);
    }
    ~WorkingFolder() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

// Answers the next file panel: notes the folder it shows, then picks `file` in it (or
// cancels when empty). The name goes straight into the panel's name field:
// selectFile() leaves that field alone once it has focus, which the panel takes at a
// moment of its own, and accept() on an empty field only opens the folder.
void answerNextPanel(QString* shownFolder, const QString& file) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, shownFolder, file] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!panel)
            return;
        poll->deleteLater();
        *shownFolder = panel->directory().absolutePath();
        if (file.isEmpty()) {
            panel->reject();
            return;
        }
        auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) {
            ADD_FAILURE() << "the panel has no name field";
            panel->reject();
            return;
        }
        name->setText(file);
        QMetaObject::invokeMethod(panel, "accept");
    });
    poll->start(20);
}

}  // namespace

TEST(QtDesktopFilePanel, TheStartFolderIsHomeOrTheLastOneUsed) {
    studioApplication();
    ZembTemporaryHome home;
    const fs::path homeFolder = QDir::homePath().toStdString();
    const fs::path used = homeFolder / "exports";
    fs::create_directories(used);
    WorkingFolder working(homeFolder / "started-here");

    struct Case {
        const char* what;
        std::optional<fs::path> last;
        std::string suggested;
        fs::path start;
    };
    const Case cases[] = {
        {"first panel of the session", std::nullopt, "", homeFolder},
        {"first save panel", std::nullopt, "queries.csv", homeFolder / "queries.csv"},
        {"after a choice", used, "", used},
        {"save after a choice", used, "wg0.conf", used / "wg0.conf"},
        {"the last folder was removed", homeFolder / "gone", "wg0.conf", homeFolder / "wg0.conf"},
        {"a name with folders stays a name", used, "../../etc/x.conf", used / "x.conf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(QtDesktop::startPath(c.last, c.suggested), c.start);
    }
}

TEST(QtDesktopFilePanel, APanelOpensWhereTheLastChoiceWasMade) {
    studioApplication();
    ZembTemporaryHome home;
    const fs::path homeFolder = QDir::homePath().toStdString();
    const fs::path configs = homeFolder / "tunnels";
    fs::create_directories(configs);
    std::ofstream(configs / "wg0.conf") << "[Interface]\n";
    WorkingFolder working(homeFolder / "started-here");
    QtDesktop desktop;
    const VEZIzarevDesktop::FilePanel panel{"Import", "", {"WireGuard (*.conf)"}};

    QString shown;
    answerNextPanel(&shown, QString::fromStdString((configs / "wg0.conf").string()));
    EXPECT_EQ(desktop.chooseOpenPath(panel), configs / "wg0.conf");
    EXPECT_EQ(shown.toStdString(), homeFolder.string());

    answerNextPanel(&shown, QString());
    EXPECT_EQ(desktop.chooseSavePath({"Export", "wg1.conf", {}}), std::nullopt);
    EXPECT_EQ(shown.toStdString(), configs.string()) << "remembered for the session";
}
