/*
 * Turns text with backtick-marked code into rich or plain text. Both forms start from the same
 * split into pieces, so they agree on what counts as code; apply puts the rich form into a label.
 */
#include "ZembKit/ui/ZembCodeSpanText.hpp"

#include <QFontDatabase>
#include <QLabel>

#include "ZembKit/ui/ZembQtLayoutDirection.hpp"

namespace {

struct Piece {
    QString text;
    bool code;
};

// Splits at paired backticks; a lone backtick or an empty pair is ordinary text.
QList<Piece> pieces(const QString& text) {
    // For "a `` b `c`" the empty pair joins the ordinary text, giving "a `` b " as plain and "c"
    // as code.
    QList<Piece> result;
    QString plain;
    qsizetype index = 0;
    while (index < text.size()) {
        const qsizetype open = text.indexOf(u'`', index);
        if (open < 0)
            break;
        // With no partner the loop ends, and the rest, lone backtick included, is added as
        // ordinary text below.
        const qsizetype close = text.indexOf(u'`', open + 1);
        if (close < 0)
            break;
        if (close == open + 1) {
            plain += text.mid(index, close + 1 - index);
            index = close + 1;
            continue;
        }
        plain += text.mid(index, open - index);
        if (!plain.isEmpty())
            result.append({plain, false});
        plain.clear();
        result.append({text.mid(open + 1, close - open - 1), true});
        index = close + 1;
    }
    plain += text.mid(index);
    if (!plain.isEmpty())
        result.append({plain, false});
    return result;
}

QString escaped(const QString& text) {
    // Escaping comes first; done after the line breaks, it would turn their tags into visible
    // text.
    QString result = text.toHtmlEscaped();
    result.replace(u'\n', QStringLiteral("<br/>"));
    return result;
}

}  // namespace

QString ZembCodeSpanText::html(const QString& text, Qt::LayoutDirection direction) {
    const QString family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family().toHtmlEscaped();
    QString result;
    for (const Piece& piece : pieces(text)) {
        // Family and text are filled in by a single arg call, so a "%1" inside the code itself is
        // not taken for a placeholder.
        if (piece.code)
            result += QStringLiteral("<span style=\"font-family:'%1'\">%2</span>")
                          .arg(family, escaped(direction == Qt::RightToLeft
                                                   ? ZembQtLayoutDirection::leftToRightRun(piece.text)
                                                   : piece.text));
        else
            result += escaped(piece.text);
    }
    return result;
}

QString ZembCodeSpanText::plain(const QString& text) {
    QString result;
    for (const Piece& piece : pieces(text))
        result += piece.text;
    return result;
}

void ZembCodeSpanText::apply(QLabel& label, const QString& text) {
    label.setTextFormat(Qt::RichText);
    label.setOpenExternalLinks(false);
    // The direction is read now; if the label's direction changes later, the text must be applied
    // again.
    label.setText(html(text, label.layoutDirection()));
}
