// Cover pictures checked from bytes nobody made: every input is taken as a
// picture of its own length, on a volume read through the disk buffer.
#include <memory>
#include <vector>

#include "DiskBuffer.h"
#include "FileBytes.h"
#include "FuzzVolume.h"
#include "Pictures.h"
#include "MemoryVolume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> image(Data, Data + Size);
  image.resize((Size / 512 + 1) * 512, 0);
  TDiskBuffer buffer(std::make_unique<TMemoryVolume>(std::move(image), 512), 64 * 1024);
  TFileBytes bytes(buffer, {{0, Size}}, 64 * 1024, TFileBytes::OwnMemory);
  const TPictureCheck check = CheckPicture(bytes, 0, Size);
  Require(check == TPictureCheck::Intact || check == TPictureCheck::Broken || check == TPictureCheck::Unknown);
  return 0;
}
