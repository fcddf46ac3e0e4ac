/*
 * Creates the concrete recognisers; the returned vector owns them, while Buffer is shared and must
 * outlive them.
 */
#include "RecogniserList.h"

#include "checkmp3.h"
#include "checkmp4.h"

std::vector<std::unique_ptr<TRecogniser>> MakeRecognisers(TDiskBuffer& Buffer) {
  std::vector<std::unique_ptr<TRecogniser>> recognisers;
  recognisers.push_back(std::make_unique<TCheckmp3>(Buffer));
  recognisers.push_back(std::make_unique<TCheckmp4>(Buffer));
  return recognisers;
}
