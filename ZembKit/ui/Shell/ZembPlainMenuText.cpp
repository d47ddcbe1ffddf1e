/*
 * Converts plain text to Qt's menu notation, where "&&" shows one "&" and a single "&" marks a
 * mnemonic, and back.
 */
#include "ZembKit/ui/Shell/ZembPlainMenuText.hpp"

QString zembPlainMenuText(std::string_view text) {
    QString result = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    result.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return result;
}

QString zembShownMenuText(const QString& title) {
    QString shown;
    shown.reserve(title.size());
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (title[i] == QLatin1Char('&')) {
            if (i + 1 < title.size() && title[i + 1] == QLatin1Char('&')) {
                shown += QLatin1Char('&');
                // Steps over the second "&" of a pair, so "&&&&" gives "&&", while "&File" gives
                // "File".
                ++i;
            }
            continue;
        }
        shown += title[i];
    }
    return shown;
}
