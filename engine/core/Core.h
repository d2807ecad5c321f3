// CT Ops engine core: scene objects, components, transforms, scenes and loading,
// the frame loop, game time, timed routines, timed calls, the log, random numbers.
//
// Layering
//   The core uses the math module only; every other engine module and the game build on it.
//   Engine services (physics, audio, input...) hang off the world by type (World::Service)
//   and join the frame through frame hooks.
//
// Ownership
//   World owns the scenes (the active one, a persistent one, and a scene being loaded), the
//   routine table and the timed calls. A Scene owns its GameObjects; a GameObject owns its
//   Transform and its Components. A component owns its routines (they stop with it) and its
//   timed calls. Everything else holds Ref<T>: a handle that reads empty once its target is
//   destroyed. Raw pointers returned by this API are valid until the end of the current frame.
//
// Threads
//   Everything here runs on the frame thread. The only work done elsewhere is a scene's
//   load jobs (see Scene::AddLoadJob), which must not touch scene objects.
//
// Time and order (World::Step)
//   Game time advances by the scaled frame time; routine waits and timed calls count it.
//   Each frame: scene activation of a finished asynchronous load (the old scene is destroyed
//   first); Input hooks; first-frame calls; per-frame calls; routines that are due; timed
//   calls that are due; AfterUpdate hooks (physics trigger entries); end-of-frame
//   destruction; a pending plain scene load; EndFrame hooks (drawing). Calls within a step go
//   in creation order (components) or start order (routines); a parent routine goes on right
//   after the child it waits on ends.
//
// Cost
//   A frame visits only components with per-frame work (see Component::OnFrame) and costs a
//   constant per live routine and per pending timed call; in steady state it allocates
//   nothing (routine frames are pooled, firing timed calls are not copied). World poses are
//   cached and recomputed only after a move; Transform::WorldVersion() tells readers what
//   moved.
//
// Limits
//   Up to 2^32 - 1 live routines; routine frames above 2 KiB come from the heap; components
//   and objects are not thread-safe; one world is the current one (World::Current).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <stdexcept>
#include <vector>

#include "engine/core/Arena.h"
#include "engine/math/Math.h"

namespace ct {

class World;
class Scene;
class GameObject;
class Component;
class Collider;  // defined by the physics module

// The world's list of the active objects carrying one tag (see World::ForEachWithTag).
struct TagList {
  std::vector<GameObject*> objects;  // in their scenes' order once sorted
  uint64_t version = 0;              // see World::TagVersion
  bool sorted = true;
};

// ---------------------------------------------------------------------------------------
// Lifetime and handles

// Base of everything a Ref<T> can point at. The life token expires when the object is
// destroyed, which is what makes Ref<T> read empty afterwards.
// Objects and components, and their life tokens, come from the object arena (Arena.h): a
// crowd's objects then lie together in memory, in the order they were made.
class Object {
 public:
  CT_ARENA_ALLOCATED
  Object() : life_(std::allocate_shared<char>(ArenaAllocator<char>(), 0)) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  bool IsAlive() const { return life_ != nullptr; }
  std::weak_ptr<char> LifeToken() const { return life_; }

 protected:
  void EndLife() { life_.reset(); }

 private:
  std::shared_ptr<char> life_;
};

// A handle to a GameObject or Component that reads empty once the target is gone.
// Dereferencing an empty Ref throws std::logic_error, which the frame loop catches and logs.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* target) : ptr_(target) {
    if (target) life_ = static_cast<const Object*>(target)->LifeToken();
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) : Ref(other.Get()) {}

  T* Get() const { return (ptr_ && !life_.expired()) ? ptr_ : nullptr; }
  T* operator->() const {
    T* p = Get();
    if (!p) throw std::logic_error("empty reference used");
    return p;
  }
  T& operator*() const { return *operator->(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool operator==(const Ref& other) const { return Get() == other.Get(); }
  bool operator==(const T* other) const { return Get() == other; }
  void Reset() { ptr_ = nullptr; life_.reset(); }

 private:
  T* ptr_ = nullptr;
  std::weak_ptr<char> life_;
};

// ---------------------------------------------------------------------------------------
// Log

enum class LogLevel { Info, Warning, Error };
const char* LogLevelName(LogLevel level);

struct LogEntry {
  LogLevel level;
  std::string text;
  int64_t frame;
};

// The game's log. Every line is captured (for dumps and tests); the newest kCapacity lines
// are kept, older ones are counted as dropped. Optionally echoed to standard error.
class Log {
 public:
  static constexpr size_t kCapacity = 20000;

  void Info(std::string_view text) { Write(LogLevel::Info, text); }
  void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
  void Error(std::string_view text) { Write(LogLevel::Error, text); }
  void Write(LogLevel level, std::string_view text);

  const std::vector<LogEntry>& Entries() const { return entries_; }
  size_t Dropped() const { return dropped_; }
  bool Contains(std::string_view text) const;  // any line equal to text
  void SetEcho(bool echo) { echo_ = echo; }
  void SetFrameSource(const int64_t* frame) { frame_ = frame; }

 private:
  std::vector<LogEntry> entries_;
  size_t dropped_ = 0;
  bool echo_ = false;
  const int64_t* frame_ = nullptr;
};

// ---------------------------------------------------------------------------------------
// Random numbers: xoshiro128**-style generator, the same sequence on every platform.

class Random {
 public:
  explicit Random(uint64_t seed = 1) { Seed(seed); }
  void Seed(uint64_t seed);
  uint32_t NextU32();
  float Value();                          // [0, 1]
  float Range(float minInclusive, float maxInclusive);
  int Range(int minInclusive, int maxExclusive);  // returns min when max <= min
  Vec3 InsideUnitSphere();
  Vec2 InsideUnitCircle();

 private:
  uint32_t s_[4];
};

// ---------------------------------------------------------------------------------------
// Time

struct Time {
  double time = 0;                // game time: sum of scaled frame times
  double unscaledTime = 0;
  float deltaTime = 0;            // scaled frame time
  float unscaledDeltaTime = 0;
  float smoothDeltaTime = 0;      // scaled, low-pass filtered
  float timeScale = 1;
  float maximumDeltaTime = 1.0f / 3.0f;  // a long hitch is not replayed as one huge step
  double levelLoadTime = 0;       // game time when the active scene activated
  int64_t frameCount = 0;         // frames begun so far; the first frame is 1

  double TimeSinceLevelLoad() const { return time - levelLoadTime; }
};

// Drives the frame loop: a fixed step (headless, tests) or the wall clock (window).
class Clock {
 public:
  virtual ~Clock() = default;
  virtual float NextFrameSeconds() = 0;  // unscaled seconds since the previous frame
};

class FixedClock final : public Clock {
 public:
  explicit FixedClock(float step) : step_(step) {}
  float NextFrameSeconds() override { return step_; }
  float Step() const { return step_; }

 private:
  float step_;
};

class RealClock final : public Clock {
 public:
  float NextFrameSeconds() override;

 private:
  int64_t lastNs_ = -1;
};

// ---------------------------------------------------------------------------------------
// Timed routines (C++20 coroutines)
//
//   Routine Blink() { for (;;) { Show(); co_await Seconds(0.5f); Hide(); co_await NextFrame(); } }
//   StartRoutine(Blink());
//
// Starting a routine runs its first step at once. A routine is owned by the component that
// started it and stops when that component's object is deactivated or destroyed (also when
// its destruction is only requested), or when the component calls StopAllRoutines(). Waits
// are in game time.
//
// Order: each frame the due routines resume in the order they were started. A routine that
// waits on a child (co_await Run(...)) resumes right after that child ends, in the same frame;
// a child that ends in its first step does not suspend its parent at all.
//
// Cost: a frame costs a constant per live routine whatever it waits on; starting, stopping
// and finding a routine by id cost a constant. Routine frames come from per-size free lists,
// so once a routine of a size has run, starting another of that size does not reach the heap.
// Limits: up to 2^32 - 1 routines alive at once; frames above 2 KiB come from the heap.

class Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  enum class WaitKind : uint8_t { None, Seconds, NextFrame, Child, Positive };

  struct promise_type {
    World* world = nullptr;
    uint32_t slot = 0;  // the world's entry for this routine
    std::exception_ptr error;

    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }

    // Routine frames are pooled; see RoutineFramePool in Core.cpp.
    static void* operator new(std::size_t size);
    static void operator delete(void* frame, std::size_t size) noexcept;
  };

  Routine() = default;
  Routine(Routine&& other) noexcept : h_(std::exchange(other.h_, {})) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      if (h_) h_.destroy();
      h_ = std::exchange(other.h_, {});
    }
    return *this;
  }
  ~Routine() {
    if (h_) h_.destroy();
  }
  Handle Release() { return std::exchange(h_, {}); }

 private:
  explicit Routine(Handle h) : h_(h) {}
  Handle h_;
};

// Identifies a started routine; 0 is "none". An id never names a later routine.
struct RoutineId {
  uint64_t value = 0;
  explicit operator bool() const { return value != 0; }
  bool operator==(const RoutineId&) const = default;
};

// co_await Seconds(s): resume on the first frame whose game time reaches the due time (at the
// earliest on the next frame). At time scale 0 a positive wait never ends; Seconds(0) still
// ends on the next frame.
struct Seconds {
  explicit constexpr Seconds(float s) : seconds(s) {}  // for compilers without C++20 paren-init
  float seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept;
  void await_resume() const noexcept {}
};

// co_await NextFrame(): resume on the next frame.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept;
  void await_resume() const noexcept {}
};

// co_await WhenPositive(x): resume on the first frame after this one on which x is above 0 when
// the routine's turn in the frame comes: what `do co_await NextFrame(); while (!(x > 0));`
// does, without resuming the routine on every frame only to look. `x` must live as long as
// the routine (a field of its owner).
struct WhenPositive {
  explicit WhenPositive(const float& x) : value(&x) {}
  const float* value;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept;
  void await_resume() const noexcept {}
};

// co_await Run(Other()): start another routine (owned by the same component) and wait for
// its end.
struct Run {
  Routine routine;
  explicit Run(Routine r) : routine(std::move(r)) {}
  bool await_ready() const noexcept { return false; }
  bool await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

// ---------------------------------------------------------------------------------------
// Transform
//
// The local values (localPosition, localRotation, localScale) are written as before
// (`t.localPosition = p;`, `t.localPosition += d;`) and read as their value type
// (`Vec3 p = t.localPosition;`, `t.localPosition->x`, `t.localPosition.Get()`). Each write
// tells its transform, so the world pose is cached: it is computed when first read after the
// transform, or one of its parents, moved, and never again until the next move. Writing a
// value equal to the current one is not a move.
//
// WorldVersion() is the cheap "has this pose changed since I last looked" test: keep the
// value you saw; a different value later means the world pose (own values, a parent's, the
// parent itself) may have changed since. It is never 0, so 0 serves as "never looked".

class Transform;

// Told when a watched transform's world pose may have changed (it or a parent moved), and when
// the transform goes; see Transform::Watch. `id` is the watcher's own, given to Watch.
class TransformWatcher {
 public:
  virtual void TransformMoved(uint32_t id) = 0;
  virtual void TransformGone(uint32_t id) = 0;

 protected:
  ~TransformWatcher() = default;
};

// A watch kept by something that stays where it is and ends it before it goes (a collider):
// a transform holds any number of these beside its one Watch slot; each is told the same.
struct TransformWatch {
  TransformWatcher* watcher = nullptr;
  uint32_t id = 0;
  TransformWatch* next = nullptr;
  Transform* on = nullptr;  // the transform it is linked into, if any
};

// One local value of a transform; a write marks the transform (and its children) moved.
template <class T>
class LocalValue {
 public:
  LocalValue(Transform& owner, T value) : value_(value), owner_(&owner) {}
  LocalValue(const LocalValue&) = delete;  // a copy would still point at the transform

  LocalValue& operator=(const T& value);
  LocalValue& operator=(const LocalValue& other) { return *this = other.value_; }
  template <class U>
  LocalValue& operator+=(const U& d) { return *this = T(value_ + d); }
  template <class U>
  LocalValue& operator-=(const U& d) { return *this = T(value_ - d); }
  template <class U>
  LocalValue& operator*=(const U& d) { return *this = T(value_ * d); }

  operator const T&() const { return value_; }
  const T& Get() const { return value_; }
  const T* operator->() const { return &value_; }

  template <class U>
  auto operator+(const U& o) const -> decltype(std::declval<const T&>() + o) { return value_ + o; }
  template <class U>
  auto operator-(const U& o) const -> decltype(std::declval<const T&>() - o) { return value_ - o; }
  template <class U>
  auto operator*(const U& o) const -> decltype(std::declval<const T&>() * o) { return value_ * o; }
  template <class U>
  auto operator/(const U& o) const -> decltype(std::declval<const T&>() / o) { return value_ / o; }
  auto operator-() const { return -value_; }
  bool operator==(const T& o) const { return value_ == o; }
  friend std::ostream& operator<<(std::ostream& os, const LocalValue& v) { return os << v.value_; }

 private:
  T value_;
  Transform* owner_;
};

// A transform's children: up to two (an NPC's hitboxes) live inside the transform, so telling
// them of a move does not first wait for a separate block of memory; more go to the heap.
class ChildList {
 public:
  ChildList() = default;
  ChildList(const ChildList&) = delete;
  ChildList& operator=(const ChildList&) = delete;
  ~ChildList() {
    if (size_ > kInline) delete[] heap_.data;
  }
  GameObject** begin() { return size_ > kInline ? heap_.data : inline_; }
  GameObject* const* begin() const { return size_ > kInline ? heap_.data : inline_; }
  GameObject** end() { return begin() + size_; }
  GameObject* const* end() const { return begin() + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  GameObject* operator[](size_t i) const { return begin()[i]; }
  void push_back(GameObject* g) {
    if (size_ < kInline) {
      inline_[size_++] = g;
      return;
    }
    if (size_ == kInline) {
      auto* grown = new GameObject*[kInline * 2];
      std::copy(inline_, inline_ + kInline, grown);
      heap_ = {grown, kInline * 2};
    } else if (size_ == heap_.capacity) {
      auto* grown = new GameObject*[heap_.capacity * 2];
      std::copy(heap_.data, heap_.data + size_, grown);
      delete[] heap_.data;
      heap_ = {grown, heap_.capacity * 2};
    }
    heap_.data[size_++] = g;
  }
  void erase(GameObject** first, GameObject** last) {
    GameObject** data = begin();
    const uint32_t size = uint32_t(std::copy(last, data + size_, first) - data);
    if (size_ > kInline && size <= kInline) {  // back inside
      GameObject* keep[kInline];
      std::copy(data, data + size, keep);
      delete[] data;
      std::copy(keep, keep + size, inline_);
    }
    size_ = size;
  }

 private:
  static constexpr uint32_t kInline = 2;
  struct Heap {
    GameObject** data;
    uint32_t capacity;
  };
  uint32_t size_ = 0;
  union {
    GameObject* inline_[kInline] = {};
    Heap heap_;
  };
};

// Laid out by use, a cache line each (a crowd's transforms do not fit in the caches, so what
// a frame touches of each is what it waits for): first what a pose read and a move look at,
// then the local values a recompute reads, then who is told of a move.
struct alignas(64) TransformHot {
  struct WorldPose {
    Vec3 position;
    Quat rotation;
    Vec3 scale = Vec3::One();
  };
  mutable bool moved_ = true;
  bool moreWatches_ = false;  // the watch chain holds more than its head
  uint32_t watchId_ = 0;
  uint64_t version_ = 1;
  mutable WorldPose pose_;
  GameObject* parent_ = nullptr;
};

class Transform : private TransformHot {
 public:
  LocalValue<Vec3> localPosition{*this, Vec3()};
  LocalValue<Quat> localRotation{*this, Quat()};
  LocalValue<Vec3> localScale{*this, Vec3::One()};

  explicit Transform(GameObject& owner) : owner_(&owner) {}
  ~Transform();
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  // One watcher at a time (nullptr stops): told of the first move after each time the world
  // pose was read, so a watcher that reads the pose when told sees every move, at one call
  // per move between its reads. Told when the transform goes, too.
  void Watch(TransformWatcher* watcher, uint32_t id) {
    watcher_ = watcher;
    watchId_ = id;
  }

  // Links `w` (not linked elsewhere) into this transform's watches; Unwatch takes it out.
  // A transform that goes tells every watch (TransformGone) and unlinks it.
  void AddWatch(TransformWatch& w);
  static void Unwatch(TransformWatch& w);
  // Gives a linked (or unlinked) watch a new id.
  static void Rewatch(TransformWatch& w, uint32_t id);

  GameObject& Owner() const { return *owner_; }

  // World pose; cached, see above.
  Vec3 Position() const { return Pose().position; }
  void SetPosition(Vec3 world);
  Quat Rotation() const { return Pose().rotation; }
  void SetRotation(Quat world);
  Vec3 EulerAngles() const { return Rotation().EulerAngles(); }
  void SetEulerAngles(Vec3 degrees) { SetRotation(Quat::Euler(degrees)); }
  Vec3 LocalEulerAngles() const { return localRotation->EulerAngles(); }
  void SetLocalEulerAngles(Vec3 degrees) { localRotation = Quat::Euler(degrees); }
  Vec3 LossyScale() const { return Pose().scale; }

  // Changes whenever the world pose may have changed; see above. Brings the cache up to date.
  uint64_t WorldVersion() const {
    Pose();
    return version_;
  }

  Vec3 Forward() const { return Rotation() * Vec3::Forward(); }
  Vec3 Right() const { return Rotation() * Vec3::Right(); }
  Vec3 Up() const { return Rotation() * Vec3::Up(); }

  Vec3 TransformPoint(Vec3 local) const;
  Vec3 InverseTransformPoint(Vec3 world) const;
  Vec3 TransformDirection(Vec3 local) const { return Rotation() * local; }
  Vec3 InverseTransformDirection(Vec3 world) const { return Rotation().Inverse() * world; }

  void Translate(Vec3 delta, bool worldSpace = false);
  void Rotate(Vec3 eulerDegrees, bool worldSpace = false);
  void LookAt(Vec3 target, Vec3 up = Vec3::Up());

  GameObject* Parent() const { return parent_; }
  // Re-parents (nullptr = scene root). keepWorld keeps the world pose. A child always lives
  // in its parent's scene.
  void SetParent(GameObject* parent, bool keepWorld = true);
  GameObject& Root();
  size_t ChildCount() const { return children_.size(); }
  GameObject* Child(size_t i) const { return children_[i]; }
  // Asks for what a move of this transform writes in its children, for a caller that moves a
  // crowd's transforms one after another and can ask a few ahead: a hint, nothing changes.
  void FetchForMove() const;
  // Finds a descendant by name, or by a path of names "a/b/c"; inactive ones included.
  GameObject* Find(std::string_view path) const;
  bool IsChildOf(const GameObject& ancestor) const;

 private:
  friend class GameObject;
  friend class Scene;
  friend class World;
  template <class T>
  friend class LocalValue;
  const WorldPose& Pose() const {
    if (moved_) Recompute();
    return pose_;
  }
  void Recompute() const;
  // Marks this transform and its subtree moved. A moved transform's children are all moved
  // already, so the walk stops there: repeated writes in a frame cost nothing more.
  void Moved();
  void HeadChanged();  // the watch chain's head changed: refresh its copy

  TransformWatcher* watcher_ = nullptr;
  // A copy of the watch chain's head (its watcher and id): a move tells the usual one watch (a
  // collider's) without reading the node, which lives with its owner far away in memory.
  TransformWatcher* headWatcher_ = nullptr;
  uint32_t headId_ = 0;
  ChildList children_;
  TransformWatch* watches_ = nullptr;
  GameObject* owner_;
};

template <class T>
LocalValue<T>& LocalValue<T>::operator=(const T& value) {
  if (!(value == value_)) {
    value_ = value;
    owner_->Moved();
  }
  return *this;
}

// ---------------------------------------------------------------------------------------
// Tags
//
// An object's tag reads and compares as a string (`g.tag == "Player"`, `std::string t = g.tag`)
// and is written as one (`g.tag = "Flesh/BadNPC"`). Each write tells the world, which keeps
// every tag's objects in a list of its own, so the finders by tag cost what the tagged objects
// cost, not what the scene holds.
class TagField {
 public:
  explicit TagField(GameObject& owner) : owner_(&owner) {}
  TagField(const TagField&) = delete;  // a copy would still point at its object

  TagField& operator=(std::string_view value);
  TagField& operator=(const std::string& value) { return *this = std::string_view(value); }
  TagField& operator=(const char* value) { return *this = std::string_view(value); }
  TagField& operator=(const TagField& other) { return *this = std::string_view(other.value_); }

  operator const std::string&() const { return value_; }
  operator std::string_view() const { return value_; }
  const std::string& Get() const { return value_; }
  const char* c_str() const { return value_.c_str(); }
  bool empty() const { return value_.empty(); }
  friend bool operator==(const TagField& a, std::string_view b) { return a.value_ == b; }
  friend bool operator==(const TagField& a, const char* b) { return a.value_ == b; }
  friend bool operator==(const TagField& a, const std::string& b) { return a.value_ == b; }
  friend bool operator==(const TagField& a, const TagField& b) { return a.value_ == b.value_; }
  friend std::ostream& operator<<(std::ostream& os, const TagField& t) { return os << t.value_; }

 private:
  std::string value_ = "Untagged";
  GameObject* owner_;
};

// ---------------------------------------------------------------------------------------
// Components

class Component : public Object {
 public:
  ~Component() override = default;

  GameObject& GetGameObject() const { return *object_; }
  Transform& GetTransform() const;
  World& GetWorld() const;
  const Time& GetTime() const;
  Log& GetLog() const;

  bool IsEnabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool IsDestroyPending() const { return destroyPending_; }
  bool IsActiveAndEnabled() const;

  // --- calls from the engine -------------------------------------------------------
  virtual void OnCreate() {}       // once, when its object is first active in a live scene
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  virtual void OnFirstFrame() {}   // once, before the first OnFrame
  // Every frame while active and enabled. Only components that override it are visited each
  // frame: the base version marks its component as having no per-frame work the one time it
  // runs, and the frame never visits that component again. So an override must not call
  // Component::OnFrame(), and colliders, hitboxes and the like cost no frame time.
  virtual void OnFrame() { noFrameWork_ = true; }
  virtual void OnDestroy() {}      // once, for components that got OnCreate
  virtual void OnTriggerEntry(Collider& /*other*/) {}

  // --- timed routines --------------------------------------------------------------
  RoutineId StartRoutine(Routine routine);
  void StopRoutine(RoutineId id);
  void StopAllRoutines();
  bool IsRoutineRunning(RoutineId id) const;

  // --- timed calls (game time); they run while the component exists -----------------
  void CallAfter(std::string name, float delay, std::function<void()> call);
  void CallRepeating(std::string name, float delay, float rate, std::function<void()> call);
  void CancelTimedCalls();
  bool HasTimedCall(std::string_view name = {}) const;

  // Type name for dumps and error messages.
  virtual const char* TypeName() const { return "Component"; }

 private:
  friend class GameObject;
  friend class World;
  friend class Scene;
  GameObject* object_ = nullptr;
  bool enabled_ = true;
  bool created_ = false;
  bool enabledCalled_ = false;  // OnEnable sent and not yet matched by OnDisable
  bool started_ = false;
  bool destroyPending_ = false;
  bool noFrameWork_ = false;   // OnFrame is not overridden
  uint32_t firstRoutine_ = 0xffffffffu;  // the world's list of this component's routines
  uint32_t timedCalls_ = 0;     // pending timed calls
  uint64_t order_ = 0;          // creation order: the order of the frame's calls
  int32_t frameIndex_ = -1;     // place in the world's per-frame list, -1 if not there
  int32_t firstFrameIndex_ = -1;  // place in the world's first-frame list
};

// Lets a component report its type name without RTTI strings: CT_COMPONENT(SaveManager).
#define CT_COMPONENT(Type) \
  const char* TypeName() const override { return #Type; }

// ---------------------------------------------------------------------------------------
// Scene objects

class GameObject final : public Object {
 public:
  std::string name;
  TagField tag{*this};  // "Untagged" unless set
  int layer = 0;  // 0..31
  Transform transform;

  GameObject(Scene& scene, std::string name);
  ~GameObject() override;

  Scene& GetScene() const { return *scene_; }
  World& GetWorld() const;

  bool ActiveSelf() const { return activeSelf_; }
  // Active itself and every parent too; a flag kept up to date as objects are (de)activated
  // and re-parented, so asking costs nothing.
  bool ActiveInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);
  bool CompareTag(std::string_view t) const { return tag == t; }
  bool IsDestroyPending() const { return destroyPending_; }

  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = owned.get();
    Attach(std::move(owned));
    return raw;
  }
  // Same, with fields set before the component gets OnCreate.
  template <class T, class Init>
  T* AddComponentWith(Init&& init) {
    auto owned = std::make_unique<T>();
    init(*owned);
    T* raw = owned.get();
    Attach(std::move(owned));
    return raw;
  }

  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyPending_) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyPending_) out.push_back(t);
    return out;
  }
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (includeInactive || ActiveInHierarchy())
      if (T* t = GetComponent<T>()) return t;
    for (GameObject* child : transform.children_)
      if (T* t = child->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
    if (includeInactive || ActiveInHierarchy())
      for (auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyPending_) out.push_back(t);
    for (GameObject* child : transform.children_) child->GetComponentsInChildren(out, includeInactive);
  }
  template <class T>
  T* GetComponentInParent() const {
    for (const GameObject* g = this; g; g = g->transform.parent_)
      if (T* t = g->GetComponent<T>()) return t;
    return nullptr;
  }
  const ArenaVector<std::unique_ptr<Component>>& Components() const { return components_; }

  // Destroys this object and its children at the end of the frame.
  void Destroy();
  // Destroys one component at the end of the frame.
  void DestroyComponent(Component* component);

 private:
  friend class Scene;
  friend class World;
  friend class Transform;
  friend class Component;
  friend class TagField;
  void Attach(std::unique_ptr<Component> component);

  Scene* scene_;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;  // activeSelf_ of this object and of all its parents
  bool destroyPending_ = false;
  uint64_t sceneOrder_ = 0;         // when it joined its scene's list: the order finders keep
  TagList* tagList_ = nullptr;  // the world's list of its tag while it is in it
  int32_t tagIndex_ = -1;           // its place there
  ArenaVector<std::unique_ptr<Component>> components_;
};

// ---------------------------------------------------------------------------------------
// Scenes

class Scene {
 public:
  Scene(World& world, std::string name);
  ~Scene();

  const std::string& Name() const { return name_; }
  World& GetWorld() const { return *world_; }
  // A live scene sends its components their calls; a scene being built or loaded does not.
  bool IsLive() const { return live_; }

  GameObject* CreateObject(std::string name, GameObject* parent = nullptr);
  // First object with that name, active or not; a path "a/b" walks down from a root.
  GameObject* FindObject(std::string_view nameOrPath) const;
  std::vector<GameObject*> Roots() const;
  const std::vector<std::unique_ptr<GameObject>>& Objects() const { return objects_; }

  // Work that must finish before the scene can activate, run on a worker thread while the
  // scene loads asynchronously (synchronously for a plain load). `work` gets a progress
  // value to raise from 0 to 1 and must not touch scene objects; `finish` runs afterwards on
  // the frame thread, before activation.
  using LoadWork = std::function<void(std::atomic<float>& progress)>;
  void AddLoadJob(std::string name, LoadWork work, std::function<void()> finish = {});
  // The same with the work in pieces: each call of `step` does the next piece and returns true
  // once all is done. Where there is no worker thread (a page in the browser) one piece runs a
  // frame, so the loading bar moves while the work goes on; elsewhere the pieces run back to
  // back on the worker, exactly as one job.
  using LoadSteps = std::function<bool(std::atomic<float>& progress)>;
  void AddSteppedLoadJob(std::string name, LoadSteps step, std::function<void()> finish = {});

 private:
  friend class World;
  friend class GameObject;
  friend class Transform;
  struct LoadJob {
    std::string name;
    LoadWork work;
    std::function<void()> finish;
    LoadSteps step;  // instead of `work`, when set
    // All of the work at once.
    void RunWhole(std::atomic<float>& progress) {
      if (step) {
        while (!step(progress)) {
        }
      } else if (work) {
        work(progress);
      }
    }
  };
  World* world_;
  std::string name_;
  bool live_ = false;
  std::vector<std::unique_ptr<GameObject>> objects_;
  std::vector<LoadJob> loadJobs_;
};

using SceneBuilder = std::function<void(Scene&)>;

// An asynchronous scene load, polled once per frame by whoever started it. A load either
// ends done (the scene is active) or failed (its builder or a load job threw: the half-built
// scene is gone, the active one stays, Error() says why); a poller waits for either.
class AsyncLoad {
 public:
  bool IsDone() const { return done_; }
  bool Failed() const { return failed_; }
  bool IsOver() const { return done_ || failed_; }
  const std::string& Error() const { return error_; }
  float Progress() const { return progress_; }  // 0..1; 0.9 once loaded, 1 once active
  const std::string& SceneName() const { return scene_; }

 private:
  friend class World;
  std::string scene_;
  std::string error_;
  bool done_ = false;
  bool failed_ = false;
  float progress_ = 0;
};

// ---------------------------------------------------------------------------------------
// The world: time, scenes, the frame loop, and the engine services.

enum class FramePhase { Input, AfterUpdate, EndFrame };

struct WorldOptions {
  float fixedStep = 1.0f / 60.0f;  // used when realClock is false
  bool realClock = false;
  uint64_t seed = 1;
  bool echoLog = false;
  // Wait for a loading scene's jobs instead of polling them (deterministic frame counts).
  // Set for fixed-step worlds by default; a real-time world keeps its frames short.
  bool blockOnLoadJobs = true;
};

class World {
 public:
  explicit World(WorldOptions options = {});
  ~World();
  // The world the game's static accessors search (the newest one alive; the game runs one).
  static World* Current();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // --- scenes ----------------------------------------------------------------------
  void RegisterScene(std::string name, SceneBuilder builder);
  bool HasScene(std::string_view name) const;
  std::vector<std::string> SceneNames() const;

  // Builds and activates a scene now (used at launch, before the first frame). False, with
  // the active scene kept, when the builder or a load job throws.
  bool OpenScene(std::string_view name);
  // Plain load: built and activated at the end of this frame. False for an unknown name.
  bool LoadScene(std::string_view name);
  // Asynchronous load; nullptr for an unknown name (logged as an error). One load runs at a
  // time: a new request replaces a running one, whose handle then never reports done.
  std::shared_ptr<AsyncLoad> LoadSceneAsync(std::string_view name);
  const std::string& ActiveSceneName() const;
  Scene* ActiveScene() const { return active_.get(); }
  // How many scenes have been activated so far; readable from any thread (an outside library
  // can tell whether the scene that made a request is still the one on screen).
  uint64_t SceneActivations() const { return sceneActivations_.load(); }
  Scene& PersistentScene() { return *persistent_; }
  // Moves the object's root (and so the object) into the persistent scene.
  void KeepAliveAcrossLoads(GameObject& object);

  // --- finding (loaded scenes: the active one, then the persistent one) -------------
  GameObject* FindObject(std::string_view name) const;  // active objects only
  // By tag: the world keeps each tag's active objects, so these cost what the tagged objects
  // cost, whatever else the scenes hold.
  GameObject* FindWithTag(std::string_view tag) const;  // active objects only
  std::vector<GameObject*> FindAllWithTag(std::string_view tag) const;
  size_t CountWithTag(std::string_view tag) const;
  // Visits the active, not destroyed objects carrying `tag` in the loaded scenes, in the order
  // FindAllWithTag gives (the active scene first, each scene in the order its objects joined
  // it). Allocates nothing. `visit` must not create, destroy, (de)activate or re-tag objects.
  template <class F>
  void ForEachWithTag(std::string_view tag, F&& visit) const {
    auto it = tagLists_.find(tag);
    if (it == tagLists_.end()) return;
    TagList& list = it->second;
    if (!list.sorted) SortTagList(list);
    for (Scene* s : Loaded()) {
      if (!s) continue;
      for (GameObject* g : list.objects)
        if (g->scene_ == s && !g->destroyPending_) visit(*g);
    }
  }
  // Changes whenever what ForEachWithTag(tag) visits may have changed: an object joining or
  // leaving (created, (de)activated, re-tagged, destroyed or about to be), re-ordered, given or
  // losing a component, or a scene activating. Never 0, never the same for two tags.
  uint64_t TagVersion(std::string_view tag) const { return TagListOf(tag).version; }
  template <class T>
  T* FindFirst(bool includeInactive = false) const {
    for (Scene* s : Loaded())
      if (s)
        for (auto& obj : s->objects_) {
          if (obj->destroyPending_ || (!includeInactive && !obj->ActiveInHierarchy())) continue;
          if (T* t = obj->GetComponent<T>()) return t;
        }
    return nullptr;
  }
  template <class T>
  std::vector<T*> FindAll(bool includeInactive = false) const {
    std::vector<T*> out;
    for (Scene* s : Loaded())
      if (s)
        for (auto& obj : s->objects_) {
          if (obj->destroyPending_ || (!includeInactive && !obj->ActiveInHierarchy())) continue;
          for (T* t : obj->GetComponents<T>()) out.push_back(t);
        }
    return out;
  }
  // The loaded scenes without allocating: the active scene (null before the first) and the
  // persistent one. The finders above use it, so per-frame look-ups allocate nothing.
  std::array<Scene*, 2> Loaded() const { return {active_.get(), persistent_.get()}; }

  // --- the frame loop --------------------------------------------------------------
  void Step();                          // one frame at the clock's step
  void StepSeconds(float unscaledDt);   // one frame of the given unscaled length
  void SetClock(std::unique_ptr<Clock> clock) { clock_ = std::move(clock); }
  Clock& GetClock() { return *clock_; }
  // Hooks run by engine services at fixed points of the frame; they live as long as the world.
  void AddFrameHook(FramePhase phase, std::function<void()> hook);

  const Time& GetTime() const { return time_; }
  void SetTimeScale(float scale);
  Log& GetLog() { return log_; }
  Random& GetRandom() { return random_; }

  // --- engine services (owned by the world, found by type) --------------------------
  template <class T>
  T* Service() const {
    auto it = services_.find(std::type_index(typeid(T)));
    return it == services_.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  template <class T>
  T& SetService(std::unique_ptr<T> service) {
    T& ref = *service;
    services_[std::type_index(typeid(T))] = std::shared_ptr<void>(std::move(service));
    return ref;
  }

  // --- internals used by objects and components -----------------------------------
  void ScheduleDestroy(GameObject& object);
  void ScheduleDestroy(Component& component);
  uint64_t StartRoutine(Component& owner, Routine routine);
  // Starts `routine` for the routine behind `parent`, which then waits for its end.
  // Returns 0 when the child finished in its first step.
  uint64_t StartChildRoutine(Routine::Handle parent, Routine routine);
  // What the routine behind `h` waits on, set by the awaitables above.
  void SetRoutineWait(Routine::Handle h, Routine::WaitKind kind, double until = 0, uint64_t child = 0,
                      const float* positive = nullptr);
  void StopRoutine(uint64_t id);
  void StopRoutinesOf(const Component& owner);
  bool IsRoutineRunning(uint64_t id) const;
  void AddTimedCall(Component& owner, std::string name, float delay, float rate, std::function<void()> call);
  void CancelTimedCallsOf(const Component& owner);
  bool HasTimedCall(const Component& owner, std::string_view name) const;
  size_t RoutineCount() const;
  size_t TimedCallCount() const;

  // Runs a component call, turning an escaped exception into a logged error.
  template <class F>
  void Guard(const Component& c, const char* what, F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      ReportFailure(c, what, e.what());
    } catch (...) {
      ReportFailure(c, what, "unknown error");
    }
  }

 private:
  friend class GameObject;
  friend class Component;
  friend class Scene;
  friend class Transform;
  friend class TagField;

  static constexpr uint32_t kNoSlot = 0xffffffffu;
  // One routine. Slots are reused; the generation tells a live routine from an older one in
  // the same slot, so ids stay unique. Finished slots are freed when the order list drops them.
  struct RoutineSlot {
    Routine::Handle handle;
    Component* owner = nullptr;
    union {
      double until = 0;         // Seconds: game time to wait for
      const float* positive;    // Positive: the value to wait on
    };
    int64_t yieldFrame = 0;    // frame of the last suspension
    uint64_t child = 0;        // Child: id of the routine waited on
    uint32_t generation = 1;
    uint32_t parent = kNoSlot;  // routine waiting on this one
    uint32_t parentGeneration = 0;
    uint32_t ownerPrev = kNoSlot, ownerNext = kNoSlot;  // the owner's routines
    Routine::WaitKind wait = Routine::WaitKind::None;
    bool running = false;
    bool stop = false;
    bool finished = false;
    bool childDone = false;  // the child waited on has ended
  };
  struct TimedCall {
    Component* owner;
    std::weak_ptr<char> ownerLife;
    std::string name;
    std::function<void()> call;
    double due;
    float rate;  // 0 = once
    bool cancelled = false;
  };
  struct PendingLoad {
    std::shared_ptr<AsyncLoad> handle;
    std::unique_ptr<Scene> scene;
    bool built = false;
    std::vector<std::atomic<float>> jobProgress;
    std::thread worker;
    std::atomic<bool> workDone{false};
    std::exception_ptr workError;
    size_t nextJob = 0;     // without a worker thread: the job whose piece runs next frame
    bool stepping = false;  // without a worker thread: the jobs run a piece a frame
    bool ready = false;
    int64_t startedFrame = 0;
    int64_t readyFrame = 0;
  };

  void ReportFailure(const Component& c, const char* what, const char* error);
  // Tag lists: an object is in its tag's list while it is active in its hierarchy and alive.
  struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  TagList& TagListOf(std::string_view tag) const;  // made on first use
  void UpdateTagMembership(GameObject& g);          // joins or leaves as it now should
  void LeaveTagList(GameObject& g);
  void TouchTag(GameObject& g) const {
    if (g.tagList_) g.tagList_->version = ++tagVersions_;
  }
  void EnteredScene(GameObject& g);  // it joined a scene's list (made or moved there)
  static void SortTagList(TagList& list);
  // Recomputes the cached active flags of `g` and its subtree (and their tag lists).
  void RefreshActiveFlags(GameObject& g);
  void RegisterComponent(Component& c);
  void Enlist(Component& c);   // it just got OnEnable: it may need frame calls
  void ForgetComponent(Component& c);  // it dies: out of the frame's lists
  void ObjectActivationChanged(GameObject& object, bool wasActive);
  void ComponentActivation(Component& c, bool nowActive);
  void MakeLive(Scene& scene);
  std::unique_ptr<Scene> BuildScene(std::string_view name, std::string* error = nullptr);
  void FailAsyncLoad(std::string error);
  void RunLoadPiece(PendingLoad& load);  // the next piece of a load's jobs, without a worker
  bool RunLoadJobsNow(Scene& scene);  // false once a job threw (the rest are skipped)
  void ActivateScene(std::unique_ptr<Scene> scene);
  void DestroyNow(GameObject& object);
  void DestroyComponentNow(Component& c);
  void DestroyScene(std::unique_ptr<Scene>& scene);
  void FlushDestroyQueue();
  void AdvanceAsyncLoad();
  void RunRoutines();
  void ResumeRoutine(uint32_t slot);
  void ResumeReadyParents();
  void FinishRoutine(uint32_t slot);
  uint32_t AllocRoutineSlot(Component& owner, Routine::Handle h);
  uint32_t SlotOf(uint64_t id) const;  // kNoSlot unless id names a live routine
  static uint64_t RoutineIdOf(uint32_t slot, uint32_t generation) {
    return (static_cast<uint64_t>(generation) << 32) | (static_cast<uint64_t>(slot) + 1);
  }
  void RunTimedCalls();
  void CancelTimedCall(TimedCall& t);
  // The frame's lists hold the components that may get a call this frame, by creation order;
  // a slot of one that left is null until the list is next tidied.
  struct CallList {
    std::vector<Component*> items;
    bool sorted = true;
    bool holes = false;
  };
  void AddTo(CallList& list, int32_t Component::*index, Component& c);
  void DropFrom(CallList& list, int32_t Component::*index, Component& c);
  void Tidy(CallList& list, int32_t Component::*index);
  void RunFirstFrameCalls();
  void RunFrameCalls();

  WorldOptions options_;
  Time time_;
  Log log_;
  Random random_;
  std::unique_ptr<Clock> clock_;
  std::unordered_map<std::string, SceneBuilder> builders_;
  std::unique_ptr<Scene> active_;
  std::unique_ptr<Scene> persistent_;
  std::unique_ptr<PendingLoad> asyncLoad_;
  std::atomic<uint64_t> sceneActivations_{0};
  std::string pendingPlainLoad_;
  CallList firstFrameCalls_;  // enabled components still waiting for OnFirstFrame
  CallList frameCalls_;       // enabled components that may have per-frame work
  uint64_t nextComponentOrder_ = 1;
  std::vector<GameObject*> destroyQueue_;
  std::vector<Component*> destroyComponentQueue_;
  std::vector<RoutineSlot> routineSlots_;
  uint32_t freeRoutineSlot_ = kNoSlot;  // free slots are chained through `parent`
  std::vector<uint32_t> routineOrder_;  // live (and just finished) slots in start order
  std::vector<uint32_t> readyParents_;  // parents whose child ended during the routine pass
  size_t liveRoutines_ = 0;
  bool finishedRoutines_ = false;       // the order list holds finished slots
  bool inRoutinePass_ = false;
  std::vector<TimedCall> timedCalls_;
  std::vector<std::function<void()>> hooks_[3];
  std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
  mutable std::unordered_map<std::string, TagList, StringHash, std::equal_to<>> tagLists_;
  mutable uint64_t tagVersions_ = 0;
  uint64_t nextSceneOrder_ = 1;
  bool inFrame_ = false;
  bool tearingDown_ = false;
  World* previous_ = nullptr;
};

// Asked for by every NPC step many times a frame: kept inline.
inline World& GameObject::GetWorld() const { return scene_->GetWorld(); }
inline Transform& Component::GetTransform() const { return object_->transform; }
inline void Transform::FetchForMove() const {
  for (GameObject* c : children_) {
    __builtin_prefetch(static_cast<const TransformHot*>(&c->transform), 1);
    __builtin_prefetch(&c->transform.watcher_);
  }
}
inline World& Component::GetWorld() const { return object_->GetWorld(); }
inline const Time& Component::GetTime() const { return GetWorld().GetTime(); }

}  // namespace ct
