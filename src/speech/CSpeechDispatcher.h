#pragma once
// Speech Dispatcher, the desktop's speech service that screen readers use: the player's own
// synthesiser, voice, rate and volume apply, and its sound never passes through the engine.
#include <memory>
#include <string>

#include "speech/ISpeech.h"

namespace kadrell {

class CSpeechDispatcher : public ISpeech {
  public:
    // Null, with `error` set, when the service does not answer (it is started when it is
    // installed and not yet running). An empty `language` keeps the player's setting.
    static std::unique_ptr<CSpeechDispatcher> open(const std::string& language, std::string& error);
    ~CSpeechDispatcher() override;
    CSpeechDispatcher(const CSpeechDispatcher&) = delete;
    CSpeechDispatcher& operator=(const CSpeechDispatcher&) = delete;

    std::string name() const override { return "speech-dispatcher"; }
    void say(const std::string& utf8, bool interrupt) override;
    void stop() override;

  private:
    struct Connection; // the library's connection, whose type cannot be declared ahead
    explicit CSpeechDispatcher(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> m_connection;
};

} // namespace kadrell
