#pragma once

#include <QObject>
#include <QString>

#include <array>

// What is typed into the Rules tab's fields. Made with the tab and gone with it, so every
// visit starts with empty fields and the rewrite target "127.0.0.1".
class BlocklistsFormState final : public QObject {
    Q_OBJECT

public:
    enum Field {
        newBlockRuleInput,
        newAllowRuleInput,
        newRewritePattern,
        newRewriteIP,
        pasteImportText,
        newRemoteName,
        newRemoteURL,
    };
    static constexpr int fieldCount = 7;

    explicit BlocklistsFormState(QObject* parent = nullptr) : QObject(parent) {
        values_[newRewriteIP] = QStringLiteral("127.0.0.1");
    }

    const QString& value(Field field) const { return values_[field]; }
    void setValue(Field field, const QString& value) {
        if (values_[field] == value)
            return;
        values_[field] = value;
        emit valueChanged(field);
    }

signals:
    void valueChanged(BlocklistsFormState::Field field);

private:
    std::array<QString, fieldCount> values_;
};
