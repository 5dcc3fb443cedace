/*
 * Owns the one settings store. instance() creates it empty on its first call, and again on the
 * next call after destroy() has reset it.
 */
#include "core/CDynamicVariables.h"

#include <memory>

namespace kadrell {

namespace {
std::unique_ptr<CDynamicVariables> g_settings;
}

CDynamicVariables& CDynamicVariables::instance() {
    if (!g_settings) g_settings = std::make_unique<CDynamicVariables>();
    return *g_settings;
}

void CDynamicVariables::destroy() { g_settings.reset(); }

} // namespace kadrell
