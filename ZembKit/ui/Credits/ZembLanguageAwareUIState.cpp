/*
 * Turns language change notices into a queued Qt signal on the main thread, and gives views their
 * display language and two-language texts.
 */
#include "ZembKit/ui/Credits/ZembLanguageAwareUIState.hpp"

#include <QCoreApplication>
#include <QPointer>

#include "ZembKit/core/Localization/ZembText.hpp"

ZembLanguageAwareUIState::ZembLanguageAwareUIState(QObject* parent) : QObject(parent) {
    // The callback holds this pointer instead of the object, as a queued call can outlive it.
    // Without an application object the notice is dropped.
    QPointer<ZembLanguageAwareUIState> weak(this);
    observer_ = ZembNotificationCenter::defaultCenter().addObserver(
        std::string(zembLanguageDidChange), [weak](const ZembNotification&) {
            // The bump runs on the main thread after the poster has returned; the weak
            // pointer is read there, so a state gone by then is left alone.
            if (QCoreApplication* application = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    application,
                    [weak] {
                        if (!weak)
                            return;
                        // Counted up before the signal, so a slot that reads languageRevision()
                        // sees the number it was passed.
                        ++weak->languageRevision_;
                        emit weak->languageRevisionChanged(weak->languageRevision_);
                    },
                    Qt::QueuedConnection);
        });
}

ZembLanguageAwareUIState::~ZembLanguageAwareUIState() {
    // A token of 0 stands for no registration.
    if (observer_ != 0)
        ZembNotificationCenter::defaultCenter().removeObserver(observer_);
}

ZembLanguage ZembLanguageAwareUIState::displayLanguage(std::optional<ZembLanguage> languageOverride) const {
    // Read afresh on each call, never stored.
    return languageOverride ? *languageOverride : ZembLanguage::current();
}

QString zembCreditsText(std::string_view en, std::string_view tr, ZembLanguage language) {
    return QString::fromStdString(zembText(en, tr, std::nullopt, language));
}
