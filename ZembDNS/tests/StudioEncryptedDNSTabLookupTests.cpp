// The Encrypted DNS tab's lookup inspector against a local unbound over DoH and DoT
// (test CA, preset host names through the view model's address overrides).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include "ZembDNS/Tabs/EncryptedDNS/DNSLookupCard.hpp"
#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSWidgets.hpp"
#include "ZembDNS/tests/support/EncryptedDNSTabTesting.hpp"
#include "ZembDNS/tests/support/TabTestFixture.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"
#include "dns-core/tests/support/LocalUnbound.hpp"

// Drives the lookup inspector through its own widgets, once for each protocol in the list at the
// end, and compares what the card then shows. A test opens the tab with openLookup(), which writes
// the settings before the tab exists, then calls lookUp() for one complete search. lookUp() waits
// until the view model is idle, so chips() and answerTexts() read a finished result. The lookups
// of one test share the resolver's cache and the tab's inputs, so their order matters.
class StudioEncryptedDNSLookup : public TabTestFixture, public testing::WithParamInterface<DNSProtocolMode::Value> {
protected:
    // The preset stays the same in both runs, so the protocol from GetParam() is the only setting
    // that differs between them.
    void openLookup() {
        config.upstream.preset = DNSUpstreamPreset::cloudflare;
        config.upstream.protocolMode = GetParam();
        openTab(VEZIzarevTab::encryptedDNS);
    }
    QLineEdit* domainField() const { return control<QLineEdit>("lookupDomainField"); }
    DNSLookupCard* card() const { return control<DNSLookupCard>("DNSLookupCard"); }
    // Looks up `name` of `type` as the user does: type the name, choose the type, press Return.
    void lookUp(const QString& name, DNSRecordType type) {
        retype(domainField(), name);
        auto* picker = control<QComboBox>("lookupTypePicker");
        const auto& types = DNSRecordType::lookupSelectableCases;
        // The index is a position in lookupSelectableCases, so the picker's rows have to keep that
        // order. A type missing from the list would give an index one past the last row.
        const int index = static_cast<int>(std::find(types.begin(), types.end(), type) - types.begin());
        picker->setCurrentIndex(index);
        // A combo box sends activated() only for a choice made by the user, not after
        // setCurrentIndex(), so the signal is sent by hand.
        emit picker->activated(index);
        pressKey(domainField(), Qt::Key_Return);
        // The busy state is checked before any waiting, while the lookup that Return started is
        // still under way.
        ASSERT_TRUE(viewModel->resolverTools().isLookingUp());
        EXPECT_FALSE(control<ZembPrimaryButton>("resolveButton")->isEnabled());
        pressKey(domainField(), Qt::Key_Return);  // a second Return while busy starts nothing
        ASSERT_TRUE(runEventsUntil([&] { return !viewModel->resolverTools().isLookingUp(); }));
        // An idle view model does not yet mean that the card is redrawn, so the widgets get their
        // turn before a caller reads them.
        settle();
    }
    // The pairs keep the order on the card, and the tests rely on it: status, time, protocol,
    // size, then SOURCE when the cache answered.
    std::vector<std::pair<QString, QString>> chips() const {
        std::vector<std::pair<QString, QString>> shown;
        for (EncryptedDNSChip* chip : card()->chips())
            shown.emplace_back(chip->caption(), chip->value());
        return shown;
    }
    // `column` is the object name of a label that each answer row must contain. With no rows the
    // result is an empty list, which is how the failed lookup below is checked.
    std::vector<QString> answerTexts(const char* column) const {
        std::vector<QString> texts;
        for (QWidget* row : control<QWidget>("lookupResult")->findChildren<QWidget*>("lookupAnswerRow"))
            texts.push_back(row->findChild<QLabel*>(column)->text());
        return texts;
    }
};

// The steps build on each other: the first lookup fills the cache for the second, and the bypass
// switched on for the third stays on for the rest.
TEST_P(StudioEncryptedDNSLookup, AnswersThenTheCacheThenEmptyAndFailedReplies) {
    openLookup();
    EXPECT_EQ(domainField()->placeholderText(),
              QString::fromStdString(viewModel->resolverTools().lookupDomain()));
    EXPECT_FALSE(control<QWidget>("lookupResult")->isVisible()) << "no result yet";

    lookUp(QString::fromUtf8(LocalUnbound::addressName.data()), DNSRecordType::a);
    ASSERT_EQ(answerTexts("answerValue"), std::vector<QString>{QString::fromUtf8(LocalUnbound::address.data())});
    EXPECT_EQ(answerTexts("answerTTL"), std::vector<QString>{"300s"});
    EXPECT_EQ(answerTexts("answerType"), std::vector<QString>{"A"});
    const auto fresh = chips();
    ASSERT_EQ(fresh.size(), 4u) << "a fresh answer has no SOURCE chip";
    EXPECT_EQ(fresh[0], std::make_pair(QString("STATUS"), QString("NOERROR")));
    EXPECT_EQ(card()->chips()[0]->colour(), ZembGlassTokens::success());
    EXPECT_EQ(fresh[2].second, QString::fromUtf8(DNSProtocolMode(GetParam()).shortLabel()));
    EXPECT_TRUE(fresh[1].second.endsWith(" ms"));
    EXPECT_TRUE(fresh[3].second.endsWith(" B"));
    EXPECT_NE(fresh[3].second, "0 B");

    lookUp(QString::fromUtf8(LocalUnbound::addressName.data()), DNSRecordType::a);  // no bypass: the cache answers
    const auto cached = chips();
    ASSERT_EQ(cached.size(), 5u);
    EXPECT_EQ(cached[4], std::make_pair(QString("SOURCE"), QString("TTL CACHE")));
    EXPECT_EQ(card()->chips()[4]->colour(), ZembGlassTokens::success());
    // The time to live of a cached answer may already have fallen below 300, so only its unit is
    // checked.
    ASSERT_EQ(answerTexts("answerTTL").size(), 1u);
    EXPECT_TRUE(answerTexts("answerTTL")[0].endsWith("s"));

    control<QCheckBox>("bypassCacheToggle")->click();
    EXPECT_TRUE(viewModel->resolverTools().lookupBypassCache());
    lookUp(QString::fromUtf8(LocalUnbound::addressName.data()), DNSRecordType::a);
    EXPECT_EQ(chips().size(), 4u) << "bypassing the cache asks the upstream";

    // The name exists but has no AAAA record. That is a successful empty reply, so a sentence with
    // NOERROR appears, not the error label.
    lookUp(QString::fromUtf8(LocalUnbound::shortTTLName.data()), DNSRecordType::aaaa);
    auto* none = control<QLabel>("lookupNoRecords");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->text(), "No AAAA records returned (NOERROR).");
    viewModel->setLanguage(ZembLanguage::tr);
    settle();
    // The label is looked up again after the language change, so the check does not depend on the
    // old widget still being there.
    EXPECT_EQ(control<QLabel>("lookupNoRecords")->text(), "AAAA kaydı dönmedi (NOERROR).");
    viewModel->setLanguage(ZembLanguage::en);
    settle();

    // A name of spaces alone is refused without a query: FORMERR, no time spent and no bytes
    // received. It still passes through the busy state, which lookUp() insists on, and still fills
    // all four chips.
    lookUp(QStringLiteral("   "), DNSRecordType::a);
    const auto empty = chips();
    ASSERT_EQ(empty.size(), 4u);
    EXPECT_EQ(empty[0].second, "FORMERR");
    EXPECT_EQ(card()->chips()[0]->colour(), ZembGlassTokens::danger());
    EXPECT_EQ(empty[1].second, "0.0 ms");
    EXPECT_EQ(empty[3].second, "0 B");
    auto* error = control<QLabel>("lookupError");
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->text().isEmpty());
    EXPECT_TRUE(answerTexts("answerValue").empty());
}

TEST_P(StudioEncryptedDNSLookup, MarkupInAnswersIsShownLiterallyAndInputsSurviveATabSwitch) {
    openLookup();
    lookUp(QString::fromUtf8(LoopbackUpstream::markupTextName.data()), DNSRecordType::txt);
    const auto values = control<QWidget>("lookupResult")->findChildren<QLabel*>("answerValue");
    ASSERT_EQ(values.size(), 1);
    EXPECT_TRUE(values[0]->text().contains(QString::fromUtf8(LoopbackUpstream::markupText.data())))
        << values[0]->text().toStdString();
    // By default a QLabel guesses the format and would render text that looks like markup. Plain
    // text has to be set for the record to appear character by character.
    EXPECT_EQ(values[0]->textFormat(), Qt::PlainText);
    EXPECT_TRUE(values[0]->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(answerTexts("answerType"), std::vector<QString>{"TXT"});

    // Bypass is switched on and the type is TXT, so the checks after reopening look for the
    // choices made here.
    control<QCheckBox>("bypassCacheToggle")->click();
    reopenTab();
    EXPECT_EQ(domainField()->text(), QString::fromUtf8(LoopbackUpstream::markupTextName.data()));
    EXPECT_EQ(control<QComboBox>("lookupTypePicker")->currentText(), "TXT");
    EXPECT_TRUE(control<QCheckBox>("bypassCacheToggle")->isChecked());
    EXPECT_TRUE(control<QWidget>("lookupResult")->isVisible());
    EXPECT_EQ(answerTexts("answerType"), std::vector<QString>{"TXT"});
}

// The last argument names each run after its protocol. GoogleTest needs these names to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(OverDoHAndDoT, StudioEncryptedDNSLookup,
                         testing::Values(DNSProtocolMode::dohPOST, DNSProtocolMode::dotTLS),
                         [](const auto& info) { return std::string(DNSProtocolMode(info.param).rawValue()); });
