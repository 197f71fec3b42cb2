#pragma once

#include <cstdint>
#include <string>

// Starts the user's web browser on an address: the browser registered for web addresses when its
// program exists, else the fallback browser's entry, else the address itself through the desktop's
// default application. show 0 starts it hidden and ends it after 4 seconds. Always true.
bool OpenUrlInBrowser(const std::string& address, int32_t show);

// Starts `program` with `parameters` as its one argument (none when empty); a document or address
// given as the program opens with its default application. With `wait`, waits up to 2 minutes for it
// to end; with show 0, starts it hidden and ends it 4 seconds later. Always true.
bool ExecuteProgram(const std::string& program, const std::string& parameters, bool wait, int32_t show);

// The program path of a registered browser command: lower-cased, cut one character after the first
// ".exe" (or to 4 characters without one), trimmed, with every double quote removed.
std::string ReduceBrowserCommand(const std::string& command);
