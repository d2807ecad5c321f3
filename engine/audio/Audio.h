// CT Ops audio: clips, audio sources on scene objects, and the back end they report to.
//
// Reaching it
//   Audio& audio = Audio::Of(GetWorld());   // created on first use, owned by the World
//   Sources need no set-up: AudioSource::Play() finds the world's Audio itself. A new Audio
//   starts with a RecordingAudioBackend; the window front end swaps in its own with
//   SetBackend() before the first scene opens.
//
// Model
//   Audio keeps the list of sounding voices: a source's main clip (Play) and any number of
//   one-shots (PlayOneShot), which overlap each other and never cut the main clip. Voices run
//   in unscaled time, so sounds go on while the game is paused. A voice ends when its clip has
//   played through (length / |pitch|), unless it loops; Stop(), disabling the source or
//   destroying it ends all of that source's voices. Once per frame (AfterUpdate phase) Audio
//   retires finished voices and passes volume changes (volume, mute, masterVolume) on to the
//   back end.
//
// Ownership and limits
//   Clips are shared, immutable data (ClipRef). Audio owns the back end. At most kMaxVoices
//   voices sound at once; a new voice beyond that replaces the least important one (highest
//   priority number, then the oldest). Per-frame work allocates nothing; the recording back
//   end reuses its ring of kCapacity records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Core.h"

namespace ct {

struct AudioClip {
  std::string name;
  float length = 0;  // seconds at pitch 1
};
using ClipRef = std::shared_ptr<const AudioClip>;

inline ClipRef MakeClip(std::string name, float lengthSeconds) {
  return std::make_shared<const AudioClip>(AudioClip{std::move(name), lengthSeconds});
}

enum class AudioRolloff { Logarithmic, Linear };

class AudioSource;
class RecordingAudioBackend;

// What a back end hears about a voice starting. Pointers are valid for the call only.
struct VoiceStart {
  uint64_t voice;
  const AudioSource* source;
  const AudioClip* clip;
  float volume;  // effective: source volume x one-shot scale x master, 0 when muted
  bool oneShot;
  int64_t frame;
  double time;  // game time
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual void Play(const VoiceStart& start) = 0;
  // The voice was stopped or played to its end; it is never mentioned again.
  virtual void Stop(uint64_t voice) = 0;
  virtual void SetVolume(uint64_t voice, float volume) = 0;
  // Once per frame after the voices were updated (a spatial back end moves its voices here).
  virtual void EndFrame() {}
  // The record of plays this back end keeps (itself, or one it passes every call to as well),
  // for dumps and tests; nullptr when it keeps none.
  virtual RecordingAudioBackend* Recorder() { return nullptr; }
};

struct PlayRecord {
  int64_t frame;
  double time;
  std::string sourceObjectName;
  std::string clipName;
  float volume;
  bool oneShot;
};

// Keeps what was played, for headless runs, dumps and tests.
class RecordingAudioBackend final : public AudioBackend {
 public:
  static constexpr size_t kCapacity = 4096;

  void Play(const VoiceStart& start) override;
  void Stop(uint64_t voice) override;
  void SetVolume(uint64_t voice, float volume) override;
  RecordingAudioBackend* Recorder() override { return this; }

  // The newest kCapacity plays, oldest first.
  std::vector<PlayRecord> Plays() const;
  uint64_t TotalPlays() const { return total_; }
  size_t VoicesPlaying() const { return voices_.size(); }
  // Effective volume last reported for a voice still playing; -1 when not playing.
  float VoiceVolume(uint64_t voice) const;
  void ClearPlays();

 private:
  std::vector<PlayRecord> ring_;
  size_t next_ = 0;
  uint64_t total_ = 0;
  struct Voice {
    uint64_t id;
    float volume;
  };
  std::vector<Voice> voices_;
};

class AudioSource : public Component {
 public:
  ClipRef clip;
  float volume = 1;  // 0..1
  float pitch = 1;   // playback speed; |pitch| below 0.001 holds the clip (it never ends)
  float spatialBlend = 0;  // 0 = flat, 1 = fully 3D
  bool loop = false;
  bool playOnCreate = true;  // plays `clip` when the source is created and each time it is re-enabled
  bool mute = false;
  float minDistance = 1;
  float maxDistance = 500;
  int priority = 128;  // 0 most important .. 256 least
  float dopplerLevel = 1;
  float spread = 0;  // degrees
  AudioRolloff rolloff = AudioRolloff::Logarithmic;

  // Starts `clip` from the beginning (restarting it if it was playing). No-op without a clip
  // or when the source is not active and enabled.
  void Play();
  void PlayOneShot(const ClipRef& oneShot, float volumeScale = 1);
  // Ends the main clip and this source's one-shots.
  void Stop();
  // The main clip or a one-shot is still sounding.
  bool IsPlaying() const;
  // Seconds into the main clip (wraps when looping); 0 when it is not playing.
  float PlaybackTime() const;

  void OnEnable() override;
  void OnDisable() override;
  CT_COMPONENT(AudioSource)

 private:
  friend class Audio;
  uint64_t mainVoice_ = 0;
};

// Marks where the player's ears are (the camera); a spatial back end reads its transform.
class AudioListener : public Component {
 public:
  CT_COMPONENT(AudioListener)
};

class Audio {
 public:
  static constexpr size_t kMaxVoices = 64;

  // The world's Audio, created (with a recording back end) on first use.
  static Audio& Of(World& world);
  explicit Audio(World& world);  // use Of(); registers the AfterUpdate hook

  float masterVolume = 1;  // 0..1, over every voice

  void SetBackend(std::unique_ptr<AudioBackend> backend);
  AudioBackend& Backend() { return *backend_; }
  // The back end's record of plays (the recording back end's, or the one a sounding back end
  // keeps beside its sound), else nullptr.
  RecordingAudioBackend* Recording() { return backend_->Recorder(); }

  size_t VoiceCount() const { return voices_.size(); }

  // Used by AudioSource.
  uint64_t StartVoice(AudioSource& source, const ClipRef& clip, float volumeScale, bool oneShot, bool loop);
  void StopVoice(uint64_t voice);
  void StopVoicesOf(const AudioSource& source);
  bool IsSounding(const AudioSource& source) const;
  float VoiceTime(uint64_t voice) const;  // seconds into the clip; 0 for an unknown voice

  // Retires finished voices and passes on volume changes; run by the frame hook.
  void Update();

 private:
  struct Voice {
    uint64_t id;
    Ref<AudioSource> source;
    const AudioSource* owner;  // identity only, for StopVoicesOf after the Ref went empty
    ClipRef clip;
    double start;  // unscaled time
    double end;    // unscaled time; ignored when looping
    float speed;
    float volumeScale;
    float lastVolume;
    bool loop;
  };
  float EffectiveVolume(const AudioSource& s, float scale) const;
  double Now() const { return world_->GetTime().unscaledTime; }
  bool Sounding(const Voice& v, double now) const { return v.loop || now < v.end; }
  void EraseVoice(size_t index, bool tellBackend);

  World* world_;
  std::unique_ptr<AudioBackend> backend_;
  std::vector<Voice> voices_;
  uint64_t nextVoice_ = 1;
};

}  // namespace ct
