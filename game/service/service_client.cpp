#include "game/service/service_client.h"

#include <algorithm>

namespace game {

ServiceRequest::~ServiceRequest() {
    if (m_request && !m_request->done()) {
        m_client->finishUnattended(std::move(m_request));
    }
}

ServiceClient::ServiceClient(engine::HttpClient& http, ServiceAddress address)
    : m_http(http), m_address(std::move(address)) {}

ServiceRequest ServiceClient::get(const GetEndpoint& endpoint) {
    return started(m_http.get(urlOf(endpoint.path)));
}

ServiceRequest ServiceClient::started(std::unique_ptr<engine::HttpRequest> request) {
    dropFinished();
    return ServiceRequest(std::move(request), *this);
}

void ServiceClient::finishUnattended(std::unique_ptr<engine::HttpRequest> request) {
    dropFinished();
    m_unattended.push_back(std::move(request));
}

std::size_t ServiceClient::unattendedCount() {
    dropFinished();
    return m_unattended.size();
}

void ServiceClient::dropFinished() {
    std::erase_if(m_unattended, [](const auto& request) { return request->done(); });
}

std::optional<std::string> requestFailure(const engine::HttpRequest& request) {
    if (request.isNetworkError() || request.isHttpError()) {
        return request.error();
    }
    return std::nullopt;
}

} // namespace game
