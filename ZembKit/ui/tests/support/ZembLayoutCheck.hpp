#pragma once

// A view laid out at some width, read as a reviewer would: no part wider than the host, and
// no text wider than its box unless it is elided with the whole text in its tooltip. Each
// problem comes back as one line naming the part.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocumentFragment>
#include <QWidget>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ZembKit/ui/AISettings/ZembAIChipLabel.hpp"
#include "ZembKit/ui/Status/ZembStatusText.hpp"
#include "ZembKit/ui/ZembFittedLabels.hpp"

// Hostile texts: long enough to break a layout, unbroken, and each carrying markup.
inline const std::string zembHostileMarkup = "<b>x</b>&amp;<i>";
inline std::string zembHostileWord(std::size_t length) {
    std::string text = zembHostileMarkup;
    while (text.size() < length)
        text += "W";
    return text;
}

// A credits account of hostile texts and numbers at their edges, as the gateway's /v1/me
// returns it, with the budget of the app named.
inline nlohmann::json zembHostileCreditsProfile(const std::string& appName) {
    using json = nlohmann::json;
    return {{"available_micros", 1'000'000'000'000'000'000LL},
            {"credit_unit_micros", 1000},
            {"held_micros", 999'000'000'000'000'000LL},
            {"email", zembHostileWord(200) + "@example.com"},
            {"current_app_budget",
             {{"app", appName},
              {"daily_limit_credits", 1e15},
              {"spent_today_credits", 1e15},
              {"spent_month_credits", -0.0},
              {"near_limit", true}}},
            {"budget_warnings",
             json::array({{{"kind", "k"}, {"severity", "critical"}, {"message", zembHostileWord(400)}},
                          {{"kind", "k"},
                           {"severity", "warning"},
                           {"message", "A long warning " + zembHostileMarkup +
                                           " whose words wrap over several lines and are never cut."}}})}};
}

inline std::string zembPartName(const QWidget& widget) {
    return std::string(widget.metaObject()->className()) + " '" + widget.objectName().toStdString() + "'";
}

// Whether the tooltip says the whole text.
inline bool zembToolTipHolds(const QWidget& widget, const QString& text) {
    return QTextDocumentFragment::fromHtml(widget.toolTip()).toPlainText() == text;
}

inline std::vector<std::string> zembLayoutProblems(QWidget& host) {
    std::vector<std::string> problems;
    const auto problem = [&problems](const QWidget& widget, const std::string& what) {
        problems.push_back(zembPartName(widget) + ": " + what);
    };
    for (QWidget* widget : host.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&host) || widget->isWindow())
            continue;
        // What scrolls inside a list or scroll area is that area's business.
        bool scrolled = false;
        for (QWidget* up = widget->parentWidget(); up && up != &host; up = up->parentWidget())
            scrolled |= qobject_cast<QAbstractScrollArea*>(up) != nullptr;
        if (scrolled)
            continue;
        const QPoint origin = widget->mapTo(&host, QPoint(0, 0));
        if (origin.x() < 0 || origin.x() + widget->width() > host.width())
            problem(*widget, "reaches past the host (" + std::to_string(origin.x()) + "+" +
                                 std::to_string(widget->width()) + " of " + std::to_string(host.width()) + ")");
        const int inner = widget->contentsRect().width();

        if (auto* eliding = qobject_cast<ZembElidingLabel*>(widget)) {
            const bool shortened = eliding->isElided() || eliding->shownFont().pointSizeF() < eliding->font().pointSizeF();
            if (shortened && !zembToolTipHolds(*eliding, eliding->text()))
                problem(*widget, "shortened without the whole text in its tooltip");
        } else if (auto* wrapping = qobject_cast<ZembWrappingLabel*>(widget)) {
            if (wrapping->height() < wrapping->heightForWidth(wrapping->width()))
                problem(*widget, "wrapped text cut at the bottom");
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->textFormat() != Qt::PlainText || label->text().isEmpty())
                continue;
            const QFontMetricsF metrics(label->font());
            if (label->wordWrap()) {
                const QRectF needed = metrics.boundingRect(QRectF(0, 0, inner, 1e6), Qt::TextWordWrap, label->text());
                if (needed.width() > inner + 1 || needed.height() > label->contentsRect().height() + 1)
                    problem(*widget, "wrapped text wider or taller than its box");
            } else if (metrics.horizontalAdvance(label->text()) > inner + 1) {
                problem(*widget, "text wider than its box");
            }
        } else if (auto* text = qobject_cast<ZembStatusText*>(widget)) {
            if (text->isElided(text->width()) && !zembToolTipHolds(*text, text->text()))
                problem(*widget, "elided without the whole text in its tooltip");
            if (text->hasHeightForWidth() && text->height() < text->heightForWidth(text->width()))
                problem(*widget, "lines cut at the bottom");
        } else if (auto* chip = qobject_cast<ZembAIChipLabel*>(widget)) {
            if (chip->shownText() != chip->text() && !zembToolTipHolds(*chip, chip->text()))
                problem(*widget, "elided without the whole text in its tooltip");
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // A painted button narrower or shorter than its least size cuts its label.
            const QSize least = button->minimumSizeHint();
            if (least.isValid() && (button->width() < least.width() ||
                                    (!button->hasHeightForWidth() && button->height() < least.height())))
                problem(*widget, "squeezed below its least size");
            if (button->hasHeightForWidth() && button->height() < button->heightForWidth(button->width()))
                problem(*widget, "shorter than its text needs");
        }
    }
    return problems;
}
