/*
 * Collects the names by which the running program may be known, from Qt, the bundle and the
 * executable, and gives them in that order to the identity lookup.
 */
#include "ZembKit/ui/ZembCurrentAppIdentity.hpp"

#include <QCoreApplication>
#include <QGuiApplication>

#include "ZembKit/core/Platform/ZembBundle.hpp"

namespace ZembCurrentAppIdentity {

std::vector<std::string> candidateNames() {
    std::vector<std::string> names;
    if (QCoreApplication::instance()) {
        const QString domain = QCoreApplication::organizationDomain();
        const QString name = QCoreApplication::applicationName();
        // A domain "example.org" and a name "Demo" give "example.org.Demo"; without a domain the
        // result would begin with a dot.
        if (!domain.isEmpty())
            names.push_back((domain + u'.' + name).toStdString());
        // The display name belongs to QGuiApplication, so a console program goes without it.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            names.push_back(QGuiApplication::applicationDisplayName().toStdString());
        names.push_back(name.toStdString());
    }
    const ZembBundle bundle = ZembBundle::main();
    names.push_back(bundle.identifier);
    names.push_back(bundle.name);
    names.push_back(ZembAppIdentity::executableName());
    return names;
}

std::optional<ZembAppIdentity> current() { return ZembAppIdentity::firstResolving(candidateNames()); }

}  // namespace ZembCurrentAppIdentity
