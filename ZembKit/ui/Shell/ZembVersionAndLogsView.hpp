#pragma once

#include <QObject>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZembKit/core/Identity/ZembProductPalette.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "ZembKit/core/Versioning/ZembAppVersion.hpp"
#include "ZembKit/core/Versioning/ZembReleaseLogRecord.hpp"

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class ZembGlassButton;

// What the version-and-logs viewer shows; lives as long as the viewer.
class ZembVersionLogsViewState : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // debug is the filter "All".
    ZembLogLevel selectedMinLevel = ZembLogLevel::debug;
    // Newest first.
    std::vector<ZembLogEntry> entries;
    // In the order received.
    std::vector<ZembReleaseLogRecord> releases;
    // Set by the first copy, for the rest of the viewer's life.
    bool copiedToast = false;

signals:
    void entriesChanged();
    void releasesChanged();
    void copiedToastChanged();
};

// An application's version, its release history and its own runtime log with a level
// filter and the actions copy, refresh, reveal folder and clear. Given a close action it
// is framed for a sheet: the product's ground, a header with brand mark, title and close
// button, and Escape to close. Reloads each time it is shown. Main thread only.
class ZembVersionAndLogsView : public QWidget {
    Q_OBJECT

public:
    ZembVersionAndLogsView(std::string appName, ZembAppVersion version, std::shared_ptr<ZembAppLogger> logger,
                           ZembProductPalette palette, ZembLanguage language,
                           std::vector<ZembReleaseLogRecord> fallbackReleases, std::function<void()> onClose = {},
                           QWidget* parent = nullptr);

    ZembVersionLogsViewState& uiState() { return *uiState_; }
    bool isSheet() const { return static_cast<bool>(onClose_); }
    const std::string& appName() const { return appName_; }
    ZembLanguage language() const { return language_; }
    // The host passes a new interface language back; the texts follow it, the filter,
    // the lists and the copy state stay.
    void setLanguage(ZembLanguage language);

    // For a host page that scrolls itself: the view gives up its own scroll area and its
    // margins, so the page has one scroll bar and the view's cards line up with the page's.
    void embedInScrollingPage();
    bool isEmbedded() const { return body_ && !scroll_; }

    // Where the release history is read (the kit's resources by default).
    void setReleaseResourceDirectory(std::optional<std::filesystem::path> directory);

    void reloadAll();
    void reloadEntries();
    void selectMinLevel(ZembLogLevel level);
    void copyLog();
    void clearLog();
    void revealLogFolder();

    static constexpr int entryLimit = 120;
    static constexpr int copyLimit = 250;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString text(std::string_view en, std::string_view tr) const;
    void buildContent();
    QWidget* makeHeader();
    QWidget* makeVersionCard();
    QWidget* makeReleaseCard();
    QWidget* makeLogCard();
    ZembGlassButton* makeButton(const QString& label, const char* symbol, const char* name);
    void showReleases();
    void showEntries();
    void showCopyText();

    std::string appName_;
    ZembAppVersion version_;
    std::shared_ptr<ZembAppLogger> logger_;
    ZembProductPalette palette_;
    ZembLanguage language_;
    std::vector<ZembReleaseLogRecord> fallbackReleases_;
    std::function<void()> onClose_;
    std::optional<std::optional<std::filesystem::path>> releaseDirectory_;
    ZembVersionLogsViewState* uiState_;

    QScrollArea* scroll_ = nullptr;  // none once embedded
    QWidget* body_ = nullptr;
    QVBoxLayout* releaseList_ = nullptr;
    QVBoxLayout* entryList_ = nullptr;
    ZembGlassButton* copyButton_ = nullptr;
    std::vector<ZembGlassButton*> levelButtons_;
};
