/*
 * Places an order through the game's endpoint and checks the webhook post that follows: signed
 * over its body, sent again after a 500, and free of delivery details. A loopback Receiver takes
 * the posts and keeps them under a mutex, and the test blocks in waitFor() until enough have come.
 * serverConfig() gives the server the receiver's URL and the shared secret, so the receiver has to
 * exist before the server is configured.
 */
#include "tests/engine/net/loopback_http_server.h"
#include "tests/server/service_fixture.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <thread>

namespace server::test {
namespace {

constexpr std::string_view secret = "a webhook secret of 32 bytes or more";

// Works out the expected signature apart from the server's code: HMAC-SHA256 in lower-case hex,
// high half of the byte first, so 0x3f gives "3f".
std::string hmacHex(std::string_view key, std::string_view body) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest.data(), &size);
    std::string hex;
    // Runs to the size HMAC wrote, 32 bytes for SHA-256 and so 64 digits; the buffer is larger,
    // and its unused zeros must stay out.
    for (unsigned int i = 0; i < size; ++i) {
        constexpr char digits[] = "0123456789abcdef";
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0xF];
    }
    return hex;
}

/// Receives the webhook's posts: the first `failures` are answered 500, the rest 200.
class Receiver {
public:
    explicit Receiver(int failures)
        : m_failures(failures), m_server([this](const engine::test::ReceivedRequest& request) {
              std::lock_guard lock(m_mutex);
              m_received.push_back(request);
              m_arrived.notify_all();
              // The post is counted before it is judged. With one failure, the first gives 1 <= 1
              // and a 500, the second 2 <= 1, which is false, and a 200. The lock is still held
              // while the size is read.
              return engine::test::ServerReply{
                  m_received.size() <= static_cast<std::size_t>(m_failures) ? 500u : 200u, "ok"};
          }) {}

    std::string url() const { return m_server.url("/orders"); }

    /// The posts received once `count` have come (or after `limit`).
    std::vector<engine::test::ReceivedRequest> waitFor(std::size_t count, std::chrono::seconds limit) {
        std::unique_lock lock(m_mutex);
        // The predicate is tested before sleeping, so posts that came earlier are not missed. A
        // timeout is not an error here: the caller gets what has arrived and must check the size
        // itself.
        m_arrived.wait_for(lock, limit, [&] { return m_received.size() >= count; });
        return m_received;
    }

private:
    const int m_failures;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<engine::test::ReceivedRequest> m_received;
    // Declared last, so it is built after the mutex and the list its handler uses, and destroyed
    // before them.
    engine::test::LoopbackHttpServer m_server;
};

class OrderWebhookTest : public ServiceTest {
protected:
    ServerConfig serverConfig() const override {
        auto config = ServiceTest::serverConfig();
        config.orderWebhook = m_receiver.url();
        config.orderWebhookSecret = std::string(secret);
        return config;
    }

    // Built with the fixture, so its URL is known when serverConfig() asks. One failure forces one
    // retry.
    Receiver m_receiver{1};
};

TEST_P(OrderWebhookTest, ANewOrderIsPostedSignedAndRetriedAfterAFailure) {
    registerAccount("1001", "Ann", "ann1");
    // Exactly the price of one mug, which leaves nothing of this gift for the second order below.
    giveCoins("ann1", 5);
    const auto item = addItem("Cat Mug", 5);
    const auto placed =
        client().post("/LoginData/InsertBuyerOrderOnlineDelivery.php", {{"buyerfbid", "1001"},
                                                                        {"buyerreferencecode", "ann1"},
                                                                        {"buyitemid", std::to_string(item)},
                                                                        {"buyitemtitle", "Cat Mug"},
                                                                        {"itemcost", "5"},
                                                                        {"UserName", "Ann Example"},
                                                                        {"UserCity", "Bern"},
                                                                        {"UserPhone", "+41 31"},
                                                                        {"UserAddress", "Gasse 1"}});
    ASSERT_EQ(placed.body, "1");

    const auto received = m_receiver.waitFor(2, std::chrono::seconds(10));
    ASSERT_EQ(received.size(), 2u) << "the first post failed, so it came again";
    for (const auto& post : received) {
        EXPECT_EQ(post.method, "POST");
        EXPECT_EQ(post.contentType, "application/json");
        // Computed over the body as received, before any parsing, since parsing and writing JSON
        // again could change its bytes.
        EXPECT_EQ(post.signature, "sha256=" + hmacHex(secret, post.body));
    }
    EXPECT_EQ(received[0].body, received[1].body);
    const auto body = nlohmann::json::parse(received[1].body);
    const auto& order = body["order"];
    EXPECT_EQ(order["id"], store().orders().value().front().id);
    EXPECT_EQ(order["account"], "1001");
    EXPECT_EQ(order["itemTitle"], "Cat Mug");
    EXPECT_EQ(order["homeDelivery"], true);
    // Searches the raw text, not named fields, so a detail under an unexpected key is found too.
    for (const auto* personal : {"Ann Example", "Bern", "+41 31", "Gasse 1"}) {
        EXPECT_EQ(received[1].body.find(personal), std::string::npos)
            << "delivery details stay in the console";
    }
    // A refused order is not posted.
    EXPECT_EQ(client()
                  .post("/LoginData/InsertBuyerOrder.php", {{"buyerfbid", "1001"},
                                                            {"buyerreferencecode", "ann1"},
                                                            {"buyitemid", std::to_string(item)},
                                                            {"buyitemtitle", "Cat Mug"},
                                                            {"itemcost", "5"}})
                  .status,
              409u);
    // A post that must not come cannot be waited for, so it gets 200 ms to show up. The zero limit
    // then makes waitFor() return what is there at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(m_receiver.waitFor(3, std::chrono::seconds(0)).size(), 2u);
}

PURRVALE_ALL_BACKENDS(OrderWebhookTest);

} // namespace
} // namespace server::test
