#pragma once

#include "engine/net/http_client.h"
#include "game/service/endpoints.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace game {

class ServiceClient;

/// A request to the game service, owned by the task that awaits it (use it as the HTTP request it
/// holds). When the task ends before the reply, because its owner was removed or hidden, the
/// request is still carried out and only its reply is dropped: the service hears everything the
/// game sent, as it would from a phone whose screen moved on.
class ServiceRequest {
public:
    ServiceRequest(std::unique_ptr<engine::HttpRequest> request, ServiceClient& client)
        : m_request(std::move(request)), m_client(&client) {}
    ServiceRequest(ServiceRequest&&) noexcept = default;
    ServiceRequest& operator=(ServiceRequest&&) = delete;
    ~ServiceRequest();

    engine::HttpRequest& operator*() const { return *m_request; }
    engine::HttpRequest* operator->() const { return m_request.get(); }

private:
    std::unique_ptr<engine::HttpRequest> m_request;
    ServiceClient* m_client;
};

/// Starts every request to the game service, through the process's one HTTP client: a POST of
/// one text section per endpoint field, in the endpoint's order, or a GET of the bare URL. Nothing
/// is retried and no header is added. A world service: the runtime provides it (not owned) next to
/// the HTTP client it wraps, and components find it with `world().service<ServiceClient>()`.
/// The caller owns each request and awaits it in a task, as for any HTTP request. The client keeps
/// the requests whose tasks ended until they finish, so it must outlive the world's tasks.
class ServiceClient {
public:
    ServiceClient(engine::HttpClient& http, ServiceAddress address);

    /// Posts `values` as the endpoint's fields, value i under field name i. Numbers go as their
    /// decimal text (writeInt).
    template <std::size_t N>
    ServiceRequest post(const PostEndpoint<N>& endpoint, std::array<std::string, N> values) {
        std::vector<engine::FormField> fields;
        fields.reserve(N);
        for (std::size_t i = 0; i < N; ++i) {
            fields.push_back({std::string(endpoint.fields[i]), std::move(values[i])});
        }
        return started(m_http.postForm(endpoint.atFriendsUrl ? m_address.friendsUrl : urlOf(endpoint.path),
                                       std::move(fields)));
    }

    ServiceRequest get(const GetEndpoint& endpoint);

    const ServiceAddress& address() const { return m_address; }

    /// Requests whose tasks have ended and that are still running.
    std::size_t unattendedCount();

private:
    friend class ServiceRequest;
    ServiceRequest started(std::unique_ptr<engine::HttpRequest> request);
    /// Keeps `request` until it is done; its reply is dropped.
    void finishUnattended(std::unique_ptr<engine::HttpRequest> request);
    void dropFinished();

    std::string urlOf(std::string_view path) const { return m_address.baseUrl + std::string(path); }

    engine::HttpClient& m_http;
    ServiceAddress m_address;
    std::vector<std::unique_ptr<engine::HttpRequest>> m_unattended;
};

/// Why a finished request counts as failed for the service's callers (a network error or an HTTP
/// error status), as text for their log line; nullopt when it succeeded.
std::optional<std::string> requestFailure(const engine::HttpRequest& request);

} // namespace game
