#include "app/runtime/runtime.h"

#include "base/data_directory.h"
#include "base/files.h"
#include "base/log.h"
#include "engine/physics/physics2d.h"
#include "game/state/board_save.h"
#include "game/state/level_progress.h"

#ifdef __EMSCRIPTEN__
// The page always talks to the service that served it: the browser build has no embedded one.
namespace server {
class EmbeddedService {};
} // namespace server
#else
#include "server/embedded/embedded_service.h"
#endif

#include <algorithm>

namespace app {
namespace {

/// Clears away the temporary files of saves that a crash cut short, before anything of this run
/// writes there. Only the data directory itself: the embedded service's folder is its own.
void removeLeftoversOfCrashedWrites(const std::filesystem::path& directory) {
    auto removed = base::removeLeftoverTemporaryFiles(directory);
    if (!removed) {
        // A failed cleanup is only logged; the start goes on.
        base::Log::write("data directory: " + removed.error().message, base::Severity::warning);
    } else if (*removed > 0) {
        base::Log::write("data directory: removed " + std::to_string(*removed) +
                         " temporary file(s) of writes cut short");
    }
}

/// The HTTP client's limits from the settings.
engine::HttpClientOptions httpOptions(const engine::Settings& settings) {
    engine::HttpClientOptions options;
    const double seconds = settings.number(game::setting::ConnectTimeoutSeconds);
    // The setting is in seconds and the client wants milliseconds: 2.5 becomes 2500. The cap is
    // applied while the value is still a double, because converting a double too large for the
    // integer type is undefined; 1e12 fits a 64-bit long.
    options.connectTimeoutMs = static_cast<long>(std::min(seconds * 1000, 1e12));
    return options;
}

} // namespace

base::Result<std::unique_ptr<Runtime>> Runtime::create(RuntimeOptions options) {
    auto directory = base::resolveDataDirectory(options.dataDirectory, dataFolderName);
    if (!directory) {
        return base::Error{"data directory: " + directory.error().message};
    }
    // One game per data directory: two would each run a service on one database and write one save.
    auto lock = TRY(base::lockDataDirectory(*directory, "the game"));
    removeLeftoversOfCrashedWrites(*directory);
    // gameData's and GameData's names start with the separator the data directory is joined with.
    const std::string_view boardSave = std::string_view(game::gameData::fileName).substr(1);
    const std::string_view levelSave = std::string_view(game::GameData::fileName).substr(1);
    if (auto files = base::checkDataFiles(*directory, {engine::Preferences::fileName, boardSave, levelSave});
        !files) {
        return base::Error{"data directory: " + files.error().message};
    }
    auto settings = engine::Settings::load(std::move(options.settingDeclarations),
                                           *directory / std::string(engine::Settings::fileName),
                                           options.settingOverrides);
    if (!settings) {
        return base::Error{"settings: " + settings.error().message};
    }
    std::unique_ptr<Runtime> runtime(new Runtime());
    runtime->m_dataDirectoryLock = std::move(lock);
    runtime->m_dataDirectory.path = *directory;
    runtime->m_settings = std::make_unique<engine::Settings>(std::move(*settings));
    runtime->m_saveWriter = std::make_unique<engine::SaveWriter>();
    runtime->m_preferences = std::make_unique<engine::Preferences>(
        engine::Preferences::open(*directory / std::string(engine::Preferences::fileName)));
    runtime->m_http = std::make_unique<engine::HttpClient>(httpOptions(*runtime->m_settings));

    engine::World& world = runtime->m_world;
    if (options.seed) {
        world.random().reseed(*options.seed);
    }
    world.setPhysics(std::make_unique<engine::Physics2D>());
    world.provide<engine::Preferences>(runtime->m_preferences.get());
    world.provide<engine::SaveWriter>(runtime->m_saveWriter.get());
    world.provide<engine::HttpClient>(runtime->m_http.get());
    world.provide<engine::DataDirectory>(&runtime->m_dataDirectory);
    world.provide<engine::Settings>(runtime->m_settings.get());
    TRY(runtime->provideServices(options.socialFrontEnd ? options.socialFrontEnd(world) : SocialFrontEnd{}));
    runtime->setBrowser(std::make_unique<platform::LoggingBrowser>());
    runtime->m_ads = provideAdStandIns(world, *runtime->m_settings);
    engine::HttpClient* http = runtime->m_http.get();
    engine::Preferences* preferences = runtime->m_preferences.get();
    engine::SaveWriter* writer = runtime->m_saveWriter.get();
    runtime->m_deliverSaveOutcomes = world.addPreFrameHook([writer] { writer->deliverOutcomes(); });
    runtime->m_pollHttp = world.addPreFrameHook([http] { http->poll(); });
    runtime->m_pollService =
        world.addPreFrameHook([client = runtime->m_serviceClient.get()] { client->poll(); });
    runtime->m_flushPreferences =
        world.addPostFrameHook([preferences, writer] { preferences->flushInBackground(*writer); });
    runtime->m_settleWrites = world.addSettleHook([self = runtime.get()] { self->settleWrites(); });
    if (options.registerGame) {
        options.registerGame(world);
    }
    if (options.firstScene >= 0) {
        world.startScene(options.firstScene);
    }
    return runtime;
}

// The social stand-in signs with SocialStandIn.KeyFile's key, else with the one the embedded
// service keeps, so that service knows the player.
base::Result<void> Runtime::provideServices(SocialFrontEnd frontEnd) {
    using namespace game::setting;
    auto standInKey = TRY(standInKeyFromSettings(*m_settings));
    const auto oidc = TRY(oidcLoginFromSettings(*m_settings, dataDirectory()));
    game::ServiceAddress address{m_settings->text(ServiceBaseUrl), m_settings->text(FriendsServiceUrl)};
#ifdef __EMSCRIPTEN__
    if (address.baseUrl.empty()) {
        return base::Error{"ServiceBaseUrl is empty: the page names the service that served it"};
    }
#else
    if (address.baseUrl.empty()) {
        const auto folder = dataDirectory() / embeddedServiceFolderName;
        std::vector<server::OidcIssuer> trusted;
        if (oidc) {
            trusted.push_back({oidc->issuer, oidc->clientId});
        }
        auto embedded = server::EmbeddedService::start(folder, standInKey, std::move(trusted));
        if (embedded) {
            m_embeddedService = std::move(*embedded);
            standInKey.emplace(m_embeddedService->standInKey());
            address.baseUrl = m_embeddedService->baseUrl();
            // A FriendsServiceUrl of its own is kept, as a configured ServiceBaseUrl would be.
            if (m_settings->origin(FriendsServiceUrl) == engine::SettingOrigin::Default) {
                address.friendsUrl = game::ServiceAddress::atBase(address.baseUrl).friendsUrl;
            }
            base::Log::write("game service: embedded service listening on " + address.baseUrl +
                             " with SQLite in " + folder.string());
        } else if (!base::folderTakesWrites(dataDirectory())) {
            // The player still plays, and is told saves fail; with no address every request fails
            // at once, as it does offline.
            base::Log::write("game service: the embedded service cannot start (" + embedded.error().message +
                                 "): the data directory is full or read-only; the game plays offline",
                             base::Severity::error);
        } else if (embedded.error().temporary) {
            base::Log::write("game service: the embedded service cannot start: " + embedded.error().message +
                                 "; the game plays offline meanwhile",
                             base::Severity::error);
        } else {
            return base::Error{"embedded game service: " + embedded.error().message +
                               " (ServiceBaseUrl names another service to use instead)"};
        }
    }
#endif
    m_social = provideSocialServices(m_world, *m_settings, dataDirectory(), std::move(frontEnd),
                                     std::move(standInKey));
    m_serviceClient = std::make_unique<game::ServiceClient>(*m_http, address, m_social.social.get());
    m_world.provide<game::ServiceClient>(m_serviceClient.get());
    return {};
}

// The assignment destroys the previous browser before the world learns of the new one, so a
// Browser pointer must not be kept across this call.
void Runtime::setBrowser(std::unique_ptr<platform::Browser> browser) {
    m_browser = std::move(browser);
    m_world.provide<platform::Browser>(m_browser.get());
}

// Covers an owner that never called quit, and a create that failed halfway.
Runtime::~Runtime() {
    if (!m_finished) {
        quit();
    }
}

void Runtime::quit() {
    if (m_finished) {
        return;
    }
    // Set before the callbacks run, so a quit called from inside one returns at once instead of
    // starting over.
    m_finished = true;
    m_world.quitApplication();
    // Stopped after the world has quit, so requests made on the way out still find the service;
    // with a configured service the pointer is null and this does nothing.
    m_embeddedService.reset();
}

// An outcome may change the preferences (the level-progress save stores its coins), so they are
// flushed again once the first wait is over.
void Runtime::settleWrites() {
    m_preferences->flushInBackground(*m_saveWriter);
    // Each of the two waits has its own limit of 5000 ms, so slow writes can hold the caller for
    // about 10 seconds in all.
    m_saveWriter->settle(settleLimit);
    m_preferences->flushInBackground(*m_saveWriter);
    m_saveWriter->settle(settleLimit);
}

} // namespace app
