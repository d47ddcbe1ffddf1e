/*
 * Starts the security audit and shows its report as a list of checks. The run button only calls
 * the resolver tools; their change signal brings the running state and the report back through
 * redraw(), which also follows a change of language. redraw() refreshes the header each time but
 * leaves the check rows to rebuildChecks(), called only when the report or the language differs
 * from the one last drawn. The header's chip appears only when the report names the resolver it
 * observed.
 */
#include "ZembDNS/Tabs/EncryptedDNS/SecurityAuditCard.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSCardParts.hpp"
#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSWidgets.hpp"
#include "ZembKit/ui/ZembSpinner.hpp"
#include "ZembDNS/Widgets/ZembDNSBusyControl.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

using namespace EncryptedDNSCardParts;

namespace {

// The symbol is not owned: it must point to text that outlives the mark, as the string literals in
// mark() do.
struct StatusMark {
    const char* symbol;
    QColor colour;
};

// Gives each status its own symbol as well as its own colour, so the result can be told without
// relying on colour.
StatusMark mark(DNSSecurityAuditCheck::Status status) {
    switch (status) {
        case DNSSecurityAuditCheck::Status::passed: return {"checkmark.circle.fill", ZembGlassTokens::success()};
        case DNSSecurityAuditCheck::Status::warning:
            return {"exclamationmark.triangle.fill", ZembGlassTokens::warning()};
        case DNSSecurityAuditCheck::Status::failed: return {"xmark.octagon.fill", ZembGlassTokens::danger()};
    }
    // Reached only by a status outside the three listed; the row then gets the muted colour and no
    // named symbol.
    return {"", ZembGlassTokens::textMuted()};
}

}  // namespace

SecurityAuditCard::SecurityAuditCard(VEZIzarevViewModel& viewModel, QColor accent, QWidget* parent)
    : QWidget(parent), viewModel_(&viewModel), accent_(accent) {
    setObjectName(QStringLiteral("SecurityAuditCard"));
    ZembDNSTabCard card = makeZembDNSTabCard(this, "shield.checkered", 16, 12);
    title_ = card.title;
    QWidget* content = card.card->content();

    description_ = titleWithDescription(card, 2, "auditDescription");
    // The value starts empty because the address is known only from a report; redraw() sets it,
    // together with the caption in the current language, before it matters.
    egress_ = new EncryptedDNSChip(QStringLiteral("EGRESS"), QString(), accent, content);
    egress_->setObjectName(QStringLiteral("egressChip"));
    card.header->addWidget(egress_);
    spinner_ = new ZembSpinner(ZembGlassTokens::textPrimary(), 14, content);
    spinner_->setObjectName(QStringLiteral("auditSpinner"));
    card.header->addWidget(spinner_);
    runButton_ = new ZembGlassButton(QString(), true, content);
    runButton_->setObjectName(QStringLiteral("runAuditButton"));
    connect(runButton_, &QAbstractButton::clicked, this, [this] {
        if (viewModel_)
            viewModel_->resolverTools().runSecurityAudit();
    });
    card.header->addWidget(runButton_);

    // A separate container lets redraw() hide all checks at once while there is no report.
    checkList_ = new QWidget(content);
    checkList_->setObjectName(QStringLiteral("auditChecks"));
    checkRows_ = new QVBoxLayout(checkList_);
    checkRows_->setContentsMargins(0, 0, 0, 0);
    checkRows_->setSpacing(6);
    card.column->addWidget(checkList_);

    // Unlike the race card, this one does not listen for configuration changes, as nothing it
    // draws is read from the configuration.
    connect(&viewModel.resolverTools(), &VEZIzarevResolverTools::resolverToolsChanged, this,
            &SecurityAuditCard::redraw);
    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, &SecurityAuditCard::redraw);
    // Has to follow the creation of the widgets and of checkRows_, which it uses without null
    // checks.
    redraw();
}

void SecurityAuditCard::redraw() {
    if (!viewModel_)
        return;
    const VEZIzarevViewModel& vm = *viewModel_;
    const ZembLanguage language = vm.language();
    const bool running = vm.resolverTools().isRunningAudit();
    title_->setText(text(language, "Encrypted DNS & DNSSEC Security Audit", "Şifreli DNS & DNSSEC Güvenlik Denetimi"));
    setZembDNSLabelText(description_,
                        text(language,
                             "Verifies live DoH/DoT reachability, EDNS0 DNSSEC AD validation, local UDP+TCP binding, "
                             "blocklist enforcement, and system DNS.",
                             "Canlı DoH/DoT erişimini, EDNS0 DNSSEC AD imzasını, yerel UDP+TCP dinleyicisini, engel "
                             "motorunu ve sistem DNS durumunu doğrular."));
    // Disabled during an audit, so a second one cannot be started from this card before the first
    // is reported as finished.
    setZembDNSEnabledKeepingFocus(runButton_, !running);
    // While an audit runs the spinner stands in for the shield symbol; both switch on the same
    // flag.
    runButton_->setSymbol(running ? std::string() : std::string("checkmark.shield.fill"));
    runButton_->setText(running ? text(language, "Auditing...", "Denetleniyor...")
                                : text(language, "Run Audit", "Denetimi Başlat"));
    spinner_->setVisible(running);
    const auto& report = vm.resolverTools().securityAuditReport();
    // Two things can be absent, the report and the address inside it. Both are tested before the
    // dereference below; a hidden chip simply keeps its last value.
    const bool egress = report && report->observedResolverIP;
    egress_->setVisible(egress);
    if (egress)
        egress_->set(text(language, "EGRESS", "ÇIKIŞ"), QString::fromStdString(*report->observedResolverIP), accent_);
    // Depends on the report alone, not on the running state: as long as the tools hold an earlier
    // report, its checks stay visible during a new audit.
    checkList_->setVisible(report.has_value());
    // A report that disappears also counts as a difference, so the old rows are removed and not
    // just hidden. Language matters because the titles and details are fetched as finished text
    // when a row is built.
    if (report != shownReport_ || language != shownLanguage_)
        rebuildChecks();
}

// Expects a live view model, which redraw() has checked before calling.
void SecurityAuditCard::rebuildChecks() {
    const VEZIzarevViewModel& vm = *viewModel_;
    // Report and language are recorded before the early return below, so an absent report is
    // remembered too and does not trigger a rebuild on each redraw.
    shownReport_ = vm.resolverTools().securityAuditReport();
    shownLanguage_ = vm.language();
    // The layout gives up each item but owns no widgets, so row and item are deleted separately;
    // the symbol and both labels go with their row.
    while (QLayoutItem* item = checkRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Stands after the clearing loop on purpose: without a report the list must end up empty, not
    // keep the previous checks.
    if (!shownReport_)
        return;
    // Rows appear in the order of the report's checks.
    for (const DNSSecurityAuditCheck& check : shownReport_->checks) {
        QWidget* row = surfaceBlock(checkList_, "auditCheckRow", 8);
        row->setProperty("checkID", QString::fromStdString(check.id));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 7, 10, 7);
        line->setSpacing(10);
        const StatusMark status = mark(check.status);
        auto* symbol = new ZembSymbolLabel(status.symbol, QString(), ZembTextStyle::systemFont(13, QFont::Normal),
                                           status.colour, row);
        symbol->setObjectName(QStringLiteral("checkStatus"));
        // The fixed width makes the titles start at the same place in each row, whatever symbol
        // stands before them.
        symbol->setFixedWidth(18);
        line->addWidget(symbol, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* title = label(row, 12, QFont::DemiBold, ZembGlassTokens::textPrimary());
        title->setObjectName(QStringLiteral("checkTitle"));
        // Wrapping lets a long title or detail make the row taller instead of forcing the card
        // wider.
        title->setWordWrap(true);
        title->setText(QString::fromStdString(check.title(shownLanguage_)));
        QLabel* detail = label(row, 11, QFont::Normal, ZembGlassTokens::textSecondary());
        detail->setObjectName(QStringLiteral("checkDetail"));
        detail->setWordWrap(true);
        detail->setText(QString::fromStdString(check.detail(shownLanguage_)));
        texts->addWidget(title);
        texts->addWidget(detail);
        // The text column takes what the symbol leaves: in a row 400 wide, 400 - 20 margins - 18
        // symbol - 10 spacing = 352.
        line->addLayout(texts, 1);
        checkRows_->addWidget(row);
    }
}
