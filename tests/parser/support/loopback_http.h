#pragma once
// A tiny HTTP server on 127.0.0.1 (a free port) for the tests of the real transport: it takes
// one connection at a time on its own thread, reads the request's head and body, keeps what it
// read, and lets the test's handler write whatever answer it likes to the socket (slowly, without
// end, malformed). Every handler is bounded in time; stopping the server ends a handler that is
// still writing and waits for the thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velkor::test {

class LoopbackHttpServer {
public:
    // What the handler sees of one connection.
    class Connection {
    public:
        // False once the client has gone or the server stops.
        bool write(const std::string& bytes);
        bool stopping() const;

    private:
        friend class LoopbackHttpServer;
        Connection(int fd, const LoopbackHttpServer& server) : fd_(fd), server_(server) {}
        int fd_;
        const LoopbackHttpServer& server_;
    };
    using Handler = std::function<void(Connection& connection)>;

    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string address() const;
    // The raw requests read so far (head and body), in order.
    std::vector<std::string> requests() const;
    // Connections accepted so far.
    int connections() const { return connections_.load(); }

    // Handlers: the head of an answer with the given status and headers (each "Name: value").
    static std::string head(int status, const std::vector<std::string>& headers = {});

private:
    void serve();

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace velkor::test
