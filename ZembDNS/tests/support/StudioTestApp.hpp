#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "ZembKit/ui/ZembGlassStyle.hpp"

// The one QApplication of a studio test program, made before the view model's harness
// would make a QCoreApplication. The zone is fixed (UTC+9 all year) so that row times
// are predictable.
inline QApplication& studioApplication() {
    static int argc = 1;
    static char name[] = "StudioTests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        auto* made = new QApplication(argc, argv);
        ZembGlassStyle::apply(ZembProductPalette::deepCyan);  // as the program does
        return made;
    }();
    return *application;
}

// A left click (press and release) at `at` in `widget`'s coordinates.
inline void studioClick(QWidget* widget, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

// Holds a loopback UDP port while it lives, so a listener there reports its bind error.
class StudioHeldPort {
public:
    explicit StudioHeldPort(std::uint16_t port) : socket_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound_ = ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~StudioHeldPort() { ::close(socket_); }
    StudioHeldPort(const StudioHeldPort&) = delete;
    StudioHeldPort& operator=(const StudioHeldPort&) = delete;
    bool bound() const { return bound_; }

private:
    int socket_;
    bool bound_ = false;
};
