/*
 * Serves HTTP connections on the loopback interface from one background thread. The constructor
 * opens the listening socket and starts serve(), which accepts a client, reads its request, stores
 * it and runs the handler before turning to the next one. The waits on sockets last at most 50 ms
 * at a time, so the stop flag set by the destructor is noticed soon. The mutex guards the stored
 * requests, while the flag and the connection counter are atomic.
 */
#include "parser/support/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace velkor::test {
namespace {

constexpr auto kRequestTimeLimit = std::chrono::seconds(5);

// The request's head and its body (by Content-Length), or what came within the time limit.
std::string readRequest(int fd, const std::atomic<bool>& stop) {
    std::string text;
    const auto until = std::chrono::steady_clock::now() + kRequestTimeLimit;
    // npos means the head is not complete yet; no text reaches that size, so reading goes on until
    // the blank line is found.
    std::size_t expected = std::string::npos;
    while (!stop && std::chrono::steady_clock::now() < until) {
        if (expected == std::string::npos) {
            const std::size_t end = text.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::size_t length = 0;
                // Only these two spellings are recognised, and only inside the head. Without
                // either the body length is 0 and the request ends with its head.
                for (const char* name : {"\r\nContent-Length:", "\r\ncontent-length:"})
                    if (const std::size_t at = text.find(name); at != std::string::npos && at < end)
                        length = std::strtoull(text.c_str() + at + std::char_traits<char>::length(name), nullptr, 10);
                // With the blank line found at 40 and a length of 10, the request is complete at
                // 54 bytes.
                expected = end + 4 + length;
            }
        }
        if (text.size() >= expected) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // The client closed or the read failed; what has arrived so far is returned.
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace

bool LoopbackHttpServer::Connection::stopping() const { return server_.stop_; }

bool LoopbackHttpServer::Connection::write(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (stopping()) return false;
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        if (p.revents & (POLLERR | POLLHUP)) return false;
        // MSG_NOSIGNAL turns a vanished client into an error instead of a SIGPIPE that would end
        // the test program. MSG_DONTWAIT keeps a slow reader from blocking the thread past a stop;
        // the unsent rest is tried again.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname() then reads back for
    // address().
    a.sin_port = 0;
    socklen_t size = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        ::close(listener_);
        throw std::runtime_error("the loopback server could not listen");
    }
    port_ = ntohs(a.sin_port);
    // Started last, because serve() uses the listener at once.
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    stop_ = true;
    // The thread must have ended before the listener is closed, as it still polls that descriptor.
    // A handler that neither writes nor checks stopping() delays this until it returns.
    thread_.join();
    ::close(listener_);
}

std::string LoopbackHttpServer::address() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> LoopbackHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::string LoopbackHttpServer::head(int status, const std::vector<std::string>& headers) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
    for (const std::string& h : headers) text += h + "\r\n";
    return text + "\r\n";
}

void LoopbackHttpServer::serve() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) continue;
        // Counted before the request is read, so connections() can be ahead of requests().
        ++connections_;
        const std::string request = readRequest(fd, stop_);
        {
            std::lock_guard lock(mutex_);
            // Stored before the handler answers, so a client that has its reply will find its
            // request in requests().
            requests_.push_back(request);
        }
        Connection connection(fd, *this);
        // The connection is valid only during this call, since the socket is closed right after
        // it; a handler must not keep the reference.
        if (handler_) handler_(connection);
        ::close(fd);
    }
}

}  // namespace velkor::test
