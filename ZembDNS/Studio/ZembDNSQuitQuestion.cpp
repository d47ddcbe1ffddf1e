#include "ZembDNS/Studio/ZembDNSQuitQuestion.hpp"

#include <QMessageBox>
#include <QPushButton>
#include <string>

#include "ZembKit/core/Localization/ZembText.hpp"

QMessageBox* zembDNSQuitQuestion(const std::optional<DNSConfigStore::LockHolder>& holder,
                                 ZembLanguage language, QWidget* parent) {
    auto text = [language](std::string_view en, std::string_view tr) {
        return QString::fromStdString(zembText(en, tr, std::nullopt, language));
    };
    QString question;
    if (holder && !holder->command.empty()) {
        // A process id stays as the system writes it.
        const std::string pid = std::to_string(holder->pid);
        question =
            text(zembTemplate("{0} (process {1}) holds the configuration, so your last change is not saved "
                              "yet. Wait until it lets go and quit once the change is saved, or quit now "
                              "without it?",
                              {holder->command, pid}),
                 zembTemplate("{0} (işlem {1}) yapılandırmayı tutuyor, bu yüzden son değişikliğiniz henüz "
                              "kaydedilmedi. O bırakana kadar bekleyip değişiklik kaydedilince mi çıkılsın, "
                              "yoksa şimdi değişiklik olmadan mı?",
                              {holder->command, pid}));
    } else {
        question = text(
            "Another program holds the configuration, so your last change is not saved yet. Wait until "
            "it lets go and quit once the change is saved, or quit now without it?",
            "Başka bir program yapılandırmayı tutuyor, bu yüzden son değişikliğiniz henüz kaydedilmedi. O "
            "bırakana kadar bekleyip değişiklik kaydedilince mi çıkılsın, yoksa şimdi değişiklik olmadan "
            "mı?");
    }
    auto* box = new QMessageBox(QMessageBox::Warning, text("Quit ZembDNS", "ZembDNS'ten Çık"), question,
                                QMessageBox::NoButton, parent);
    box->setObjectName("quitWhileConfigHeld");
    box->setTextFormat(Qt::PlainText);
    QPushButton* wait = box->addButton(text("Quit When Saved", "Kaydedince Çık"), QMessageBox::AcceptRole);
    wait->setObjectName("quitWhenSaved");
    QPushButton* without = box->addButton(text("Quit Without the Change", "Değişiklik Olmadan Çık"),
                                          QMessageBox::DestructiveRole);
    without->setObjectName("quitWithoutChange");
    QPushButton* cancel = box->addButton(text("Cancel", "İptal"), QMessageBox::RejectRole);
    cancel->setObjectName("cancelQuit");
    box->setDefaultButton(wait);
    box->setEscapeButton(cancel);
    return box;
}
