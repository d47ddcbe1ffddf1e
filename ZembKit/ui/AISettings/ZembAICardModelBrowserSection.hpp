#pragma once

#include <QPointer>
#include <vector>

#include "ZembKit/ui/AISettings/ZembAICardSection.hpp"

class ZembAICategoryPill;
class ZembAIDisclosureCard;
class ZembAIModelRowListView;
class ZembAIModelSearchField;
class ZembStatusText;

// The third section: a collapsible browser of every model row with a search field, the
// seven category pills and the list of matching rows (or a line saying none match). Its
// title counts all rows, whatever the search. Built only while expanded.
class ZembAICardModelBrowserSection : public ZembAICardSection {
    Q_OBJECT

public:
    explicit ZembAICardModelBrowserSection(ZembAIUnifiedSettingsCard& card);

    void render(const std::vector<ZembUnifiedModelRowItem>& rows, ZembLanguage language) override;
    // The search or the category changed: filters the rows of the last render again, reusing
    // every row already measured; nothing is built anew.
    void refilter();

    ZembAIDisclosureCard& disclosure() const { return *disclosure_; }
    // While expanded: the parts of the content; else null.
    ZembAIModelSearchField* searchField() const;
    std::vector<ZembAICategoryPill*> pills() const;
    ZembAIModelRowListView* list() const;
    ZembStatusText* emptyText() const;

private:
    QWidget* makeContent();

    ZembAIDisclosureCard* disclosure_;
    QPointer<ZembAIModelSearchField> searchField_;
    std::vector<QPointer<ZembAICategoryPill>> pills_;
    QPointer<ZembAIModelRowListView> list_;
    QPointer<ZembStatusText> emptyText_;
};
