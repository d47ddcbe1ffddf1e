#pragma once

// The sections' tests: a card fixture that reads one section as a user sees it (its parts
// by object name, whether they are shown, their texts), sends keys to its widgets, and lets
// no store work outlive the fixture.

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "ZembKit/ui/Credits/ZembCreditsWrappingText.hpp"
#include "ZembKit/ui/Status/ZembStatusCapsuleLabel.hpp"
#include "ZembKit/ui/tests/AISettings/AICardTestFixture.hpp"

// A key pressed and released on the widget.
inline void aiCardKey(QWidget& widget, Qt::Key code, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                      const QString& text = QString()) {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, code, modifiers, text);
        QApplication::sendEvent(&widget, &event);
    }
}

// Each character typed into the widget.
inline void aiCardType(QWidget& widget, const QString& text) {
    for (QChar character : text)
        aiCardKey(widget, Qt::Key_unknown, Qt::NoModifier, QString(character));
}

class AICardSectionTest : public AICardTest {
protected:
    void TearDown() override {
        // A refresh still running works on the fixture's registry and fakes.
        ASSERT_TRUE(zembWaitUntil(
            [this] { return !catalogStore_->isSyncing().get() && !creditsStore_->isRefreshing().get(); }));
        zembFlushEvents();
    }

    virtual QWidget& section() = 0;

    template <class T = QWidget>
    T* find(const char* name) {
        T* found = section().findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    bool exists(const char* name) { return section().findChild<QWidget*>(QString::fromLatin1(name)) != nullptr; }
    bool shown(const char* name) {
        auto* widget = section().findChild<QWidget*>(QString::fromLatin1(name));
        return widget && widget->isVisibleTo(&section());
    }
    QString text(const char* name) {
        const QString objectName = QString::fromLatin1(name);
        if (auto* button = section().findChild<QAbstractButton*>(objectName))
            return button->text();
        if (auto* wrapping = section().findChild<ZembCreditsWrappingText*>(objectName))
            return wrapping->text();
        if (auto* capsule = section().findChild<ZembStatusCapsuleLabel*>(objectName))
            return capsule->text();
        QLabel* label = find<QLabel>(name);
        return label ? label->text() : QString();
    }
};
