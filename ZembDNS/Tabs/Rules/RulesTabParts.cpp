/*
 * Ties a text field to one form value in both directions, once for single-line and once for
 * multi-line fields. Each direction is a connection whose context is the object it writes to, so
 * it ends when either side is destroyed.
 */
#include "ZembDNS/Tabs/Rules/RulesTabParts.hpp"

#include <QFontDatabase>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassInputField.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

void bindRulesField(QLineEdit* field, BlocklistsFormState& form, BlocklistsFormState::Field which) {
    field->setText(form.value(which));
    // textEdited comes from the user's edits and not from setText, so a value shown from the form
    // isn't written back.
    QObject::connect(field, &QLineEdit::textEdited, &form,
                     [&form, which](const QString& text) { form.setValue(which, text); });
    QObject::connect(&form, &BlocklistsFormState::valueChanged, field, [field, &form, which](auto changed) {
        if (changed == which && field->text() != form.value(which))
            field->setText(form.value(which));
    });
}

void bindRulesField(QPlainTextEdit* editor, BlocklistsFormState& form, BlocklistsFormState::Field which) {
    editor->setPlainText(form.value(which));
    // textChanged also follows setPlainText, so a form value shown here comes back to setValue.
    // The comparison below stops that round, and spares the cursor and undo history that
    // setPlainText resets while the user types.
    QObject::connect(editor, &QPlainTextEdit::textChanged, &form,
                     [editor, &form, which] { form.setValue(which, editor->toPlainText()); });
    QObject::connect(&form, &BlocklistsFormState::valueChanged, editor, [editor, &form, which](auto changed) {
        if (changed == which && editor->toPlainText() != form.value(which))
            editor->setPlainText(form.value(which));
    });
}
