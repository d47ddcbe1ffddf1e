/*
 * Declares a widget that keeps plain pointers to its child widgets for later updates, while Qt's
 * parent chain owns and deletes them. The accessors lend those children out without giving up
 * ownership.
 */
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <vector>

class BlocklistsFormState;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class RemoteSubscriptionRow;
class VEZIzarevViewModel;
class ZembGlassButton;
class ZembPrimaryButton;
class ZembSymbolLabel;

// Pasted hosts or Adblock text handed to the view model's import, and the remote list
// subscriptions: the add row, then one row per subscription in stored order.
class RawImportAndRemoteCard final : public QWidget {
    Q_OBJECT

public:
    RawImportAndRemoteCard(VEZIzarevViewModel& viewModel, QColor accent, BlocklistsFormState& form,
                           QWidget* parent = nullptr);

    QPlainTextEdit* pasteEditor() const { return paste_; }
    ZembPrimaryButton* importButton() const { return import_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* urlField() const { return url_; }
    ZembGlassButton* subscribeButton() const { return subscribe_; }
    // These pointers hold only until the next rebuild, which schedules the old rows for deletion
    // and makes new ones.
    const std::vector<RemoteSubscriptionRow*>& rows() const { return rows_; }

private:
    void importPaste();
    void subscribe();
    void showSubscriptions();
    void redrawTexts();

    // Turns null by itself when the view model is destroyed.
    QPointer<VEZIzarevViewModel> viewModel_;
    QColor accent_;
    BlocklistsFormState& form_;
    ZembSymbolLabel* title_ = nullptr;
    QLabel* pasteHint_ = nullptr;
    QPlainTextEdit* paste_ = nullptr;
    ZembPrimaryButton* import_ = nullptr;
    QLabel* remoteTitle_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* url_ = nullptr;
    ZembGlassButton* subscribe_ = nullptr;
    QVBoxLayout* rowsColumn_ = nullptr;
    // Matches the stored subscriptions index for index once showSubscriptions has run.
    std::vector<RemoteSubscriptionRow*> rows_;
};
