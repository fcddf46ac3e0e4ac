#pragma once

#include <ostream>
#include <string>
#include <vector>

// Runs the command line with the words after the program name; returns the
// exit status (0 success, 1 failure, 2 bad usage).
int RunCli(const std::vector<std::string>& Words, std::ostream& Out, std::ostream& Err, bool ErrIsTerminal);
