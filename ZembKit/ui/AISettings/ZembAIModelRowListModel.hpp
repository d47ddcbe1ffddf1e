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
// the render's shared rows, never copies) and each row's look and height, with whether the
// setting names it, worked out when the delegate first asks for it: only rows that are
// measured or drawn cost anything. Looks and heights belong to the render's rows, not to the
// filter: a new search over the same rows reuses every one already made, so a keystroke only
// filters. The same rows in the same order and language only report changed data, so the list
// keeps its scroll position and its measured heights over a new render.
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
    // The row's height at a width, measured once per width by `measure`.
    int height(int index, int width, const std::function<int(const ZembAIModelRowLook&)>& measure) const;
    // How many looks have been made since the rows last changed (for tests and tools).
    std::size_t looksMade() const { return looksMade_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The display role is the row's name; the accessible text role its name and chips.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    Rows rows_ = std::make_shared<const std::vector<ZembUnifiedModelRowItem>>();
    std::vector<std::size_t> shown_;
    Selection isSelected_;
    ZembLanguage language_ = ZembLanguage::en;
    QColor accentColor_;
    // Both by position in `rows_`.
    mutable std::vector<std::optional<ZembAIModelRowLook>> looks_;
    mutable std::vector<int> heights_;
    mutable int heightsWidth_ = -1;
    mutable std::size_t looksMade_ = 0;
};
