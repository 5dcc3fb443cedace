/*
 * Holds the credits line, whose library list comes from a build-system macro that is empty when
 * undefined. Also rebuilds the compiler's __DATE__ and __TIME__ into a ctime-style stamp with the
 * weekday added.
 */
#include "script/BuildInfo.h"

#include <cstdio>
#include <cstring>
#include <ctime>

// The build system lists what the kadrell executable links.
#ifndef KADRELL_LINKED_LIBRARIES
#define KADRELL_LINKED_LIBRARIES ""
#endif

namespace kadrell {

const char* const kEngineCredits =
    "Kadrell story-game engine for Linux. Uses " KADRELL_LINKED_LIBRARIES ".";

std::string buildDateStamp() {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const char* date = __DATE__; // "Mmm dd yyyy"
    std::tm when{};
    // __DATE__ begins with a three-letter English month; the index of the matching name becomes
    // tm_mon.
    for (int m = 0; m < 12; ++m)
        if (std::strncmp(date, months[m], 3) == 0) when.tm_mon = m;
    // Day and year follow at offset 4. A single-digit day is padded with a space, which %d skips.
    std::sscanf(date + 4, "%d %d", &when.tm_mday, &when.tm_year);
    std::sscanf(__TIME__, "%d:%d:%d", &when.tm_hour, &when.tm_min, &when.tm_sec);
    when.tm_year -= 1900;
    // timegm runs on a copy and only its weekday is used, so the printed fields are exactly those
    // read from the macros.
    std::tm normalised = when;
    timegm(&normalised); // fills in the weekday
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%s %s %2d %02d:%02d:%02d %04d", days[normalised.tm_wday % 7],
                  months[when.tm_mon], when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec,
                  when.tm_year + 1900);
    return stamp;
}

} // namespace kadrell
