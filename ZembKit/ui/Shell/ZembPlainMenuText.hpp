#pragma once

#include <QString>
#include <string_view>

// A menu or entry title shown as written: Qt reads "&" as a mnemonic marker, so every
// "&" is doubled ("Feedback & Ideas" stays "Feedback & Ideas", "R&D" never becomes "RD").
QString zembPlainMenuText(std::string_view text);
// The text a menu shows for a title set through zembPlainMenuText (or any Qt title):
// doubled "&" become one, a lone mnemonic "&" goes.
QString zembShownMenuText(const QString& title);
