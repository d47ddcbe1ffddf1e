#pragma once

#include <QString>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

class QMessageBox;

// The question a zembdns: link asks before it changes the DNS settings: a warning box
// titled "ZembDNS" with Yes and No in the language, No the default. The text comes in part from the link, so
// it stays plain text; the box takes the application's layout direction (right to left in
// Arabic, Hebrew and Persian). The caller opens it and owns it until it closes.
QMessageBox* zembDNSURLCommandConfirmation(const QString& text, ZembLanguage language);
