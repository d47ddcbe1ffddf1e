#include "ZembDNS/Studio/ZembDNSQueryStreamModel.hpp"

#include <algorithm>

#include "ZembDNS/Studio/ZembDNSRedrawPacer.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

bool contains(std::string_view haystack, const std::string& needle) {
    return lowered(haystack).find(needle) != std::string::npos;
}

bool accepts(QueryLogFilterMode mode, DNSQueryAction action) {
    switch (mode) {
        case QueryLogFilterMode::all: return true;
        case QueryLogFilterMode::blocked: return action == DNSQueryAction::blocked;
        case QueryLogFilterMode::allowed: return action == DNSQueryAction::allowed;
        case QueryLogFilterMode::cached: return action == DNSQueryAction::cached;
        case QueryLogFilterMode::rewritten: return action == DNSQueryAction::rewritten;
    }
    return true;
}

}  // namespace

ZembDNSQueryStreamModel::ZembDNSQueryStreamModel(VEZIzarevViewModel& viewModel, Source source, QObject* parent)
    : QAbstractListModel(parent), viewModel_(&viewModel), source_(std::move(source)) {
    // New entries are shown at a steady pace; a change of the filter or the search shows
    // on the next turn.
    pacer_ = new ZembDNSRedrawPacer([this] { refreshNow(); }, this);
    connect(&viewModel, &VEZIzarevViewModel::queryLogsChanged, pacer_, &ZembDNSRedrawPacer::request);
    connect(&viewModel, &VEZIzarevViewModel::queryFilterChanged, this, &ZembDNSQueryStreamModel::scheduleRefresh);
    // The rows stay; their texts are drawn in the new language.
    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, &ZembDNSQueryStreamModel::repaintAll);
    refreshNow();
}

std::vector<DNSQueryLogEntry> ZembDNSQueryStreamModel::filter(const VEZIzarevViewModel& viewModel, std::size_t limit) {
    const std::string needle = lowered(trimmed(viewModel.querySearchText()));
    std::vector<DNSQueryLogEntry> kept;
    for (const auto& entry : viewModel.queryLogs()) {
        if (kept.size() >= limit)
            break;
        if (!accepts(viewModel.queryFilterMode(), entry.action))
            continue;
        if (needle.empty() || contains(entry.domain, needle) || contains(entry.recordType, needle) ||
            contains(entry.upstreamName, needle) || (entry.matchedRule && contains(*entry.matchedRule, needle)))
            kept.push_back(entry);
    }
    return kept;
}

void ZembDNSQueryStreamModel::scheduleRefresh() {
    if (refreshPending_)
        return;
    refreshPending_ = true;
    QMetaObject::invokeMethod(this, &ZembDNSQueryStreamModel::refreshNow, Qt::QueuedConnection);
}

void ZembDNSQueryStreamModel::refreshNow() {
    refreshPending_ = false;
    if (!viewModel_)
        return;
    std::vector<DNSQueryLogEntry> rows = source_ ? source_(maxRows) : filter(*viewModel_, maxRows);
    if (rows.size() > maxRows)
        rows.resize(maxRows);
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
