#pragma once
// Keeps one save file in step with the copy a remote save service holds for an application
// and a user: whichever side is newer wins. The exchange blocks its caller, so every request
// has a time limit: a silent service ends in a failure text, not a frozen game.
#include <chrono>
#include <ctime>
#include <string>

namespace kadrell {

struct CRemoteSaveRequest {
    std::string file;   // engine path, relative to the save folder or absolute
    std::string server; // the service's base URL, without a query
    std::string appname, id, pass;
    std::string saveFolder; // engine path of the save folder
    // Silence allowed per request, and the longest a whole request may take.
    std::chrono::milliseconds silence{10000};
    std::chrono::milliseconds limit{120000};
};

// Empty on success, else the failure text (engine encoding): a built-in message or the
// service's own.
std::string Synchronise(const CRemoteSaveRequest& request);

// The time the service compares with: the file's last write in UTC calendar terms read back
// as local time (what the service's other clients send), 0 when it cannot be read.
std::time_t localSaveTime(const std::string& enginePath);

// Every byte but A–Z a–z 0–9 - . _ ~ as "%XX".
std::string urlEncode(const std::string& text);

} // namespace kadrell
