#pragma once

#include "server/store/store.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace server {

/// Tells the operator of each new order: POSTs it as JSON to a URL, signed with HMAC-SHA256 of
/// the body in `X-Purrvale-Signature: sha256=<hex>`, from a thread of its own so the game's reply
/// never waits. The body names the order, its buyer and item but no delivery details (those stay
/// in the console). A delivery that fails (no reply, or a status other than 2xx) is tried again
/// after 1, 2, 4… times `firstRetry`, at most `attempts` times in all; then one log line says it
/// gave up. At most `queueLimit` orders wait; one more is dropped with a log line.
class OrderWebhook {
public:
    struct Options {
        std::string url;
        std::string secret; ///< at least 32 bytes
        std::chrono::milliseconds firstRetry{1'000};
        int attempts = 8;
        std::size_t queueLimit = 10'000;
        std::chrono::milliseconds timeout{10'000};
    };

    /// `store` outlives the webhook; it reads the orders it posts from there.
    OrderWebhook(Options options, Store& store);
    OrderWebhook(const OrderWebhook&) = delete;
    OrderWebhook& operator=(const OrderWebhook&) = delete;
    /// Stops at once; orders still waiting are dropped with one log line.
    ~OrderWebhook();

    /// Queues order `id` for delivery; never blocks on the network. Any thread.
    void placed(std::int64_t id);

private:
    struct Delivery {
        std::int64_t id = 0;
        int attempt = 0;
        std::chrono::steady_clock::time_point due;
    };

    void run();
    /// Whether the order was delivered (or can never be: it is not in the store).
    bool deliver(std::int64_t id);

    const Options m_options;
    Store& m_store;
    std::mutex m_mutex;               // guards what follows
    std::condition_variable m_wakeUp; //
    std::deque<Delivery> m_waiting;   //
    bool m_stopping = false;          //
    std::thread m_thread;             // last: it uses all of the above
};

/// The JSON body the webhook posts for `order`.
std::string orderWebhookBody(const Order& order);

} // namespace server
