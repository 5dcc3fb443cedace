#pragma once
// What the engine tells scripts about itself.
#include <string>

namespace kadrell {

// UTF-8; scripts see it in the engine encoding. It names the libraries the build links.
extern const char* const kEngineCredits;

// Games compare it with Windows version numbers to pick their desktop behaviour; we report the
// desktop generation they treat as current.
inline constexpr const char* kReportedWindowsVersion = "10.0";

// The build time as "Www Mmm dd hh:mm:ss yyyy" (24 characters).
std::string buildDateStamp();

} // namespace kadrell
