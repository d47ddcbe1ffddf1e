#pragma once

#include <QAbstractButton>
#include <QColor>
#include <functional>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Telemetry/ZembVirtualMemorySummary.hpp"

// A capsule for a window header that tells whether the RAM application's virtual-memory
// extension is active and what it holds ("VM: Pool 64.00 GB + Swap 1.20 GB"), tinted by
// memory pressure. A tap runs the host's action or, without one, brings the RAM
// application forward (or starts it). Built from its inputs alone and redrawn by setInputs.
class ZembVirtualMemoryHeaderPill : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QString title READ title)
    Q_PROPERTY(QString symbolName READ symbolName)
    Q_PROPERTY(QColor accentColour READ accentColour)

public:
    ZembVirtualMemoryHeaderPill(ZembVirtualMemorySummary summary, ZembLanguage language,
                                std::function<void()> onTap = {}, QWidget* parent = nullptr);

    void setInputs(ZembVirtualMemorySummary summary, ZembLanguage language, std::function<void()> onTap = {});

    // Exactly "critical": danger; else an active extension: violet; else exactly "warning":
    // warning; else cyan.
    static QColor accentColour(const ZembVirtualMemorySummary& summary);
    // "VM ON" / "Sanal Bellek ON", or the label, ": " and the summary's compact badge text.
    static QString title(const ZembVirtualMemorySummary& summary, ZembLanguage language);
    static QString symbolName(const ZembVirtualMemorySummary& summary);

    QString title() const { return text(); }
    QString symbolName() const { return symbolName(summary_); }
    QColor accentColour() const { return accentColour(summary_); }
    QColor fillColour() const;
    QColor borderColour() const;
    QFont symbolFont() const;
    QFont titleFont() const;  // monospaced, semibold

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();
    void tapped();

    ZembVirtualMemorySummary summary_;
    ZembLanguage language_;
    std::function<void()> onTap_;
};
