#include "ZembDNS/Tabs/WireGuard/WireGuardFieldText.hpp"

#include <QLocale>
#include <QStringList>

namespace WireGuardFieldText {

QString joinedList(const std::vector<std::string>& items) {
    QStringList parts;
    for (const auto& item : items)
        parts << QString::fromStdString(item);
    return parts.join(QStringLiteral(", "));
}

std::vector<std::string> splitList(const QString& text) {
    std::vector<std::string> items;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            items.push_back(trimmed.toStdString());
    }
    return items;
}

QString shownInteger(std::int64_t value) {
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(static_cast<qlonglong>(value));
}

std::optional<std::int64_t> readInteger(const QString& text) {
    bool ok = false;
    const qlonglong value = QLocale::system().toLongLong(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

QString issueText(const WireGuardValidationIssue& issue, ZembLanguage language) {
    return QString::fromStdString(issue.field + ": " + issue.localizedMessage(language));
}

}  // namespace WireGuardFieldText
