#pragma once
// Opening a web address in the desktop's browser. Only web and mail addresses are handed on:
// the text comes from game scripts, and a file: URL or a bare path would let a script open any
// program or document on the player's machine.
#include <string>

namespace kadrell {

// Why `url` may not be opened, or empty when it may (an http, https or mailto address).
std::string browserRefusal(const std::string& url);

// Starts `xdg-open` (found on PATH) with the address as its one argument, without a shell, and
// does not wait for it. Returns an error text, empty when the program was started.
std::string openInBrowser(const std::string& url);

} // namespace kadrell
