#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ZembKit/core/AI/Catalog/ZembUnifiedModelRowItem.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/ui/AISettings/ZembAIModelRowLook.hpp"

// The model browser's rows for the list view: the filtered rows of one render (positions in
// the render's shared rows, never copies) and each row's look, with whether the setting names
// it, worked out when the delegate first asks for it: only rows that are measured or drawn
// cost anything. The same rows in the same order and language only report changed data, so
// the list keeps its scroll position and its measured heights over a new render.
class ZembAIModelRowListModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit ZembAIModelRowListModel(QObject* parent = nullptr);

    using Rows = std::shared_ptr<const std::vector<ZembUnifiedModelRowItem>>;
    using Selection = std::function<bool(const ZembUnifiedModelRowItem&)>;

    // `shown` are positions in `rows`, in order.
    void setRows(Rows rows, std::vector<std::size_t> shown, Selection isSelected, ZembLanguage language,
                 const QColor& accentColor);

    const ZembUnifiedModelRowItem& row(int index) const { return (*rows_)[shown_.at(static_cast<std::size_t>(index))]; }
    // The shown rows, copied (for tests and tools).
    std::vector<ZembUnifiedModelRowItem> rows() const;
    const ZembAIModelRowLook& look(int index) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The display role is the row's name; the accessible text role its name and chips.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    Rows rows_ = std::make_shared<const std::vector<ZembUnifiedModelRowItem>>();
    std::vector<std::size_t> shown_;
    Selection isSelected_;
    ZembLanguage language_ = ZembLanguage::en;
    QColor accentColor_;
    mutable std::vector<std::optional<ZembAIModelRowLook>> looks_;
};
