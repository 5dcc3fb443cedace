/*
 * Fills each pointer by asking the context for "gl" plus its name, in list order, and stops at the
 * first null one, naming it in `error`; pointers after it are left unfetched.
 */
#include "graphics/gl/GlFunctions.h"

#include "platform/GlContext.h"

namespace kadrell {

bool GlFunctions::load(IGlContext& context, std::string& error) {
#define KADRELL_GL_LOAD(type, name)                                                                \
    name = reinterpret_cast<type>(context.getProcAddress("gl" #name));                             \
    if (!name) {                                                                                   \
        error = "missing GL entry point gl" #name;                                                 \
        return true;                                                                               \
    }
    KADRELL_GL_FUNCTIONS(KADRELL_GL_LOAD)
#undef KADRELL_GL_LOAD
    return false;
}

} // namespace kadrell
