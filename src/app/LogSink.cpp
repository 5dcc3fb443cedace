/*
 * Installs a logger sink that writes each engine line as UTF-8 after '#' and the frame number, as
 * in "#120 text", and flushes the file after every line.
 */
#include "app/LogSink.h"

#include "core/CDynamicVariables.h"
#include "core/Encoding.h"
#include "core/EngineMessages.h"

namespace kadrell {

// ini.LogLanguage is upper-cased on load, so "en" in system.ini also matches.
bool logInEnglish(const ArgumentMap& arguments) {
    return arguments.count("-log-english") ||
           CDynamicVariables::instance().getString("ini.LogLanguage") == "EN";
}

void sendLogTo(std::FILE* target, CKadrell& engine, bool english) {
    engine.logger().setSink([target, &engine, english](std::string_view line) {
        std::string text = toUtf8(line, engineEncoding());
        if (english) text = withEnglishMeanings(text);
        std::fprintf(target, "#%llu %s\n", static_cast<unsigned long long>(engine.frameNumber()),
                     text.c_str());
        std::fflush(target);
    });
}

} // namespace kadrell
