/*
 * Carries out the view model's desktop requests with Qt: file panels, clipboard writes and opening
 * a path. Both panels start from lastFolder_ and pass their result through remembered(), which
 * turns it into a path and updates that folder for the next panel. The folder is kept in memory
 * only, so a new object starts at the home folder again.
 */
#include "ZembDNS/Desktop/QtDesktop.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>
#include <QUrl>

namespace {

QString filterText(const VEZIzarevDesktop::FilePanel& panel) {
    QStringList filters;
    for (const auto& filter : panel.nameFilters)
        filters << QString::fromStdString(filter);
    // Qt's file dialogs expect several filters in one string, separated by two semicolons.
    return filters.join(QStringLiteral(";;"));
}

QString qtPath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace

std::filesystem::path QtDesktop::startFolder(const std::optional<std::filesystem::path>& lastFolder) {
    std::error_code error;
    // The error_code overload returns false where the other would throw, so a folder deleted or
    // unreadable since the last panel just falls through to the home folder.
    if (lastFolder && std::filesystem::is_directory(*lastFolder, error))
        return *lastFolder;
    return QDir::homePath().toStdString();
}

std::filesystem::path QtDesktop::startPath(const std::optional<std::filesystem::path>& lastFolder,
                                           const std::string& suggestedName) {
    const std::filesystem::path folder = startFolder(lastFolder);
    // Only the name's last part: a suggestion never moves the panel to another folder.
    const std::filesystem::path name = std::filesystem::path(suggestedName).filename();
    // A suggestion such as "logs/" has an empty last part, and the panel then starts at the bare
    // folder; "logs/a.csv" gives "a.csv" inside it.
    return name.empty() ? folder : folder / name;
}

// Qt reports a cancelled panel as an empty string. That returns nullopt and leaves lastFolder_ as
// it was; choosing /data/x.csv makes it /data.
std::optional<std::filesystem::path> QtDesktop::remembered(const QString& chosen) {
    if (chosen.isEmpty())
        return std::nullopt;
    std::filesystem::path path(chosen.toStdString());
    lastFolder_ = path.parent_path();
    return path;
}

std::optional<std::filesystem::path> QtDesktop::chooseSavePath(const FilePanel& panel) {
    return remembered(QFileDialog::getSaveFileName(parent_, QString::fromStdString(panel.title),
                                                   qtPath(startPath(lastFolder_, panel.suggestedName)),
                                                   filterText(panel)));
}

std::optional<std::filesystem::path> QtDesktop::chooseOpenPath(const FilePanel& panel) {
    return remembered(QFileDialog::getOpenFileName(parent_, QString::fromStdString(panel.title),
                                                   qtPath(startFolder(lastFolder_)), filterText(panel)));
}

void QtDesktop::copyText(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
}

void QtDesktop::copySecretText(const std::string& text) {
    // No parent and no delete: the clipboard takes ownership of the data in setMimeData(). The
    // extra format asks clipboard managers that know it not to keep the text in their history.
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(text));
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setMimeData(data);
}

bool QtDesktop::open(const std::filesystem::path& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
}
