#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <optional>
#include <vector>

#include "ZembKit/core/AI/Catalog/ZembUnifiedModelRowItem.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/ui/AISettings/ZembAIModelRowLook.hpp"

// The model browser's rows for the list view: the filtered rows of one render, whether the
// setting names each, and each row's look, worked out when the delegate first asks for it
// (only rows that are measured or drawn cost anything). The same rows in the same order
// only report changed data, so the list keeps its scroll position over a new render.
class ZembAIModelRowListModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit ZembAIModelRowListModel(QObject* parent = nullptr);

    void setRows(std::vector<ZembUnifiedModelRowItem> rows, std::vector<bool> selected, ZembLanguage language,
                 const QColor& accentColor);

    const ZembUnifiedModelRowItem& row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
    const std::vector<ZembUnifiedModelRowItem>& rows() const { return rows_; }
    const ZembAIModelRowLook& look(int index) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The display role is the row's name; the accessible text role its name and chips.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<ZembUnifiedModelRowItem> rows_;
    std::vector<bool> selected_;
    ZembLanguage language_ = ZembLanguage::en;
    QColor accentColor_;
    mutable std::vector<std::optional<ZembAIModelRowLook>> looks_;
};
