#include "ZembDNS/Studio/ZembDNSURLCommandConfirmation.hpp"

#include <QAbstractButton>
#include <QMessageBox>

#include "ZembKit/core/Localization/ZembText.hpp"

QMessageBox* zembDNSURLCommandConfirmation(const QString& text, ZembLanguage language) {
    // The command's description comes from the link: it stays in the plain-text label
    // (the informative label would read it as rich text when it looks like markup).
    auto* box = new QMessageBox(QMessageBox::Warning, "ZembDNS", text, QMessageBox::Yes | QMessageBox::No);
    box->setObjectName(QStringLiteral("urlCommandConfirmation"));
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::No);
    // Qt's own button texts are English in every language.
    box->button(QMessageBox::Yes)->setText(QString::fromStdString(zembText("Yes", "Evet", std::nullopt, language)));
    box->button(QMessageBox::No)->setText(QString::fromStdString(zembText("No", "Hayır", std::nullopt, language)));
    return box;
}
