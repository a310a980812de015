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

/// Starts every request to the game service, through the process's one HTTP client: a POST of
/// one text section per endpoint field, in the endpoint's order, or a GET of the bare URL. Nothing
/// is retried and no header is added. A world service: the runtime provides it (not owned) next to
/// the HTTP client it wraps, and components find it with `world().service<ServiceClient>()`.
/// The caller owns each request and awaits it in a task, as for any HTTP request.
class ServiceClient {
public:
    ServiceClient(engine::HttpClient& http, ServiceAddress address);

    /// Posts `values` as the endpoint's fields, value i under field name i. Numbers go as their
    /// decimal text (writeInt).
    template <std::size_t N>
    std::unique_ptr<engine::HttpRequest> post(const PostEndpoint<N>& endpoint,
                                              std::array<std::string, N> values) {
        std::vector<engine::FormField> fields;
        fields.reserve(N);
        for (std::size_t i = 0; i < N; ++i) {
            fields.push_back({std::string(endpoint.fields[i]), std::move(values[i])});
        }
        return m_http.postForm(endpoint.atFriendsUrl ? m_address.friendsUrl : urlOf(endpoint.path),
                               std::move(fields));
    }

    std::unique_ptr<engine::HttpRequest> get(const GetEndpoint& endpoint);

    const ServiceAddress& address() const { return m_address; }

private:
    std::string urlOf(std::string_view path) const { return m_address.baseUrl + std::string(path); }

    engine::HttpClient& m_http;
    ServiceAddress m_address;
};

/// Why a finished request counts as failed for the service's callers (a network error or an HTTP
/// error status), as text for their log line; nullopt when it succeeded.
std::optional<std::string> requestFailure(const engine::HttpRequest& request);

} // namespace game
