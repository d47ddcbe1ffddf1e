#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QStringList>

#include "dns-core/upstream/DNSUpstreamPreset.hpp"

// One preset tile of the upstream grid: name (with a check mark when selected), badge and a
// two-line subtitle, inset 11 on a rounded rectangle of radius 11: accent at 0.2 with an
// accent border at 0.75 when selected, surface1 with borderSubtle otherwise. A click is
// reported also when the tile is already selected.
class EncryptedDNSPresetTile final : public QAbstractButton {
    Q_OBJECT

public:
    EncryptedDNSPresetTile(DNSUpstreamPreset preset, QColor accent, QWidget* parent = nullptr);

    DNSUpstreamPreset preset() const { return preset_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    // The tagline under the name, in the user's language.
    QString badge() const { return badge_; }
    void setBadge(const QString& badge);
    QString subtitle() const { return subtitle_; }
    // The name and the tagline each fit their line, and the subtitle its two lines, at the
    // tile's present width: nothing is cut with an ellipsis.
    bool showsWholeTexts() const;
    void setSubtitle(const QString& subtitle);
    // The subtitle's lines at the tile's present width, the last of at most `maximum` holding
    // the rest; Japanese breaks between phrases, never inside a word (トラッ|カー).
    QStringList subtitleLines(int maximum = 2) const;
    QColor badgeColour() const;
    QColor fillColour() const;
    QColor borderColour() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DNSUpstreamPreset preset_;
    QColor accent_;
    bool selected_ = false;
    QString badge_;
    QString subtitle_;
};
