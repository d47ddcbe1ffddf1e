#include "ZembDNS/Studio/ZembDNSURLCommandConfirmation.hpp"

#include <QMessageBox>

QMessageBox* zembDNSURLCommandConfirmation(const QString& text) {
    // The command's description comes from the link: it stays in the plain-text label
    // (the informative label would read it as rich text when it looks like markup).
    auto* box = new QMessageBox(QMessageBox::Warning, "ZembDNS", text, QMessageBox::Yes | QMessageBox::No);
    box->setObjectName(QStringLiteral("urlCommandConfirmation"));
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::No);
    return box;
}
