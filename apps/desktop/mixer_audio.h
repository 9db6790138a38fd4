// The five audio channels of a scene on SDL_mixer: channel n of the game is
// mixer channel n - 1, reserved, so that sounds played once on top take the
// free channels above them. Without an audio device every channel keeps its
// state and stays silent.
#pragma once

#include <SDL_mixer.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "apps/common/kept_channel.h"
#include "platform/services.h"

namespace pf::desktop {

// Sounds by asset name, from a WAV file under the asset folder when there is
// one ("Sounds/winner.wav", made at build time) or else synthesized; pitched
// copies are rendered once and kept.
class SoundBank {
public:
  SoundBank(Log& log, std::string asset_dir);
  ~SoundBank();
  SoundBank(const SoundBank&) = delete;
  SoundBank& operator=(const SoundBank&) = delete;

  // The device's sample rate and channel count (16-bit samples).
  void set_format(int rate, int channels);
  // nullptr for a sound that neither a file nor the synthesizer has (logged once).
  Mix_Chunk* get(std::string_view name, float pitch);
  // Mono samples of a sound at the device rate, at the game's one loudness;
  // false when unknown.
  bool samples(std::string_view name, std::vector<float>& out);
  // Spoken lines play at the voice volume, everything else at the effects
  // volume (0..1 each).
  void set_volumes(float effects, float voice);
  bool is_voice(std::string_view name) const;

private:
  struct Entry {
    std::vector<Sint16> data;
    Mix_Chunk* chunk = nullptr;
  };
  Log& log_;
  std::string asset_dir_;
  int rate_ = 44100, channels_ = 2;
  std::map<std::string, std::vector<float>, std::less<>> mono_;
  std::map<std::pair<std::string, int>, Entry> chunks_;
  std::set<std::string, std::less<>> missing_;
  float effects_ = 1, voice_ = 1;
  void apply_volume(const std::string& name, Mix_Chunk* chunk) const;
};

class MixerAudio;

class MixerChannel final : public shell::KeptChannel {
public:
  MixerChannel(MixerAudio& audio, int index) : audio_(audio), index_(index) {}
  void set_sound(std::string_view asset) override;
  void play() override;
  void stop() override;
  void play_once(std::string_view asset) override;

private:
  void volume_changed() override;
  MixerAudio& audio_;
  int index_;
};

class MixerAudio final : public Audio {
public:
  static constexpr int kChannels = 8;  // game channels 1..8; more fall back to 8

  MixerAudio(Log& log, std::string asset_dir);
  ~MixerAudio() override;
  MixerAudio(const MixerAudio&) = delete;
  MixerAudio& operator=(const MixerAudio&) = delete;

  // Opens the device; false (with a log line) when there is none. The game
  // runs either way.
  bool open();
  AudioChannel& channel(int n) override;
  void reset() override;
  SoundBank& bank() { return *bank_; }
  // The whirr of turning reels, on a channel of its own beside the game's.
  void set_reel_spin(bool on);
  bool reel_spin() const { return spinning_; }

private:
  friend class MixerChannel;
  Log& log_;
  std::unique_ptr<SoundBank> bank_;
  bool open_ = false;
  bool spinning_ = false;
  std::vector<std::unique_ptr<MixerChannel>> channels_;
};

}  // namespace pf::desktop
