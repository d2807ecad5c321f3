#include "engine/core/Core.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include <fmt/format.h>

namespace ct {

// ---------------------------------------------------------------------------------------
// Log

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  // Reached only for a value outside the three levels, which then reads as info.
  return "info";
}

void Log::Write(LogLevel level, std::string_view text) {
  if (entries_.size() >= kCapacity) {
    // Drop the oldest tenth at once so a chatty game does not shift the whole list every line.
    size_t drop = kCapacity / 10;
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(drop));
    dropped_ += drop;
  }
  // The text is copied, so the caller's view need not outlive the call. Without a frame source the
  // entry carries frame 0.
  entries_.push_back({level, std::string(text), frame_ ? *frame_ : 0});
  // A string_view need not end in a zero byte, so its length is given as the precision.
  if (echo_) std::fprintf(stderr, "[%s] %.*s\n", LogLevelName(level), static_cast<int>(text.size()), text.data());
}

bool Log::Contains(std::string_view text) const {
  for (auto& e : entries_)
    if (e.text == text) return true;
  return false;
}

// ---------------------------------------------------------------------------------------
// Random

static uint64_t SplitMix(uint64_t& x) {
  // The caller's x advances by a fixed step on each call and the output is a mix of it, so
  // neighbouring seeds such as 1 and 2 still give very different words.
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

void Random::Seed(uint64_t seed) {
  uint64_t x = seed;
  for (int i = 0; i < 4; i += 2) {
    // Each 64-bit output fills two of the four 32-bit state words.
    uint64_t v = SplitMix(x);
    s_[i] = static_cast<uint32_t>(v);
    s_[i + 1] = static_cast<uint32_t>(v >> 32);
  }
  // An all-zero state would stay zero for good, because NextU32 only xors, shifts, rotates and
  // multiplies it.
  if ((s_[0] | s_[1] | s_[2] | s_[3]) == 0) s_[0] = 1;
}

// k must lie in 1..31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
static inline uint32_t Rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

uint32_t Random::NextU32() {
  // One xoshiro128** step. The result and t both need s_[1] as it was, so they are taken before
  // the xors change it. Reordering any of these lines changes the sequence a seed gives.
  const uint32_t result = Rotl(s_[1] * 5, 7) * 9;
  const uint32_t t = s_[1] << 9;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = Rotl(s_[3], 11);
  return result;
}

// 24 bits fit a float exactly. Dividing by 2^24 - 1 rather than 2^24 makes 1.0 reachable, so both
// ends are included.
float Random::Value() { return static_cast<float>(NextU32() >> 8) / static_cast<float>((1u << 24) - 1); }

float Random::Range(float minInclusive, float maxInclusive) {
  return minInclusive + (maxInclusive - minInclusive) * Value();
}

int Random::Range(int minInclusive, int maxExclusive) {
  // An empty or reversed range returns its lower bound and takes no number from the sequence.
  if (maxExclusive <= minInclusive) return minInclusive;
  // The span is computed in 64 bits because the distance between two ints can exceed an int.
  uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
  // Takes the high half of a 64-bit product instead of a remainder. For Range(0, 10) a draw of
  // 2^31 gives (2^31 * 10) >> 32 = 5; the largest draw gives 9.
  return static_cast<int>(minInclusive + static_cast<int64_t>((static_cast<uint64_t>(NextU32()) * span) >> 32));
}

Vec3 Random::InsideUnitSphere() {
  // Draws points in the enclosing cube until one falls inside the ball, which keeps the density
  // even. About 52% of tries succeed, so the count of random numbers used varies from call to
  // call.
  for (;;) {
    Vec3 v(Range(-1.f, 1.f), Range(-1.f, 1.f), Range(-1.f, 1.f));
    if (v.SqrLength() <= 1.f) return v;
  }
}

Vec2 Random::InsideUnitCircle() {
  // Same rejection method in the square around the circle; about 79% of tries succeed.
  for (;;) {
    Vec2 v{Range(-1.f, 1.f), Range(-1.f, 1.f)};
    if (v.x * v.x + v.y * v.y <= 1.f) return v;
  }
}

// ---------------------------------------------------------------------------------------
// Clock

float RealClock::NextFrameSeconds() {
  int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count();
  // A negative lastNs_ means there is no earlier call to measure from, so that frame is taken as
  // 1/60 s. The steady clock does not run backwards, so later differences are not negative.
  float dt = lastNs_ < 0 ? 1.0f / 60.0f : static_cast<float>(now - lastNs_) * 1e-9f;
  lastNs_ = now;
  return dt;
}

// ---------------------------------------------------------------------------------------
// Routine frames
//
// Free lists by size class (64-byte steps up to 2 KiB), one set per thread. A block is an
// ordinary heap block of its class size, so one freed on another thread simply joins that
// thread's list. Under the address sanitizer frames go straight to the heap, so it still sees
// a frame used after its routine ended.

#if defined(__SANITIZE_ADDRESS__)
#define CT_POOL_ROUTINE_FRAMES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Covers compilers that report the sanitizer through __has_feature instead of the macro tested
// above.
#define CT_POOL_ROUTINE_FRAMES 0
#endif
#endif
#ifndef CT_POOL_ROUTINE_FRAMES
#define CT_POOL_ROUTINE_FRAMES 1
#endif

namespace {

// Take and Give derive the class from the size alone, so a block must be given back with the size
// it was taken with. There is no locking: FramePool hands each thread its own pool.
class RoutineFramePool {
 public:
  static constexpr std::size_t kStep = 64;
  static constexpr std::size_t kClasses = 32;  // up to 2 KiB

  // Rounds up to whole steps: 1..64 is class 0, 65..128 class 1 and 2048 class 31. 2049 gives 32,
  // which equals kClasses and means the plain heap.
  static std::size_t ClassOf(std::size_t size) { return (size + kStep - 1) / kStep - 1; }

  void* Take(std::size_t size) {
    std::size_t c = ClassOf(size);
    if (c >= kClasses) return ::operator new(size);
    if (FreeBlock* b = free_[c]) {
      // The link sits in the block's own first bytes, so it is read before the caller overwrites
      // them.
      free_[c] = b->next;
      return b;
    }
    // Allocates the full class size, not the requested one, so the block can later serve any frame
    // of its class.
    return ::operator new((c + 1) * kStep);
  }
  void Give(void* p, std::size_t size) noexcept {
    std::size_t c = ClassOf(size);
    if (c >= kClasses || closed_) {
      ::operator delete(p);
      return;
    }
    // The freed frame's memory becomes the list node, so the free lists need no storage of their
    // own.
    auto* b = static_cast<FreeBlock*>(p);
    b->next = free_[c];
    free_[c] = b;
  }
  ~RoutineFramePool() {
    closed_ = true;  // frames that end after the thread's pool (a static world's) go to the heap
    for (FreeBlock*& head : free_)
      while (head) {
        // Read before the delete, because the link is part of the block being freed.
        FreeBlock* next = head->next;
        ::operator delete(head);
        head = next;
      }
  }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  FreeBlock* free_[kClasses] = {};
  bool closed_ = false;
};

#if CT_POOL_ROUTINE_FRAMES
RoutineFramePool& FramePool() {
  thread_local RoutineFramePool pool;
  return pool;
}
#endif

}  // namespace

void* Routine::promise_type::operator new(std::size_t size) {
#if CT_POOL_ROUTINE_FRAMES
  // Coroutine frames of routines are allocated here, so starting routines of similar size again
  // and again reuses blocks.
  return FramePool().Take(size);
#else
  return ::operator new(size);
#endif
}

void Routine::promise_type::operator delete(void* frame, std::size_t size) noexcept {
#if CT_POOL_ROUTINE_FRAMES
  // The size is the one operator new received, which leads back to the same class.
  FramePool().Give(frame, size);
#else
  (void)size;
  ::operator delete(frame);
#endif
}

// ---------------------------------------------------------------------------------------
// Routine awaitables

void Seconds::await_suspend(Routine::Handle h) const noexcept {
  World& w = *h.promise().world;
  // The deadline is in game time, so the wait stretches with the time scale and stands still at 0.
  w.SetRoutineWait(h, Routine::WaitKind::Seconds, w.GetTime().time + static_cast<double>(seconds));
}

void NextFrame::await_suspend(Routine::Handle h) const noexcept {
  h.promise().world->SetRoutineWait(h, Routine::WaitKind::NextFrame);
}

void WhenPositive::await_suspend(Routine::Handle h) const noexcept {
  h.promise().world->SetRoutineWait(h, Routine::WaitKind::Positive, 0, 0, value);
}

bool Run::await_suspend(Routine::Handle h) {
  World& w = *h.promise().world;
  // The child runs its first step inside this call, before the parent's wait is set.
  uint64_t id = w.StartChildRoutine(h, std::move(routine));
  // Returning false from await_suspend resumes the parent immediately, without waiting for a
  // routine pass.
  if (id == 0) return false;  // finished in its first step: carry on at once
  // The child's id is stored so that FinishRoutine can tell this child's end from that of an
  // earlier one.
  w.SetRoutineWait(h, Routine::WaitKind::Child, 0, id);
  return true;
}

// ---------------------------------------------------------------------------------------
// Transform

Transform::~Transform() {
  if (watcher_) watcher_->TransformGone(watchId_);
  while (TransformWatch* w = watches_) {
    watches_ = w->next;
    w->next = nullptr;
    w->on = nullptr;
    w->watcher->TransformGone(w->id);
  }
  HeadChanged();
}

void Transform::AddWatch(TransformWatch& w) {
  if (w.on == this) return;
  Unwatch(w);
  w.next = watches_;
  w.on = this;
  watches_ = &w;
  HeadChanged();
}

void Transform::Unwatch(TransformWatch& w) {
  Transform* t = w.on;
  if (!t) return;
  for (TransformWatch** p = &t->watches_; *p; p = &(*p)->next)
    if (*p == &w) {
      *p = w.next;
      break;
    }
  w.next = nullptr;
  w.on = nullptr;
  t->HeadChanged();
}

void Transform::Rewatch(TransformWatch& w, uint32_t id) {
  w.id = id;
  if (w.on) w.on->HeadChanged();
}

void Transform::HeadChanged() {
  headWatcher_ = watches_ ? watches_->watcher : nullptr;
  headId_ = watches_ ? watches_->id : 0;
  moreWatches_ = watches_ && watches_->next;
}

void Transform::Moved() {
  if (moved_) return;
  moved_ = true;
  ++version_;
  // A crowd's children are far apart in memory: ask for all of them before telling anyone,
  // so their fetches overlap instead of each waiting in turn.
  for (GameObject* c : children_) __builtin_prefetch(&c->transform.moved_, 1);
  if (watcher_) watcher_->TransformMoved(watchId_);
  if (headWatcher_) {
    headWatcher_->TransformMoved(headId_);
    if (moreWatches_)
      for (TransformWatch* w = watches_->next; w; w = w->next) w->watcher->TransformMoved(w->id);
  }
  for (GameObject* c : children_) c->transform.Moved();
}

void Transform::Recompute() const {
  if (parent_) {
    // Asking for the parent's pose first brings the chain above up to date.
    const WorldPose& p = parent_->transform.Pose();
    // Scale, then rotate, then move: under an unrotated parent at x = 10 with scale 2, local x = 1
    // lands at 12.
    pose_.position = p.position + p.rotation * Scale(p.scale, localPosition.Get());
    // Normalised at each level so that rounding errors do not build up down a deep hierarchy.
    pose_.rotation = (p.rotation * localRotation.Get()).Normalized();
    // Scale is multiplied per axis without regard to rotation, so a turned child under an uneven
    // scale is not skewed.
    pose_.scale = Scale(p.scale, localScale.Get());
  } else {
    pose_.position = localPosition;
    pose_.rotation = localRotation;
    pose_.scale = localScale;
  }
  moved_ = false;
}

void Transform::SetPosition(Vec3 world) {
  // Only the local value is stored, so a world position is first converted into the parent's
  // space.
  localPosition = parent_ ? parent_->transform.InverseTransformPoint(world) : world;
}

void Transform::SetRotation(Quat world) {
  // The parent's rotation is undone on the left, the reverse of how Recompute applies it.
  localRotation = parent_ ? (parent_->transform.Rotation().Inverse() * world).Normalized() : world;
}

Vec3 Transform::TransformPoint(Vec3 local) const {
  return Position() + Rotation() * Scale(LossyScale(), local);
}

Vec3 Transform::InverseTransformPoint(Vec3 world) const {
  // Undoes TransformPoint in reverse order: move, rotate, then scale. At x = 10 with scale 2 and
  // no rotation, world x = 12 gives 1.
  Vec3 d = Rotation().Inverse() * (world - Position());
  Vec3 s = LossyScale();
  // An axis scaled to 0 has no inverse; it yields 0 rather than a division by zero.
  return Vec3(s.x != 0 ? d.x / s.x : 0, s.y != 0 ? d.y / s.y : 0, s.z != 0 ? d.z / s.z : 0);
}

void Transform::Translate(Vec3 delta, bool worldSpace) {
  // A local delta is turned by the rotation but not scaled, so its length is in world units.
  SetPosition(Position() + (worldSpace ? delta : Rotation() * delta));
}

void Transform::Rotate(Vec3 eulerDegrees, bool worldSpace) {
  Quat r = Quat::Euler(eulerDegrees);
  // Multiplying on the left turns about the world axes, on the right about the object's own axes.
  if (worldSpace)
    SetRotation((r * Rotation()).Normalized());
  else
    localRotation = (localRotation.Get() * r).Normalized();
}

void Transform::LookAt(Vec3 target, Vec3 up) {
  Vec3 dir = target - Position();
  // Within about 1e-6 units of the target there is no usable direction, so the rotation is left as
  // it is.
  if (dir.SqrLength() < 1e-12f) return;
  SetRotation(Quat::LookRotation(dir, up));
}

void Transform::SetParent(GameObject* parent, bool keepWorld) {
  if (parent == parent_) return;
  for (GameObject* p = parent; p; p = p->transform.parent_)
    if (p == owner_) throw std::logic_error("SetParent would make an object its own ancestor");
  bool wasActive = owner_->ActiveInHierarchy();
  Vec3 pos = Position();
  Quat rot = Rotation();
  if (parent_) {
    auto& siblings = parent_->transform.children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), owner_), siblings.end());
  }
  parent_ = parent;
  Moved();
  if (parent_) {
    parent_->transform.children_.push_back(owner_);
    if (&parent_->GetScene() != &owner_->GetScene()) {
      // A child lives in its parent's scene: move the whole subtree's ownership across.
      Scene& from = owner_->GetScene();
      Scene& to = parent_->GetScene();
      std::vector<GameObject*> subtree{owner_};
      for (size_t i = 0; i < subtree.size(); ++i)
        for (GameObject* c : subtree[i]->transform.children_) subtree.push_back(c);
      for (GameObject* g : subtree) {
        auto it = std::find_if(from.objects_.begin(), from.objects_.end(),
                               [g](auto& u) { return u.get() == g; });
        if (it != from.objects_.end()) {
          to.objects_.push_back(std::move(*it));
          from.objects_.erase(it);
        }
        g->scene_ = &to;
        owner_->GetWorld().EnteredScene(*g);
      }
    }
  }
  owner_->GetWorld().RefreshActiveFlags(*owner_);
  if (keepWorld) {
    SetPosition(pos);
    SetRotation(rot);
  }
  owner_->GetWorld().ObjectActivationChanged(*owner_, wasActive);
}

GameObject& Transform::Root() {
  GameObject* g = owner_;
  while (g->transform.parent_) g = g->transform.parent_;
  return *g;
}

GameObject* Transform::Find(std::string_view path) const {
  size_t slash = path.find('/');
  // Without a slash the count is npos and head is the whole path.
  std::string_view head = path.substr(0, slash);
  for (GameObject* c : children_) {
    if (c->name != head) continue;
    if (slash == std::string_view::npos) return c;
    // The rest goes through Find again, so its last part may lie deeper: "a/b" also finds a/x/b.
    // If one child of this name lacks the rest, the next with the same name is tried.
    if (GameObject* g = c->transform.Find(path.substr(slash + 1))) return g;
  }
  // Only a plain name falls back to a depth-first search below, after the direct children had
  // first chance.
  if (slash == std::string_view::npos)
    for (GameObject* c : children_)
      if (GameObject* g = c->transform.Find(path)) return g;
  return nullptr;
}

bool Transform::IsChildOf(const GameObject& ancestor) const {
  // Starts at the parent, so an object is not a child of itself.
  for (GameObject* p = parent_; p; p = p->transform.parent_)
    if (p == &ancestor) return true;
  return false;
}

// ---------------------------------------------------------------------------------------
// Component

Log& Component::GetLog() const { return GetWorld().GetLog(); }

bool Component::IsActiveAndEnabled() const {
  // All four must hold: the component's own switch, no pending destruction, an active chain of
  // parents and a live scene.
  return enabled_ && !destroyPending_ && object_->ActiveInHierarchy() && object_->GetScene().IsLive();
}

void Component::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  // In these cases only the switch is stored; ComponentActivation reads it when the object or
  // scene becomes active.
  if (!object_->GetScene().IsLive() || !object_->ActiveInHierarchy() || !created_) return;
  World& w = GetWorld();
  if (enabled && !enabledCalled_) {
    // The flag is set before the callback, so a SetEnabled call made inside OnEnable sees the true
    // state and the calls stay paired.
    enabledCalled_ = true;
    w.Enlist(*this);
    w.Guard(*this, "OnEnable", [&] { OnEnable(); });
  } else if (!enabled && enabledCalled_) {
    // Call list entries stay until the next pass finds the flag cleared and drops them. Routines
    // go on: only deactivating the object or destroying stops them.
    enabledCalled_ = false;
    w.Guard(*this, "OnDisable", [&] { OnDisable(); });
  }
}

RoutineId Component::StartRoutine(Routine routine) { return RoutineId{GetWorld().StartRoutine(*this, std::move(routine))}; }
void Component::StopRoutine(RoutineId id) { GetWorld().StopRoutine(id.value); }
void Component::StopAllRoutines() { GetWorld().StopRoutinesOf(*this); }
bool Component::IsRoutineRunning(RoutineId id) const { return GetWorld().IsRoutineRunning(id.value); }

void Component::CallAfter(std::string name, float delay, std::function<void()> call) {
  // Rate 0 is how a call that fires once is stored.
  GetWorld().AddTimedCall(*this, std::move(name), delay, 0.f, std::move(call));
}
void Component::CallRepeating(std::string name, float delay, float rate, std::function<void()> call) {
  if (rate <= 0) {
    GetLog().Warning(fmt::format("{}: repeating call '{}' needs a rate above 0; it runs once", TypeName(), name));
    rate = 0;
  }
  GetWorld().AddTimedCall(*this, std::move(name), delay, rate, std::move(call));
}
void Component::CancelTimedCalls() { GetWorld().CancelTimedCallsOf(*this); }
bool Component::HasTimedCall(std::string_view name) const { return GetWorld().HasTimedCall(*this, name); }

// ---------------------------------------------------------------------------------------
// GameObject

GameObject::GameObject(Scene& scene, std::string n) : name(std::move(n)), transform(*this), scene_(&scene) {}

GameObject::~GameObject() {
  if (tagList_) GetWorld().LeaveTagList(*this);
}


void GameObject::SetActive(bool active) {
  if (active == activeSelf_) return;
  bool was = ActiveInHierarchy();
  activeSelf_ = active;
  GetWorld().RefreshActiveFlags(*this);
  GetWorld().ObjectActivationChanged(*this, was);
}

TagField& TagField::operator=(std::string_view value) {
  if (value == value_) return *this;
  World& w = owner_->GetWorld();
  w.LeaveTagList(*owner_);
  value_ = value;
  w.UpdateTagMembership(*owner_);
  return *this;
}

void GameObject::Attach(std::unique_ptr<Component> component) {
  Component* c = component.get();
  c->object_ = this;
  components_.push_back(std::move(component));
  World& w = GetWorld();
  w.TouchTag(*this);
  w.RegisterComponent(*c);
  if (scene_->IsLive() && ActiveInHierarchy()) w.ComponentActivation(*c, true);
}

void GameObject::Destroy() { GetWorld().ScheduleDestroy(*this); }

void GameObject::DestroyComponent(Component* component) {
  // Null and components of other objects are ignored.
  if (component && &component->GetGameObject() == this) GetWorld().ScheduleDestroy(*component);
}

// ---------------------------------------------------------------------------------------
// Scene

Scene::Scene(World& world, std::string name) : world_(&world), name_(std::move(name)) {}
Scene::~Scene() = default;

GameObject* Scene::CreateObject(std::string name, GameObject* parent) {
  if (parent && &parent->GetScene() != this) return parent->GetScene().CreateObject(std::move(name), parent);
  objects_.push_back(std::make_unique<GameObject>(*this, std::move(name)));
  GameObject* g = objects_.back().get();
  if (parent) {
    g->transform.parent_ = parent;
    parent->transform.children_.push_back(g);
    g->activeInHierarchy_ = parent->activeInHierarchy_;
  }
  world_->EnteredScene(*g);
  world_->UpdateTagMembership(*g);
  return g;
}

GameObject* Scene::FindObject(std::string_view nameOrPath) const {
  size_t slash = nameOrPath.find('/');
  if (slash != std::string_view::npos) {
    std::string_view head = nameOrPath.substr(0, slash);
    // The first part of a path must name a root. Several roots may share the name, so each is
    // tried until one holds the rest.
    for (auto& g : objects_)
      if (!g->transform.parent_ && g->name == head)
        if (GameObject* found = g->transform.Find(nameOrPath.substr(slash + 1))) return found;
    return nullptr;
  }
  // Takes the first match in list order and, unlike World::FindObject, also returns inactive
  // objects.
  for (auto& g : objects_)
    if (!g->destroyPending_ && g->name == nameOrPath) return g.get();
  return nullptr;
}

std::vector<GameObject*> Scene::Roots() const {
  std::vector<GameObject*> out;
  for (auto& g : objects_)
    if (!g->transform.parent_) out.push_back(g.get());
  return out;
}

void Scene::AddLoadJob(std::string name, LoadWork work, std::function<void()> finish) {
  loadJobs_.push_back({std::move(name), std::move(work), std::move(finish), {}});
}

void Scene::AddSteppedLoadJob(std::string name, LoadSteps step, std::function<void()> finish) {
  loadJobs_.push_back({std::move(name), {}, std::move(finish), std::move(step)});
}

// ---------------------------------------------------------------------------------------
// World

static World* gCurrentWorld = nullptr;

World* World::Current() { return gCurrentWorld; }

World::World(WorldOptions options)
    : options_(options), random_(options.seed), persistent_(std::make_unique<Scene>(*this, "KeepAlive")) {
  if (options.realClock) {
    clock_ = std::make_unique<RealClock>();
    // With a real clock a load must not hold up the frame, so AdvanceAsyncLoad polls the jobs
    // instead of joining them.
    options_.blockOnLoadJobs = false;
  }
  else {
    clock_ = std::make_unique<FixedClock>(options.fixedStep > 0 ? options.fixedStep : 1.0f / 60.0f);
  }
  log_.SetEcho(options.echoLog);
  // The log reads the frame number through this pointer whenever it writes an entry.
  log_.SetFrameSource(&time_.frameCount);
  // Live from the start, so components attached to its objects get their calls at once.
  persistent_->live_ = true;
  // Worlds may nest: the newest is the current one, and its destructor puts the previous one back.
  previous_ = gCurrentWorld;
  gCurrentWorld = this;
}

World::~World() {
  tearingDown_ = true;
  if (asyncLoad_) {
    // The worker uses the scene and the load record, so it has to end before either is freed.
    if (asyncLoad_->worker.joinable()) asyncLoad_->worker.join();
    DestroyScene(asyncLoad_->scene);
    asyncLoad_.reset();
  }
  DestroyScene(active_);
  DestroyScene(persistent_);
  // The slots are cleared before the frames are destroyed, so a destructor running inside a frame
  // finds no handle in its slot.
  for (auto& r : routineSlots_)
    if (r.handle) std::exchange(r.handle, {}).destroy();
  routineSlots_.clear();
  // Services go last: components may have used them in OnDestroy.
  services_.clear();
  // Leaves the current world alone if a newer one has taken over since.
  if (gCurrentWorld == this) gCurrentWorld = previous_;
}

void World::ReportFailure(const Component& c, const char* what, const char* error) {
  const char* objectName = c.object_ ? c.object_->name.c_str() : "?";
  log_.Error(fmt::format("{} on '{}' failed in {}: {}", c.TypeName(), objectName, what, error));
}

// Registering a name again replaces its earlier builder.
void World::RegisterScene(std::string name, SceneBuilder builder) { builders_[std::move(name)] = std::move(builder); }

bool World::HasScene(std::string_view name) const { return builders_.count(std::string(name)) != 0; }

std::vector<std::string> World::SceneNames() const {
  std::vector<std::string> out;
  for (auto& [k, v] : builders_) out.push_back(k);
  // Sorted, so the result does not depend on the order in which the map is walked.
  std::sort(out.begin(), out.end());
  return out;
}

const std::string& World::ActiveSceneName() const {
  // The function returns a reference, so the empty name needs storage that outlives the call.
  static const std::string kNone;
  return active_ ? active_->Name() : kNone;
}

GameObject* World::FindObject(std::string_view name) const {
  for (Scene* s : Loaded()) {
    if (!s) continue;
    if (name.find('/') != std::string_view::npos) {
      // An inactive match does not end the search; the next loaded scene is tried.
      if (GameObject* g = s->FindObject(name); g && g->ActiveInHierarchy()) return g;
      continue;
    }
    // Inactive objects are passed over, so one of them does not hide an active namesake further
    // on.
    for (auto& g : s->objects_)
      if (!g->destroyPending_ && g->name == name && g->ActiveInHierarchy()) return g.get();
  }
  return nullptr;
}

GameObject* World::FindWithTag(std::string_view tag) const {
  auto it = tagLists_.find(tag);
  if (it == tagLists_.end()) return nullptr;
  TagList& list = it->second;
  if (!list.sorted) SortTagList(list);
  for (Scene* s : Loaded()) {
    if (!s) continue;
    for (GameObject* g : list.objects)
      if (g->scene_ == s && !g->destroyPending_) return g;
  }
  return nullptr;
}

std::vector<GameObject*> World::FindAllWithTag(std::string_view tag) const {
  std::vector<GameObject*> out;
  ForEachWithTag(tag, [&](GameObject& g) { out.push_back(&g); });
  return out;
}

size_t World::CountWithTag(std::string_view tag) const {
  size_t n = 0;
  ForEachWithTag(tag, [&](GameObject&) { ++n; });
  return n;
}

// --- tag lists ---------------------------------------------------------------------------

TagList& World::TagListOf(std::string_view tag) const {
  auto it = tagLists_.find(tag);
  if (it != tagLists_.end()) return it->second;
  TagList& list = tagLists_.emplace(std::string(tag), TagList{}).first->second;
  list.version = ++tagVersions_;
  return list;
}

void World::UpdateTagMembership(GameObject& g) {
  const bool member = g.activeInHierarchy_ && g.IsAlive();
  if (member && !g.tagList_) {
    TagList& list = TagListOf(g.tag.Get());
    if (!list.objects.empty() && list.objects.back()->sceneOrder_ > g.sceneOrder_) list.sorted = false;
    g.tagList_ = &list;
    g.tagIndex_ = static_cast<int32_t>(list.objects.size());
    list.objects.push_back(&g);
    list.version = ++tagVersions_;
  } else if (!member && g.tagList_) {
    LeaveTagList(g);
  }
}

void World::LeaveTagList(GameObject& g) {
  TagList* list = g.tagList_;
  if (!list) return;
  auto& v = list->objects;
  const auto at = static_cast<size_t>(g.tagIndex_);
  if (at + 1 != v.size()) {
    v[at] = v.back();
    v[at]->tagIndex_ = static_cast<int32_t>(at);
    list->sorted = false;
  }
  v.pop_back();
  g.tagList_ = nullptr;
  g.tagIndex_ = -1;
  list->version = ++tagVersions_;
}

void World::EnteredScene(GameObject& g) {
  g.sceneOrder_ = nextSceneOrder_++;
  if (g.tagList_) {
    if (static_cast<size_t>(g.tagIndex_) + 1 != g.tagList_->objects.size()) g.tagList_->sorted = false;
    TouchTag(g);
  }
}

void World::SortTagList(TagList& list) {
  std::sort(list.objects.begin(), list.objects.end(),
            [](const GameObject* a, const GameObject* b) { return a->sceneOrder_ < b->sceneOrder_; });
  for (size_t i = 0; i < list.objects.size(); ++i) list.objects[i]->tagIndex_ = static_cast<int32_t>(i);
  list.sorted = true;
}

void World::RefreshActiveFlags(GameObject& g) {
  // A child's flag depends only on its own switch and its parent's flag: where a flag stays,
  // the subtree below stays too.
  const GameObject* parent = g.transform.parent_;
  const bool active = g.activeSelf_ && (!parent || parent->activeInHierarchy_);
  if (active == g.activeInHierarchy_) return;
  g.activeInHierarchy_ = active;
  UpdateTagMembership(g);
  for (GameObject* c : g.transform.children_) RefreshActiveFlags(*c);
}

std::unique_ptr<Scene> World::BuildScene(std::string_view name, std::string* error) {
  auto it = builders_.find(std::string(name));
  if (it == builders_.end()) {
    // error stays untouched here and is filled only when the builder throws. That is why
    // AdvanceAsyncLoad has a text ready for an empty one.
    log_.Error(fmt::format("Scene '{}' is not in the scene table", name));
    return nullptr;
  }
  auto scene = std::make_unique<Scene>(*this, std::string(name));
  try {
    // The scene is not live yet, so the builder can attach components without OnCreate or OnEnable
    // running.
    it->second(*scene);
  } catch (const std::exception& e) {
    log_.Error(fmt::format("Scene '{}' could not be built: {}", name, e.what()));
    if (error) *error = e.what();
    // Its components were registered; unregister before the scene goes away.
    DestroyScene(scene);
    return nullptr;
  }
  return scene;
}

bool World::RunLoadJobsNow(Scene& scene) {
  bool ok = true;
  for (auto& job : scene.loadJobs_) {
    std::atomic<float> progress{0.f};
    try {
      job.RunWhole(progress);
      if (job.finish) job.finish();
    } catch (const std::exception& e) {
      log_.Error(fmt::format("Load job '{}' of scene '{}' failed: {}", job.name, scene.Name(), e.what()));
      ok = false;
      break;
    }
  }
  scene.loadJobs_.clear();
  return ok;
}

bool World::OpenScene(std::string_view name) {
  // Inside a frame true therefore means only that the request was queued.
  if (inFrame_) return LoadScene(name);  // never tear a scene down under running calls
  auto scene = BuildScene(name);
  if (!scene) return false;
  if (!RunLoadJobsNow(*scene)) {
    // As with an asynchronous load: a scene whose job failed is not played.
    log_.Error(fmt::format("Loading '{}' failed; staying in '{}'", name, ActiveSceneName()));
    DestroyScene(scene);
    return false;
  }
  ActivateScene(std::move(scene));
  return true;
}

bool World::LoadScene(std::string_view name) {
  if (!HasScene(name)) {
    log_.Error(fmt::format("Scene '{}' is not in the scene table", name));
    return false;
  }
  // One name is kept, so the last request made during a frame wins. StepSeconds opens it once the
  // frame's calls are over.
  pendingPlainLoad_ = std::string(name);
  return true;
}

std::shared_ptr<AsyncLoad> World::LoadSceneAsync(std::string_view name) {
  if (!HasScene(name)) {
    log_.Error(fmt::format("Scene '{}' is not in the scene table", name));
    return nullptr;
  }
  if (asyncLoad_) {
    // One load at a time: a second request while one runs waits its turn behind it by
    // replacing nothing; the newest request wins once the running one has finished building.
    log_.Warning(fmt::format("Scene '{}' requested while '{}' is loading; the later request wins",
                             name, asyncLoad_->handle->SceneName()));
    // The join must come before the scene and the record are freed, because the worker is still
    // using both.
    if (asyncLoad_->worker.joinable()) asyncLoad_->worker.join();
    if (asyncLoad_->scene) DestroyScene(asyncLoad_->scene);
    asyncLoad_.reset();
  }
  asyncLoad_ = std::make_unique<PendingLoad>();
  asyncLoad_->handle = std::make_shared<AsyncLoad>();
  asyncLoad_->handle->scene_ = std::string(name);
  // Nothing is built yet: the next AdvanceAsyncLoad starts the work. The caller shares the handle,
  // which outlives the load record.
  return asyncLoad_->handle;
}

void World::AdvanceAsyncLoad() {
  if (!asyncLoad_) return;
  PendingLoad& load = *asyncLoad_;
  if (!load.built) {
    std::string error;
    load.scene = BuildScene(load.handle->SceneName(), &error);
    load.built = true;
    if (!load.scene) {
      FailAsyncLoad(error.empty() ? "the scene could not be built" : error);
      return;
    }
    load.startedFrame = time_.frameCount;
    size_t jobs = load.scene->loadJobs_.size();
    load.jobProgress = std::vector<std::atomic<float>>(jobs);
    if (jobs == 0) {
      load.workDone = true;
    } else {
      // The heavy part of a load (baking, parsing) runs off the frame thread.
      Scene* scene = load.scene.get();
      auto work = [&load, scene] {
        try {
          for (size_t i = 0; i < scene->loadJobs_.size(); ++i) {
            scene->loadJobs_[i].RunWhole(load.jobProgress[i]);
            load.jobProgress[i].store(1.f);
          }
        } catch (...) {
          load.workError = std::current_exception();
        }
        load.workDone.store(true);
      };
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
      // A page without threads: the jobs run on the frames after this one, a piece a frame
      // (a job not in pieces on a frame of its own), so the bar is drawn between them.
      (void)work;
      load.stepping = true;
#else
      load.worker = std::thread(work);
#endif
    }
  } else if (load.stepping && !load.workDone.load()) {
    RunLoadPiece(load);
  }
  if (!load.ready) {
    float sum = 0;
    for (auto& p : load.jobProgress) sum += std::clamp(p.load(), 0.f, 1.f);
    float jobsShare = load.jobProgress.empty() ? 1.f : sum / static_cast<float>(load.jobProgress.size());
    // A fixed-step world reads no progress on the build frame: the jobs have just started on
    // their thread, and how far they got would differ from run to run.
    if (options_.blockOnLoadJobs && load.startedFrame == time_.frameCount && !load.jobProgress.empty()) jobsShare = 0;
    // Building the objects is the first quarter of the bar, the load jobs the rest; the bar
    // stops at 0.9 until the scene activates.
    load.handle->progress_ = std::min(0.9f, 0.9f * (0.25f + 0.75f * jobsShare));
    // A fixed-step world waits for the jobs on the frame after the build, so a scripted run
    // takes the same frames on every machine; the window keeps drawing while they run.
    // The build frame always waits, also for jobs that happened to finish at once (a busy
    // machine can run them before this line), or the frame count would depend on the machine.
    if (options_.blockOnLoadJobs && !load.jobProgress.empty()) {
      if (load.startedFrame == time_.frameCount) return;
      if (!load.workDone.load() && load.worker.joinable()) load.worker.join();
    }
    if (!load.workDone.load()) return;
    if (load.worker.joinable()) load.worker.join();
    // A job that threw leaves a scene that cannot be played: the load fails as a whole.
    std::string jobError;
    if (load.workError) {
      try {
        std::rethrow_exception(load.workError);
      } catch (const std::exception& e) {
        jobError = e.what();
      } catch (...) {
        jobError = "a load job failed";
      }
      log_.Error(fmt::format("Loading '{}' failed in a load job: {}", load.handle->SceneName(), jobError));
    }
    for (auto& job : load.scene->loadJobs_)
      if (job.finish && jobError.empty()) {
        try {
          job.finish();
        } catch (const std::exception& e) {
          log_.Error(fmt::format("Load job '{}' of scene '{}' failed: {}", job.name, load.scene->Name(), e.what()));
          jobError = e.what();
        }
      }
    load.scene->loadJobs_.clear();
    if (!jobError.empty()) {
      FailAsyncLoad(std::move(jobError));
      return;
    }
    load.handle->progress_ = 0.9f;
    load.ready = true;
    load.readyFrame = time_.frameCount;
    return;
  }
  // Loaded on an earlier frame: activate now, at the start of this frame.
  auto handle = load.handle;
  auto scene = std::move(load.scene);
  asyncLoad_.reset();
  ActivateScene(std::move(scene));
  handle->progress_ = 1.f;
  handle->done_ = true;
}

void World::RunLoadPiece(PendingLoad& load) {
  Scene::LoadJob& job = load.scene->loadJobs_[load.nextJob];
  std::atomic<float>& progress = load.jobProgress[load.nextJob];
  try {
    bool done = true;
    if (job.step) done = job.step(progress);
    else if (job.work) job.work(progress);
    if (done) {
      progress.store(1.f);
      ++load.nextJob;
    }
  } catch (...) {
    load.workError = std::current_exception();
    load.nextJob = load.scene->loadJobs_.size();
  }
  if (load.nextJob >= load.scene->loadJobs_.size()) load.workDone.store(true);
}

void World::FailAsyncLoad(std::string error) {
  PendingLoad& load = *asyncLoad_;
  log_.Error(fmt::format("Loading '{}' failed; staying in '{}'", load.handle->SceneName(), ActiveSceneName()));
  // The active scene is not touched; only the half-loaded one goes.
  if (load.scene) DestroyScene(load.scene);
  // The caller's shared handle carries the outcome on after the record is gone.
  load.handle->error_ = std::move(error);
  load.handle->failed_ = true;
  asyncLoad_.reset();
}

void World::ActivateScene(std::unique_ptr<Scene> scene) {
  // The old scene's objects are destroyed when the new one activates.
  DestroyScene(active_);
  active_ = std::move(scene);
  sceneActivations_.fetch_add(1);
  // Every tag's visible objects change with the scene.
  for (auto& [name, list] : tagLists_) list.version = ++tagVersions_;
  time_.levelLoadTime = time_.time;
  MakeLive(*active_);
}

void World::MakeLive(Scene& scene) {
  // Set before the calls: IsActiveAndEnabled needs it, and components attached during the calls
  // then activate through Attach.
  scene.live_ = true;
  // Created-and-enabled calls in creation order. The calls may move objects to the
  // persistent scene or re-parent them, so walk a snapshot (destruction is always deferred).
  std::vector<GameObject*> snapshot;
  snapshot.reserve(scene.objects_.size());
  for (auto& g : scene.objects_) snapshot.push_back(g.get());
  for (GameObject* g : snapshot) {
    if (!g->ActiveInHierarchy() || g->destroyPending_) continue;
    // Walked by index with the size read afresh, because OnCreate may attach more components and
    // move the vector.
    for (size_t k = 0; k < g->components_.size(); ++k) {
      Component* c = g->components_[k].get();
      // Skips components that Attach or a re-parenting has already activated.
      if (!c->created_) ComponentActivation(*c, true);
    }
  }
}

void World::KeepAliveAcrossLoads(GameObject& object) {
  GameObject& root = object.transform.Root();
  Scene& from = root.GetScene();
  if (&from == persistent_.get()) return;
  std::vector<GameObject*> subtree{&root};
  for (size_t i = 0; i < subtree.size(); ++i)
    for (GameObject* c : subtree[i]->transform.children_) subtree.push_back(c);
  for (GameObject* g : subtree) {
    auto it = std::find_if(from.objects_.begin(), from.objects_.end(), [g](auto& u) { return u.get() == g; });
    if (it != from.objects_.end()) {
      persistent_->objects_.push_back(std::move(*it));
      from.objects_.erase(it);
    }
    g->scene_ = persistent_.get();
    EnteredScene(*g);
  }
  // An object of a scene still being built becomes live with the persistent scene.
  if (!from.IsLive())
    for (GameObject* g : subtree)
      if (g->ActiveInHierarchy())
        for (auto& c : g->components_)
          if (!c->created_) ComponentActivation(*c, true);
}

// Numbers only go up, and both call lists are sorted by them, which gives calls in creation order.
void World::RegisterComponent(Component& c) { c.order_ = nextComponentOrder_++; }

void World::AddTo(CallList& list, int32_t Component::*index, Component& c) {
  // The index member is the component's place in this list, or -1 outside it. It makes repeated
  // adds harmless and removal free of a search.
  if (c.*index >= 0) return;
  // A component enabled again later can be older than the last entry, such as 3 after 5. The list
  // is only marked here and sorted by the next Tidy.
  if (!list.items.empty() && list.items.back() && list.items.back()->order_ > c.order_) list.sorted = false;
  c.*index = static_cast<int32_t>(list.items.size());
  list.items.push_back(&c);
}

void World::DropFrom(CallList& list, int32_t Component::*index, Component& c) {
  if (c.*index < 0) return;
  // Leaves a hole instead of erasing, since the list may be in the middle of a walk by index.
  list.items[static_cast<size_t>(c.*index)] = nullptr;
  c.*index = -1;
  list.holes = true;
}

void World::Tidy(CallList& list, int32_t Component::*index) {
  if (list.holes) {
    // remove keeps the remaining entries in order, so closing holes does not unsort the list.
    list.items.erase(std::remove(list.items.begin(), list.items.end(), nullptr), list.items.end());
    list.holes = false;
  } else if (list.sorted) {
    return;
  }
  if (!list.sorted) {
    std::sort(list.items.begin(), list.items.end(), [](Component* a, Component* b) { return a->order_ < b->order_; });
    list.sorted = true;
  }
  // Places have shifted, so the index stored in each component is written again; DropFrom relies
  // on it.
  for (size_t i = 0; i < list.items.size(); ++i) list.items[i]->*index = static_cast<int32_t>(i);
}

void World::Enlist(Component& c) {
  // A component joins the first-frame list only until OnFirstFrame has run, however often it is
  // enabled again.
  if (!c.started_) AddTo(firstFrameCalls_, &Component::firstFrameIndex_, c);
  if (!c.noFrameWork_) AddTo(frameCalls_, &Component::frameIndex_, c);
}

void World::ForgetComponent(Component& c) {
  // Both lists hold raw pointers, so this has to happen before the component is freed.
  DropFrom(firstFrameCalls_, &Component::firstFrameIndex_, c);
  DropFrom(frameCalls_, &Component::frameIndex_, c);
}

void World::RunFirstFrameCalls() {
  Tidy(firstFrameCalls_, &Component::firstFrameIndex_);
  // Components enabled during these calls wait for the next frame.
  const size_t count = firstFrameCalls_.items.size();
  for (size_t i = 0; i < count; ++i) {
    Component* c = firstFrameCalls_.items[i];
    // A hole: an earlier call in this pass removed the component.
    if (!c) continue;
    if (!c->enabledCalled_ || c->destroyPending_) {
      DropFrom(firstFrameCalls_, &Component::firstFrameIndex_, *c);  // back when enabled again
      continue;
    }
    // Not ready now, but still enlisted, so it is looked at again next frame.
    if (c->started_ || !c->IsActiveAndEnabled()) continue;
    // Marked and dropped before the call, so disabling and enabling itself inside OnFirstFrame
    // does not enlist it a second time.
    c->started_ = true;
    DropFrom(firstFrameCalls_, &Component::firstFrameIndex_, *c);
    Guard(*c, "OnFirstFrame", [&] { c->OnFirstFrame(); });
  }
}

void World::RunFrameCalls() {
  Tidy(frameCalls_, &Component::frameIndex_);
  // Fixed before the loop, so components enlisted during these calls start next frame.
  const size_t count = frameCalls_.items.size();
  for (size_t i = 0; i < count; ++i) {
    Component* c = frameCalls_.items[i];
    if (!c) continue;
    if (!c->enabledCalled_ || c->destroyPending_) {
      DropFrom(frameCalls_, &Component::frameIndex_, *c);
      continue;
    }
    // One enabled after this frame's first-frame pass has not had OnFirstFrame yet and waits for
    // it.
    if (!c->started_ || !c->IsActiveAndEnabled()) continue;
    Guard(*c, "OnFrame", [&] { c->OnFrame(); });
    // The flag may be raised during the call; the component then leaves the list, and Enlist keeps
    // it out from then on.
    if (c->noFrameWork_) DropFrom(frameCalls_, &Component::frameIndex_, *c);
  }
}

void World::ComponentActivation(Component& c, bool nowActive) {
  // Something about to be destroyed is not brought up any more, but it can still be taken down.
  if (c.destroyPending_ && nowActive) return;
  if (nowActive) {
    // OnCreate runs once, when the object first becomes active, even if the component itself is
    // disabled.
    if (!c.created_) {
      c.created_ = true;
      Guard(c, "OnCreate", [&] { c.OnCreate(); });
    }
    // OnCreate may have disabled, deactivated or destroyed it.
    if (c.enabled_ && !c.enabledCalled_ && !c.destroyPending_ && c.object_->ActiveInHierarchy()) {
      c.enabledCalled_ = true;
      Enlist(c);
      Guard(c, "OnEnable", [&] { c.OnEnable(); });
    }
  } else {
    // OnDisable runs only for a component that had OnEnable, so the two stay paired.
    if (c.enabledCalled_) {
      c.enabledCalled_ = false;
      Guard(c, "OnDisable", [&] { c.OnDisable(); });
    }
    // Outside the check above: a disabled component may have routines as well.
    StopRoutinesOf(c);
  }
}

void World::ObjectActivationChanged(GameObject& object, bool wasActive) {
  bool isActive = object.ActiveInHierarchy();
  // The caller passes the state from before its change, so a switch flipped under an inactive
  // parent makes no calls.
  if (isActive == wasActive) return;
  if (!object.GetScene().IsLive()) {
    // No calls in a scene being built, but routines still stop with their object.
    if (isActive) return;
    std::vector<GameObject*> stack{&object};
    while (!stack.empty()) {
      GameObject* g = stack.back();
      stack.pop_back();
      for (auto& c : g->components_) StopRoutinesOf(*c);
      for (GameObject* c : g->transform.children_) stack.push_back(c);
    }
    return;
  }
  // Walk the subtree; children that are inactive themselves do not change.
  std::vector<GameObject*> stack{&object};
  while (!stack.empty()) {
    GameObject* g = stack.back();
    stack.pop_back();
    // Skipping the child also skips what lies below it, because its descendants are reached only
    // through it.
    if (g != &object && !g->activeSelf_) continue;
    // By index, since a callback may attach components and move the vector.
    for (size_t k = 0; k < g->components_.size(); ++k) ComponentActivation(*g->components_[k], isActive);
    for (GameObject* c : g->transform.children_) stack.push_back(c);
  }
}

void World::ScheduleDestroy(GameObject& object) {
  if (object.destroyPending_) return;
  std::vector<GameObject*> subtree{&object};
  for (size_t i = 0; i < subtree.size(); ++i) {
    subtree[i]->destroyPending_ = true;
    TouchTag(*subtree[i]);
    for (auto& c : subtree[i]->components_) {
      c->destroyPending_ = true;
      StopRoutinesOf(*c);  // a routine never resumes once its end is requested
    }
    for (GameObject* c : subtree[i]->transform.children_) subtree.push_back(c);
  }
  destroyQueue_.push_back(&object);  // flushed at the end of the frame
}

void World::ScheduleDestroy(Component& component) {
  if (component.destroyPending_) return;
  component.destroyPending_ = true;
  TouchTag(*component.object_);
  StopRoutinesOf(component);
  destroyComponentQueue_.push_back(&component);
}

void World::DestroyComponentNow(Component& c) {
  if (c.enabledCalled_) {
    c.enabledCalled_ = false;
    Guard(c, "OnDisable", [&] { c.OnDisable(); });
  }
  // A component that never had OnCreate gets no OnDestroy.
  if (c.created_) Guard(c, "OnDestroy", [&] { c.OnDestroy(); });
  // Cleaning up follows the callbacks, because OnDisable or OnDestroy may have started routines or
  // timed calls of their own.
  StopRoutinesOf(c);
  CancelTimedCallsOf(c);
  ForgetComponent(c);
  // Ends the life last, so the component still counts as alive during its own callbacks.
  c.EndLife();
}

void World::DestroyNow(GameObject& object) {
  // Children first are told, then the object; all before any memory goes.
  std::vector<GameObject*> subtree{&object};
  for (size_t i = 0; i < subtree.size(); ++i)
    for (GameObject* c : subtree[i]->transform.children_) subtree.push_back(c);
  for (GameObject* g : subtree) {
    g->destroyPending_ = true;
    for (auto& c : g->components_) {
      c->destroyPending_ = true;
      if (c->IsAlive()) DestroyComponentNow(*c);
    }
  }
  if (GameObject* p = object.transform.parent_) {
    auto& siblings = p->transform.children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), &object), siblings.end());
    object.transform.parent_ = nullptr;
    object.transform.Moved();
  }
  for (GameObject* g : subtree) {
    g->EndLife();
    LeaveTagList(*g);
    auto& objs = g->scene_->objects_;
    auto it = std::find_if(objs.begin(), objs.end(), [g](auto& u) { return u.get() == g; });
    if (it != objs.end()) objs.erase(it);  // frees g and its components
  }
}

void World::DestroyScene(std::unique_ptr<Scene>& scene) {
  if (!scene) return;
  // Components of a scene that never went live are cleaned up without OnDisable and OnDestroy.
  bool wasLive = scene->live_;
  // Disable and destroy calls for every object of the scene, then free the lot.
  for (auto& g : scene->objects_) {
    g->destroyPending_ = true;
    for (auto& c : g->components_) {
      c->destroyPending_ = true;
      if (!c->IsAlive()) continue;
      if (wasLive) {
        DestroyComponentNow(*c);
      } else {
        StopRoutinesOf(*c);
        ForgetComponent(*c);
        c->EndLife();
      }
    }
  }
  for (auto& g : scene->objects_) g->EndLife();
  // Pending destroy entries that point into this scene are void now.
  auto inScene = [&](GameObject* g) { return &g->GetScene() == scene.get(); };
  // The test reads each object's scene, so the queues are filtered while the objects still exist.
  destroyQueue_.erase(std::remove_if(destroyQueue_.begin(), destroyQueue_.end(), inScene), destroyQueue_.end());
  destroyComponentQueue_.erase(std::remove_if(destroyComponentQueue_.begin(), destroyComponentQueue_.end(),
                                              [&](Component* c) { return inScene(c->object_); }),
                               destroyComponentQueue_.end());
  // Frees the objects and leaves the caller's pointer null.
  scene.reset();
}

void World::FlushDestroyQueue() {
  // OnDestroy calls may destroy more; loop until quiet.
  while (!destroyQueue_.empty() || !destroyComponentQueue_.empty()) {
    std::vector<Component*> comps;
    // Swapping hands the loop a fixed list, while requests made by the callbacks gather in the
    // emptied queue for the next round.
    comps.swap(destroyComponentQueue_);
    for (Component* c : comps) {
      if (!c->IsAlive()) continue;
      // The object is read first because the erase below frees the component.
      GameObject* g = c->object_;
      DestroyComponentNow(*c);
      auto& list = g->components_;
      list.erase(std::remove_if(list.begin(), list.end(), [c](auto& u) { return u.get() == c; }), list.end());
    }
    std::vector<GameObject*> objs;
    objs.swap(destroyQueue_);
    for (GameObject* g : objs)
      if (g->IsAlive()) DestroyNow(*g);
  }
}

// --- routines ------------------------------------------------------------------------
//
// Every live routine has a slot; routineOrder_ lists the slots in start order and is walked
// once per frame. A waiting routine costs one check there whatever it waits on: a child that
// ends flags its parent directly (no search), and during the routine pass the parent resumes
// right after the child's step.

uint32_t World::AllocRoutineSlot(Component& owner, Routine::Handle h) {
  uint32_t slot;
  if (freeRoutineSlot_ != kNoSlot) {
    slot = freeRoutineSlot_;
    // Free slots form a chain through their parent field, which a free slot does not otherwise
    // need.
    freeRoutineSlot_ = routineSlots_[slot].parent;
  } else {
    if (routineSlots_.size() >= kNoSlot) throw std::length_error("too many routines");
    slot = static_cast<uint32_t>(routineSlots_.size());
    routineSlots_.emplace_back();
  }
  RoutineSlot& e = routineSlots_[slot];
  // The generation survives the reset of the entry, so ids given out for the slot's earlier
  // routines do not match the new one.
  uint32_t generation = e.generation;
  e = RoutineSlot{};
  e.generation = generation;
  e.handle = h;
  e.owner = &owner;
  // Stamped with the current frame, which keeps a wait for the next frame from ending in this one.
  e.yieldFrame = time_.frameCount;
  // Link at the head of the owner's list.
  e.ownerNext = owner.firstRoutine_;
  if (owner.firstRoutine_ != kNoSlot) routineSlots_[owner.firstRoutine_].ownerPrev = slot;
  owner.firstRoutine_ = slot;
  // The awaitables reach the world and the slot through the promise, so both are set before the
  // first resume.
  h.promise().world = this;
  h.promise().slot = slot;
  routineOrder_.push_back(slot);
  ++liveRoutines_;
  return slot;
}

uint32_t World::SlotOf(uint64_t id) const {
  if (id == 0) return kNoSlot;
  // The low half holds the slot plus one, the high half the generation: 0x0000000500000003 is slot
  // 2 of generation 5. A low half of 0 wraps to a huge index and fails the range test.
  uint64_t index = (id & 0xffffffffu) - 1;
  if (index >= routineSlots_.size()) return kNoSlot;
  const RoutineSlot& e = routineSlots_[index];
  if (e.generation != static_cast<uint32_t>(id >> 32) || e.finished || !e.handle) return kNoSlot;
  return static_cast<uint32_t>(index);
}

uint64_t World::StartRoutine(Component& owner, Routine routine) {
  // Takes over the coroutine frame, so from here it has to be destroyed or handed to a slot.
  Routine::Handle h = routine.Release();
  if (!h) return 0;
  if (!owner.IsAlive() || owner.destroyPending_ || !owner.object_->ActiveInHierarchy()) {
    log_.Warning(fmt::format("{} on '{}': a routine cannot start while its object is inactive", owner.TypeName(),
                             owner.object_->name));
    h.destroy();
    return 0;
  }
  uint32_t slot = AllocRoutineSlot(owner, h);
  uint64_t id = RoutineIdOf(slot, routineSlots_[slot].generation);
  // Runs the first step at once, up to the first wait, inside the caller's call.
  ResumeRoutine(slot);
  // The id is returned even if the routine has already ended; IsRoutineRunning then answers false.
  return id;
}

uint64_t World::StartChildRoutine(Routine::Handle parent, Routine routine) {
  Routine::Handle h = routine.Release();
  if (!h) return 0;
  uint32_t parentSlot = parent.promise().slot;
  // A child shares its parent's owner, so StopRoutinesOf ends both.
  Component& owner = *routineSlots_[parentSlot].owner;
  uint32_t slot = AllocRoutineSlot(owner, h);
  RoutineSlot& e = routineSlots_[slot];
  e.parent = parentSlot;
  // The parent's slot may be reused before the child ends; the generation tells the two apart.
  e.parentGeneration = routineSlots_[parentSlot].generation;
  // Computed before the resume, which can grow the slot table and leave e dangling.
  uint64_t id = RoutineIdOf(slot, e.generation);
  ResumeRoutine(slot);
  // 0 tells Run that the child ended in its first step and there is nothing to wait for.
  return SlotOf(id) != kNoSlot ? id : 0;
}

void World::SetRoutineWait(Routine::Handle h, Routine::WaitKind kind, double until, uint64_t child,
                           const float* positive) {
  RoutineSlot& e = routineSlots_[h.promise().slot];
  e.wait = kind;
  e.until = until;
  if (kind == Routine::WaitKind::Positive) e.positive = positive;
  e.child = child;
  e.childDone = false;
  e.yieldFrame = time_.frameCount;
}

void World::ResumeRoutine(uint32_t slot) {
  {
    RoutineSlot& e = routineSlots_[slot];
    // While this is set a stop request only leaves a mark, because a coroutine frame cannot be
    // destroyed while it is executing.
    e.running = true;
    // Reset before the step; an awaitable that suspends the routine sets the new wait through
    // SetRoutineWait.
    e.wait = Routine::WaitKind::None;
    e.childDone = false;
  }
  Routine::Handle h = routineSlots_[slot].handle;
  h.resume();
  // The slot table may have grown while it ran: look the entry up again.
  RoutineSlot& e = routineSlots_[slot];
  e.running = false;
  // An exception that left the routine was kept in its promise; it is logged here and ends only
  // this routine.
  if (auto err = h.promise().error) {
    try {
      std::rethrow_exception(err);
    } catch (const std::exception& ex) {
      ReportFailure(*e.owner, "a routine", ex.what());
    } catch (...) {
      ReportFailure(*e.owner, "a routine", "unknown error");
    }
    e.stop = true;
  }
  // A stop requested during the step takes effect here, once control has left the frame.
  if (h.done() || e.stop) FinishRoutine(slot);
}

void World::FinishRoutine(uint32_t slot) {
  RoutineSlot& e = routineSlots_[slot];
  if (e.finished) return;
  e.finished = true;
  // The slot is not free yet: routineOrder_ still names it, so RunRoutines recycles it after its
  // pass.
  finishedRoutines_ = true;
  --liveRoutines_;
  // Out of the owner's list.
  if (e.ownerPrev != kNoSlot)
    routineSlots_[e.ownerPrev].ownerNext = e.ownerNext;
  else
    e.owner->firstRoutine_ = e.ownerNext;
  if (e.ownerNext != kNoSlot) routineSlots_[e.ownerNext].ownerPrev = e.ownerPrev;
  e.ownerPrev = e.ownerNext = kNoSlot;
  // Needed for the parent check below.
  uint64_t id = RoutineIdOf(slot, e.generation);
  uint32_t parent = e.parent;
  uint32_t parentGeneration = e.parentGeneration;
  // The entry's handle is emptied first, so SlotOf no longer finds this routine while its locals
  // are destroyed.
  if (Routine::Handle h = std::exchange(e.handle, {})) h.destroy();  // may end nested frames only
  if (parent != kNoSlot) {
    RoutineSlot& p = routineSlots_[parent];
    // Only a parent that waits on this very child: one that went on after an instant child
    // and now waits on another must not take this end for that one's.
    if (p.generation == parentGeneration && !p.finished && p.wait == Routine::WaitKind::Child && p.child == id) {
      p.childDone = true;
      // During a pass the parent resumes right after this step. Outside one, childDone alone is
      // enough and the next walk finds it.
      if (inRoutinePass_) readyParents_.push_back(parent);
    }
  }
}

void World::StopRoutine(uint64_t id) {
  uint32_t slot = SlotOf(id);
  if (slot == kNoSlot) return;
  RoutineSlot& e = routineSlots_[slot];
  // If the routine stops itself, ResumeRoutine finishes it after the step. A child it waits on has
  // its own slot and goes on.
  e.stop = true;
  if (!e.running) FinishRoutine(slot);
}

void World::StopRoutinesOf(const Component& owner) {
  uint32_t slot = owner.firstRoutine_;
  while (slot != kNoSlot) {
    RoutineSlot& e = routineSlots_[slot];
    // Read before FinishRoutine unlinks the entry and clears its links.
    uint32_t next = e.ownerNext;
    e.stop = true;
    if (!e.running) FinishRoutine(slot);  // unlinks it; a running one ends after its step
    slot = next;
  }
}

bool World::IsRoutineRunning(uint64_t id) const { return SlotOf(id) != kNoSlot; }

size_t World::RoutineCount() const { return liveRoutines_; }

void World::ResumeReadyParents() {
  // A parent resumed here may end and make its own parent ready: the list grows as it goes.
  for (size_t i = 0; i < readyParents_.size(); ++i) {
    uint32_t slot = readyParents_[i];
    RoutineSlot& p = routineSlots_[slot];
    // The parent may have been stopped or already resumed since it was put on the list, so its
    // state is checked again.
    if (p.finished || p.running || !p.childDone || p.wait != Routine::WaitKind::Child) continue;
    ResumeRoutine(slot);
  }
  readyParents_.clear();
}

void World::RunRoutines() {
  inRoutinePass_ = true;
  readyParents_.clear();  // parents flagged before the pass are found by the walk below
  const int64_t frame = time_.frameCount;
  const double now = time_.time;
  auto isDue = [&](const RoutineSlot& e) {
    if (e.finished || e.running) return false;
    switch (e.wait) {
      case Routine::WaitKind::None: return true;
      case Routine::WaitKind::NextFrame: return frame > e.yieldFrame;
      case Routine::WaitKind::Seconds: return frame > e.yieldFrame && now >= e.until;
      case Routine::WaitKind::Child: return e.childDone;
      case Routine::WaitKind::Positive: return frame > e.yieldFrame && *e.positive > 0;
    }
    return false;
  };
  // A crowd's routine frames and owners are blocks all over the heap: those of the next few
  // routines that look due are asked for ahead, counted in due routines rather than places (most
  // places hold a routine that is still waiting, and passing one takes no time), so their
  // fetches overlap with the steps before them. A wait on a value reads that value in its
  // owner, far away too: the look-ahead asks for the value instead (that look is all most such
  // waits cost, a standing NPC's footsteps). Hints only: what runs is decided below, as always.
  constexpr size_t kDueAhead = 4;
  constexpr size_t kSlotsAhead = 16;
  size_t ahead[kDueAhead];  // places of the routines fetched for, in order
  size_t aheadFirst = 0, aheadCount = 0;
  size_t scan = 0;  // the next place the look-ahead looks at
  // Routines started during the pass join the end of the list; their first step has run and
  // their waits were set this frame, so the walk passes over them.
  for (size_t i = 0; i < routineOrder_.size(); ++i) {
    while (aheadCount > 0 && ahead[aheadFirst] <= i) {
      aheadFirst = (aheadFirst + 1) % kDueAhead;
      --aheadCount;
    }
    if (scan <= i) scan = i + 1;
    while (aheadCount < kDueAhead && scan < routineOrder_.size()) {
      if (scan + kSlotsAhead < routineOrder_.size()) __builtin_prefetch(&routineSlots_[routineOrder_[scan + kSlotsAhead]]);
      const RoutineSlot& f = routineSlots_[routineOrder_[scan]];
      if (f.wait == Routine::WaitKind::Positive) {
        if (!f.finished) __builtin_prefetch(f.positive);
      } else if (isDue(f)) {
        const char* frameAt = static_cast<const char*>(f.handle.address());
        __builtin_prefetch(frameAt);
        __builtin_prefetch(frameAt + 64);
        __builtin_prefetch(f.owner);
        ahead[(aheadFirst + aheadCount++) % kDueAhead] = scan;
      }
      ++scan;
    }
    uint32_t slot = routineOrder_[i];
    if (!isDue(routineSlots_[slot])) continue;
    ResumeRoutine(slot);
    if (!readyParents_.empty()) ResumeReadyParents();
  }
  inRoutinePass_ = false;
  // Drop finished slots from the order and free them; nothing runs now.
  if (finishedRoutines_) {
    size_t kept = 0;
    const size_t count = routineOrder_.size();
    for (size_t k = 0; k < count; ++k) {
      // The slots have left the nearest caches since the walk: ask for them a little ahead.
      if (k + 16 < count) __builtin_prefetch(&routineSlots_[routineOrder_[k + 16]]);
      const uint32_t slot = routineOrder_[k];
      RoutineSlot& e = routineSlots_[slot];
      if (!e.finished) {
        routineOrder_[kept++] = slot;
        continue;
      }
      ++e.generation;
      if (e.generation == 0) e.generation = 1;
      e.finished = false;
      e.parent = freeRoutineSlot_;
      freeRoutineSlot_ = slot;
    }
    routineOrder_.resize(kept);
    finishedRoutines_ = false;
  }
}

// --- timed calls ---------------------------------------------------------------------
//
// A firing call is moved out of its entry and back, never copied: a repeating call costs no
// allocation however often it fires. The owner's count of pending calls lets cancelling and
// asking skip the walk for a component that has none.

void World::AddTimedCall(Component& owner, std::string name, float delay, float rate, std::function<void()> call) {
  // The life token lets later code see that the owner is gone before it follows the raw pointer. A
  // negative delay counts as 0.
  timedCalls_.push_back(TimedCall{&owner, owner.LifeToken(), std::move(name), std::move(call),
                                  time_.time + std::max(0.f, delay), rate});
  ++owner.timedCalls_;
}

void World::CancelTimedCall(TimedCall& t) {
  if (t.cancelled) return;
  // Only marked: the list may be in the middle of a walk, so RunTimedCalls erases the entry
  // afterwards.
  t.cancelled = true;
  // The token is tested first because the count lives in the owner.
  if (!t.ownerLife.expired()) --t.owner->timedCalls_;
}

void World::CancelTimedCallsOf(const Component& owner) {
  if (owner.timedCalls_ == 0) return;
  for (auto& t : timedCalls_)
    if (t.owner == &owner) CancelTimedCall(t);
}

bool World::HasTimedCall(const Component& owner, std::string_view name) const {
  // The count leaves out cancelled calls, so 0 answers without a walk.
  if (owner.timedCalls_ == 0) return false;
  for (auto& t : timedCalls_)
    if (t.owner == &owner && !t.cancelled && (name.empty() || t.name == name)) return true;
  return false;
}

size_t World::TimedCallCount() const {
  size_t n = 0;
  for (auto& t : timedCalls_) n += t.cancelled ? 0 : 1;
  return n;
}

void World::RunTimedCalls() {
  // Calls added while this runs join the end and run this frame if already due.
  for (size_t i = 0; i < timedCalls_.size(); ++i) {
    TimedCall& t = timedCalls_[i];
    if (t.cancelled) continue;
    // The token must be tested before the owner is read.
    if (t.ownerLife.expired() || t.owner->destroyPending_) {
      CancelTimedCall(t);
      continue;
    }
    // Game time: with a time scale of 0 no further calls come due.
    if (time_.time < t.due) continue;
    Component* owner = t.owner;
    // Copied out, like the owner above, because t may dangle once the call has run.
    const bool repeating = t.rate > 0;
    // A repeating call moves on from its due time, not from now, so it does not drift: due at 1.0
    // with rate 0.1 and run at 1.35, it is next due at 1.1 and fires again next frame. A single
    // call is cancelled before it runs, so it can add itself again under the same name.
    if (repeating)
      t.due += t.rate;
    else
      CancelTimedCall(t);
    // The call may add timed calls and so move the list: run it from a local.
    std::function<void()> call = std::move(t.call);
    try {
      call();
    } catch (const std::exception& e) {
      // Looked up by index: entries are only appended during the walk, so i still names this call.
      ReportFailure(*owner, timedCalls_[i].name.c_str(), e.what());
    } catch (...) {
      ReportFailure(*owner, timedCalls_[i].name.c_str(), "unknown error");
    }
    // The function goes back only if the call did not cancel itself meanwhile.
    if (repeating && !timedCalls_[i].cancelled) timedCalls_[i].call = std::move(call);
  }
  timedCalls_.erase(std::remove_if(timedCalls_.begin(), timedCalls_.end(), [](const TimedCall& t) { return t.cancelled; }),
                    timedCalls_.end());
}

// --- frame loop ----------------------------------------------------------------------

void World::AddFrameHook(FramePhase phase, std::function<void()> hook) {
  // Hooks of one phase run in the order they were added.
  hooks_[static_cast<int>(phase)].push_back(std::move(hook));
}

// Negative scales become 0, so game time can stand still but not run backwards.
void World::SetTimeScale(float scale) { time_.timeScale = std::max(0.f, scale); }

void World::Step() { StepSeconds(clock_->NextFrameSeconds()); }

void World::StepSeconds(float unscaledDt) {
  // Until this is cleared OpenScene only queues its request.
  inFrame_ = true;
  time_.frameCount++;
  time_.unscaledDeltaTime = unscaledDt;
  time_.unscaledTime += unscaledDt;
  // The cap applies before the scale: a 0.5 s frame with a maximum of 0.1 and scale 2 advances
  // game time by 0.2 s. Unscaled time takes the full 0.5 s.
  time_.deltaTime = std::min(unscaledDt, time_.maximumDeltaTime) * time_.timeScale;
  time_.time += time_.deltaTime;
  // The first frame seeds the average; later ones move it a fifth of the way, so 0.010 followed by
  // a step of 0.020 gives 0.012.
  time_.smoothDeltaTime = time_.frameCount == 1 ? time_.deltaTime : time_.smoothDeltaTime + 0.2f * (time_.deltaTime - time_.smoothDeltaTime);

  // Before the component calls, so a scene activated here gets its first-frame calls in this same
  // frame.
  AdvanceAsyncLoad();
  for (auto& h : hooks_[static_cast<int>(FramePhase::Input)]) h();

  // First-frame calls, then per-frame calls, in creation order. Components added during
  // these calls wait for the next frame.
  RunFirstFrameCalls();
  RunFrameCalls();
  RunRoutines();
  RunTimedCalls();
  for (auto& h : hooks_[static_cast<int>(FramePhase::AfterUpdate)]) h();
  // After the last component and hook calls of the update, which may still hold pointers to
  // objects marked earlier in the frame.
  FlushDestroyQueue();
  // Cleared before the pending load, or OpenScene would only queue the name again.
  inFrame_ = false;
  if (!pendingPlainLoad_.empty()) {
    // Moved to a local and cleared first, so a LoadScene call made while the new scene activates
    // is kept for the next frame.
    std::string name = std::move(pendingPlainLoad_);
    pendingPlainLoad_.clear();
    OpenScene(name);
  }
  // Runs after a plain load, so these hooks already see the newly opened scene.
  for (auto& h : hooks_[static_cast<int>(FramePhase::EndFrame)]) h();
}

}  // namespace ct
