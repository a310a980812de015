#include "tests/server_pg/scratch_database.h"

#include <atomic>
#include <cstdlib>
#include <libpq-fe.h>
#include <random>
#include <unistd.h>

namespace server::testing {

namespace {

std::string run(const std::string& url, std::string_view sql) {
    PGconn* conn = PQconnectdb(url.c_str());
    std::string answer;
    if (PQstatus(conn) != CONNECTION_OK) {
        answer = std::string("ERROR: ") + PQerrorMessage(conn);
    } else {
        PGresult* result = PQexec(conn, std::string(sql).c_str());
        const auto status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            answer = std::string("ERROR: ") + PQerrorMessage(conn);
        } else if (PQntuples(result) > 0) {
            answer = PQgetvalue(result, 0, 0);
        }
        PQclear(result);
    }
    PQfinish(conn);
    return answer;
}

std::string uniqueName() {
    static std::atomic<int> counter{0};
    std::random_device random;
    return "purrvale_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
           std::to_string(random() % 1000000);
}

} // namespace

std::string testClusterUrl() {
    const char* url = std::getenv("PURRVALE_TEST_PG_URL");
    return url ? url : "";
}

std::string withDatabase(std::string_view url, std::string_view database) {
    const auto scheme = url.find("://");
    const auto pathStart = scheme == std::string_view::npos ? 0 : url.find_first_of("/?", scheme + 3);
    if (pathStart == std::string_view::npos) {
        return std::string(url) + "/" + std::string(database);
    }
    const auto queryStart = url.find('?', pathStart);
    std::string replaced(url.substr(0, pathStart));
    replaced += "/";
    replaced += database;
    if (queryStart != std::string_view::npos) {
        replaced += url.substr(queryStart);
    }
    return replaced;
}

ScratchDatabase::ScratchDatabase(std::string clusterUrl)
    : m_clusterUrl(std::move(clusterUrl)), m_name(uniqueName()) {
    if (m_clusterUrl.empty()) {
        m_failure = "PURRVALE_TEST_PG_URL is not set";
        return;
    }
    const auto created = run(m_clusterUrl, "CREATE DATABASE " + m_name);
    if (created.starts_with("ERROR")) {
        m_failure = created;
        return;
    }
    m_url = withDatabase(m_clusterUrl, m_name);
}

ScratchDatabase::~ScratchDatabase() {
    if (!m_url.empty()) {
        (void)run(m_clusterUrl, "DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
    }
}

std::string ScratchDatabase::query(std::string_view sql) const {
    return run(m_url, sql);
}

} // namespace server::testing
