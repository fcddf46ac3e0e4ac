// Where the type "moov" lies in a stretch of bytes: the one search the
// thorough search makes over every byte of the volume, for the movie boxes of
// torn files whose movie came last (R14.2). Blocks of places are tested at
// once where the processor allows (AVX2 or SSE2), one place at a time
// elsewhere; all give the same answer.
#pragma once

#include <cstddef>
#include <cstdint>

// The first place at or after From where "moov" begins in Data[0, Size), or
// Size when there is none.
size_t NextMoovType(const uint8_t* Data, size_t Size, size_t From);

// The same, one place at a time (the portable form, and the tests' model).
size_t NextMoovTypeBytewise(const uint8_t* Data, size_t Size, size_t From);
