#pragma once

#include <optional>
#include <string>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "dns-core/config/DNSConfigStore.hpp"

class QMessageBox;
class QWidget;

// The question Quit asks while changes wait for another program's hold on the
// configuration: a warning box titled "Quit ZembDNS" that names the holder (when the system
// says who it is) and offers "Quit When Saved" (the default; object name "quitWhenSaved"),
// "Quit Without the Change" ("quitWithoutChange") and "Cancel" ("cancelQuit", also the
// Escape key), in the language. The holder's name is the system's: plain text. The caller
// opens it (it never blocks the event loop) and owns it until it closes.
QMessageBox* zembDNSQuitQuestion(const std::optional<DNSConfigStore::LockHolder>& holder,
                                 ZembLanguage language, QWidget* parent = nullptr);

// The question Quit asks when the change config.json does not hold can neither be saved
// nor kept aside for the next start (a full disk, a read-only folder): a warning box titled
// "Quit ZembDNS" (object name "quitWithUnsavedChange") that names the system's reason and
// offers "Keep ZembDNS Running" (the default and the Escape key; "keepRunning") and "Quit
// Without the Change" ("quitWithoutChange"), in the language. Opened and owned as above.
QMessageBox* zembDNSQuitUnsavedQuestion(const std::string& reason, ZembLanguage language, QWidget* parent = nullptr);
