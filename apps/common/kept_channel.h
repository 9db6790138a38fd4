// A sound channel that keeps what it has been told: the sound made current,
// whether it loops, its pitch and its loudness. The desktop's mixer channels
// and the browser's WebAudio channels play from it.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/engine.h"

namespace pf::shell {

class KeptChannel : public AudioChannel {
public:
  void set_sound(std::string_view asset) override { sound_ = std::string(asset); }
  void set_loop(bool loop) override { loop_ = loop; }
  void set_pitch(float pitch) override { pitch_ = pitch; }
  // Loudness from 0 to 1; the backend hears of it through volume_changed().
  void set_volume(float volume) final {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    volume_changed();
  }
  // Back to a fresh channel: stopped, no sound, no loop, plain pitch, full loudness.
  void reset() {
    stop();
    sound_.clear();
    loop_ = false;
    pitch_ = 1;
    set_volume(1);
  }

  const std::string& sound() const { return sound_; }
  bool loop() const { return loop_; }
  float pitch() const { return pitch_; }

protected:
  virtual void volume_changed() = 0;
  std::string sound_;
  bool loop_ = false;
  float pitch_ = 1, volume_ = 1;
};

}  // namespace pf::shell
