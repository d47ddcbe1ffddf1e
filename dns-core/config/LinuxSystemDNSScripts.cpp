/*
 * Composes shell text for the user to copy: one script that points a NetworkManager connection at
 * the local forwarder, and one that undoes it. Both pass the connection name through shellQuoted()
 * for the commands and end with the same cache flush, while a port other than 53 gets only query
 * commands and an explanation. The functions are pure: the result depends on the arguments alone,
 * and only the comment lines vary with the language.
 */
#include "dns-core/config/LinuxSystemDNSScripts.hpp"

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "dns-core/config/NetworkProfileService.hpp"
#include "dns-core/config/TextLines.hpp"

namespace {

// The first && keeps sudo from being called at all where resolvectl is not installed.
constexpr std::string_view flushLine = "command -v resolvectl >/dev/null && sudo resolvectl flush-caches";

// Changes the connection, then brings it up again so the change takes effect now.
std::string modifyAndReconnect(std::string_view connectionName, std::string_view settings) {
    // settings is appended directly after the closing quote, so it must begin with a blank. The &&
    // brings the connection up only if the change was accepted.
    const std::string quoted = LinuxSystemDNSScripts::shellQuoted(connectionName);
    return "sudo nmcli connection modify id " + quoted + std::string(settings) +
           " && sudo nmcli connection up id " + quoted;
}

}  // namespace

namespace LinuxSystemDNSScripts {

std::string setupScript(std::string_view connectionName, std::uint16_t port, ZembLanguage language) {
    // Automatic DNS is switched off for IPv4 and IPv6 alike; otherwise the servers announced by
    // the network would be used beside 127.0.0.1.
    if (port == 53) {
        return zembPlainText(zembText("# Route system DNS through ZembDNS (port 53)",
                                      "# Sistem DNS'ini ZembDNS üzerinden yönlendir (port 53)", std::nullopt,
                                      language)) +
               "\n" +
               modifyAndReconnect(connectionName,
                                  " ipv4.dns 127.0.0.1 ipv4.ignore-auto-dns yes ipv6.ignore-auto-dns yes") +
               "\n" + std::string(flushLine);
    }
    // The connection name is not used from here on, as no nmcli command is given for such a port.
    const std::string number = ZembNumberFormat::integer(port);
    return zembPlainText(
               zembText(zembTemplate("# Option A: Query the ZembDNS non-root UDP+TCP proxy directly on port {0}:",
                                     {number}),
                        zembTemplate("# Seçenek A: ZembDNS'in root gerektirmeyen UDP+TCP vekilini doğrudan {0} "
                                     "portunda sorgulayın:",
                                     {number}),
                        std::nullopt, language)) +
           "\n" +
           NetworkProfileService::generateDigVerificationCommand(port,
                                                                 NetworkProfileService::blockedProbeDomain) +
           "\n" +
           NetworkProfileService::generateDigVerificationCommand(port,
                                                                 NetworkProfileService::allowedProbeDomain) +
           "\n\n" +
           // The port button's label as the Settings card shows it in that language.
           zembPlainText(zembText(
               "# Option B: NetworkManager sends DNS to port 53 only: choose 53 (Admin) above to route this "
               "computer through ZembDNS.",
               "# Seçenek B: NetworkManager DNS'i yalnızca 53 portuna gönderir: bu bilgisayarı ZembDNS "
               "üzerinden yönlendirmek için yukarıda 53 (Yönetici) seçin.",
               std::nullopt, language));
}

std::string rollbackScript(std::string_view connectionName, ZembLanguage language) {
    // A line break in the name would end the shell comment and leave the rest of the name standing
    // as a command. The commands below get the unchanged name, which quoting keeps in one word.
    const std::string name = onOneLine(connectionName);
    // The comment names the connection as the command quotes it: its own digits and marks stay.
    return zembPlainTemplate(
               [language](const std::vector<std::string_view>& name) {
                   // Here name is the lambda's argument list, which hides the string outside, so
                   // name[0] is the whole connection name and not its first character.
                   return zembText(
                       zembTemplate("# Safe Instant Rollback \u2014 restore DHCP/Automatic DNS on {0}", {name[0]}),
                       zembTemplate("# Güvenli Anında Geri Alma \u2014 {0} için DHCP/Otomatik DNS'i geri yükle",
                                    {name[0]}),
                       std::nullopt, language);
               },
               {name}) +
           "\n" +
           modifyAndReconnect(connectionName,
                              " ipv4.dns '' ipv4.ignore-auto-dns no ipv6.ignore-auto-dns no") +
           "\n" + std::string(flushLine);
}

// Inside single quotes the shell has no escape, so a quote must be written outside them: it's
// becomes 'it'"'"'s'. Empty text gives '', which is still one word.
std::string shellQuoted(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\"'\"'";
        else
            quoted += c;
    }
    quoted += "'";
    return quoted;
}

std::string onOneLine(std::string_view text) {
    std::string line;
    std::size_t position = 0;
    while (position < text.size()) {
        // A length of zero means no terminator starts here, and one byte is copied. Otherwise the
        // whole sequence is skipped for a single blank, also where it takes several bytes.
        if (std::size_t length = TextLines::terminatorLength(text, position)) {
            line += ' ';
            position += length;
        } else {
            line += text[position++];
        }
    }
    return line;
}

}  // namespace LinuxSystemDNSScripts
