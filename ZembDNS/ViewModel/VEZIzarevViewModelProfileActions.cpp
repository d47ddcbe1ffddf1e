// The encrypted-DNS profile file (the Encrypted DNS tab) and the clipboard.
#include <filesystem>

#include "ZembDNS/ViewModel/FileManagerShowItems.hpp"
#include "ZembDNS/ViewModel/TextParts.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "dns-core/config/DNSConfigStore.hpp"
#include "dns-core/config/EncryptedDNSProfileGenerator.hpp"

// Turns the current upstream settings and excluded network names into a .mobileconfig profile, and
// passes text to the desktop's clipboard. The excluded names are first stored in the config, and
// both profile actions read them back from there. One action writes into a folder beside the
// config store and reveals the result, the other writes wherever the user chooses. In both, an
// exception from generating or writing becomes an error toast and ends the action.
void VEZIzarevViewModel::updateMobileConfigExcludedSSIDs(std::string_view csv) {
    std::vector<std::string> names = textPieces(csv, ",\n");
    // The parsed list replaces the stored one whole, so a name missing from the text is dropped.
    updateConfig([names](ZembDNSConfig& config) { config.mobileConfigExcludedSSIDs = names; });
}

void VEZIzarevViewModel::installEncryptedDNSMobileConfig() {
    std::filesystem::path file;
    try {
        const auto profile = EncryptedDNSProfileGenerator::generate(
            config_.upstream, config_.mobileConfigExcludedSSIDs, zembMakeUUID(), zembMakeUUID());
        const std::filesystem::path folder = configStore_->baseDirectory() / "Profiles";
        // The folder must exist before the write below; mode 0700 limits it to the owning user.
        ZembAtomicFile::createFolders(folder, 0700);
        file = folder / profile.filename;
        EncryptedDNSProfileGenerator::write(profile, file);
    } catch (const std::exception& error) {
        showToast(error.what(), true);
        return;
    }
    // Linux cannot install the profile: the file is shown selected in the file manager
    // (else its folder is opened) so it can go to an Apple device.
    const std::filesystem::path folder = file.parent_path();
    // File and folder are captured by value because this method returns without waiting for the
    // worker. The returned lambda is the follow-up step, which opens the folder only if selecting
    // the file failed.
    runOnWorker([this, file, folder] {
        const bool shown = showItemsInFileManager(file);
        return [this, shown, folder] {
            if (!shown)
                desktop().open(folder);
        };
    });
    logger_->info("Opened native Encrypted DNS .mobileconfig at " + file.string(), "profile");
    const std::string shownFolder = folder.string();
    showToast(t(zembTemplate("Profile saved to {0} — install it on a Mac, iPhone or iPad.", {shownFolder}),
                zembTemplate("Profil {0} klasörüne kaydedildi — bir Mac, iPhone veya iPad'e kurun.",
                             {shownFolder})),
              false);
}

void VEZIzarevViewModel::exportEncryptedDNSMobileConfig() {
    // Declared outside the try block because the save dialog needs its file name and the later
    // write needs its content.
    EncryptedDNSProfileGenerator::GeneratedProfile profile;
    try {
        profile = EncryptedDNSProfileGenerator::generate(config_.upstream, config_.mobileConfigExcludedSSIDs,
                                                         zembMakeUUID(), zembMakeUUID());
    } catch (const std::exception& error) {
        showToast(error.what(), true);
        return;
    }
    const auto path = desktop().chooseSavePath({.title = {},
                                                .suggestedName = profile.filename,
                                                .nameFilters = {"Configuration profile (*.mobileconfig)"}});
    // A cancelled dialog ends the export silently, with nothing written and no toast.
    if (!path)
        return;
    try {
        EncryptedDNSProfileGenerator::write(profile, *path);
    } catch (const std::exception& error) {
        showToast(error.what(), true);
        return;
    }
    const std::string name = path->filename().string();
    showToast(t(zembTemplate("Saved {0} (ready for macOS / iOS AirDrop)", {name}),
                zembTemplate("{0} kaydedildi (macOS / iOS AirDrop için hazır)", {name})),
              false);
}

// The caller decides what counts as secret; the text itself is not examined.
void VEZIzarevViewModel::copyToClipboard(const std::string& text, bool secret) {
    if (secret)
        desktop().copySecretText(text);
    else
        desktop().copyText(text);
}
