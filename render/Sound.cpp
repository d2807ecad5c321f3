// The OpenAL sound back end and the clips it makes from their names.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "render/Render.h"

namespace ct::render {

namespace {

// Only the name is lowered, so the word must already be in lower case. The cast matters because
// tolower is undefined for negative values, which non-ASCII bytes can be.
bool Has(std::string_view name, std::string_view word) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(word) != std::string::npos;
}

// A small deterministic noise source, so the same clip sounds the same every run.
struct Noise {
  // The seed must not be zero: xorshift would then return the same value for ever.
  uint32_t s = 0x12345678u;
  float Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return static_cast<float>(s & 0xffff) / 32767.5f - 1.0f;
  }
};

// Twelve steps double the frequency: -12 gives 220 Hz, 0 gives 440 Hz.
float Note(int semitonesFromA4) { return 440.0f * std::pow(2.0f, semitonesFromA4 / 12.0f); }

}  // namespace

// The first branch that matches the name picks the recipe, so the order of the branches matters: a
// name holding both gun and reload takes the shot recipe. Each recipe fills s with floats, and the
// shared tail fades and converts them.
void SynthesiseClip(std::string_view name, float lengthSeconds, std::vector<int16_t>& out) {
  // NaN would pass straight through clamp, so non-finite lengths become one second first.
  const float length = std::clamp(std::isfinite(lengthSeconds) ? lengthSeconds : 1.0f, 0.03f, 60.0f);
  const int n = static_cast<int>(length * kSampleRate);
  std::vector<float> s(static_cast<size_t>(n), 0.0f);
  Noise noise;
  const float dt = 1.0f / kSampleRate;
  uint32_t hash = 2166136261u;
  // FNV-1a over the name as written, case included; the unsigned overflow is meant to wrap. It
  // fixes the pitch of the voice and fallback recipes.
  for (char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;

  if (name == "click" || Has(name, "click") || Has(name, "button")) {
    for (int i = 0; i < n; ++i) {
      float t = i * dt;
      s[i] = 0.6f * std::sin(2 * kPi * 1800 * t) * std::exp(-t * 60) + 0.2f * noise.Next() * std::exp(-t * 200);
    }
  } else if (name == "fireShot" || Has(name, "shot") || Has(name, "fire") || Has(name, "gun")) {
    float low = 0;
    for (int i = 0; i < n; ++i) {
      float t = i * dt;
      // A one-pole low-pass: low moves 8% of the way to each new noise value. Footsteps use 15%
      // and sound brighter, explosions 3% and sound darker.
      low += (noise.Next() - low) * 0.08f;
      // The pitch heard is the slope of the phase 90t - 40t², so 90 - 80t Hz: 90 at the start, 82
      // after 0.1 s.
      float thump = std::sin(2 * kPi * (90 - 40 * t) * t) * std::exp(-t * 14);
      s[i] = 0.7f * noise.Next() * std::exp(-t * 30) + 0.9f * low * std::exp(-t * 8) + 0.5f * thump;
    }
  } else if (name == "menuMusic" || Has(name, "music")) {
    // Four bars of a minor progression, arpeggiated over a pad; whole bars so it loops cleanly.
    const int chords[4][3] = {{-12, -9, -5}, {-16, -12, -9}, {-19, -16, -12}, {-14, -10, -7}};
    const float bar = 2.0f;
    // The notes' pitches once, not per sample (the same values: a slow phone browser makes the
    // long clip in a fraction of the time).
    float pad[4][3], arpeggio[4][3], bass[4];
    for (int b = 0; b < 4; ++b) {
      for (int k = 0; k < 3; ++k) {
        pad[b][k] = Note(chords[b][k]);
        arpeggio[b][k] = Note(chords[b][k] + 12);
      }
      bass[b] = Note(chords[b][0] - 12);
    }
    for (int i = 0; i < n; ++i) {
      float t = i * dt;
      // The chords repeat every 8 s: t = 9 gives bar 4, which wraps to chord 0.
      int b = static_cast<int>(t / bar) % 4;
      float inBar = std::fmod(t, bar);
      float v = 0;
      for (int k = 0; k < 3; ++k) v += 0.08f * std::sin(2 * kPi * pad[b][k] * t);
      float step = std::fmod(inBar, 0.25f);
      // Eight notes a bar cycle through three tones: 1.3 s into a bar is note 5, so tone 2.
      int arp = static_cast<int>(inBar / 0.25f) % 3;
      v += 0.12f * std::sin(2 * kPi * arpeggio[b][arp] * t) * std::exp(-step * 10);
      v += 0.1f * std::sin(2 * kPi * bass[b] * t) * (0.6f + 0.4f * std::cos(2 * kPi * t / bar));
      s[i] = v;
    }
  } else if (Has(name, "step") || Has(name, "foot")) {
    float low = 0;
    for (int i = 0; i < n; ++i) {
      float t = i * dt;
      low += (noise.Next() - low) * 0.15f;
      s[i] = 0.9f * low * std::exp(-t * 35);
    }
  } else if (Has(name, "explo") || Has(name, "grenade") || Has(name, "blast") || Has(name, "bomb")) {
    float low = 0;
    for (int i = 0; i < n; ++i) {
      float t = i * dt;
      low += (noise.Next() - low) * 0.03f;
      s[i] = 2.5f * low * std::exp(-t * 2.5f) + 0.3f * noise.Next() * std::exp(-t * 12);
    }
  } else if (Has(name, "voice") || Has(name, "shout") || Has(name, "yell") || Has(name, "talk") ||
             Has(name, "joke") || Has(name, "answer") || Has(name, "help") || Has(name, "scream")) {
    // A buzzing vowel with a falling pitch: reads as a voice line without words.
    float phase = 0;
    const float base = 110 + static_cast<float>(hash % 80);
    for (int i = 0; i < n; ++i) {
      float t = i * dt;
      float f0 = base * (1.2f - 0.3f * t / length) * (1 + 0.05f * std::sin(2 * kPi * 5 * t));
      // Summing the phase keeps the saw continuous while f0 moves; f0 * t would bend the pitch
      // away from f0.
      phase += f0 * dt;
      float saw = 2 * (phase - std::floor(phase)) - 1;
      float env = std::min(1.0f, t * 30) * std::min(1.0f, (length - t) * 10);
      float syll = 0.6f + 0.4f * std::sin(2 * kPi * 4 * t);
      s[i] = 0.35f * saw * env * syll;
    }
  } else if (Has(name, "reload") || Has(name, "empty") || Has(name, "switch")) {
    for (int i = 0; i < n; ++i) {
      float t = i * dt;
      // Restarts every 0.18 s, so a half-second clip ticks at 0, 0.18 and 0.36 s.
      float a = std::fmod(t, 0.18f);
      s[i] = 0.5f * noise.Next() * std::exp(-a * 120);
    }
  } else {
    // Anything else: a short tone whose pitch comes from the name.
    float f = Note(static_cast<int>(hash % 24) - 12);
    for (int i = 0; i < n; ++i) {
      float t = i * dt;
      float env = std::min(1.0f, t * 200) * std::exp(-t * 4 / std::max(length, 0.1f));
      s[i] = 0.4f * std::sin(2 * kPi * f * t) * env;
    }
  }
  // Short fades at both ends so no clip clicks.
  const int fade = std::min(n / 4, kSampleRate / 200);
  for (int i = 0; i < fade; ++i) {
    float k = static_cast<float>(i) / fade;
    s[i] *= k;
    s[n - 1 - i] *= k;
  }
  out.resize(s.size());
  // Recipes may exceed 1 (the explosion has a gain of 2.5), so they are clamped before the cast,
  // which is undefined out of range.
  for (size_t i = 0; i < s.size(); ++i) out[i] = static_cast<int16_t>(std::clamp(s[i], -1.0f, 1.0f) * 32000);
}

namespace {

// Plays voices on a fixed pool of OpenAL sources. The vectors beside sources_ are parallel to it:
// one index is one slot. If the device, context or sources cannot be had, all of them stay empty
// and every call does nothing.
class OpenAlBackend final : public AudioBackend {
 public:
  static constexpr int kSources = kOpenAlSources;

  OpenAlBackend(World& world, std::string* note) : world_(&world) {
    {
      // The sound libraries complain on standard error while they look for a device that is
      // not there; the outcome is reported in one note instead.
      fflush(stderr);
      // Descriptor 2 belongs to the whole process, so it is swapped only while the device opens
      // and then restored from this copy. The flush above sends text already buffered to the real
      // standard error.
      int saved = dup(2);
      int null = open("/dev/null", O_WRONLY);
      if (saved >= 0 && null >= 0) dup2(null, 2);
      device_ = alcOpenDevice(nullptr);
      if (saved >= 0) {
        dup2(saved, 2);
        close(saved);
      }
      if (null >= 0) close(null);
    }
    if (!device_) {
      // No sound card: the loopback device takes the samples and nobody hears them.
      if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
        auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        if (open) device_ = open(nullptr);
        if (device_) {
          // A loopback device has no output format of its own, so the context must be given one;
          // the 0 ends the list.
          ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                            ALC_FREQUENCY, 44100, 0};
          context_ = alcCreateContext(device_, attrs);
        }
      }
      if (note) *note = context_ ? "no sound device; sound goes to a silent loopback device" : "no sound device; playing silently";
    } else {
      context_ = alcCreateContext(device_, nullptr);
    }
    if (!context_) return;
    alcMakeContextCurrent(context_);
    sources_.resize(kSources);
    alGenSources(kSources, sources_.data());
    if (alGetError() != AL_NO_ERROR) {
      sources_.clear();
      return;
    }
    voices_.assign(kSources, 0);
    started_.assign(kSources, 0);
    positional_.assign(kSources, {});
    owners_.assign(kSources, {});
  }

  // The order matters: OpenAL refuses to delete a buffer still attached to a source, a context
  // should not be current when destroyed, and the device closes only once its context is gone.
  ~OpenAlBackend() override {
    if (!sources_.empty()) {
      alSourceStopv(static_cast<ALsizei>(sources_.size()), sources_.data());
      alDeleteSources(static_cast<ALsizei>(sources_.size()), sources_.data());
    }
    for (auto& [name, buffer] : buffers_) alDeleteBuffers(1, &buffer);
    if (context_) {
      alcMakeContextCurrent(nullptr);
      alcDestroyContext(context_);
    }
    if (device_) alcCloseDevice(device_);
  }

  void Play(const VoiceStart& start) override {
    if (sources_.empty() || !start.clip) return;
    ALuint buffer = Buffer(*start.clip);
    // A free source, else the least important voice's (priority read now), the oldest among equals.
    auto importance = [this](int i) {
      const AudioSource* s = owners_[i].Get();
      return s ? s->priority : std::numeric_limits<int>::max();
    };
    int slot = -1;
    for (int i = 0; i < kSources; ++i) {
      // Only Stop sets a slot back to 0, so a clip that has run out still holds its slot until
      // then.
      if (voices_[i] == 0) {
        slot = i;
        break;
      }
      if (slot < 0 || importance(i) > importance(slot) ||
          (importance(i) == importance(slot) && started_[i] < started_[slot]))
        slot = i;
    }
    ALuint src = sources_[slot];
    // A source must be stopped before its buffer can be changed.
    alSourceStop(src);
    alSourcei(src, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcef(src, AL_GAIN, std::clamp(start.volume, 0.0f, 1.0f));
    const AudioSource* as = start.source;
    // OpenAL needs a positive pitch, so a negative one plays forwards at the same speed and zero
    // becomes 0.05.
    alSourcef(src, AL_PITCH, as ? std::clamp(std::fabs(as->pitch), 0.05f, 4.0f) : 1.0f);
    alSourcei(src, AL_LOOPING, as && as->loop && !start.oneShot ? AL_TRUE : AL_FALSE);
    const bool spatial = as && as->spatialBlend > 0.5f;
    // A flat sound is placed relative to the listener at the origin, so it stays centred wherever
    // the listener goes.
    alSourcei(src, AL_SOURCE_RELATIVE, spatial ? AL_FALSE : AL_TRUE);
    if (spatial) {
      Vec3 p = as->GetTransform().Position();
      alSource3f(src, AL_POSITION, p.x, p.y, -p.z);  // OpenAL is right-handed
      alSourcef(src, AL_REFERENCE_DISTANCE, std::max(0.01f, as->minDistance));
      alSourcef(src, AL_MAX_DISTANCE, std::max(as->minDistance, as->maxDistance));
      positional_[slot] = Ref<const AudioSource>(as);
    } else {
      alSource3f(src, AL_POSITION, 0, 0, 0);
      // Otherwise EndFrame would move this sound along with the object of the voice that had the
      // slot before.
      positional_[slot].Reset();
    }
    alSourcePlay(src);
    owners_[slot] = as ? Ref<const AudioSource>(as) : Ref<const AudioSource>();
    voices_[slot] = start.voice;
    started_[slot] = ++clock_;
  }

  void Stop(uint64_t voice) override {
    for (int i = 0; i < static_cast<int>(voices_.size()); ++i)
      if (voices_[i] == voice) {
        alSourceStop(sources_[i]);
        voices_[i] = 0;
        positional_[i].Reset();
        owners_[i].Reset();
      }
  }

  void SetVolume(uint64_t voice, float volume) override {
    for (int i = 0; i < static_cast<int>(voices_.size()); ++i)
      if (voices_[i] == voice) alSourcef(sources_[i], AL_GAIN, std::clamp(volume, 0.0f, 1.0f));
  }

  // Voices actually sounding, oldest first: the pairs sort by start number, which is unique to
  // each start.
  std::vector<uint64_t> Playing() const {
    std::vector<std::pair<uint64_t, uint64_t>> byStart;
    for (int i = 0; i < static_cast<int>(voices_.size()); ++i) {
      ALint state = 0;
      if (voices_[i] != 0) alGetSourcei(sources_[i], AL_SOURCE_STATE, &state);
      if (state == AL_PLAYING) byStart.emplace_back(started_[i], voices_[i]);
    }
    std::sort(byStart.begin(), byStart.end());
    std::vector<uint64_t> out;
    for (auto& [when, voice] : byStart) out.push_back(voice);
    return out;
  }

  // Makes the buffer ahead of time, so the first Play of the clip need not synthesise it.
  void Prepare(const AudioClip& clip) {
    if (!sources_.empty()) Buffer(clip);
  }

  void EndFrame() override {
    if (sources_.empty()) return;
    // Without a listener in the world, the last position and orientation stay in force.
    if (auto* ears = world_->FindFirst<AudioListener>()) {
      const Transform& t = ears->GetTransform();
      Vec3 p = t.Position(), f = t.Forward(), u = t.Up();
      alListener3f(AL_POSITION, p.x, p.y, -p.z);
      // Forward first, then up, as OpenAL expects, with z negated as for positions; flipping only
      // some of these would swap left and right.
      float orientation[6] = {f.x, f.y, -f.z, u.x, u.y, -u.z};
      alListenerfv(AL_ORIENTATION, orientation);
    }
    // Sources that move (NPC footsteps and voices) follow their objects.
    for (int i = 0; i < static_cast<int>(voices_.size()); ++i)
      if (const AudioSource* as = voices_[i] ? positional_[i].Get() : nullptr) {
        Vec3 p = as->GetTransform().Position();
        alSource3f(sources_[i], AL_POSITION, p.x, p.y, -p.z);
      }
  }

 private:
  // Buffers are cached by name alone, so the first clip of a name sets the length for later ones,
  // and they live until the destructor.
  ALuint Buffer(const AudioClip& clip) {
    auto it = buffers_.find(clip.name);
    if (it != buffers_.end()) return it->second;
    SynthesiseClip(clip.name, clip.length, scratch_);
    ALuint b = 0;
    alGenBuffers(1, &b);
    // Mono, because OpenAL does not position stereo buffers. The size is in bytes, two a sample,
    // and the data is copied, so scratch_ can be reused.
    alBufferData(b, AL_FORMAT_MONO16, scratch_.data(), static_cast<ALsizei>(scratch_.size() * 2), kSampleRate);
    buffers_.emplace(clip.name, b);
    return b;
  }

  // Not owned; it must outlive the back end, since EndFrame searches it.
  World* world_;
  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  std::vector<ALuint> sources_;
  std::vector<uint64_t> voices_;   // voice playing on each source, 0 = free
  std::vector<uint64_t> started_;  // order of starting, for stealing
  std::vector<Ref<const AudioSource>> positional_;
  std::vector<Ref<const AudioSource>> owners_;  // whose voice plays on each source, for its priority
  // Counts starts, not time; the lowest number in started_ is the oldest voice.
  uint64_t clock_ = 0;
  std::unordered_map<std::string, ALuint> buffers_;
  std::vector<int16_t> scratch_;
};

}  // namespace

// Never returns null: without a usable device the back end is simply silent, and note, if given,
// says so.
std::unique_ptr<AudioBackend> MakeOpenAlBackend(World& world, std::string* note) {
  return std::make_unique<OpenAlBackend>(world, note);
}

// Does nothing for any other kind of back end.
void PrepareOpenAlClip(AudioBackend& backend, const AudioClip& clip) {
  if (auto* openAl = dynamic_cast<OpenAlBackend*>(&backend)) openAl->Prepare(clip);
}

std::vector<uint64_t> OpenAlPlayingVoices(const AudioBackend& backend) {
  const auto* openAl = dynamic_cast<const OpenAlBackend*>(&backend);
  return openAl ? openAl->Playing() : std::vector<uint64_t>{};
}

}  // namespace ct::render
