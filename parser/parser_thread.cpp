#include "parser/parser_thread.h"

#include "base/error.h"

namespace velkor {

ParserThread::~ParserThread() { stopAndJoin(); }

void ParserThread::stopAndJoin() noexcept {
    requestTermination();
    if (!thread_.joinable()) return;
    // A body that destroys its own worker cannot wait for itself; it ends right after.
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
}

void ParserThread::start(std::function<void()> body) {
    join();
    thread_ = std::thread(std::move(body));
}

void ParserThread::join() {
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) throw Error("A worker thread cannot wait for itself.");
    thread_.join();
}

}  // namespace velkor
