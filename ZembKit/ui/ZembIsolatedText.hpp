#pragma once

#include <QString>

// A machine value drawn on its own or beside other text (a rule pattern, a path, a "+2"
// badge): between a first-strong isolate and its pop, so that a right-to-left layout keeps
// its order ("*.dev.local", not "dev.local.*"). Only for what is drawn: what is copied,
// stored or compared stays the value itself.
QString zembIsolated(const QString& value);
