#pragma once

#include <string>

#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"

class QFrame;
class QWidget;

// A one-point line in borderSubtle between a card's rows.
QFrame* makeSettingsDivider(QWidget* parent);
