#pragma once

#include <QObject>
#include <string_view>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ZembKit/core/Feedback/ZembFeedbackKind.hpp"
#include "ZembKit/core/Feedback/ZembFeedbackReceipt.hpp"
#include "ZembKit/core/Feedback/ZembFeedbackScreenshot.hpp"
#include "ZembKit/core/Identity/ZembProductPalette.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Versioning/ZembAppVersion.hpp"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QHBoxLayout;
class ZembFeedbackKindTile;
class ZembFeedbackProminentButton;
class ZembFeedbackPlate;

// Everything that changes while a feedback sheet is shown. Main thread only; every
// change emits changed(), and the sheet redraws from it.
class ZembFeedbackSheetState : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    ZembFeedbackKind kind = ZembFeedbackKind::feature;
    std::string email;
    std::string senderName;
    std::string subject;
    std::string message;
    std::vector<ZembFeedbackScreenshot> screenshots;
    bool isSubmitting = false;
    std::optional<std::string> errorMessage;
    std::optional<std::string> statusHint;
    std::optional<ZembFeedbackReceipt> receipt;

    // Runs a change and tells the sheet once.
    void update(const std::function<void(ZembFeedbackSheetState&)>& change);

signals:
    void changed();
};

// The kit's in-application feedback composer: the kind, the sender, a title and the
// details, up to five screenshots (from disk or the clipboard), sent through
// ZembFeedbackService::submit; a receipt card once the desk answers. The host presents
// it in a window or dialog and dismisses it in onClose; without onClose there is no
// close or Done button.
class ZembFeedbackSheet : public QWidget {
    Q_OBJECT

public:
    // Returns the chosen files' paths, or nothing when the user cancelled.
    using FileChooser = std::function<std::optional<QStringList>(QWidget* parent)>;

    ZembFeedbackSheet(std::string appName, ZembAppVersion version, ZembProductPalette palette, ZembLanguage language,
                      std::optional<std::string> baseURL, std::function<void()> onClose, QWidget* parent = nullptr);

    ZembFeedbackSheetState& state() const { return *state_; }
    ZembLanguage language() const { return language_; }
    // The host passes a new interface language back; the texts and the layout direction
    // follow it, everything entered stays.
    void setLanguage(ZembLanguage language);
    // Replaces the file dialog (PNG, JPEG, WebP and GIF; several at once). For tests.
    void setFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }

    // The page's least size.
    static constexpr QSize minimumPageSize{560, 540};
    // The e-mail field's placeholder in a language.
    static QString emailPlaceholder(ZembLanguage language);

private:
    QString text(std::string_view en, std::string_view tr) const;
    void buildPage();
    QWidget* makeHeader();
    QWidget* makeComposer();
    QWidget* makeKindCard();
    QWidget* makeFieldsCard();
    QWidget* makeScreenshotsCard();
    QWidget* makeErrorBanner();
    QWidget* makeActionRow();
    QWidget* makeReceiptCard();
    void refresh();
    void refreshScreenshots();

    void pasteFromClipboard();
    void pickScreenshotsFromDisk();
    void submitFeedback();
    void sendAnother();

    std::string appName_;
    ZembAppVersion version_;
    ZembProductPalette palette_;
    ZembLanguage language_;
    std::optional<std::string> baseURL_;
    std::function<void()> onClose_;
    ZembFeedbackSheetState* state_;
    FileChooser chooser_;

    QScrollArea* scroll_ = nullptr;
    QWidget* composer_ = nullptr;
    QWidget* receiptCard_ = nullptr;
    std::vector<ZembFeedbackKindTile*> kindTiles_;
    QLineEdit* email_ = nullptr;
    QLineEdit* senderName_ = nullptr;
    QLineEdit* subject_ = nullptr;
    QPlainTextEdit* message_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* screenshotStrip_ = nullptr;
    QHBoxLayout* screenshotRow_ = nullptr;
    std::vector<std::string> shownScreenshotIDs_;
    ZembFeedbackPlate* errorBanner_ = nullptr;
    QLabel* errorText_ = nullptr;
    ZembFeedbackProminentButton* send_ = nullptr;
    QLabel* receiptMessage_ = nullptr;
    QLabel* receiptReference_ = nullptr;
    QLabel* receiptCount_ = nullptr;
};
