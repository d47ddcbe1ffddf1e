#pragma once

#include <QString>
#include <Qt>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

class QObject;
class QWidget;

// The interface language's reading direction in Qt's terms. Arabic, Persian and Hebrew lay
// windows out right to left; what reads left to right in every language (domain names,
// addresses, numbers, keys, code) keeps that direction inside them.
namespace ZembQtLayoutDirection {

Qt::LayoutDirection of(ZembLanguage language);

// Lays `widget` and its children out in the language's direction; children that keep
// their own direction (keepLeftToRight) are left alone.
void apply(QWidget& widget, ZembLanguage language);

// A widget whose content reads left to right in every language: it stays so when its
// window turns right to left.
void keepLeftToRight(QWidget& widget);

// `text` as one left-to-right run inside a sentence of either direction (a Unicode
// isolate), so that an address or a code span keeps its order in a right-to-left line.
QString leftToRightRun(const QString& text);

// Makes the application's direction (windows, menus, dialogs and tooltips that set none of
// their own) follow the interface language: now, and on the main thread after every
// language change, for as long as `owner` lives.
void followInterfaceLanguage(QObject& owner);

}  // namespace ZembQtLayoutDirection
