#pragma once

#include <functional>
#include <string>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Suite/ZembSuiteApp.hpp"
#include "ZembKit/core/Suite/ZembSuiteCommandKind.hpp"
#include "ZembKit/core/Suite/ZembSuiteCommandResult.hpp"

// The two ways the status widgets send a sibling a command, each ending in one text for
// the host's feedback action. Main thread only; nothing here throws.

using ZembStatusFeedback = std::function<void(std::string)>;
// The text a headless outcome gives; called on the bus's worker thread, so it uses only what it carries.
using ZembStatusOutcomeText = std::function<std::string(const ZembSuiteCommandResult&)>;

// Sends a headless command through the shared command bus (the target's tool, else a
// running target's mailbox; 45 s for the tool) and returns at once. The outcome's text
// reaches `onFeedback` later, on the main thread, through the application object: it
// arrives even when the widget that was pressed is gone. Every press sends; nothing is
// debounced.
void zembTriggerHeadlessCommand(ZembSuiteCommandKind kind, ZembSuiteApp from, ZembSuiteApp to, bool bringToFront,
                                ZembStatusOutcomeText outcomeText, ZembStatusFeedback onFeedback);

// The text a headless result gives: the bus's summary whenever it has any character
// (blanks included), else the success message, or "<target> CLI is unavailable" when
// the command failed.
std::string zembHeadlessCommandMessage(const ZembSuiteCommandResult& result, ZembSuiteApp target,
                                       const std::string& enToast, const std::string& trToast,
                                       ZembLanguage language);

// "<target> is not installed": what an open-window command says when it cannot reach its target.
std::string zembNotInstalledMessage(ZembSuiteApp target, ZembLanguage language);

// Opens or toggles a screen of the target, synchronously: the envelope goes straight into
// the target's mailbox; a running target then gets the wake-up notice (and activation when
// bringToFront), an installed one is started from its desktop entry. `onFeedback`, when
// present, gets the success message, or the not-installed message when the target is
// neither running nor installed or the mailbox cannot be written.
void zembDispatchOpenUICommand(ZembSuiteCommandKind kind, ZembSuiteApp target, ZembSuiteApp sender,
                               bool bringToFront, const std::string& enToast, const std::string& trToast,
                               ZembLanguage language, const ZembStatusFeedback& onFeedback);
