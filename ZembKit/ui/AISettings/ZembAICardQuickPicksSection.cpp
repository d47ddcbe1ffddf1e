/*
 * Shows up to four suggested models as tiles in a two-column grid, under a title and a chip naming
 * the active model. The constructor makes all the tiles once and hides them; render then refreshes
 * the texts, asks ZembAIQuickPicks for the picks and fills the tile of each pick that exists. The
 * grid is laid out again only if the set of shown tiles changed. A click sends the tile's current
 * row to the card, and resizeEvent limits the chip to the width the title leaves.
 */
#include "ZembKit/ui/AISettings/ZembAICardQuickPicksSection.hpp"

#include "ZembKit/core/Localization/ZembText.hpp"

#include <QGridLayout>
#include <algorithm>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ZembKit/core/AI/Catalog/ZembAIModelSelection.hpp"
#include "ZembKit/core/AI/Catalog/ZembAIQuickPicks.hpp"
#include "ZembKit/ui/AISettings/ZembAIChipLabel.hpp"
#include "ZembKit/ui/AISettings/ZembAIQuickPickTile.hpp"
#include "ZembKit/ui/AISettings/ZembAIUnifiedSettingsCard.hpp"
#include "ZembKit/ui/Credits/ZembCreditsUIFormatter.hpp"
#include "ZembKit/ui/Status/ZembStatusText.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

constexpr int cellSpacing = 8;
// This padding and chipGap are used both to build the layout and in resizeEvent's sum; the two
// uses have to agree, or the chip would get the wrong limit.
constexpr int cardPadding = 16;
constexpr int chipGap = 8;
constexpr int columns = 2;

}  // namespace

ZembAICardQuickPicksSection::ZembAICardQuickPicksSection(ZembAIUnifiedSettingsCard& card) : ZembAICardSection(card) {
    auto* inner = new QWidget;
    auto* stack = new QVBoxLayout(inner);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(11);

    // The title and the chip share the first line; the subtitle runs under both, so the chip
    // has the width the title leaves.
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* header = new QHBoxLayout;
    header->setSpacing(chipGap);
    title_ = new ZembStatusText({}, ZembTextStyle::systemFont(13.5, QFont::Bold), ZembGlassTokens::textPrimary(), 1,
                                Qt::ElideRight, inner);
    title_->setObjectName(QStringLiteral("quickPicksTitle"));
    subtitle_ = new ZembStatusText({}, ZembTextStyle::systemFont(11.5, QFont::Normal), ZembGlassTokens::textSecondary(),
                                   3, Qt::ElideRight, inner);
    subtitle_->setObjectName(QStringLiteral("quickPicksSubtitle"));
    // Wrapped text grows with its lines: a fixed height would keep it to the first.
    subtitle_->setSizePolicy(zembAIWrappingPolicy());
    header->addWidget(title_, 1);
    activeChip_ = new ZembAIChipLabel(ZembTextStyle::systemFont(11, QFont::DemiBold), 9, 4, inner);
    activeChip_->setObjectName(QStringLiteral("activeChip"));
    activeChip_->setElidable(true);
    header->addWidget(activeChip_, 0, Qt::AlignVCenter);
    titles->addLayout(header);
    titles->addWidget(subtitle_);
    stack->addLayout(titles);

    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(cellSpacing);
    grid_->setVerticalSpacing(cellSpacing);
    for (int column = 0; column < columns; ++column) {
        // Equal stretch gives both columns the same share of the width, whatever the length of
        // their texts.
        grid_->setColumnStretch(column, 1);
        grid_->setColumnMinimumWidth(column, 10);
    }
    const char* names[] = {"autoTile", "fastTile", "capableTile", "localTile"};
    // The value indexes both names and tiles_, so names must keep the order of the Tile
    // enumerators.
    for (int which = automatic; which <= local; ++which) {
        auto* tile = new ZembAIQuickPickTile(card.accentColor(), inner);
        tile->setObjectName(QString::fromLatin1(names[which]));
        // Not in the grid yet: without this, a tile whose pick is missing would appear unplaced
        // over the other content.
        tile->hide();
        // The row is read at the time of the click, so a tile filled again by a later render
        // applies its newest model and the connection need not be renewed.
        connect(tile, &QAbstractButton::clicked, this,
                [this, tile] { this->card().applyModelSelection(tile->row()); });
        tiles_[which] = tile;
    }
    stack->addLayout(grid_);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ZembGlassCard(cardPadding, 14, inner, this));
}

// Every text is written anew on each call, which also covers a change of language. The tiles are
// updated in place and keep their identity, so a refresh that shows the same picks does not
// disturb the layout.
void ZembAICardQuickPicksSection::render(const std::vector<ZembUnifiedModelRowItem>& rows, ZembLanguage) {
    ZembAIUnifiedSettingsCard& card = this->card();
    title_->setText(card.t("2. Quick Model Selection", "2. Hızlı Model Seçimi"));
    // The title stays whole; a long active model name is elided in its chip instead.
    title_->setMinimumWidth(title_->sizeHint().width());
    subtitle_->setText(card.t("Not sure which to pick? Auto selects the best model for each task.",
                              "Emin değilseniz Otomatik seçeneği sizin için en uygun modeli seçer."));
    const ZembAIConfig config = card.config();
    const QColor& accent = card.accentColor();
    const std::string activeModel = ZembAIModelSelection::activeLabel(rows, config);
    ZembAIChip active{card.t(zembTemplate("Active: {0}", {activeModel}), zembTemplate("Aktif: {0}", {activeModel})),
                      accent, zembAIWithOpacity(accent, 0.14), zembAIWithOpacity(accent, 0.35)};
    activeChip_->setChip(active);

    // Must stay alive as long as the table below, whose entries refer to the optionals inside it
    // instead of copying them.
    const ZembAIQuickPicks picks = ZembAIQuickPicks::choose(rows);
    struct Pick {
        Tile tile;
        const std::optional<ZembUnifiedModelRowItem>& row;
        QString title;
        QString badge;
        QColor tint;
        QString description;
    };
    // False also when there is no local pick; the texts chosen with it are then unused, since the
    // loop skips that entry.
    const bool localInstalled = picks.local && picks.local->isInstalledLocally;
    // The order here is the order in the grid, read row by row.
    const Pick all[] = {
        {automatic, picks.automatic, card.t("Auto", "Otomatik"), card.t("Recommended", "Önerilen"),
         ZembGlassTokens::success(),
         card.t("Picks fast models for simple tasks and strong models for complex ones.",
                "Basit işlerde hızlı, zor işlerde güçlü modeli sizin yerinize kendi seçer.")},
        {fast, picks.fast, card.t("Fast & Economical", "Hızlı & Ekonomik"), card.t("Everyday", "Günlük"),
         ZembGlassTokens::accentCyan(),
         card.t("Great for summaries, quick answers, and everyday tasks.",
                "Özetleme, hızlı yanıtlar ve günlük kullanım için ideal.")},
        {capable, picks.capable, card.t("Most Capable", "En Güçlü"), card.t("Detailed", "Detaylı"), accent,
         card.t("Best for deep analysis, coding, and complex multi-step work.",
                "Detaylı analiz, kodlama ve karmaşık görevler için.")},
        {local, picks.local, card.t("Free (Local)", "Ücretsiz (Yerel)"),
         localInstalled ? card.t("Ready on this computer", "Bu bilgisayarda hazır") : card.t("Offline", "Çevrimdışı"),
         ZembGlassTokens::success(),
         localInstalled ? card.t("Runs right on your computer with zero credits.",
                                 "Kredi harcamadan doğrudan bilgisayarınızda çalışır.")
                        : card.t("Runs free on your computer when Ollama is open.",
                                 "Ollama kuruluysa kredi harcamadan bilgisayarınızda ücretsiz çalışır.")},
    };

    std::vector<ZembAIQuickPickTile*> shown;
    for (const Pick& pick : all) {
        ZembAIQuickPickTile* tile = tiles_[pick.tile];
        if (!pick.row)
            continue;
        const bool selected = card.isRowSelected(*pick.row);
        // The selected mark replaces the pick's own badge, so a tile shows one or the other.
        ZembAIChip badge = selected ? ZembAIChip::tinted(QStringLiteral("✓ ") + card.t("Selected", "Seçili"),
                                                         ZembGlassTokens::success(), 0.15)
                                    : ZembAIChip::tinted(pick.badge, pick.tint, 0.15);
        tile->setContent({pick.title, std::move(badge), pick.description, *pick.row, selected});
        shown.push_back(tile);
    }
    // Compares the tiles, not their content: a new model or badge in the same tiles needs no new
    // layout, as setContent has already passed it on.
    if (shown != shown_) {
        // All tiles are taken out first, so none keeps its old cell when it moves or drops out.
        for (ZembAIQuickPickTile* tile : tiles_) {
            grid_->removeWidget(tile);
            tile->hide();
        }
        // A missing pick leaves no gap: the following tiles move up one cell.
        for (std::size_t cell = 0; cell < shown.size(); ++cell) {
            // With three picks, cells 0, 1 and 2 become row 0 column 0, row 0 column 1 and row 1
            // column 0.
            grid_->addWidget(shown[cell], static_cast<int>(cell) / columns, static_cast<int>(cell) % columns);
            shown[cell]->show();
        }
        shown_ = std::move(shown);
    }
}

void ZembAICardQuickPicksSection::resizeEvent(QResizeEvent* event) {
    ZembAICardSection::resizeEvent(event);
    // The chip takes what the whole title leaves on its line and elides past that.
    const int line = width() - 2 * cardPadding;
    // At a width of 400 the line has 400 - 32 = 368; a title of 180 and the gap of 8 leave 180 for
    // the chip. The chip's own minimum is the lower bound, so a narrow card cannot push the limit
    // below it or under zero. The title's share is the minimum width that render sets.
    activeChip_->setMaximumWidth(
        std::max(activeChip_->minimumSizeHint().width(), line - title_->minimumWidth() - chipGap));
}
