/*
 * Wraps one Speech Dispatcher connection as an ISpeech. open connects, sets the language if one is
 * given, and hands the raw connection to a Connection holder, which cancels and closes it when the
 * speaker is destroyed. say and stop both act on that same connection.
 */
#include "speech/CSpeechDispatcher.h"

#include <speech-dispatcher/libspeechd.h>

#include <cstdlib>

namespace kadrell {

// Owns the raw connection; copying is deleted so that only one holder ever cancels and closes it.
struct CSpeechDispatcher::Connection {
    explicit Connection(SPDConnection* connection) : spd(connection) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    SPDConnection* spd;
    ~Connection() {
        spd_cancel(spd);
        spd_close(spd);
    }
};

CSpeechDispatcher::CSpeechDispatcher(std::unique_ptr<Connection> connection)
    : m_connection(std::move(connection)) {}

std::unique_ptr<CSpeechDispatcher> CSpeechDispatcher::open(const std::string& language, std::string& error) {
    char* failure = nullptr;
    // The 1 asks the library to start the service if it is not running. On failure the library may
    // return a message, which is copied into error and then freed.
    SPDConnection* connection = spd_open2("kadrell", "self-voicing", nullptr, SPD_MODE_THREADED, nullptr,
                                          1, &failure);
    if (!connection) {
        error = failure ? failure : "Speech Dispatcher does not answer";
        std::free(failure);
        return nullptr;
    }
    if (!language.empty()) spd_set_language(connection, language.c_str());
    return std::unique_ptr<CSpeechDispatcher>(new CSpeechDispatcher(std::make_unique<Connection>(connection)));
}

CSpeechDispatcher::~CSpeechDispatcher() = default;

void CSpeechDispatcher::say(const std::string& utf8, bool interrupt) {
    // Cancel drops both what is speaking and what is queued, so the new text starts at once.
    if (interrupt) spd_cancel(m_connection->spd);
    // Text priority: queued after the game's earlier lines, and never cutting into what the
    // player's screen reader says.
    spd_say(m_connection->spd, SPD_TEXT, utf8.c_str());
}

void CSpeechDispatcher::stop() { spd_cancel(m_connection->spd); }

} // namespace kadrell
