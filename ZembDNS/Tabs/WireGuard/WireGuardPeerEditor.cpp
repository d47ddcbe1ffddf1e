/*
 * Edits the first peer of the view model's draft through three line edits. Each change copies the
 * whole draft, alters one value and hands the draft back. Key and endpoint do this on every
 * keystroke, while the keepalive waits until editing ends, because half-typed text may not be a
 * number. In the other direction showPeer() fills the fields from a peer.
 */
#include "ZembDNS/Tabs/WireGuard/WireGuardPeerEditor.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ZembDNS/Tabs/WireGuard/WireGuardFieldText.hpp"
#include "ZembDNS/Tabs/WireGuard/WireGuardLabeledField.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembDNS/Widgets/ZembDNSField.hpp"

namespace {

// The keepalive shown while none is set (its placeholder too).
constexpr std::int64_t shownDefaultKeepalive = 25;

}  // namespace

WireGuardPeerEditor::WireGuardPeerEditor(VEZIzarevViewModel& viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(&viewModel) {
    setObjectName(QStringLiteral("wireGuardPeerEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // Made without a parent: labeledField() puts the field into its column, and the layout then
    // gives it one.
    publicKey_ =
        makeZembDNSField(nullptr, "peerPublicKeyField", QStringLiteral("Server PublicKey (Base64)"), 11);
    column->addWidget(labeledField(QStringLiteral("Peer PublicKey"), publicKey_));

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    endpoint_ = makeZembDNSField(nullptr, "peerEndpointField",
                                 QString::fromUtf8(WireGuardPeer::placeholderEndpoint.data(),
                                                   WireGuardPeer::placeholderEndpoint.size()),
                                 11.5);
    row->addWidget(labeledField(QStringLiteral("Peer Endpoint (host:port)"), endpoint_), 1);
    keepalive_ = makeZembDNSField(nullptr, "peerKeepaliveField", QStringLiteral("25"));
    keepalive_->setFixedWidth(72);
    // Needs both fields to exist already, since it compares their size hints.
    matchWireGuardFieldHeight(keepalive_, endpoint_);
    row->addWidget(labeledField(QStringLiteral("Keepalive"), keepalive_), 0, Qt::AlignVCenter);
    column->addLayout(row);

    // Written through untrimmed: the engine trims where the value is used.
    for (auto [field, value] : {std::pair{publicKey_, &WireGuardPeer::publicKey}, std::pair{endpoint_, &WireGuardPeer::endpoint}}) {
        // textEdited fires for the user's typing but not for setText(), so filling a field from
        // code does not write back to the draft. The init-capture copies the member pointer,
        // because the structured binding ends with the loop pass.
        connect(field, &QLineEdit::textEdited, this, [this, value = value](const QString& text) {
            if (!viewModel_ || viewModel_->wireGuard().wireGuardDraft().peers.empty())
                return;
            // Works on a copy, so the draft changes in one step through its setter.
            WireGuardConfig draft = viewModel_->wireGuard().wireGuardDraft();
            draft.peers.front().*value = text.toStdString();
            viewModel_->wireGuard().setWireGuardDraft(std::move(draft));
        });
    }
    connect(keepalive_, &QLineEdit::editingFinished, this, &WireGuardPeerEditor::commitKeepalive);
}

void WireGuardPeerEditor::showPeer(const WireGuardPeer& peer) {
    setZembDNSFieldText(publicKey_, QString::fromStdString(peer.publicKey));
    setZembDNSFieldText(endpoint_, QString::fromStdString(peer.endpoint));
    // Text typed here is not in the draft until the commit, so a refresh during typing would
    // overwrite it.
    if (!keepalive_->hasFocus())
        setZembDNSFieldText(keepalive_, WireGuardFieldText::shownInteger(
                                            peer.persistentKeepalive.value_or(shownDefaultKeepalive)));
}

void WireGuardPeerEditor::commitKeepalive() {
    // Focus loss without an edit stores nothing: an unset keepalive stays unset.
    if (!viewModel_ || !keepalive_->isModified())
        return;
    // Cleared before anything else, so that Return followed by focus loss commits once, not twice.
    keepalive_->setModified(false);
    const auto value = WireGuardFieldText::readInteger(keepalive_->text());
    WireGuardConfig draft = viewModel_->wireGuard().wireGuardDraft();
    if (draft.peers.empty())
        return;
    // With "abc" typed and no keepalive stored, the field goes back to 25 and the draft stays
    // unset. Typing 25 by hand, however, does store 25.
    if (!value) {
        // Not an integer: the draft keeps its value, and the field shows it again.
        setZembDNSFieldText(keepalive_,
                            WireGuardFieldText::shownInteger(
                                draft.peers.front().persistentKeepalive.value_or(shownDefaultKeepalive)));
        return;
    }
    // Stored as entered, without a range check: the validation list reports it.
    draft.peers.front().persistentKeepalive = *value;
    // Set before the save, which takes no argument and so relies on the draft already held by the
    // view model.
    viewModel_->wireGuard().setWireGuardDraft(std::move(draft));
    viewModel_->wireGuard().saveWireGuardDraft();
}
