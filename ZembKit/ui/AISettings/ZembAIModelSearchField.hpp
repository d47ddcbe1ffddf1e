#pragma once

#include <QWidget>

class QLineEdit;
class ZembCreditsSymbolView;
class ZembStatusIconButton;

// The model browser's search field: a magnifying glass, a plain line edit and, only while
// there is text, a clear button; on a rounded rectangle (radius 9) filled with surface2, with
// the focus ring round it while the line edit has focus.
class ZembAIModelSearchField : public QWidget {
    Q_OBJECT

public:
    explicit ZembAIModelSearchField(QWidget* parent = nullptr);

    QLineEdit& lineEdit() const { return *field_; }
    ZembStatusIconButton& clearButton() const { return *clear_; }
    const ZembCreditsSymbolView& glass() const { return *glass_; }
    // Shows the query without moving the cursor when it is already shown.
    void setQuery(const QString& query);
    void setPlaceholder(const QString& placeholder);

signals:
    // The user typed or cleared.
    void queryEdited(const QString& query);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ZembCreditsSymbolView* glass_;
    QLineEdit* field_;
    ZembStatusIconButton* clear_;
};
