#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <string>
#include <vector>

#include "dns-core/forwarder/DNSQueryLogEntry.hpp"

class VEZIzarevQueryLog;
class ZembDNSRedrawPacer;

// The rows of the live query stream: the newest entries that pass the query log's
// filter and search, at most maxRows. Changes of the log or the filter only mark the
// rows stale; they are rebuilt once, on a later turn of the event loop (new entries at
// most about thirty times a second), so a flood of queries never costs a rebuild per
// query. A rebuild reports only the rows whose entry changed (by id), never a reset.
// While held (the pointer is over the rows, or the keyboard works on them) new entries
// wait and are only counted: the rows stay where they are until the hold ends or the
// waiting entries are asked for. A change of the filter or a cleared log shows at once.
class ZembDNSQueryStreamModel final : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr std::size_t maxRows = 150;
    enum Role { EntryRole = Qt::UserRole + 1 };

    explicit ZembDNSQueryStreamModel(VEZIzarevQueryLog& queryLog, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const DNSQueryLogEntry& entry(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    // How many times the rows were rebuilt.
    int refreshCount() const { return refreshCount_; }
    bool isHeld() const { return held_; }
    // Entries newer than the top row that pass the filter and wait for the hold to end,
    // counted as they arrive: more than the log keeps, when that many came.
    int waitingCount() const { return waiting_; }
    // More entries came between two counts than the log keeps: at least waitingCount().
    bool waitingIsLowerBound() const { return waitingIsLowerBound_; }

public slots:
    void scheduleRefresh();
    void refreshNow();
    // Every row changed its look (the language, the rules), not its entry.
    void repaintAll();
    // Ending a hold shows the waiting entries.
    void setHeld(bool held);
    // Shows the waiting entries now; a hold goes on for the entries after them.
    void showWaiting();

signals:
    void refreshed();
    void waitingCountChanged(int count);

private:
    QPointer<VEZIzarevQueryLog> queryLog_;
    std::vector<DNSQueryLogEntry> rows_;
    ZembDNSRedrawPacer* pacer_ = nullptr;
    bool refreshPending_ = false;
    int refreshCount_ = 0;
    bool held_ = false;
    bool filterChanged_ = false;  // the next refresh shows the rows even while held
    int waiting_ = 0;
    bool waitingIsLowerBound_ = false;
    // The newest log entry already shown or counted: the next count starts above it.
    std::string countedUpTo_;
    void setWaiting(int count, bool lowerBound);
    void countNewArrivals();
};
