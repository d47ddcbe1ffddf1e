#include "ZembDNS/Studio/ZembDNSQueryStreamModel.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "ZembDNS/Studio/ZembDNSRedrawPacer.hpp"
#include "ZembDNS/ViewModel/VEZIzarevQueryLog.hpp"

ZembDNSQueryStreamModel::ZembDNSQueryStreamModel(VEZIzarevQueryLog& queryLog, QObject* parent)
    : QAbstractListModel(parent), queryLog_(&queryLog) {
    // New entries are shown at a steady pace; a change of the filter or the search shows
    // on the next turn.
    pacer_ = new ZembDNSRedrawPacer([this] { refreshNow(); }, this);
    connect(&queryLog, &VEZIzarevQueryLog::queryLogsChanged, pacer_, &ZembDNSRedrawPacer::request);
    connect(&queryLog, &VEZIzarevQueryLog::queryFilterChanged, this, [this] {
        filterChanged_ = true;
        scheduleRefresh();
    });
    refreshNow();
}

void ZembDNSQueryStreamModel::setHeld(bool held) {
    if (held_ == held)
        return;
    held_ = held;
    if (!held_ && waiting_ > 0)
        refreshNow();
}

void ZembDNSQueryStreamModel::showWaiting() {
    const bool held = held_;
    held_ = false;
    refreshNow();
    held_ = held;
}

void ZembDNSQueryStreamModel::setWaiting(int count, bool lowerBound) {
    if (waiting_ == count && waitingIsLowerBound_ == lowerBound)
        return;
    waiting_ = count;
    waitingIsLowerBound_ = lowerBound;
    emit waitingCountChanged(count);
}

void ZembDNSQueryStreamModel::countNewArrivals() {
    // The log keeps only its newest entries: the waiting ones are counted at each refresh,
    // from the last one counted, so a long hold is counted whole. Newest first.
    const std::deque<DNSQueryLogEntry>& entries = queryLog_->entries();
    int added = 0;
    bool reached = false;
    for (const DNSQueryLogEntry& entry : entries) {
        if (entry.id == countedUpTo_) {
            reached = true;
            break;
        }
        if (queryLog_->accepts(entry))
            ++added;
    }
    countedUpTo_ = entries.front().id;
    // Entries that came and went out of the log before this count are not known.
    const int total = added > std::numeric_limits<int>::max() - waiting_ ? std::numeric_limits<int>::max()
                                                                         : waiting_ + added;
    setWaiting(total, waitingIsLowerBound_ || !reached);
}

void ZembDNSQueryStreamModel::scheduleRefresh() {
    if (refreshPending_)
        return;
    refreshPending_ = true;
    QMetaObject::invokeMethod(this, &ZembDNSQueryStreamModel::refreshNow, Qt::QueuedConnection);
}

void ZembDNSQueryStreamModel::refreshNow() {
    refreshPending_ = false;
    if (!queryLog_)
        return;
    const bool filterChanged = std::exchange(filterChanged_, false);
    // Held rows stay as they are; a cleared log or another filter is the user's own doing.
    if (held_ && !filterChanged && !rows_.empty() && !queryLog_->entries().empty()) {
        countNewArrivals();
        return;
    }
    setWaiting(0, false);
    countedUpTo_ = queryLog_->entries().empty() ? std::string() : queryLog_->entries().front().id;
    std::vector<DNSQueryLogEntry> rows = queryLog_->filtered(maxRows);
    // Rows are slots (row 0 the newest shown entry): a refresh reports the slots whose
    // entry changed, and rows added or dropped at the end. A view then repaints only the
    // rows that differ and keeps its layout, where a reset would lay out and paint every
    // row again for each batch of queries.
    const std::size_t common = std::min(rows.size(), rows_.size());
    std::size_t firstChanged = common;
    std::size_t lastChanged = 0;
    for (std::size_t i = 0; i < common; ++i) {
        if (rows[i].id != rows_[i].id) {
            firstChanged = std::min(firstChanged, i);
            lastChanged = i;
        }
    }
    if (rows.size() < rows_.size()) {
        beginRemoveRows({}, static_cast<int>(rows.size()), static_cast<int>(rows_.size()) - 1);
        rows_.resize(rows.size());
        endRemoveRows();
    }
    std::vector<DNSQueryLogEntry> added(std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(common)),
                                        std::make_move_iterator(rows.end()));
    rows.resize(common);
    rows_ = std::move(rows);
    if (firstChanged < common)
        emit dataChanged(index(static_cast<int>(firstChanged)), index(static_cast<int>(lastChanged)));
    if (!added.empty()) {
        beginInsertRows({}, static_cast<int>(common), static_cast<int>(common + added.size()) - 1);
        rows_.insert(rows_.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
        endInsertRows();
    }
    ++refreshCount_;
    emit refreshed();
}

void ZembDNSQueryStreamModel::repaintAll() {
    if (!rows_.empty())
        emit dataChanged(index(0), index(rowCount() - 1));
}

int ZembDNSQueryStreamModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ZembDNSQueryStreamModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const DNSQueryLogEntry& row = entry(index.row());
    if (role == Qt::DisplayRole)
        return QString::fromStdString(row.domain);
    return {};
}
