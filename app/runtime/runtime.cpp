#include "app/runtime/runtime.h"

#include "base/data_directory.h"
#include "base/log.h"
#include "engine/physics/physics2d.h"

namespace app {

base::Result<std::unique_ptr<Runtime>> Runtime::create(RuntimeOptions options) {
    auto directory = base::resolveDataDirectory(options.dataDirectory, dataFolderName);
    if (!directory) {
        return base::Error{"data directory: " + directory.error().message};
    }
    auto settings = engine::Settings::load(std::move(options.settingDeclarations),
                                           *directory / std::string(engine::Settings::fileName),
                                           options.settingOverrides);
    if (!settings) {
        return base::Error{"settings: " + settings.error().message};
    }
    std::unique_ptr<Runtime> runtime(new Runtime());
    runtime->m_dataDirectory.path = *directory;
    runtime->m_settings = std::make_unique<engine::Settings>(std::move(*settings));
    runtime->m_preferences = std::make_unique<engine::Preferences>(
        engine::Preferences::open(*directory / std::string(engine::Preferences::fileName)));
    runtime->m_http = std::make_unique<engine::HttpClient>();

    engine::World& world = runtime->m_world;
    if (options.seed) {
        world.random().reseed(*options.seed);
    }
    world.setPhysics(std::make_unique<engine::Physics2D>());
    world.provide<engine::Preferences>(runtime->m_preferences.get());
    world.provide<engine::HttpClient>(runtime->m_http.get());
    world.provide<engine::DataDirectory>(&runtime->m_dataDirectory);
    world.provide<engine::Settings>(runtime->m_settings.get());
    world.provide<platform::Browser>(&runtime->m_browser);
    runtime->m_ads = provideAdStandIns(world, *runtime->m_settings);
    engine::HttpClient* http = runtime->m_http.get();
    engine::Preferences* preferences = runtime->m_preferences.get();
    runtime->m_pollHttp = world.addPreFrameHook([http] { http->poll(); });
    // A failing flush is retried every frame; the log hears of it once per run of failures.
    runtime->m_flushPreferences = world.addPostFrameHook([preferences, failing = false]() mutable {
        auto flushed = preferences->flush();
        if (!flushed && !failing) {
            base::Log::write("preferences: not saved: " + flushed.error().message, base::Severity::error);
        }
        failing = !flushed;
    });
    if (options.registerGame) {
        options.registerGame(world);
    }
    if (options.firstScene >= 0) {
        world.startScene(options.firstScene);
    }
    return runtime;
}

Runtime::~Runtime() {
    if (!m_finished) {
        quit();
    }
}

void Runtime::quit() {
    if (m_finished) {
        return;
    }
    m_finished = true;
    m_world.quitApplication();
}

} // namespace app
