#pragma once

class QWidget;

// Enables or disables a control that runs a tool (Run Audit, Run Race, Resolve) without
// sending its keyboard focus on. Qt hands the focus of a control being disabled to the
// next one in the chain, and the page scrolls to that one (a field even selects its text):
// here the focus waits on the control's parent, unseen and without scrolling, and comes
// back to the control when it is enabled again, unless the user moved it meanwhile.
void setZembDNSEnabledKeepingFocus(QWidget* control, bool enabled);
