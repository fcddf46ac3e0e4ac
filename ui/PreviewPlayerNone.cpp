// Where the program is built without Qt Multimedia: nothing plays.
#include "PreviewPlayer.h"

namespace {

class TNoPreviewPlayer : public IPreviewPlayer {
 public:
  bool Available() const override { return false; }
  void Play(QByteArray, const QString&) override {}
  void Stop() override {}
  bool Playing() const override { return false; }
};

}  // namespace

std::unique_ptr<IPreviewPlayer> MakePreviewPlayer() { return std::make_unique<TNoPreviewPlayer>(); }
