#include "Application/TestHooks.h"

namespace leafshade {

// Compiled in every build, so the composition root reads the same with the
// hooks and without; only here does the choice show.
#ifdef LEAFSHADE_TEST_HOOKS

TestHooks::TestHooks(OverlayHost& overlayHost, TileRenderFunction renderTile)
    : m_overlayHost(overlayHost)
    , m_counters(std::make_shared<TestCounters>()) {
    m_countingHost.emplace(m_overlayHost, m_counters);
    m_renderTile = [counters = m_counters,
                    render = std::move(renderTile)](const TextureRenderingInputs& inputs, double scale) {
        ++counters->renders;
        return render(inputs, scale);
    };
}

void TestHooks::addRequests(InstanceCommandTable& table, AppCore& core) const {
    addTestRequests(table, core, m_counters);
}

#else

TestHooks::TestHooks(OverlayHost& overlayHost, TileRenderFunction renderTile)
    : m_overlayHost(overlayHost)
    , m_renderTile(std::move(renderTile)) {}

void TestHooks::addRequests(InstanceCommandTable&, AppCore&) const {}

#endif

} // namespace leafshade
