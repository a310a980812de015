/*
 * Queues new order ids and posts each one as signed JSON from a single worker thread. `placed`
 * only appends an id under the mutex and signals; `run` picks the entry due first, releases the
 * mutex and has `deliver` read the order from the store and send it. A failed entry returns to the
 * queue with a later due time until its attempts run out. The queue lives in memory only, so what
 * still waits at destruction is counted, logged and not posted.
 */
#include "server/console/order_webhook.h"

#include "base/digest.h"
#include "base/log.h"
#include "server/service/http_get.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace server {

OrderWebhook::OrderWebhook(Options options, Store& store)
    : m_options(std::move(options)), m_store(store), m_thread([this] { run(); }) {}

OrderWebhook::~OrderWebhook() {
    std::size_t dropped = 0;
    {
        // The flag is set under the mutex so that `run` cannot test it, find it false and then
        // miss the notification before it starts to wait.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        dropped = m_waiting.size();
    }
    m_wakeUp.notify_all();
    m_thread.join();
    if (dropped > 0) {
        base::Log::write("order webhook: stopping with " + std::to_string(dropped) +
                             " order(s) not delivered",
                         base::Severity::warning);
    }
}

void OrderWebhook::placed(std::int64_t id) {
    {
        std::lock_guard lock(m_mutex);
        if (m_waiting.size() >= m_options.queueLimit) {
            base::Log::write("order webhook: " + std::to_string(m_waiting.size()) +
                                 " orders wait already; order #" + std::to_string(id) + " is not posted",
                             base::Severity::warning);
            return;
        }
        // Due at once: a new order goes ahead of retries whose time has not yet come.
        m_waiting.push_back({id, 0, std::chrono::steady_clock::now()});
    }
    m_wakeUp.notify_one();
}

void OrderWebhook::run() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_waiting.empty()) {
            m_wakeUp.wait(lock);
            continue;
        }
        // Retries are appended with later due times, so the deque is not sorted by `due` and has
        // to be searched.
        const auto next =
            std::min_element(m_waiting.begin(), m_waiting.end(),
                             [](const Delivery& a, const Delivery& b) { return a.due < b.due; });
        if (next->due > std::chrono::steady_clock::now()) {
            // A new order or the stop also ends this wait early; the loop then looks at everything
            // again.
            m_wakeUp.wait_until(lock, next->due);
            continue;
        }
        // Copied out and erased before the unlock, because a `placed` call during the post may
        // grow the deque and invalidate the iterator.
        Delivery delivery = *next;
        m_waiting.erase(next);
        lock.unlock();
        const bool done = deliver(delivery.id);
        lock.lock();
        if (done) {
            continue;
        }
        if (++delivery.attempt >= m_options.attempts) {
            base::Log::write("order webhook: gave up on order #" + std::to_string(delivery.id) + " after " +
                                 std::to_string(delivery.attempt) + " attempts",
                             base::Severity::warning);
            continue;
        }
        // With `firstRetry` 1 s and 8 attempts, the first failure waits 1 << 0 = 1 s, the second 2
        // s, the seventh 64 s; the eighth gives up above.
        delivery.due =
            std::chrono::steady_clock::now() + m_options.firstRetry * (1 << (delivery.attempt - 1));
        m_waiting.push_back(delivery);
    }
}

bool OrderWebhook::deliver(std::int64_t id) {
    // Placed orders are told of before their group commits, so one not found yet is tried again.
    const auto order = m_store.findOrder(id);
    // A failed lookup and an order that is absent both count as a failed attempt.
    if (!order || !*order) {
        return false;
    }
    // Serialized once, so the signature covers exactly the bytes that are posted.
    const auto body = orderWebhookBody(**order);
    const auto status =
        httpPost(m_options.url, body,
                 {"Content-Type: application/json",
                  "X-Purrvale-Signature: sha256=" + base::hmacSha256Hex(m_options.secret, body)},
                 m_options.timeout);
    return status && *status >= 200 && *status < 300;
}

std::string orderWebhookBody(const Order& order) {
    const nlohmann::json body{{"event", "order placed"},
                              {"order",
                               {{"id", order.id},
                                {"account", order.buyerAccountId},
                                {"referenceCode", order.buyerReferenceCode},
                                {"itemId", order.itemId},
                                {"itemTitle", order.itemTitle},
                                {"cost", order.itemCost},
                                {"state", stateName(order.state)},
                                {"createdAt", order.createdAt},
                                {"homeDelivery", order.delivery.has_value()}}}};
    // Compact output; invalid UTF-8 in a title or reference becomes U+FFFD instead of throwing,
    // which on the worker thread would end the process.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace server
