/*
 * Builds two modal-style warning boxes for quitting with an unsaved change and hands them back
 * unopened. Both start from the same bare box and share the button that quits without the change;
 * each builder then adds its own buttons and picks the ones for Return and Escape. Nothing here
 * acts on the answer: the caller tells the buttons apart, for which each has an object name that
 * does not change with the language.
 */
#include "ZembDNS/Studio/ZembDNSQuitQuestion.hpp"

#include <QMessageBox>
#include <QPushButton>
#include <string>

#include "ZembKit/core/Localization/ZembText.hpp"

namespace {

QString quitQuestionText(std::string_view en, std::string_view tr, ZembLanguage language) {
    return QString::fromStdString(zembText(en, tr, std::nullopt, language));
}

// The warning box both questions are, with the button that quits without the change.
QMessageBox* quitQuestionBox(const char* name, const QString& question, ZembLanguage language, QWidget* parent) {
    // NoButton leaves the box without standard buttons, so it offers just those the two builders
    // add, with texts in the given language rather than Qt's own.
    auto* box = new QMessageBox(QMessageBox::Warning, quitQuestionText("Quit ZembDNS", "ZembDNS'ten Çık", language),
                                question, QMessageBox::NoButton, parent);
    box->setObjectName(name);
    // The question can contain a program's name or a system error. Qt's default format guesses,
    // and would render such a text as rich text if it looked like markup.
    box->setTextFormat(Qt::PlainText);
    return box;
}

// The object name is the same in both boxes, so code that looks the button up need not know which
// question was asked. The box owns the button.
QPushButton* addQuitWithoutChange(QMessageBox* box, ZembLanguage language) {
    QPushButton* without = box->addButton(
        quitQuestionText("Quit Without the Change", "Değişiklik Olmadan Çık", language), QMessageBox::DestructiveRole);
    without->setObjectName("quitWithoutChange");
    return without;
}

}  // namespace

QMessageBox* zembDNSQuitQuestion(const std::optional<DNSConfigStore::LockHolder>& holder,
                                 ZembLanguage language, QWidget* parent) {
    auto text = [language](std::string_view en, std::string_view tr) { return quitQuestionText(en, tr, language); };
    QString question;
    // A holder can be known without a command. Then the process id alone would tell the user
    // little, and the general wording below is used.
    if (holder && !holder->command.empty()) {
        // A process id stays as the system writes it.
        const std::string pid = std::to_string(holder->pid);
        // With the command "backup" and process id 4711 the English text begins "backup (process
        // 4711) holds the configuration". Both languages are filled in before one is chosen, so a
        // placeholder added to one needs its value in the other's list too.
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
    QMessageBox* box = quitQuestionBox("quitWhileConfigHeld", question, language, parent);
    QPushButton* wait = box->addButton(text("Quit When Saved", "Kaydedince Çık"), QMessageBox::AcceptRole);
    wait->setObjectName("quitWhenSaved");
    addQuitWithoutChange(box, language);
    QPushButton* cancel = box->addButton(text("Cancel", "İptal"), QMessageBox::RejectRole);
    cancel->setObjectName("cancelQuit");
    box->setDefaultButton(wait);
    // Escape and closing the box by its title bar both count as this button, so neither can quit
    // the program.
    box->setEscapeButton(cancel);
    return box;
}

QMessageBox* zembDNSQuitUnsavedQuestion(const std::string& reason, ZembLanguage language, QWidget* parent) {
    const QString question = QString::fromStdString(zembText(
        zembTemplate("ZembDNS could not save your last change ({0}) nor keep it aside for the next start. Keep "
                     "ZembDNS running and try again later, or quit and lose the change?",
                     {reason}),
        zembTemplate("ZembDNS son değişikliğinizi kaydedemedi ({0}) ve bir sonraki açılış için bir kenarda da "
                     "saklayamadı. ZembDNS çalışmaya devam edip daha sonra yeniden denesin mi, yoksa çıkılıp "
                     "değişiklik kaybolsun mu?",
                     {reason}),
        std::nullopt, language));
    QMessageBox* box = quitQuestionBox("quitWithUnsavedChange", question, language, parent);
    QPushButton* keep = box->addButton(quitQuestionText("Keep ZembDNS Running", "ZembDNS Çalışmaya Devam Etsin",
                                                        language),
                                       QMessageBox::RejectRole);
    keep->setObjectName("keepRunning");
    addQuitWithoutChange(box, language);
    // Losing the change takes a deliberate choice.
    box->setDefaultButton(keep);
    // One button is both default and escape: Return, Escape and closing the box all leave the
    // program running with its change.
    box->setEscapeButton(keep);
    return box;
}
