#include "dns-core/forwarder/LoopbackTCPListener.hpp"

#include <array>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <charconv>
#include <chrono>
#include <string>
#include <vector>

namespace {

// Accepting fails for a while when the process runs out of descriptors or memory;
// trying again at once would only spin.
constexpr std::chrono::milliseconds acceptRetryDelay{50};

std::string clientText(const asio::ip::tcp::endpoint& endpoint) {
    std::string text = endpoint.address().to_string();
    char port[8];
    const auto end = std::to_chars(port, port + sizeof port, endpoint.port()).ptr;
    return text + ":" + std::string(port, end);
}

// One client connection and its single query.
class TCPConnection final : public std::enable_shared_from_this<TCPConnection> {
public:
    TCPConnection(asio::ip::tcp::socket socket, std::shared_ptr<AsioThreadPool::Context> context,
                  std::weak_ptr<DNSQueryHandler> handler, std::shared_ptr<DNSQueryHandlerCalls> calls)
        : socket_(std::move(socket)),
          context_(std::move(context)),
          handler_(std::move(handler)),
          calls_(std::move(calls)) {}

    void start() {
        asio::error_code error;
        const auto remote = socket_.remote_endpoint(error);
        if (error)
            return close();
        clientAddress_ = clientText(remote);
        readLength();
    }

private:
    void readLength() {
        asio::async_read(socket_, asio::buffer(prefix_),
                         [self = shared_from_this()](const asio::error_code& error, std::size_t count) {
                             if (error || count != self->prefix_.size())
                                 return self->close();
                             const std::size_t length = std::size_t{self->prefix_[0]} << 8 | self->prefix_[1];
                             if (length < LoopbackTCPListener::minimumQueryLength ||
                                 length > LoopbackTCPListener::maximumQueryLength)
                                 return self->close();
                             self->buffer_.resize(length);
                             self->readQuery();
                         });
    }

    void readQuery() {
        asio::async_read(socket_, asio::buffer(buffer_),
                         [self = shared_from_this()](const asio::error_code& error, std::size_t count) {
                             if (error || count != self->buffer_.size())
                                 return self->close();
                             const DNSQueryHandlerCalls::Scope call = self->calls_->enter(self->handler_);
                             DNSQueryHandler* handler = call.handler();
                             if (handler == nullptr)
                                 return self->close();
                             handler->handleQuery(
                                 self->buffer_, self->clientAddress_,
                                 [self](DNSQueryHandler::Reply reply) { self->deliver(std::move(reply)); });
                         });
    }

    // May run on any thread; the socket is only touched again on the pool.
    void deliver(DNSQueryHandler::Reply reply) {
        const bool queued =
            context_->postIfOpen([self = shared_from_this(), reply = std::move(reply)]() mutable {
                self->send(std::move(reply));
            });
        if (!queued) {
            // The pool is gone and nothing else uses the socket any more.
            close();
        }
    }

    void send(DNSQueryHandler::Reply reply) {
        if (!reply || reply->size() > LoopbackTCPListener::maximumReplyLength)
            return close();
        const std::size_t length = reply->size();
        buffer_.clear();
        buffer_.reserve(2 + length);
        buffer_.push_back(static_cast<std::uint8_t>(length >> 8));
        buffer_.push_back(static_cast<std::uint8_t>(length & 0xFF));
        buffer_.insert(buffer_.end(), reply->begin(), reply->end());
        asio::async_write(
            socket_, asio::buffer(buffer_),
            [self = shared_from_this()](const asio::error_code&, std::size_t) { self->close(); });
    }

    void close() {
        asio::error_code ignored;
        socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    asio::ip::tcp::socket socket_;
    const std::shared_ptr<AsioThreadPool::Context> context_;
    const std::weak_ptr<DNSQueryHandler> handler_;
    const std::shared_ptr<DNSQueryHandlerCalls> calls_;
    std::string clientAddress_;
    std::array<std::uint8_t, 2> prefix_{};
    std::vector<std::uint8_t> buffer_;  // the query, then the framed reply
};

}  // namespace

std::shared_ptr<LoopbackTCPListener> LoopbackTCPListener::create(std::shared_ptr<AsioThreadPool::Context> context,
                                                                 std::weak_ptr<DNSQueryHandler> handler,
                                                                 std::shared_ptr<DNSQueryHandlerCalls> calls) {
    if (!calls)
        calls = std::make_shared<DNSQueryHandlerCalls>();
    auto listener = std::shared_ptr<LoopbackTCPListener>(
        new LoopbackTCPListener(std::move(context), std::move(handler), std::move(calls)));
    asio::error_code error;
    listener->acceptor_.open(asio::ip::tcp::v4(), error);
    if (error)
        throw std::system_error(error);
    return listener;
}

LoopbackTCPListener::LoopbackTCPListener(std::shared_ptr<AsioThreadPool::Context> context,
                                         std::weak_ptr<DNSQueryHandler> handler,
                                         std::shared_ptr<DNSQueryHandlerCalls> calls)
    : context_(std::move(context)),
      handler_(std::move(handler)),
      calls_(std::move(calls)),
      acceptor_(*context_),
      retryTimer_(*context_) {}

std::error_code LoopbackTCPListener::start(std::uint16_t port) {
    std::lock_guard lock(mutex_);
    if (stopped_)
        return std::make_error_code(std::errc::operation_canceled);
    asio::error_code error;
    acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
    if (!error)
        acceptor_.bind({asio::ip::address_v4::loopback(), port}, error);
    if (!error)
        acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        return {error.value(), std::system_category()};  // errno values, described like the UDP side
    port_ = acceptor_.local_endpoint(error).port();
    acceptNext();
    return {};
}

void LoopbackTCPListener::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    asio::error_code ignored;
    retryTimer_.cancel();
    acceptor_.close(ignored);
}

void LoopbackTCPListener::acceptNext() {
    acceptor_.async_accept(
        [self = shared_from_this()](const asio::error_code& error, asio::ip::tcp::socket socket) {
            if (!error)
                std::make_shared<TCPConnection>(std::move(socket), self->context_, self->handler_, self->calls_)
                    ->start();
            std::lock_guard lock(self->mutex_);
            if (self->stopped_)
                return;
            if (!error) {
                self->acceptNext();
                return;
            }
            self->retryTimer_.expires_after(acceptRetryDelay);
            self->retryTimer_.async_wait([self](const asio::error_code& timerError) {
                std::lock_guard lock(self->mutex_);
                if (!timerError && !self->stopped_)
                    self->acceptNext();
            });
        });
}
