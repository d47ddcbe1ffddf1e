/*
 * Feeds the model browser's list from row data shared with the caller, without copying it. setRows
 * takes over the rows, the shown positions and the selection test, then resets the view or reports
 * changed data if either is needed. After that the readers pull: height calls look for a row not
 * yet measured, and look builds the row's appearance on first request. Both caches are indexed by
 * position in the full row vector, so a list row is first turned into a position through shown_.
 */
#include "ZembKit/ui/AISettings/ZembAIModelRowListModel.hpp"

#include <QStringList>
#include <algorithm>

#include "ZembKit/ui/Credits/ZembCreditsUIFormatter.hpp"
#include "ZembKit/ui/ZembPlainToolTip.hpp"

ZembAIModelRowListModel::ZembAIModelRowListModel(QObject* parent) : QAbstractListModel(parent) {}

void ZembAIModelRowListModel::setRows(Rows rows, std::vector<std::size_t> shown, Selection isSelected,
                                      ZembLanguage language, const QColor& accentColor) {
    // The same rows with the same contents keep their heights: only whether the setting
    // names them can have changed, which redraws them without measuring the list again.
    // A new search over the same rows keeps every look and height already made; over the
    // same rows, the same positions are the same rows.
    const bool sameSource = rows == rows_ && language == language_ && accentColor == accentColor_;
    // The size check must come before std::equal, which walks shown_ as far as shown reaches and
    // would run past a shorter old list. With a different row vector the rows are compared by
    // content: positions {2, 5} now and {0, 3} before match if those rows are equal.
    const bool sameRows =
        language == language_ && shown.size() == shown_.size() &&
        (sameSource ? shown == shown_
                    : std::equal(shown.begin(), shown.end(), shown_.begin(), [&](std::size_t next, std::size_t old) {
                          return (*rows)[next] == (*rows_)[old];
                      }));
    // The comparison above and this call both need the old state: the first reads the old rows_
    // and shown_, and Qt expects beginResetModel before the model's data changes.
    if (!sameRows)
        beginResetModel();
    rows_ = std::move(rows);
    shown_ = std::move(shown);
    isSelected_ = std::move(isSelected);
    language_ = language;
    accentColor_ = accentColor;
    if (!sameSource) {
        looks_.assign(rows_->size(), std::nullopt);
        // -1 marks a height not yet measured. There is one slot for each row of the vector,
        // filtered out or not.
        heights_.assign(rows_->size(), -1);
        looksMade_ = 0;
    }
    if (!sameRows) {
        endResetModel();
    } else if (!shown_.empty() && !sameSource) {
        emit dataChanged(index(0), index(static_cast<int>(shown_.size()) - 1), {Qt::DisplayRole});
    }
}

std::vector<ZembUnifiedModelRowItem> ZembAIModelRowListModel::rows() const {
    std::vector<ZembUnifiedModelRowItem> copies;
    for (std::size_t position : shown_)
        copies.push_back((*rows_)[position]);
    return copies;
}

// The reference points into looks_, so it must not be held across a setRows call that brings other
// rows.
const ZembAIModelRowLook& ZembAIModelRowListModel::look(int index) const {
    std::optional<ZembAIModelRowLook>& slot = looks_.at(shown_.at(static_cast<std::size_t>(index)));
    if (!slot) {
        const ZembUnifiedModelRowItem& shownRow = row(index);
        slot = ZembAIModelRowLook::make(shownRow, isSelected_ && isSelected_(shownRow), language_, accentColor_);
        ++looksMade_;
    }
    return *slot;
}

int ZembAIModelRowListModel::height(int index, int width,
                                    const std::function<int(const ZembAIModelRowLook&)>& measure) const {
    // Heights are kept for one width at a time: asking at 380 after 400 drops those measured at
    // 400.
    if (width != heightsWidth_) {
        std::fill(heights_.begin(), heights_.end(), -1);
        heightsWidth_ = width;
    }
    int& slot = heights_.at(shown_.at(static_cast<std::size_t>(index)));
    if (slot < 0)
        slot = measure(look(index));
    return slot;
}

int ZembAIModelRowListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant ZembAIModelRowListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole)
        return ZembCreditsUIFormatter::qt(row(index.row()).displayName);
    if (role == Qt::ToolTipRole) {
        // The whole name and vendor, which the row may have elided.
        const ZembUnifiedModelRowItem& shown = row(index.row());
        return zembPlainToolTip(ZembCreditsUIFormatter::qt(shown.displayName) + QStringLiteral(" · ") +
                                ZembCreditsUIFormatter::qt(shown.vendor));
    }
    if (role == Qt::AccessibleTextRole) {
        const ZembAIModelRowLook& shown = look(index.row());
        QStringList parts{shown.title};
        for (const ZembAIChip& chip : shown.titleChips)
            parts << chip.text;
        for (const ZembAIChip& chip : shown.chips)
            parts << chip.text;
        return parts.join(QStringLiteral(", "));
    }
    return {};
}
