#pragma once

#include <QFont>

// The text styles views name by role, each with its size in points and its usual weight.
// Points are device-independent pixels, whatever the screen's logical DPI.
class ZembTextStyle {
public:
    enum Role { largeTitle, title, title2, title3, headline, body, callout, subheadline, footnote, caption, caption2 };

    struct Metrics {
        qreal points;
        QFont::Weight weight;
    };
    static Metrics metrics(Role role);

    // The system font for a role, in its own weight or the one given.
    static QFont font(Role role);
    static QFont font(Role role, QFont::Weight weight);
    // The system font at a size in points and a weight, for the few fixed sizes of the kit.
    static QFont systemFont(qreal points, QFont::Weight weight);
};
