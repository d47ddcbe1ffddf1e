#pragma once

#include <string>

#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"

class QFrame;
class QWidget;

// The Settings tab's card frame: a glass card (padding 16) filling `host`, which becomes
// the card's widget in the tab's column.
ZembDNSTabCard makeSettingsCard(QWidget* host, const std::string& symbol, int spacing);
// A one-point line in borderSubtle between a card's rows.
QFrame* makeSettingsDivider(QWidget* parent);
