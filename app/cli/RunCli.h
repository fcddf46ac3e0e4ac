#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "OpenVolume.h"

// Opens the volume a command names; OpenVolume unless a test says otherwise.
using TVolumeOpener = std::function<std::unique_ptr<TVolume>(const std::string& Source, uint32_t SectorSize)>;

// Runs the command line with the words after the program name; returns the
// exit status (0 success, 1 failure, 2 bad usage). Interrupted by a signal,
// it reports what was finished and ends the process by that signal.
int RunCli(const std::vector<std::string>& Words, std::ostream& Out, std::ostream& Err, bool ErrIsTerminal,
           const TVolumeOpener& Open = [](const std::string& Source, uint32_t SectorSize) {
             return OpenVolume(Source, SectorSize);
           });
