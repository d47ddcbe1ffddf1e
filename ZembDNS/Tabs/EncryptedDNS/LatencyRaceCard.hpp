#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <vector>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "dns-core/diagnostics/DNSBenchmarkResult.hpp"

class QLabel;
class QVBoxLayout;
class EncryptedDNSLatencyBar;
class ZembSpinner;
class VEZIzarevViewModel;
class ZembGlassButton;
class ZembPrimaryButton;
class ZembSymbolLabel;

// The latency race card: run the race, switch to the fastest preset, and one ranked row
// per raced upstream (the presets, and the custom upstream in use) with its bar on the
// scale of the whole race and a select button. A race nobody answered says so and ranks
// and offers nothing. The rows of the last race stay usable while a new one runs.
class LatencyRaceCard final : public QWidget {
    Q_OBJECT

public:
    LatencyRaceCard(VEZIzarevViewModel& viewModel, QColor accent, QWidget* parent = nullptr);

    // The parts of one result row, in the results' order.
    struct Row {
        QWidget* row;
        QLabel* rank;
        QLabel* name;
        EncryptedDNSLatencyBar* bar;
        QLabel* latency;
        ZembGlassButton* select;  // none when no upstream answered
    };
    const std::vector<Row>& rows() const { return rows_; }

private:
    void redraw();
    void rebuildRows();
    QColor toneColour(const DNSBenchmarkResult& result, int rank) const;

    QPointer<VEZIzarevViewModel> viewModel_;
    QColor accent_;
    ZembSymbolLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    ZembGlassButton* fastestButton_ = nullptr;
    ZembSpinner* spinner_ = nullptr;
    ZembPrimaryButton* runButton_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QLabel* outcome_ = nullptr;
    QWidget* rowList_ = nullptr;
    QVBoxLayout* rowLayout_ = nullptr;
    std::vector<Row> rows_;
    std::vector<DNSBenchmarkResult> shownResults_;
    ZembLanguage shownLanguage_ = ZembLanguage::en;
    bool built_ = false;
};
