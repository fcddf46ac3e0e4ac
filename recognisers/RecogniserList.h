#pragma once

#include <memory>
#include <vector>

#include "DiskBuffer.h"
#include "Recogniser.h"

// One recogniser of each supported kind, built on Buffer, in the order the
// scanner asks them: MP3 first, MPEG-4 audio only when MP3 says no.
std::vector<std::unique_ptr<TRecogniser>> MakeRecognisers(TDiskBuffer& Buffer);
