#include <gtest/gtest.h>

#include <QTextDocument>

#include "ZembDNS/Tabs/ZembDNSTabPage.hpp"
#include "ZembDNS/tests/support/StudioTestApp.hpp"

// What a tooltip shows, read as Qt reads it: markup when it looks like markup.
QString shownToolTip(const QString& toolTip) {
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

TEST(StudioTabPage, ToolTipsShowNamesAsWritten) {
    studioApplication();
    for (const QString& text : {QStringLiteral("<b>bold</b>.example"), QStringLiteral("a&amp;b.example"),
                                QStringLiteral("x<y>z"), QStringLiteral("plain.example")}) {
        EXPECT_EQ(shownToolTip(zembDNSPlainToolTip(text)), text) << text.toStdString();
    }
}
