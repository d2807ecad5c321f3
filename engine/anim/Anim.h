// CT Ops animation: legacy clip players and animators with boolean parameters.
//
// No skinning: a clip is a named length of time, a wrap mode and optional float curves that
// drive named values (camera shake rates, for example). The window front end draws simple
// poses from the clip in play (Animation::CurrentClip, Animator::CurrentState).
//
// Time: animation advances with the scaled frame time (a paused game holds its poses), stepped
// by an AfterUpdate frame hook of the world's AnimationSystem. Ownership: clips are shared,
// immutable data (ClipPtr); states and parameters are owned by their component.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Core.h"

namespace ct {

enum class WrapMode { Default, Once, Loop, PingPong, ClampForever };

struct CurveKey {
  float time;
  float value;
};

// A float curve, sampled linearly between keys and held beyond the ends.
struct AnimationCurve {
  std::string property;  // the value it drives, e.g. "CameraYawAmt"
  std::vector<CurveKey> keys;
  float Evaluate(float t) const;
};

struct AnimationClip {
  std::string name;
  float length = 1;  // seconds at speed 1
  WrapMode wrapMode = WrapMode::Default;
  std::vector<AnimationCurve> curves;
};
using ClipPtr = std::shared_ptr<const AnimationClip>;
inline ClipPtr MakeAnimationClip(std::string name, float length, WrapMode wrap = WrapMode::Default) {
  return std::make_shared<const AnimationClip>(AnimationClip{std::move(name), length, wrap, {}});
}

// One clip's playback inside an Animation component.
struct AnimationState {
  std::string name;
  ClipPtr clip;
  float speed = 1;
  float time = 0;      // seconds into the clip (not wrapped)
  float weight = 0;    // 0..1 blend weight
  int layer = 0;
  WrapMode wrapMode = WrapMode::Default;  // Default: the clip's, else the component's
  bool enabled = false;
  float Length() const { return clip ? clip->length : 0; }
  float NormalizedTime() const;  // wrapped 0..1 position, for drawing

 private:
  friend class Animation;
  float fadeTarget = 0;
  float fadeRate = 0;  // weight per second
};

// The legacy clip player.
class Animation : public Component {
 public:
  CT_COMPONENT(Animation)
  WrapMode wrapMode = WrapMode::Once;  // used by clips and states that say Default
  bool playAutomatically = false;
  std::string defaultClip;

  // Adds (or replaces) a state for the clip under its own name or `name`.
  AnimationState& AddClip(ClipPtr clip, std::string name = {});
  AnimationState* State(std::string_view name);
  const AnimationState* State(std::string_view name) const;
  AnimationState* operator[](std::string_view name) { return State(name); }
  bool HasClip(std::string_view name) const { return State(name) != nullptr; }
  const std::vector<AnimationState>& States() const { return states_; }

  // Plays the clip from the start at full weight, stopping the others of its layer. False
  // when there is no such clip.
  bool Play(std::string_view name);
  bool Play() { return Play(defaultClip); }
  // Fades the clip in and the others of its layer out over `fadeLength` seconds; a clip that
  // is already playing keeps its time.
  bool CrossFade(std::string_view name, float fadeLength = 0.3f);
  void Stop();
  void Stop(std::string_view name);
  bool IsPlaying(std::string_view name) const;
  bool IsPlaying() const;  // any clip
  // The playing clip with the greatest weight on the highest layer; empty when none.
  std::string CurrentClip() const;

  // Values driven by the clips' curves, set after every step.
  void BindProperty(std::string property, std::function<void(float)> setter);

  void OnEnable() override;
  void OnDisable() override;
  void Step(float dt);  // called by the AnimationSystem

 private:
  friend class AnimationSystem;
  WrapMode EffectiveWrap(const AnimationState& s) const;
  std::vector<AnimationState> states_;
  struct Binding {
    std::string property;
    std::function<void(float)> setter;
  };
  std::vector<Binding> bindings_;
};

// An animator: boolean parameters choose the state. The states and their conditions belong
// to the model (set by the scene builder); the first state whose conditions all hold wins.
class Animator : public Component {
 public:
  CT_COMPONENT(Animator)
  struct Condition {
    std::string parameter;
    bool value;
  };
  struct StateDef {
    std::string name;
    std::vector<Condition> when;
    float length = 1;
  };
  std::vector<StateDef> states;
  float speed = 1;

  void SetBool(std::string_view name, bool value);
  bool GetBool(std::string_view name) const;  // false when unknown
  const std::string& CurrentState() const { return current_; }
  float StateTime() const { return stateTime_; }

  void OnEnable() override;
  void OnDisable() override;
  void Step(float dt);  // called by the AnimationSystem

 private:
  void Evaluate();
  std::vector<std::pair<std::string, bool>> params_;
  std::string current_;
  float stateTime_ = 0;
};

// Steps every enabled Animation and Animator of the world once per frame (after the frame's
// calls). Components register while enabled, so a frame walks a plain list and allocates
// nothing.
class AnimationSystem {
 public:
  static AnimationSystem& Of(World& world);
  explicit AnimationSystem(World& world);
  void Step(float dt);
  void Add(Animation* a) { animations_.push_back(a); }
  void Add(Animator* a) { animators_.push_back(a); }
  void Remove(Animation* a);
  void Remove(Animator* a);

 private:
  World* world_;
  std::vector<Animation*> animations_;
  std::vector<Animator*> animators_;
};

}  // namespace ct
