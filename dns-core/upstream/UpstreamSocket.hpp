#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <asio.hpp>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

// Connects socket to the first of endpoints that takes the connection, each attempt on a
// socket opened close-on-exec (Asio opens its sockets without): a tool the application
// starts meanwhile (resolvectl, nmcli on a network change) would otherwise inherit the
// connection and hold it established at the server after the transport closed it, beyond
// the pool's cap. handler(error) runs as Asio's own connect would run it, never inline.
namespace UpstreamSocket {

inline asio::error_code openCloseOnExec(asio::ip::tcp::socket& socket, const asio::ip::tcp::endpoint& endpoint) {
    asio::error_code error;
    socket.close(error);
    const int descriptor = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (descriptor < 0)
        return {errno, asio::error::get_system_category()};
    socket.assign(endpoint.protocol(), descriptor, error);
    if (error)
        ::close(descriptor);
    return error;
}

template <typename Handler>
void connect(asio::ip::tcp::socket& socket, std::shared_ptr<const std::vector<asio::ip::tcp::endpoint>> endpoints,
             std::size_t next, Handler handler) {
    asio::error_code error = asio::error::host_not_found;
    for (; next < endpoints->size(); ++next) {
        error = openCloseOnExec(socket, (*endpoints)[next]);
        if (!error)
            break;
    }
    if (next == endpoints->size()) {
        asio::post(socket.get_executor(), [handler = std::move(handler), error]() mutable { handler(error); });
        return;
    }
    socket.async_connect((*endpoints)[next], [&socket, endpoints, next, handler = std::move(handler)](
                                                 const asio::error_code& error) mutable {
        // A close of the socket (operation_aborted) ends the attempts.
        if (!error || error == asio::error::operation_aborted || next + 1 == endpoints->size())
            return handler(error);
        connect(socket, std::move(endpoints), next + 1, std::move(handler));
    });
}

template <typename Handler>
void connect(asio::ip::tcp::socket& socket, std::vector<asio::ip::tcp::endpoint> endpoints, Handler handler) {
    connect(socket, std::make_shared<const std::vector<asio::ip::tcp::endpoint>>(std::move(endpoints)), 0,
            std::move(handler));
}

}  // namespace UpstreamSocket
