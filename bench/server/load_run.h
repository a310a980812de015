#pragma once

#include "base/result.h"
#include "server/store/store.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace server::load {

/// One load run: `clients` accounts, each posting `orders` InsertBuyerOrder and `updates`
/// UpdateData calls in turn on its own keep-alive connection, one request at a time.
struct LoadPlan {
    std::uint16_t port = 0; ///< the service on 127.0.0.1
    StoreConfig store;      ///< the service's store: the catalogue is set up and the outcome read there
    unsigned clients = 50;
    unsigned orders = 2000;      ///< per client; the catalogue gets one item per order number
    unsigned updates = 2000;     ///< per client
    std::string prefix = "load"; ///< account ids are "<prefix>-<client>"; not yet registered
};

enum class Answer { accepted, refused, failed, unanswered };

/// One request and its reply: how the reply read and how long the exchange took.
struct Exchange {
    Answer answer = Answer::unanswered;
    std::chrono::steady_clock::duration latency{};
};

/// Every exchange of one client, by order number and by update number.
struct ClientLog {
    std::vector<Exchange> orders;
    std::vector<Exchange> updates;
};

/// A finished run: what was asked and every reply, to be checked against the store.
struct LoadRun {
    LoadPlan plan;
    std::vector<CatalogueItem> items; ///< item N is the one every client's order N names
    std::vector<ClientLog> logs;      ///< by client
    double seconds = 0;               ///< from the first request to the last reply
};

/// What one endpoint saw during the run. Latencies are of whole request/reply exchanges.
struct EndpointFigures {
    std::string name;
    std::size_t requests = 0;
    std::size_t accepted = 0;   ///< 200 "1"
    std::size_t refused = 0;    ///< 200 "0"
    std::size_t failed = 0;     ///< any other status or body
    std::size_t unanswered = 0; ///< the connection ended without a reply
    double perSecond = 0;       ///< requests over the whole run's time
    double p50Ms = 0;
    double p99Ms = 0;
    double maxMs = 0;
};

/// The run's figures and what the store holds afterwards, compared request by request.
struct LoadReport {
    unsigned clients = 0;
    double seconds = 0;
    std::vector<EndpointFigures> endpoints;
    std::size_t lost = 0;                   ///< orders answered "1" and not stored
    std::size_t duplicated = 0;             ///< stored copies beyond the first of one order
    std::size_t storedUnaccepted = 0;       ///< orders stored though not answered "1"
    std::size_t staleAccounts = 0;          ///< accounts whose coins/level are not their last "1" update
    std::vector<std::string> firstProblems; ///< a few of the above, spelled out

    /// Every request answered "1" and the store holding exactly what was acknowledged.
    bool clean() const;
};

/// Sets up the catalogue (in the store) and the accounts (over HTTP), then runs the clients.
/// An error means the run could not be set up (service or store unreachable, plan too large).
base::Result<LoadRun> runLoad(const LoadPlan& plan);

/// Figures of `run` and the comparison of its replies with what its store holds now. An error
/// means the store could not be read; losses are in the report.
base::Result<LoadReport> checkRun(const LoadRun& run);

/// The report as a Markdown table with the check's totals below it.
std::string formatReport(const LoadReport& report);

} // namespace server::load
