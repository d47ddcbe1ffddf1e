#include "ZembDNS/Desktop/QtDesktop.hpp"

#include <QClipboard>
#include <QDesktopServices>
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
    return filters.join(QStringLiteral(";;"));
}

std::optional<std::filesystem::path> chosen(const QString& path) {
    if (path.isEmpty())
        return std::nullopt;
    return std::filesystem::path(path.toStdString());
}

}  // namespace

std::optional<std::filesystem::path> QtDesktop::chooseSavePath(const FilePanel& panel) {
    return chosen(QFileDialog::getSaveFileName(parent_, QString::fromStdString(panel.title),
                                               QString::fromStdString(panel.suggestedName), filterText(panel)));
}

std::optional<std::filesystem::path> QtDesktop::chooseOpenPath(const FilePanel& panel) {
    return chosen(
        QFileDialog::getOpenFileName(parent_, QString::fromStdString(panel.title), QString(), filterText(panel)));
}

void QtDesktop::copyText(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
}

void QtDesktop::copySecretText(const std::string& text) {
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
