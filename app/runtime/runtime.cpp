#include "app/runtime/runtime.h"

#include "base/data_directory.h"
#include "engine/physics/physics2d.h"

namespace app {

base::Result<std::unique_ptr<Runtime>> Runtime::create(RuntimeOptions options) {
    auto directory = base::resolveDataDirectory(options.dataDirectory, dataFolderName);
    if (!directory) {
        return base::Error{"data directory: " + directory.error().message};
    }
    std::unique_ptr<Runtime> runtime(new Runtime());
    runtime->m_dataDirectory.path = *directory;
    runtime->m_saveWriter = std::make_unique<engine::SaveWriter>();
    runtime->m_preferences = std::make_unique<engine::Preferences>(
        engine::Preferences::open(*directory / std::string(engine::Preferences::fileName)));
    runtime->m_http = std::make_unique<engine::HttpClient>();

    engine::World& world = runtime->m_world;
    if (options.seed) {
        world.random().reseed(*options.seed);
    }
    world.setPhysics(std::make_unique<engine::Physics2D>());
    world.provide<engine::Preferences>(runtime->m_preferences.get());
    world.provide<engine::SaveWriter>(runtime->m_saveWriter.get());
    world.provide<engine::HttpClient>(runtime->m_http.get());
    world.provide<engine::DataDirectory>(&runtime->m_dataDirectory);
    engine::HttpClient* http = runtime->m_http.get();
    engine::Preferences* preferences = runtime->m_preferences.get();
    engine::SaveWriter* writer = runtime->m_saveWriter.get();
    runtime->m_deliverSaveOutcomes = world.addPreFrameHook([writer] { writer->deliverOutcomes(); });
    runtime->m_pollHttp = world.addPreFrameHook([http] { http->poll(); });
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

// An outcome may change the preferences (the level-progress save stores its coins), so they are
// flushed again once the first wait is over.
void Runtime::settleWrites() {
    m_preferences->flushInBackground(*m_saveWriter);
    m_saveWriter->settle(settleLimit);
    m_preferences->flushInBackground(*m_saveWriter);
    m_saveWriter->settle(settleLimit);
}

} // namespace app
