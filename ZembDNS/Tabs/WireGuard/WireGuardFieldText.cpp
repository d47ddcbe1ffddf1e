#include "ZembDNS/Tabs/WireGuard/WireGuardFieldText.hpp"

#include "ZembKit/core/Localization/ZembText.hpp"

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

namespace {

// Whether the message names the field's section ("Peer[1]" of "Peer[1].PublicKey") as a
// word of its own; decided on the English text, which every translation follows.
bool namesSection(const WireGuardValidationIssue& issue) {
    const std::string section = issue.field.substr(0, issue.field.find('.'));
    if (section.empty() || section == issue.field)
        return false;
    const std::string& message = issue.messageEN;
    for (std::size_t at = message.find(section); at != std::string::npos; at = message.find(section, at + 1)) {
        const std::size_t end = at + section.size();
        const bool before = at == 0 || message[at - 1] == ' ';
        const bool after = end == message.size() || message[end] == ' ' || message[end] == '.' || message[end] == ',';
        if (before && after)
            return true;
    }
    return false;
}

}  // namespace

QString issueText(const WireGuardValidationIssue& issue, ZembLanguage language) {
    // A message that names its peer already says where: the field before it would say it twice.
    if (namesSection(issue))
        return QString::fromStdString(issue.localizedMessage(language));
    // The field is machine text ("Interface.PrivateKey"): in a right-to-left language it is
    // isolated, and the line reads from the right whatever the field's first letter.
    return QString::fromStdString(zembJoined({issue.field, issue.localizedMessage(language)}, ": ", language));
}

}  // namespace WireGuardFieldText
