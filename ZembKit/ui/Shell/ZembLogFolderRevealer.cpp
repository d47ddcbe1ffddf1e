/*
 * Asks the file manager over D-Bus to show the log and opens the folder itself in two cases: there
 * is no session bus, or the call comes back as an error.
 */
#include "ZembKit/ui/Shell/ZembLogFolderRevealer.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QUrl>
#include <filesystem>

#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "ZembKit/core/Platform/ZembAtomicFile.hpp"

namespace ZembLogFolderRevealer {

void reveal(const ZembAppLogger& logger, QObject* context) {
    const std::filesystem::path folder = logger.logDirectoryURL();
    try {
        // Gives a logger without a folder yet something to show; mode 0700 limits access to the
        // owner.
        ZembAtomicFile::createFolders(folder, 0700);
    } catch (const std::exception&) {
        // Shown as far as it exists; the file manager reports a missing folder itself.
    }
    std::error_code ignored;
    // The error_code overload does not throw: a failed check counts as no file, and the folder is
    // shown.
    const bool fileExists = std::filesystem::exists(logger.currentLogFileURL(), ignored);
    const QUrl folderURL = QUrl::fromLocalFile(QString::fromStdString(folder.string()));
    const QUrl shownURL =
        fileExists ? QUrl::fromLocalFile(QString::fromStdString(logger.currentLogFileURL().string())) : folderURL;

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folderURL);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService, "/org/freedesktop/FileManager1",
                                                       fileManagerService, fileExists ? "ShowItems" : "ShowFolders");
    // Full encoding turns a space in the path into %20, as the interface expects URIs and not
    // paths.
    call << QStringList{shownURL.toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    // The reply arrives after reveal() has returned, so the lambda holds its own copy of the URL
    // and does not touch the logger.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folderURL](QDBusPendingCallWatcher* finished) {
        if (finished->isError())
            QDesktopServices::openUrl(folderURL);
        finished->deleteLater();
    });
}

}  // namespace ZembLogFolderRevealer
