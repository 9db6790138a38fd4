/*
 * Turns sound names into SDL_mixer chunks and plays them on numbered channels. A channel asks the
 * bank for a chunk by name and pitch; the bank tries its chunk cache, its cache of mono samples, a
 * WAV file and then the synthesizer, and renders the result in the device's layout. The format
 * should be set before sounds are rendered, because neither cache is emptied when it changes.
 * While the device is closed the channels keep their settings and start nothing.
 */
#include "apps/desktop/mixer_audio.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "art/loudness.h"
#include "art/synth.h"

namespace pf::desktop {

namespace {
// "Sounds/winner" and "winner" both give "winner", so either form reaches the same cache entry.
// The result is a view into the caller's text.
std::string_view strip_prefix(std::string_view asset) {
  constexpr std::string_view prefix = "Sounds/";
  if (asset.substr(0, prefix.size()) == prefix) asset.remove_prefix(prefix.size());
  return asset;
}

// A sound name is a plain file name: no folders, nothing that climbs out.
bool plain_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  });
}
}  // namespace

SoundBank::SoundBank(Log& log, std::string asset_dir) : log_(log), asset_dir_(std::move(asset_dir)) {}

SoundBank::~SoundBank() {
  // A chunk made by Mix_QuickLoad_RAW doesn't own its samples: this frees the chunk alone, and the
  // entry's vector frees the data afterwards.
  for (auto& [key, e] : chunks_)
    if (e.chunk) Mix_FreeChunk(e.chunk);
}

void SoundBank::set_format(int rate, int channels) {
  rate_ = rate > 0 ? rate : 44100;
  channels_ = std::clamp(channels, 1, 8);
}

// Looks in the cache, then for a file, then to the synthesizer, and stores the outcome under the
// name so that the work is done once.
bool SoundBank::samples(std::string_view name, std::vector<float>& out) {
  if (auto it = mono_.find(name); it != mono_.end()) {
    out = it->second;
    // An empty cached vector answers false without trying the disk or the synthesizer again.
    return !out.empty();
  }
  std::vector<float> mono;
  bool found = false;
  // A name with a slash or a leading dot skips the file lookup and goes straight to the
  // synthesizer.
  if (!asset_dir_.empty() && plain_name(name)) {
    std::filesystem::path file = std::filesystem::path(asset_dir_) / "Sounds" / (std::string(name) + ".wav");
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) {
      SDL_AudioSpec spec;
      Uint8* buf = nullptr;
      Uint32 len = 0;
      if (SDL_LoadWAV(file.string().c_str(), &spec, &buf, &len)) {
        SDL_AudioCVT cvt;
        if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_F32SYS, 1, rate_) >= 0) {
          // SDL converts in place, so the buffer needs room for the largest intermediate step, len
          // times len_mult, though the file fills only len bytes of it.
          std::vector<Uint8> work(static_cast<std::size_t>(len) * static_cast<std::size_t>(std::max(1, cvt.len_mult)));
          std::copy(buf, buf + len, work.begin());
          cvt.buf = work.data();
          cvt.len = static_cast<int>(len);
          if (cvt.needed == 0 || SDL_ConvertAudio(&cvt) == 0) {
            // With no conversion needed the data is already mono float at the right rate and
            // len_cvt doesn't apply, so the loaded length counts.
            std::size_t bytes = cvt.needed ? static_cast<std::size_t>(cvt.len_cvt) : len;
            mono.resize(bytes / sizeof(float));
            std::memcpy(mono.data(), work.data(), mono.size() * sizeof(float));
            found = !mono.empty();
          }
        }
        SDL_FreeWAV(buf);
      }
      if (!found) log_.line("cannot read sound file " + file.string() + "; using the synthesized sound");
    }
  }
  if (found) art::normalise_loudness(mono, rate_);  // a file's sound, at the made sounds' level
  if (!found) found = art::synthesize(name, rate_, mono);
  mono_[std::string(name)] = mono;
  out = std::move(mono);
  return found;
}

Mix_Chunk* SoundBank::get(std::string_view asset, float pitch) {
  std::string name(strip_prefix(asset));
  if (name.empty()) return nullptr;
  // Pitches are kept to hundredths, so 1.1 and 1.1f share one copy.
  int key_pitch = static_cast<int>(std::lround(std::clamp(pitch, 0.25f, 4.0f) * 100));
  // The clamp keeps this key within 25 to 400, so a pitch of 10 shares the copy made for 4.
  auto key = std::make_pair(name, key_pitch);
  if (auto it = chunks_.find(key); it != chunks_.end()) return it->second.chunk;
  std::vector<float> mono;
  if (!samples(name, mono)) {
    if (missing_.insert(name).second) log_.line("no sound named " + name + "; it plays as silence");
    // The null entry ends later lookups of this pitch early; missing_ goes by name alone, so
    // another pitch of the same name isn't logged again.
    chunks_[key] = Entry{};
    return nullptr;
  }
  if (key_pitch != 100) mono = art::repitch(mono, static_cast<float>(key_pitch) / 100.0f);
  Entry e;
  e.data.resize(mono.size() * static_cast<std::size_t>(channels_));
  for (std::size_t i = 0; i < mono.size(); ++i) {
    // Full scale becomes 32000, a little under the 16-bit limit; -0.5 becomes -16000. Clamping
    // first keeps the cast in range.
    auto v = static_cast<Sint16>(std::lround(std::clamp(mono[i], -1.0f, 1.0f) * 32000.0f));
    // The mono sample is copied to each output channel, interleaved: in stereo, sample 5 fills
    // places 10 and 11.
    for (int c = 0; c < channels_; ++c)
      e.data[i * static_cast<std::size_t>(channels_) + static_cast<std::size_t>(c)] = v;
  }
  e.chunk =
      Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(e.data.data()), static_cast<Uint32>(e.data.size() * sizeof(Sint16)));
  Mix_Chunk* chunk = e.chunk;
  // set_volumes reaches only chunks already in the cache, so a new one takes the current volume
  // here.
  apply_volume(name, chunk);
  // The chunk points into the entry's sample buffer. Moving the vector keeps that buffer where it
  // is; copying or resizing it would leave the chunk pointing at freed memory.
  chunks_[key] = std::move(e);
  return chunk;
}

#ifndef PUBFRUIT_VOICE_NAMES
#define PUBFRUIT_VOICE_NAMES ""
#endif

bool SoundBank::is_voice(std::string_view name) const {
  // The spoken lines made at build time, ";"-separated.
  std::string_view all = PUBFRUIT_VOICE_NAMES;
  while (!all.empty()) {
    auto semi = all.find(';');
    // For the last item semi is npos, and substr then takes all that remains.
    if (all.substr(0, semi) == name) return true;
    if (semi == std::string_view::npos) break;
    all.remove_prefix(semi + 1);
  }
  return name.substr(0, 6) == "voice_";
}

void SoundBank::apply_volume(const std::string& name, Mix_Chunk* chunk) const {
  if (!chunk) return;
  const float v = is_voice(name) ? voice_ : effects_;
  Mix_VolumeChunk(chunk, static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * MIX_MAX_VOLUME)));
}

void SoundBank::set_volumes(float effects, float voice) {
  effects_ = effects;
  voice_ = voice;
  for (auto& [key, e] : chunks_) apply_volume(key.first, e.chunk);
}

// --- channels ---

void MixerChannel::set_sound(std::string_view asset) { sound_ = std::string(strip_prefix(asset)); }

void MixerChannel::volume_changed() {
  if (audio_.open_) Mix_Volume(index_, static_cast<int>(std::lround(volume_ * MIX_MAX_VOLUME)));
}

// The first play of a sound and pitch renders it here. A missing sound leaves whatever the channel
// was playing untouched.
void MixerChannel::play() {
  if (!audio_.open_) return;
  Mix_Chunk* chunk = audio_.bank_->get(sound_, pitch_);
  if (!chunk) return;
  // Playing restarts the channel and cuts what it played.
  Mix_PlayChannel(index_, chunk, loop_ ? -1 : 0);
}

void MixerChannel::stop() {
  if (audio_.open_) Mix_HaltChannel(index_);
}

void MixerChannel::play_once(std::string_view asset) {
  if (!audio_.open_) return;
  Mix_Chunk* chunk = audio_.bank_->get(asset, 1.0f);
  if (!chunk) return;
  // Channel -1 asks for a free unreserved one; when none is free the result is negative and the
  // sound is dropped.
  int ch = Mix_PlayChannel(-1, chunk, 0);
  // A shared channel still has the volume of its last user, so it is set again for each sound.
  if (ch >= 0) Mix_Volume(ch, static_cast<int>(std::lround(volume_ * MIX_MAX_VOLUME)));
}

// --- audio ---

MixerAudio::MixerAudio(Log& log, std::string asset_dir)
    : log_(log), bank_(std::make_unique<SoundBank>(log, std::move(asset_dir))) {
  for (int i = 0; i < kChannels; ++i) channels_.push_back(std::make_unique<MixerChannel>(*this, i));
}

MixerAudio::~MixerAudio() {
  if (open_) {
    Mix_HaltChannel(-1);
    open_ = false;
  }
  channels_.clear();
  // The bank's chunks go before the device closes.
  bank_.reset();
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

namespace {
// ALSA writes its own complaints to standard error (eight lines where there
// is no sound card) before SDL can say in one line that there is no device.
// Its error handler is set through dlopen, so no link to libasound is needed.
extern "C" void pubfruit_alsa_quiet(const char*, int, const char*, int, const char*, ...) {}
void quiet_alsa() {
  // RTLD_NOLOAD finds the library if it is already in the process; otherwise the next call loads
  // it, so the handler is in place before SDL starts audio.
  void* lib = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
  if (!lib) lib = dlopen("libasound.so.2", RTLD_LAZY);
  if (!lib) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler"))) set(&pubfruit_alsa_quiet);
  // The library stays loaded for SDL to use.
}
}  // namespace

bool MixerAudio::open() {
  quiet_alsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    log_.line(std::string("no audio device (") + SDL_GetError() + "); sound is silent");
    return false;
  }
  if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
    log_.line(std::string("no audio device (") + Mix_GetError() + "); sound is silent");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  int rate = 44100, channels = 2;
  Uint16 format = AUDIO_S16SYS;
  // The device may settle on another rate or channel count than asked for, and the bank has to
  // render for the real one.
  Mix_QuerySpec(&rate, &format, &channels);
  bank_->set_format(rate, channels);
  // This makes 17 channels: 0 to 7 for the game, 8 for the whirr and 9 to 16 for sounds played
  // once.
  Mix_AllocateChannels(kChannels + 9);
  Mix_ReserveChannels(kChannels + 1);  // the game's, and the reels' whirr
  open_ = true;
  return true;
}

AudioChannel& MixerAudio::channel(int n) {
  // Channel 3 is index 2; 0 falls to the first channel and 12 to the eighth.
  int i = std::clamp(n, 1, kChannels) - 1;
  return *channels_[static_cast<std::size_t>(i)];
}

void MixerAudio::set_reel_spin(bool on) {
  // Repeated calls with the same state do nothing, so the whirr isn't restarted while it runs.
  if (on == spinning_) return;
  spinning_ = on;
  if (!open_) return;
  if (!on) {
    Mix_FadeOutChannel(kChannels, 60);
    return;
  }
  // Under the other sounds: the whirr is a bed, not an event.
  Mix_Volume(kChannels, MIX_MAX_VOLUME / 2);
  if (Mix_Chunk* chunk = bank_->get("reelspin", 1.0f)) Mix_PlayChannel(kChannels, chunk, -1);
}

void MixerAudio::reset() {
  // This clears the spinning flag, so the next spin starts the whirr afresh; the halt below also
  // cuts its fade short.
  set_reel_spin(false);
  for (auto& c : channels_) c->reset();
  if (open_) Mix_HaltChannel(-1);
}

}  // namespace pf::desktop
