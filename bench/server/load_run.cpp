/*
 * Puts a running service under load from many concurrent HTTP clients, then reads the service's
 * store back to see whether it kept what it acknowledged. The set-up must come first: catalogue
 * items go straight into the store, and accounts are registered over HTTP. Then one thread per
 * client sends its requests and logs how each was answered and how long it took. The logs hold no
 * request contents: account names, coins and levels are computed from the client and request
 * number, both when sending and when checking. The check therefore needs the same plan and item
 * list as the run.
 */
#include "bench/server/load_run.h"

#include "tests/server/test_client.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <latch>
#include <limits>
#include <map>
#include <optional>
#include <thread>

namespace server::load {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view orderPath = "/LoginData/InsertBuyerOrder.php";
constexpr std::string_view updatePath = "/LoginData/UpdateData.php";
constexpr std::size_t problemsKept = 10;

// Status 0 counts as no reply at all. The body must match exactly, so a 200 whose "1" has anything
// around it is a failure, not an acceptance.
Answer classify(const test::HttpReply& reply) {
    if (reply.status == 0) {
        return Answer::unanswered;
    }
    if (reply.status == 200 && reply.body == "1") {
        return Answer::accepted;
    }
    return reply.status == 200 && reply.body == "0" ? Answer::refused : Answer::failed;
}

// Client 7 with the prefix "load" is "load-7". checkOrders and checkAccounts rebuild the same
// string to find a client's rows, so a change here applies to sending and checking alike.
std::string fbidOf(const LoadPlan& plan, unsigned client) {
    return plan.prefix + "-" + std::to_string(client);
}

std::string codeOf(const LoadPlan& plan, unsigned client) {
    return plan.prefix + "-code-" + std::to_string(client);
}

// Coins differ between accounts as well as between updates, so an update that lands on the
// wrong account shows too; each covers the dearest order, which the service takes from them.
std::int32_t coinsFor(const LoadPlan& plan, unsigned client, unsigned update) {
    // With 2000 orders and 2000 updates, client 0 sends 4001 to 6000 and client 1 sends 8001 to
    // 10000. The ranges cannot meet, because an update number stays below the step of 4000 between
    // clients. The dearest order costs 2000, less than the smallest of these.
    return static_cast<std::int32_t>((client + 1) * (plan.updates + plan.orders) + update + 1);
}

// Levels run from 1 to 1000 and then start again: update 999 gives 1000 and update 1000 gives 1.
// Updates 1000 apart are told apart by their coins.
std::int32_t levelFor(unsigned update) {
    return static_cast<std::int32_t>(update % 1000 + 1);
}

/// One catalogue item per order number: a client's order N names item N, so each order the
/// store holds maps back to exactly one request.
base::Result<std::vector<CatalogueItem>> addItems(Store& store, unsigned count) {
    std::vector<CatalogueItem> items;
    for (unsigned n = 0; n < count; ++n) {
        // The id stays 0 until the store has assigned one. Item n costs n + 1 coins, so no item is
        // free.
        CatalogueItem item{0, "Load item " + std::to_string(n), static_cast<std::int32_t>(n + 1), "$1", {}};
        auto id = store.addCatalogueItem({item.title, item.coins, item.price, item.picture},
                                         server::Actor::admin());
        if (!id) {
            return base::Error{"adding catalogue item " + std::to_string(n) + ": " + id.error().message};
        }
        // The store's id is what clients send and what checkOrders looks up, while the position in
        // the vector remains the order number.
        item.id = *id;
        items.push_back(std::move(item));
    }
    return items;
}

// Runs on one connection before any client thread exists, so none of this is in the measured time.
// The first answer other than "1" ends the set-up, and accounts registered before it are not
// removed.
base::Result<void> registerAccounts(const LoadPlan& plan) {
    test::TestClient client(plan.port);
    for (unsigned c = 0; c < plan.clients; ++c) {
        const auto reply = client.post("/LoginData/InsertData.php", {{"fbid", fbidOf(plan, c)},
                                                                     {"name", "Load " + std::to_string(c)},
                                                                     {"userimage", "aW1n"},
                                                                     {"referencecode", codeOf(plan, c)}});
        if (classify(reply) != Answer::accepted) {
            return base::Error{"registering " + fbidOf(plan, c) + " was answered " +
                               std::to_string(reply.status) + " \"" + reply.body + "\""};
        }
        // The coins the first order is paid with.
        const auto paid = client.post(updatePath, {{"referencecode", codeOf(plan, c)},
                                                   {"updatecoins", std::to_string(coinsFor(plan, c, 0))},
                                                   {"updatelevel", std::to_string(levelFor(0))}});
        // checkAccounts falls back on these first coins and level when none of a client's updates
        // was accepted, so they have to be in place before the run starts.
        if (classify(paid) != Answer::accepted) {
            return base::Error{"the first coins of " + fbidOf(plan, c) + " were answered " +
                               std::to_string(paid.status) + " \"" + paid.body + "\""};
        }
    }
    return {};
}

// The braces evaluate left to right, so the second clock reading comes after the reply has been
// classified. The latency covers the whole post call plus that short comparison.
Exchange timed(test::TestClient& client, std::string_view path, const test::Fields& fields) {
    const auto start = Clock::now();
    const auto reply = client.post(path, fields);
    return {classify(reply), Clock::now() - start};
}

ClientLog runClient(const LoadPlan& plan, const std::vector<CatalogueItem>& items, unsigned c,
                    std::latch& start) {
    test::TestClient client(plan.port);
    const auto fbid = fbidOf(plan, c);
    const auto code = codeOf(plan, c);
    ClientLog log;
    // Reserving up front keeps the logs from reallocating between requests.
    log.orders.reserve(plan.orders);
    log.updates.reserve(plan.updates);
    // Waits until every client is ready, so that no client has the service to itself while others
    // are still being started.
    start.arrive_and_wait();
    // Orders and updates alternate until the shorter list runs out: 3 orders and 1 update go out
    // as order 0, update 0, order 1, order 2. Each exchange is logged whatever its answer, which
    // keeps the position in the log equal to the request number that the checks index by.
    for (unsigned i = 0; i < std::max(plan.orders, plan.updates); ++i) {
        if (i < plan.orders) {
            const auto& item = items[i];
            log.orders.push_back(timed(client, orderPath,
                                       {{"buyerfbid", fbid},
                                        {"buyerreferencecode", code},
                                        {"buyitemid", std::to_string(item.id)},
                                        {"buyitemtitle", item.title},
                                        {"itemcost", std::to_string(item.coins)}}));
        }
        if (i < plan.updates) {
            log.updates.push_back(timed(client, updatePath,
                                        {{"referencecode", code},
                                         {"updatecoins", std::to_string(coinsFor(plan, c, i))},
                                         {"updatelevel", std::to_string(levelFor(i))}}));
        }
    }
    return log;
}

std::vector<ClientLog> runClients(const LoadPlan& plan, const std::vector<CatalogueItem>& items,
                                  double& seconds) {
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock.
    std::vector<ClientLog> logs(plan.clients);
    // The extra count is for this thread, which holds the clients back until all of them have been
    // created.
    std::latch start(plan.clients + 1);
    std::vector<std::thread> threads;
    for (unsigned c = 0; c < plan.clients; ++c) {
        // The client number is captured by value because the loop goes on changing it. The rest is
        // captured by reference, which holds because all threads are joined before this function
        // returns.
        threads.emplace_back([&, c] { logs[c] = runClient(plan, items, c, start); });
    }
    start.arrive_and_wait();
    // Read only after the latch opens, which leaves thread creation out of the run's time. The
    // slowest client decides when the time ends.
    const auto began = Clock::now();
    for (auto& thread : threads) {
        thread.join();
    }
    seconds = std::chrono::duration<double>(Clock::now() - began).count();
    return logs;
}

// Converts to a floating-point count, so latencies below a millisecond keep their fraction.
double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

/// Nearest rank: the smallest latency that `share` of the requests did not exceed.
double percentile(const std::vector<Clock::duration>& sorted, double share) {
    if (sorted.empty()) {
        return 0;
    }
    // For 10 latencies, a share of 0.99 gives 9.9, rounded up to rank 10 and so index 9; a share
    // of 0.5 gives rank 5, index 4. The clamp keeps rank 0 from wrapping around when 1 is
    // subtracted.
    const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size())));
    return milliseconds(sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1]);
}

// The member pointer picks the orders or the updates of each log, so both endpoints are counted by
// the same code. Refused, failed and unanswered requests count towards the latencies too.
EndpointFigures figuresOf(std::string name, const std::vector<ClientLog>& logs,
                          std::vector<Exchange> ClientLog::*exchanges, double seconds) {
    EndpointFigures figures{std::move(name)};
    std::vector<Clock::duration> latencies;
    for (const auto& log : logs) {
        for (const auto& exchange : log.*exchanges) {
            latencies.push_back(exchange.latency);
            switch (exchange.answer) {
            case Answer::accepted:
                ++figures.accepted;
                break;
            case Answer::refused:
                ++figures.refused;
                break;
            case Answer::failed:
                ++figures.failed;
                break;
            case Answer::unanswered:
                ++figures.unanswered;
                break;
            }
        }
    }
    // Both percentile and the maximum below rely on ascending order.
    std::sort(latencies.begin(), latencies.end());
    figures.requests = latencies.size();
    // Both endpoints are divided by the time of the whole run, during which their requests
    // alternate, so their rates add up to the total that formatReport prints.
    figures.perSecond = seconds > 0 ? static_cast<double>(figures.requests) / seconds : 0;
    figures.p50Ms = percentile(latencies, 0.50);
    figures.p99Ms = percentile(latencies, 0.99);
    figures.maxMs = latencies.empty() ? 0 : milliseconds(latencies.back());
    return figures;
}

void noteProblem(LoadReport& report, std::string problem) {
    // Only the texts are capped; the counters in the report go on rising past the limit.
    if (report.firstProblems.size() < problemsKept) {
        report.firstProblems.push_back(std::move(problem));
    }
}

/// Counts each client's stored orders per order number and compares them with the replies.
void checkOrders(const LoadPlan& plan, const std::vector<CatalogueItem>& items,
                 const std::vector<ClientLog>& logs, const std::vector<Order>& stored, LoadReport& report) {
    // Maps the account id of a stored order back to its client number; the store may also hold
    // orders from accounts outside this run.
    std::map<std::string, unsigned> clientOf;
    for (unsigned c = 0; c < plan.clients; ++c) {
        clientOf[fbidOf(plan, c)] = c;
    }
    std::map<std::int64_t, unsigned> numberOf;
    for (unsigned n = 0; n < items.size(); ++n) {
        numberOf[items[n].id] = n;
    }
    // Indexed by client, then by order number; an order that was never stored stays at 0.
    std::vector<std::vector<unsigned>> copies(plan.clients, std::vector<unsigned>(plan.orders, 0));
    for (const auto& order : stored) {
        const auto client = clientOf.find(order.buyerAccountId);
        if (client == clientOf.end()) {
            continue; // someone else's order
        }
        const auto number = numberOf.find(order.itemId);
        if (number == numberOf.end()) {
            // The buyer is one of this run's clients but the item is not from its catalogue, so
            // there is no reply to compare with and the order counts as unacknowledged.
            ++report.storedUnaccepted;
            noteProblem(report, "stored order " + std::to_string(order.id) + " names item " +
                                    std::to_string(order.itemId) + ", which no request named");
            continue;
        }
        ++copies[client->second][number->second];
    }
    for (unsigned c = 0; c < plan.clients; ++c) {
        for (unsigned n = 0; n < plan.orders; ++n) {
            const bool accepted = logs[c].orders[n].answer == Answer::accepted;
            const unsigned count = copies[c][n];
            const auto which = fbidOf(plan, c) + " order " + std::to_string(n);
            if (accepted && count == 0) {
                ++report.lost;
                noteProblem(report, which + " was answered \"1\" and is not stored");
            }
            // This includes orders that got no reply, where the service may have stored the order
            // before the connection ended.
            if (!accepted && count > 0) {
                ++report.storedUnaccepted;
                noteProblem(report, which + " is stored though not answered \"1\"");
            }
            // Counted apart from the two checks above: an accepted order stored 3 times adds 2
            // here, and an unaccepted one stored twice adds 1 here and 1 to the unaccepted.
            if (count > 1) {
                report.duplicated += count - 1;
                noteProblem(report, which + " is stored " + std::to_string(count) + " times");
            }
        }
    }
}

/// Each account must hold its last update answered "1" (or its first coins if none was).
void checkAccounts(const LoadPlan& plan, const std::vector<ClientLog>& logs,
                   const std::vector<Account>& stored, LoadReport& report) {
    // Points into the caller's vector, which must stay unchanged while the map is in use.
    std::map<std::string, const Account*> byFbid;
    for (const auto& account : stored) {
        byFbid[account.accountId] = &account;
    }
    for (unsigned c = 0; c < plan.clients; ++c) {
        const auto& updates = logs[c].updates;
        const auto last = std::find_if(updates.rbegin(), updates.rend(),
                                       [](const Exchange& e) { return e.answer == Answer::accepted; });
        std::int32_t coins = coinsFor(plan, c, 0);
        std::int32_t level = levelFor(0);
        if (last != updates.rend()) {
            // Turns the reverse iterator into an update number. With 5 updates of which number 3
            // was the last accepted, the distance to rend is 4, and 4 - 1 gives 3.
            const auto i = static_cast<unsigned>(updates.rend() - last - 1);
            coins = coinsFor(plan, c, i);
            level = levelFor(i);
        }
        const auto found = byFbid.find(fbidOf(plan, c));
        // A missing account counts as stale as well. An update that took effect without being
        // answered "1" shows up as a mismatch below, unless a later accepted one overwrote it.
        if (found == byFbid.end()) {
            ++report.staleAccounts;
            noteProblem(report, fbidOf(plan, c) + " is not stored");
        } else if (found->second->coins != coins || found->second->level != level) {
            ++report.staleAccounts;
            noteProblem(report, fbidOf(plan, c) + " holds coins " + std::to_string(found->second->coins) +
                                    ", level " + std::to_string(found->second->level) + " instead of " +
                                    std::to_string(coins) + ", " + std::to_string(level));
        }
    }
}

std::optional<std::string> planProblem(const LoadPlan& plan) {
    // Without clients nothing would be sent, and the empty report would pass as clean.
    if (plan.clients == 0) {
        return "at least one client is needed";
    }
    const auto largestCoins = static_cast<std::uint64_t>(plan.clients) * plan.updates;
    if (largestCoins > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return "clients times updates must fit a 32-bit coin count";
    }
    return std::nullopt;
}

} // namespace

bool LoadReport::clean() const {
    // Compares with the number of requests, so a single refused or unanswered request is enough to
    // fail the run, even if the store agrees with the replies.
    const bool allAccepted = std::all_of(endpoints.begin(), endpoints.end(),
                                         [](const EndpointFigures& e) { return e.accepted == e.requests; });
    return allAccepted && lost == 0 && duplicated == 0 && storedUnaccepted == 0 && staleAccounts == 0;
}

base::Result<LoadRun> runLoad(const LoadPlan& plan) {
    if (auto problem = planProblem(plan)) {
        return base::Error{*problem};
    }
    const auto store = TRY(openStore(plan.store));
    auto items = TRY(addItems(*store, plan.orders));
    TRY(registerAccounts(plan));
    // The items are moved into the run, so the clients have to read them from there. The logs and
    // the time are filled in by the next call.
    LoadRun run{plan, std::move(items), {}, 0};
    run.logs = runClients(plan, run.items, run.seconds);
    return run;
}

base::Result<LoadReport> checkRun(const LoadRun& run) {
    LoadReport report;
    report.clients = run.plan.clients;
    report.seconds = run.seconds;
    report.endpoints.push_back(figuresOf("InsertBuyerOrder", run.logs, &ClientLog::orders, run.seconds));
    report.endpoints.push_back(figuresOf("UpdateData", run.logs, &ClientLog::updates, run.seconds));

    // Reads the store only after runLoad has joined its clients, so none of their requests is
    // still under way.
    const auto store = TRY(openStore(run.plan.store));
    auto orders = store->orders();
    if (!orders) {
        return base::Error{"reading the orders back: " + orders.error().message};
    }
    // Orders are checked before accounts, so order problems take the limited places in the problem
    // list first.
    checkOrders(run.plan, run.items, run.logs, *orders, report);
    auto accounts = store->accounts();
    if (!accounts) {
        return base::Error{"reading the accounts back: " + accounts.error().message};
    }
    checkAccounts(run.plan, run.logs, *accounts, report);
    return report;
}

std::string formatReport(const LoadReport& report) {
    std::string out;
    char line[256];
    std::size_t requests = 0;
    for (const auto& e : report.endpoints) {
        // The headline covers both endpoints together: 50 clients with 2000 orders and 2000
        // updates each make 200000 requests.
        requests += e.requests;
    }
    std::snprintf(line, sizeof line, "%u clients, %zu requests in %.2f s: %.0f requests/s\n\n",
                  report.clients, requests, report.seconds,
                  report.seconds > 0 ? static_cast<double>(requests) / report.seconds : 0);
    out += line;
    out += "| endpoint | requests | \"1\" | \"0\" | other reply | no reply | requests/s | p50 ms | p99 ms | "
           "max ms |\n";
    out += "|---|---|---|---|---|---|---|---|---|---|\n";
    for (const auto& e : report.endpoints) {
        // snprintf cuts a row that would not fit the buffer, which would also lose its line break,
        // so endpoint names need to stay short.
        std::snprintf(line, sizeof line, "| %s | %zu | %zu | %zu | %zu | %zu | %.0f | %.2f | %.2f | %.2f |\n",
                      e.name.c_str(), e.requests, e.accepted, e.refused, e.failed, e.unanswered, e.perSecond,
                      e.p50Ms, e.p99Ms, e.maxMs);
        out += line;
    }
    std::snprintf(line, sizeof line,
                  "\norders lost %zu, duplicated %zu, stored without \"1\" %zu; accounts not at their last "
                  "\"1\" update %zu of %u\n",
                  report.lost, report.duplicated, report.storedUnaccepted, report.staleAccounts,
                  report.clients);
    out += line;
    // Problem texts are appended directly, not through the fixed buffer, so their length is not
    // limited.
    for (const auto& problem : report.firstProblems) {
        out += "  " + problem + "\n";
    }
    return out;
}

} // namespace server::load
