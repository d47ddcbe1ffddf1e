#include "ZembKit/ui/AISettings/ZembAIModelRowListModel.hpp"

#include <QStringList>
#include <algorithm>

#include "ZembKit/ui/Credits/ZembCreditsUIFormatter.hpp"

ZembAIModelRowListModel::ZembAIModelRowListModel(QObject* parent) : QAbstractListModel(parent) {}

void ZembAIModelRowListModel::setRows(std::vector<ZembUnifiedModelRowItem> rows, std::vector<bool> selected,
                                      ZembLanguage language, const QColor& accentColor) {
    const bool sameIds = rows.size() == rows_.size() &&
                         std::equal(rows.begin(), rows.end(), rows_.begin(),
                                    [](const auto& next, const auto& shown) { return next.id == shown.id; });
    if (!sameIds)
        beginResetModel();
    rows_ = std::move(rows);
    selected_ = std::move(selected);
    selected_.resize(rows_.size(), false);
    language_ = language;
    accentColor_ = accentColor;
    looks_.assign(rows_.size(), std::nullopt);
    if (!sameIds) {
        endResetModel();
    } else if (!rows_.empty()) {
        emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
    }
}

const ZembAIModelRowLook& ZembAIModelRowListModel::look(int index) const {
    std::optional<ZembAIModelRowLook>& slot = looks_.at(static_cast<std::size_t>(index));
    if (!slot)
        slot = ZembAIModelRowLook::make(rows_[static_cast<std::size_t>(index)],
                                        selected_[static_cast<std::size_t>(index)], language_, accentColor_);
    return *slot;
}

int ZembAIModelRowListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ZembAIModelRowListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole)
        return ZembCreditsUIFormatter::qt(rows_[static_cast<std::size_t>(index.row())].displayName);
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
