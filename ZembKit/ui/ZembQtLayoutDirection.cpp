/*
 * Maps a language's reading direction to Qt's and applies it to one widget or to the whole
 * application. followInterfaceLanguage() creates a child of the owner that sets the application's
 * direction at once, then again after each language notification, handing the change over to the
 * application object's thread. Its destructor removes the observer.
 */
#include "ZembKit/ui/ZembQtLayoutDirection.hpp"

#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "ZembKit/core/Platform/ZembNotificationCenter.hpp"

namespace {

// Holds the language observer for as long as its owner lives.
class LanguageDirectionFollower final : public QObject {
public:
    explicit LanguageDirectionFollower(QObject& owner) : QObject(&owner) {
        QGuiApplication::setLayoutDirection(ZembQtLayoutDirection::of(ZembLanguage::current()));
        // A call may still be queued when this object is gone, so the lambdas capture a QPointer,
        // which turns null then, and not this.
        const QPointer<LanguageDirectionFollower> weak(this);
        token_ = ZembNotificationCenter::defaultCenter().addObserver(
            std::string(zembLanguageDidChange), [weak](const ZembNotification& notification) {
                // The pointer form of any_cast gives null where the object holds no ZembLanguage,
                // instead of throwing; the current language then stands in.
                const ZembLanguage* posted = std::any_cast<ZembLanguage>(&notification.object);
                const ZembLanguage language = posted ? *posted : ZembLanguage::current();
                // Posted on any thread; widgets are only touched on the main thread.
                if (QCoreApplication* application = QCoreApplication::instance())
                    QMetaObject::invokeMethod(application, [weak, language] {
                        if (weak)
                            QGuiApplication::setLayoutDirection(ZembQtLayoutDirection::of(language));
                    });
            });
    }
    ~LanguageDirectionFollower() override { ZembNotificationCenter::defaultCenter().removeObserver(token_); }

private:
    ZembNotificationCenter::Token token_ = 0;
};

}  // namespace

namespace ZembQtLayoutDirection {

Qt::LayoutDirection of(ZembLanguage language) {
    return language.layoutDirection() == ZembLayoutDirection::rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
}

void apply(QWidget& widget, ZembLanguage language) {
    const Qt::LayoutDirection direction = of(language);
    // A widget that merely inherits the right direction is set all the same: without the attribute
    // it would turn with its parent.
    if (widget.layoutDirection() != direction || !widget.testAttribute(Qt::WA_SetLayoutDirection))
        widget.setLayoutDirection(direction);
}

void keepLeftToRight(QWidget& widget) {
    widget.setLayoutDirection(Qt::LeftToRight);
}

QString leftToRightRun(const QString& text) {
    // LEFT-TO-RIGHT ISOLATE … POP DIRECTIONAL ISOLATE.
    return QChar(0x2066) + text + QChar(0x2069);
}

void followInterfaceLanguage(QObject& owner) {
    // The owner, as its QObject parent, deletes it.
    new LanguageDirectionFollower(owner);
}

}  // namespace ZembQtLayoutDirection
