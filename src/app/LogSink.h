#pragma once
// Where the engine log goes on this machine: a file or standard error, one line each, in
// UTF-8, led by the frame it was written in so a line can be matched with a --shot or an
// --events frame. With English asked for (--log-english, or LOG_LANGUAGE=en in system.ini)
// the engine's own messages are followed by their meaning.
#include <cstdio>

#include "app/CommandLine.h"
#include "script/CKadrell.h"

namespace kadrell {

bool logInEnglish(const ArgumentMap& arguments);

void sendLogTo(std::FILE* target, CKadrell& engine, bool english);

} // namespace kadrell
