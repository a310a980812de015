/*
 * Passes a component's requests on to its object's world, and keeps the enabled flag and the
 * world's list of active components in step.
 */
#include "engine/core/component.h"

#include "base/log.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"

namespace engine {

World& Component::world() const {
    return m_object->world();
}

bool Component::isActiveAndEnabled() const {
    return m_enabled && m_object->activeInHierarchy() && !m_object->m_underConstruction;
}

void Component::setEnabled(bool enabled) {
    if (enabled == m_enabled) {
        return;
    }
    // Stored before the update, which reads it through isActiveAndEnabled. On an inactive or
    // unfinished object the flag is kept, but the world is not asked to activate or deactivate.
    m_enabled = enabled;
    world().m_active.update(*this);
    if (!m_object->activeInHierarchy() || m_object->m_underConstruction) {
        return;
    }
    if (enabled) {
        world().activateComponent(*this);
    } else {
        world().deactivateComponent(*this);
    }
}

void Component::startTask(Task task) {
    world().startTask(*this, std::move(task));
}

void Component::stopAllTasks() {
    world().stopTasks(*this);
}

void Component::invokeLater(std::string_view name, double seconds) {
    world().invokeLater(*this, std::string(name), seconds);
}

bool Component::invokeOperation(std::string_view name, std::string_view argument) {
    return m_operations != nullptr && m_operations->invoke(*this, name, argument);
}

// An exception that escapes a task is logged and not rethrown, so it does not reach the code that
// resumed it.
void Task::promise_type::unhandled_exception() noexcept {
    base::Log::write("task: ended by an unexpected exception", base::Severity::error);
}

} // namespace engine
