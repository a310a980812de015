#include "game/service/service_client.h"

namespace game {

ServiceClient::ServiceClient(engine::HttpClient& http, ServiceAddress address)
    : m_http(http), m_address(std::move(address)) {}

std::unique_ptr<engine::HttpRequest> ServiceClient::get(const GetEndpoint& endpoint) {
    return m_http.get(urlOf(endpoint.path));
}

std::optional<std::string> requestFailure(const engine::HttpRequest& request) {
    if (request.isNetworkError() || request.isHttpError()) {
        return request.error();
    }
    return std::nullopt;
}

} // namespace game
