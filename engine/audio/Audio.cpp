/*
 * Keeps the world's list of sounding voices and mirrors it to a replaceable back end. A source
 * finds the world's Audio and starts or stops voices by id; Audio works out the effective volume,
 * stores the voice and then tells the back end. The AfterUpdate hook runs Update, which retires
 * ended voices and forwards changed volumes. Source and Audio share mainVoice_, the id of the
 * source's main clip or 0, which EraseVoice clears when that voice goes. The recording back end
 * holds a ring of plays beside its own list of voice ids and volumes.
 */
#include "engine/audio/Audio.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ct {

// ---------------------------------------------------------------------------------------
// Recording back end

void RecordingAudioBackend::Play(const VoiceStart& s) {
  if (ring_.size() < kCapacity) {
    ring_.push_back({});
    // While the ring still grows, the write position is the slot just added. After that next_
    // wraps, so play 4097 overwrites record 0.
    next_ = ring_.size() - 1;
  }
  // Assigning into the old record reuses its strings' storage once the ring is full.
  PlayRecord& r = ring_[next_];
  r.frame = s.frame;
  r.time = s.time;
  r.sourceObjectName.assign(s.source->GetGameObject().name);
  r.clipName.assign(s.clip->name);
  r.volume = s.volume;
  r.oneShot = s.oneShot;
  next_ = (next_ + 1) % kCapacity;
  ++total_;
  // Audio keeps at most kMaxVoices voices, so one reservation spares later starts an allocation.
  if (voices_.capacity() == 0) voices_.reserve(Audio::kMaxVoices);
  voices_.push_back({s.voice, s.volume});
}

void RecordingAudioBackend::Stop(uint64_t voice) {
  auto it = std::find_if(voices_.begin(), voices_.end(), [&](const Voice& v) { return v.id == voice; });
  if (it != voices_.end()) voices_.erase(it);
}

void RecordingAudioBackend::SetVolume(uint64_t voice, float volume) {
  for (Voice& v : voices_)
    if (v.id == voice) v.volume = volume;
}

float RecordingAudioBackend::VoiceVolume(uint64_t voice) const {
  for (const Voice& v : voices_)
    if (v.id == voice) return v.volume;
  return -1;
}

std::vector<PlayRecord> RecordingAudioBackend::Plays() const {
  if (ring_.size() < kCapacity) return ring_;
  std::vector<PlayRecord> out;
  out.reserve(ring_.size());
  // In a full ring next_ is the oldest record, so reading from there and wrapping gives start
  // order.
  for (size_t i = 0; i < ring_.size(); ++i) out.push_back(ring_[(next_ + i) % ring_.size()]);
  return out;
}

void RecordingAudioBackend::ClearPlays() {
  // Only the records go: the running total and the voices still playing are kept.
  ring_.clear();
  next_ = 0;
}

// ---------------------------------------------------------------------------------------
// Audio

Audio& Audio::Of(World& world) {
  if (Audio* existing = world.Service<Audio>()) return *existing;
  return world.SetService(std::make_unique<Audio>(world));
}

Audio::Audio(World& world) : world_(&world), backend_(std::make_unique<RecordingAudioBackend>()) {
  voices_.reserve(kMaxVoices);
  // The hook captures this, so the object must live as long as the world runs frames.
  world.AddFrameHook(FramePhase::AfterUpdate, [this] { Update(); });
}

void Audio::SetBackend(std::unique_ptr<AudioBackend> backend) {
  if (!backend) backend = std::make_unique<RecordingAudioBackend>();
  // The old back end forgets its voices; the new one starts them afresh.
  for (const Voice& v : voices_) backend_->Stop(v.id);
  backend_ = std::move(backend);
  // A voice whose source is gone is not started again; the next Update erases it. The rest keep
  // their ids, so later Stop and SetVolume calls still match.
  for (Voice& v : voices_)
    if (const AudioSource* s = v.source.Get()) {
      const Time& t = world_->GetTime();
      backend_->Play({v.id, s, v.clip.get(), v.lastVolume, s->mainVoice_ != v.id, t.frameCount, t.time});
    }
}

float Audio::EffectiveVolume(const AudioSource& s, float scale) const {
  if (s.mute) return 0;
  // The scale has no upper bound of its own, so the product is clamped too: volume 0.5, scale 4
  // and master 1 give 2, which becomes 1.
  return Clamp01(Clamp01(s.volume) * std::max(0.f, scale) * Clamp01(masterVolume));
}

uint64_t Audio::StartVoice(AudioSource& source, const ClipRef& clip, float volumeScale, bool oneShot, bool loop) {
  if (voices_.size() >= kMaxVoices) {
    // Replace the least important voice; among equals the oldest (voices_ is in start order).
    // Priority is read now, so a source may be made more important while it plays.
    auto importance = [](const Voice& v) {
      const AudioSource* s = v.source.Get();
      // A voice without a live source counts as least important and is replaced first.
      return s ? s->priority : std::numeric_limits<int>::max();
    };
    size_t victim = 0;
    for (size_t i = 1; i < voices_.size(); ++i)
      if (importance(voices_[i]) > importance(voices_[victim])) victim = i;
    EraseVoice(victim, true);
  }
  const double now = Now();
  // Pitch is read only here: a later change does not affect a voice already started. A 3 s clip at
  // pitch -2 gets speed 2 and ends 1.5 s from now.
  const float speed = std::fabs(source.pitch);
  const double end = speed < 0.001f ? std::numeric_limits<double>::infinity()
                                    : now + static_cast<double>(clip->length) / speed;
  const uint64_t id = nextVoice_++;
  const float volume = EffectiveVolume(source, volumeScale);
  voices_.push_back({id, Ref<AudioSource>(&source), &source, clip, now, end, speed, volumeScale, volume,
                     loop && !oneShot});
  const Time& t = world_->GetTime();
  backend_->Play({id, &source, clip.get(), volume, oneShot, t.frameCount, t.time});
  return id;
}

void Audio::EraseVoice(size_t index, bool tellBackend) {
  const Voice& v = voices_[index];
  // A one-shot's end leaves the source's main voice id alone. v refers into voices_, so its last
  // use must come before the erase.
  if (AudioSource* s = v.source.Get(); s && s->mainVoice_ == v.id) s->mainVoice_ = 0;
  if (tellBackend) backend_->Stop(v.id);
  voices_.erase(voices_.begin() + static_cast<std::ptrdiff_t>(index));
}

void Audio::StopVoice(uint64_t voice) {
  for (size_t i = 0; i < voices_.size(); ++i)
    if (voices_[i].id == voice) return EraseVoice(i, true);
}

void Audio::StopVoicesOf(const AudioSource& source) {
  // Walking backwards keeps the indices still to visit valid after an erase.
  for (size_t i = voices_.size(); i-- > 0;)
    if (voices_[i].owner == &source) EraseVoice(i, true);
}

bool Audio::IsSounding(const AudioSource& source) const {
  // The end time is compared with the current time, so a voice that ran out since the last Update
  // already counts as silent.
  const double now = Now();
  return std::any_of(voices_.begin(), voices_.end(),
                     [&](const Voice& v) { return v.owner == &source && v.source && Sounding(v, now); });
}

float Audio::VoiceTime(uint64_t voice) const {
  const double now = Now();
  for (const Voice& v : voices_) {
    if (v.id != voice || !Sounding(v, now)) continue;
    const double length = v.clip->length;
    const double played = (now - v.start) * v.speed;
    // Must come before fmod, which gives NaN for a zero length. With a 2 s clip and 5 s played, a
    // loop reads 1 s and a single play 2 s.
    if (length <= 0) return 0;
    return static_cast<float>(v.loop ? std::fmod(played, length) : std::min(played, length));
  }
  return 0;
}

void Audio::Update() {
  const double now = Now();
  for (size_t i = voices_.size(); i-- > 0;) {
    Voice& v = voices_[i];
    const AudioSource* s = v.source.Get();
    if (s && s->mainVoice_ == v.id) v.loop = s->loop;  // a main clip may start or stop looping
    if (!s || !Sounding(v, now)) {
      EraseVoice(i, true);
      continue;
    }
    const float volume = EffectiveVolume(*s, v.volumeScale);
    if (volume != v.lastVolume) {
      v.lastVolume = volume;
      backend_->SetVolume(v.id, volume);
    }
  }
  backend_->EndFrame();
}

// ---------------------------------------------------------------------------------------
// AudioSource

void AudioSource::Play() {
  if (!clip || !IsActiveAndEnabled()) return;
  Audio& audio = Audio::Of(GetWorld());
  // Stopping first frees the old voice's place before StartVoice checks the limit. One-shots are
  // not touched.
  if (mainVoice_) audio.StopVoice(mainVoice_);
  mainVoice_ = audio.StartVoice(*this, clip, 1, false, loop);
}

void AudioSource::PlayOneShot(const ClipRef& oneShot, float volumeScale) {
  if (!oneShot || !IsActiveAndEnabled()) return;
  // The id is not kept, so the source can end a one-shot only together with its other voices.
  Audio::Of(GetWorld()).StartVoice(*this, oneShot, volumeScale, true, false);
}

void AudioSource::Stop() {
  // Service() rather than Of(): stopping must not create an Audio during teardown.
  if (Audio* audio = GetWorld().Service<Audio>()) audio->StopVoicesOf(*this);
  mainVoice_ = 0;
}

bool AudioSource::IsPlaying() const {
  const Audio* audio = GetWorld().Service<Audio>();
  return audio && audio->IsSounding(*this);
}

float AudioSource::PlaybackTime() const {
  const Audio* audio = GetWorld().Service<Audio>();
  return audio && mainVoice_ ? audio->VoiceTime(mainVoice_) : 0.f;
}

void AudioSource::OnEnable() {
  if (playOnCreate) Play();
}

void AudioSource::OnDisable() { Stop(); }

}  // namespace ct
