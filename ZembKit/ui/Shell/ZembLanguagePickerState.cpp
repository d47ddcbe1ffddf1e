/*
 * Keeps one control's copy of the follow-system flag; nothing here writes the preference.
 */
#include "ZembKit/ui/Shell/ZembLanguagePickerState.hpp"

#include "ZembKit/core/Localization/ZembLanguage.hpp"

ZembLanguagePickerState::ZembLanguagePickerState(QObject* parent)
    : QObject(parent), isFollowingSystem_(ZembLanguage::isFollowingSystem()) {}

void ZembLanguagePickerState::setFollowingSystem(bool following) {
    if (following == isFollowingSystem_)
        return;
    // Assigned before the signal, so a slot that asks isFollowingSystem() gets the new value.
    isFollowingSystem_ = following;
    emit followingSystemChanged(following);
}

void ZembLanguagePickerState::syncFromDefaults() {
    setFollowingSystem(ZembLanguage::isFollowingSystem());
}
