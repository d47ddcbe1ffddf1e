#pragma once

#include <QObject>

#include <string>

// What the Settings tab holds of its own while it is shown: the NetworkManager
// connection that the setup and rollback scripts name; empty while none is listed.
class SettingsFormState final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const std::string& selectedNetworkService() const { return selectedNetworkService_; }
    void setSelectedNetworkService(std::string name) {
        if (name == selectedNetworkService_)
            return;
        selectedNetworkService_ = std::move(name);
        emit selectedNetworkServiceChanged();
    }

signals:
    void selectedNetworkServiceChanged();

private:
    std::string selectedNetworkService_;
};
