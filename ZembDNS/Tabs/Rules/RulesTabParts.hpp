#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QTimer>
#include <QWidget>

#include <string>

#include "ZembDNS/Tabs/Rules/BlocklistsFormState.hpp"
#include "ZembDNS/Widgets/ZembDNSFadedColour.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"

class QLineEdit;
class QPainter;
class QPlainTextEdit;

// Small pieces the Rules tab's cards share: the binding of a field to the tab's form state.

// Keeps a field and one form value in step: typing writes through unchanged, and a new
// form value (emptied after an add) shows in the field. The field is never set to the
// text it already holds.
void bindRulesField(QLineEdit* field, BlocklistsFormState& form, BlocklistsFormState::Field which);
void bindRulesField(QPlainTextEdit* editor, BlocklistsFormState& form, BlocklistsFormState::Field which);
