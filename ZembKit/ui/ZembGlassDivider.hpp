#pragma once

class QWidget;

// A 1-point line in borderSubtle across its parent's width: the divider between the parts
// of a glass card.
QWidget* zembGlassDivider(QWidget* parent);
