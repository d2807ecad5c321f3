/*
 * Advances named clips, their weights and their fades, and picks named states from boolean
 * parameters. Components join the world's AnimationSystem while enabled, and its hook steps them
 * once per frame, clip players before animators. Play, CrossFade and Stop only set a state's
 * fields. The next Step moves weights and time, retires states that have ended, then blends the
 * curves of those still enabled into the bound setters. Animators instead choose their state as
 * soon as a parameter is set.
 */
#include "engine/anim/Anim.h"

#include <algorithm>
#include <cmath>

namespace ct {

float AnimationCurve::Evaluate(float t) const {
  if (keys.empty()) return 0;
  if (t <= keys.front().time) return keys.front().value;
  if (t >= keys.back().time) return keys.back().value;
  // Keys must be in ascending time order: the first key at or after t closes the segment. With
  // keys (0, 0) and (2, 10), t = 0.5 gives 0 + 10 * 0.5 / 2 = 2.5. Two keys at one time make a
  // step: the earlier value holds at that instant, the later one just after.
  for (size_t i = 1; i < keys.size(); ++i)
    if (t <= keys[i].time) {
      const CurveKey& a = keys[i - 1];
      const CurveKey& b = keys[i];
      float span = b.time - a.time;
      return span > 0 ? a.value + (b.value - a.value) * (t - a.time) / span : b.value;
    }
  return keys.back().value;
}

float AnimationState::NormalizedTime() const {
  float len = Length();
  if (len <= 0) return 0;
  return Repeat(time, len) / len;
}

AnimationState& Animation::AddClip(ClipPtr clip, std::string name) {
  if (name.empty()) name = clip ? clip->name : std::string();
  // Adding under a name already taken swaps only the clip; time, weight, speed and layer carry on.
  // The returned reference points into states_, so adding another state may invalidate it.
  if (AnimationState* existing = State(name)) {
    existing->clip = std::move(clip);
    return *existing;
  }
  AnimationState s;
  s.name = std::move(name);
  s.clip = std::move(clip);
  states_.push_back(std::move(s));
  return states_.back();
}

AnimationState* Animation::State(std::string_view name) {
  for (auto& s : states_)
    if (s.name == name) return &s;
  return nullptr;
}

const AnimationState* Animation::State(std::string_view name) const {
  for (auto& s : states_)
    if (s.name == name) return &s;
  return nullptr;
}

WrapMode Animation::EffectiveWrap(const AnimationState& s) const {
  if (s.wrapMode != WrapMode::Default) return s.wrapMode;
  if (s.clip && s.clip->wrapMode != WrapMode::Default) return s.clip->wrapMode;
  // Default at all three levels ends as Once, so callers never get Default back.
  return wrapMode == WrapMode::Default ? WrapMode::Once : wrapMode;
}

bool Animation::Play(std::string_view name) {
  AnimationState* target = State(name);
  if (!target) return false;
  for (auto& s : states_)
    if (&s != target && s.layer == target->layer) {
      s.enabled = false;
      s.weight = 0;
      s.fadeRate = 0;
    }
  target->enabled = true;
  target->time = 0;
  target->weight = 1;
  target->fadeTarget = 1;
  // A fade still running would otherwise go on moving the weight in Step.
  target->fadeRate = 0;
  return true;
}

bool Animation::CrossFade(std::string_view name, float fadeLength) {
  AnimationState* target = State(name);
  if (!target) return false;
  if (fadeLength <= 0) return Play(name);
  // A full fade sets the pace: over 0.25 seconds the rate is 4 per second, so a weight already at
  // 0.4 reaches 1 in 0.15 seconds.
  float rate = 1.0f / fadeLength;
  for (auto& s : states_) {
    if (s.layer != target->layer) continue;
    if (&s == target) {
      // A target caught while fading out keeps its weight as well as its time, and turns back from
      // there without a jump.
      if (!s.enabled) {
        s.enabled = true;
        s.time = 0;
        s.weight = 0;
      }
      s.fadeTarget = 1;
      s.fadeRate = rate;
    } else if (s.enabled) {
      // The outgoing state stays enabled, and counts as playing, until Step brings its weight to
      // 0.
      s.fadeTarget = 0;
      s.fadeRate = rate;
    }
  }
  return true;
}

void Animation::Stop() {
  for (auto& s : states_) {
    s.enabled = false;
    s.weight = 0;
    s.time = 0;
    s.fadeRate = 0;
  }
}

void Animation::Stop(std::string_view name) {
  if (AnimationState* s = State(name)) {
    s->enabled = false;
    s->weight = 0;
    s->time = 0;
    s->fadeRate = 0;
  }
}

bool Animation::IsPlaying(std::string_view name) const {
  const AnimationState* s = State(name);
  return s && s->enabled;
}

bool Animation::IsPlaying() const {
  for (auto& s : states_)
    if (s.enabled) return true;
  return false;
}

std::string Animation::CurrentClip() const {
  const AnimationState* best = nullptr;
  for (auto& s : states_) {
    if (!s.enabled) continue;
    // Strict comparisons let the state added first win a tie, so an even crossfade from full
    // weight reports the old clip until about halfway.
    if (!best || s.layer > best->layer || (s.layer == best->layer && s.weight > best->weight)) best = &s;
  }
  return best ? best->name : std::string();
}

void Animation::BindProperty(std::string property, std::function<void(float)> setter) {
  bindings_.push_back({std::move(property), std::move(setter)});
}

void Animation::OnEnable() {
  AnimationSystem::Of(GetWorld()).Add(this);
  if (playAutomatically && !defaultClip.empty()) Play(defaultClip);
}

void Animation::OnDisable() { AnimationSystem::Of(GetWorld()).Remove(this); }

void Animator::OnEnable() { AnimationSystem::Of(GetWorld()).Add(this); }

void Animator::OnDisable() { AnimationSystem::Of(GetWorld()).Remove(this); }

void Animation::Step(float dt) {
  for (auto& s : states_) {
    if (!s.enabled) continue;
    if (s.fadeRate > 0) {
      s.weight = MoveTowards(s.weight, s.fadeTarget, s.fadeRate * dt);
      if (s.weight == s.fadeTarget) s.fadeRate = 0;
      // A finished fade-out retires here, before its time advances or its curves are sampled.
      if (s.fadeTarget == 0 && s.weight == 0) {
        s.enabled = false;
        s.time = 0;
        continue;
      }
    }
    s.time += dt * s.speed;
    float len = s.Length();
    switch (EffectiveWrap(s)) {
      case WrapMode::Once:
      case WrapMode::Default:
        // A clip played once stops at its end and rewinds.
        if ((s.speed >= 0 && s.time >= len) || (s.speed < 0 && s.time <= 0)) {
          s.enabled = false;
          s.weight = 0;
          s.time = 0;
        }
        break;
      case WrapMode::ClampForever:
        // The state stays enabled at the end it reached, so it keeps driving its curves until
        // stopped or faded out.
        s.time = Clamp(s.time, 0.f, len);
        break;
      case WrapMode::Loop:
      case WrapMode::PingPong:
        break;  // time runs on; sampling wraps
    }
  }
  if (bindings_.empty()) return;
  for (auto& b : bindings_) {
    float value = 0;
    bool driven = false;
    for (auto& s : states_) {
      if (!s.enabled || !s.clip) continue;
      for (auto& c : s.clip->curves) {
        if (c.property != b.property) continue;
        float len = s.Length();
        float t = s.time;
        WrapMode wm = EffectiveWrap(s);
        if (len > 0 && wm == WrapMode::Loop) t = Repeat(t, len);
        if (len > 0 && wm == WrapMode::PingPong) {
          // Time folds over a there-and-back cycle: with length 2, time 3 gives r = 3 and samples
          // at 4 - 3 = 1.
          float r = Repeat(t, 2 * len);
          t = r > len ? 2 * len - r : r;
        }
        // Weights are not normalised: values 4 and 8 at weights 0.25 and 0.75 give 7, while two
        // layers at full weight simply add up.
        value += c.Evaluate(t) * s.weight;
        driven = true;
      }
    }
    // With no enabled curve for the property the setter is not called, so the target keeps its
    // last value rather than dropping to 0.
    if (driven) b.setter(value);
  }
}

void Animator::SetBool(std::string_view name, bool value) {
  for (auto& p : params_)
    if (p.first == name) {
      p.second = value;
      // Each call evaluates at once, so setting two parameters in a row can pass through a state
      // between them and restart stateTime_.
      Evaluate();
      return;
    }
  params_.emplace_back(std::string(name), value);
  Evaluate();
}

bool Animator::GetBool(std::string_view name) const {
  for (auto& p : params_)
    if (p.first == name) return p.second;
  return false;
}

void Animator::Evaluate() {
  // Order is priority. A state without conditions always matches, so it belongs last as the
  // fallback; when nothing matches, the current state stays.
  for (auto& s : states) {
    bool all = true;
    for (auto& c : s.when)
      if (GetBool(c.parameter) != c.value) {
        all = false;
        break;
      }
    if (all) {
      if (s.name != current_) {
        current_ = s.name;
        stateTime_ = 0;
      }
      return;
    }
  }
}

void Animator::Step(float dt) {
  // Gives an animator its first state even if no parameter was ever set.
  if (current_.empty()) Evaluate();
  stateTime_ += dt * speed;
}

AnimationSystem& AnimationSystem::Of(World& world) {
  if (auto* s = world.Service<AnimationSystem>()) return *s;
  return world.SetService(std::make_unique<AnimationSystem>(world));
}

AnimationSystem::AnimationSystem(World& world) : world_(&world) {
  // The hook holds a bare this, so the system must live as long as the hook can run; Of hands
  // ownership to the world.
  world.AddFrameHook(FramePhase::AfterUpdate, [this] { Step(world_->GetTime().deltaTime); });
}

void AnimationSystem::Remove(Animation* a) {
  animations_.erase(std::remove(animations_.begin(), animations_.end(), a), animations_.end());
}

void AnimationSystem::Remove(Animator* a) {
  animators_.erase(std::remove(animators_.begin(), animators_.end(), a), animators_.end());
}

void AnimationSystem::Step(float dt) {
  // By index: a curve's setter may enable or disable components. A crowd's players and their
  // states are blocks all over the heap: the ones a few ahead are asked for while this one
  // steps, so their fetches overlap.
  constexpr size_t kAhead = 6;
  for (size_t i = 0; i < animations_.size(); ++i) {
    // Two stages: the vector header is fetched twelve players ahead, because reading its data
    // pointer six ahead would otherwise stall. These are only hints and do not change results.
    if (i + 2 * kAhead < animations_.size()) __builtin_prefetch(&animations_[i + 2 * kAhead]->states_);
    if (i + kAhead < animations_.size()) {
      const std::vector<AnimationState>& states = animations_[i + kAhead]->states_;
      const char* p = reinterpret_cast<const char*>(states.data());
      const size_t bytes = states.size() * sizeof(AnimationState);
      for (size_t o = 0; o < bytes; o += 64) __builtin_prefetch(p + o);
    }
    animations_[i]->Step(dt);
  }
  for (size_t i = 0; i < animators_.size(); ++i) animators_[i]->Step(dt);
}

}  // namespace ct
