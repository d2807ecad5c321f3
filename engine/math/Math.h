// CT Ops engine math: vectors, quaternions, scalar helpers.
//
// Conventions (see docs/math.md): left-handed, +X right, +Y up, +Z forward.
// Public angles are degrees. Euler (x = pitch, y = yaw, z = roll) composes as
// Yaw(y) * Pitch(x) * Roll(z): roll about Z first, then pitch about X, then yaw
// about Y. Positive yaw turns +Z toward +X, positive pitch turns +Z toward -Y.
//
// Ownership and limits:
//  - Header-only, plain value types, no heap allocation and no global state;
//    safe to call from per-frame code on any thread.
//  - Quaternions are expected to be unit length. Every function that builds or
//    blends rotations returns a normalised quaternion; operator*(Quat) does not
//    renormalise, so long product chains should call Normalized() now and then.
//  - "Near zero" for vectors means length below kEpsilon (1e-5, i.e. 10 microns
//    in world metres). Such vectors normalise to zero and give angle 0.
//  - ==/!= compare floats exactly. q and -q are the same rotation
//    but compare unequal; use Angle(a, b) to compare rotations.
#pragma once

#include <cmath>
#include <ostream>

namespace ct {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDeg2Rad = kPi / 180.0f;
constexpr float kRad2Deg = 180.0f / kPi;
constexpr float kEpsilon = 1e-5f;

// ---------------------------------------------------------------- scalars

inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }

inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }

// 0 when a == b so callers never see a NaN from a degenerate range.
inline float InverseLerp(float a, float b, float v) {
  return a != b ? Clamp01((v - a) / (b - a)) : 0.0f;
}

// Relative tolerance 1e-6 of the larger magnitude, absolute floor kEpsilon.
inline bool Approximately(float a, float b) {
  if (a == b) return true;  // also covers equal infinities
  const float scale = std::fmax(std::fabs(a), std::fabs(b));
  return std::fabs(a - b) <= std::fmax(1e-6f * scale, kEpsilon);
}

// Steps current toward target by at most maxDelta; never passes target.
// A negative maxDelta moves away from target.
inline float MoveTowards(float current, float target, float maxDelta) {
  const float diff = target - current;
  if (std::fabs(diff) <= maxDelta) return target;
  return current + (diff > 0.0f ? maxDelta : -maxDelta);
}

// Wraps t into [0, length). Returns 0 for length <= 0 (instead of NaN).
inline float Repeat(float t, float length) {
  if (!(length > 0.0f)) return 0.0f;
  float r = t - std::floor(t / length) * length;
  // Rounding can land exactly on length (tiny negative t) or just below 0.
  if (r >= length || r < 0.0f) r = 0.0f;
  return r;
}

// Shortest signed difference b - a in degrees, in (-180, 180].
inline float DeltaAngle(float a, float b) {
  float d = Repeat(b - a, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  return d;
}

// Lerps along the shortest arc; t clamped. Result is not wrapped.
inline float LerpAngle(float a, float b, float t) { return a + DeltaAngle(a, b) * Clamp01(t); }

// Mouse-look helper: brings angle back into [-360, 360] with a single +/-360
// step, then clamps to [min, max]. It expects signed, slowly accumulated
// angles (e.g. pitch += input each frame); it does not map 350 to -10, so do
// not feed it EulerAngles() output, which is in [0, 360).
inline float ClampAngle(float angle, float min, float max) {
  if (angle < -360.0f) angle += 360.0f;
  if (angle > 360.0f) angle -= 360.0f;
  return Clamp(angle, min, max);
}

// Critically damped spring toward target (the usual game smoothing).
// currentVelocity is state the caller keeps between frames. smoothTime is
// roughly the time to reach the target, clamped to >= 0.0001. The change
// considered per call is limited to maxSpeed * smoothTime, which keeps speed
// at or below maxSpeed when starting from rest. Never overshoots: when the
// step would pass target it returns target and zeroes the velocity.
// deltaTime <= 0 (paused frame) returns current and leaves velocity alone.
inline float SmoothDamp(float current, float target, float& currentVelocity, float smoothTime,
                        float deltaTime, float maxSpeed = INFINITY) {
  if (!(deltaTime > 0.0f)) return current;
  smoothTime = std::fmax(0.0001f, smoothTime);
  const float omega = 2.0f / smoothTime;
  const float x = omega * deltaTime;
  const float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);  // ~exp(-x)
  const float maxChange = std::fmax(0.0f, maxSpeed) * smoothTime;
  const float originalTarget = target;
  const float change = Clamp(current - target, -maxChange, maxChange);
  target = current - change;
  const float temp = (currentVelocity + omega * change) * deltaTime;
  currentVelocity = (currentVelocity - omega * temp) * decay;
  float output = target + (change + temp) * decay;
  if ((originalTarget - current > 0.0f) == (output > originalTarget)) {
    output = originalTarget;
    currentVelocity = 0.0f;
  }
  return output;
}

// SmoothDamp on the shortest arc; the result is not wrapped.
inline float SmoothDampAngle(float current, float target, float& currentVelocity, float smoothTime,
                             float deltaTime, float maxSpeed = INFINITY) {
  target = current + DeltaAngle(current, target);
  return SmoothDamp(current, target, currentVelocity, smoothTime, deltaTime, maxSpeed);
}

// ---------------------------------------------------------------- Vec2

struct Vec2 {
  float x = 0, y = 0;

  constexpr Vec2() = default;
  constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}

  constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 operator-() const { return {-x, -y}; }
  constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
  constexpr bool operator==(const Vec2&) const = default;

  float Length() const { return std::sqrt(x * x + y * y); }
  Vec2 Normalized() const {
    const float len = Length();
    return len > kEpsilon ? Vec2{x / len, y / len} : Vec2{};
  }
};
constexpr Vec2 operator*(float s, Vec2 v) { return v * s; }

// ---------------------------------------------------------------- Vec3

struct Vec3 {
  float x = 0, y = 0, z = 0;

  constexpr Vec3() = default;
  constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  static constexpr Vec3 Zero() { return {0, 0, 0}; }
  static constexpr Vec3 One() { return {1, 1, 1}; }
  static constexpr Vec3 Up() { return {0, 1, 0}; }
  static constexpr Vec3 Down() { return {0, -1, 0}; }
  static constexpr Vec3 Forward() { return {0, 0, 1}; }
  static constexpr Vec3 Back() { return {0, 0, -1}; }
  static constexpr Vec3 Right() { return {1, 0, 0}; }
  static constexpr Vec3 Left() { return {-1, 0, 0}; }

  constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vec3 operator-() const { return {-x, -y, -z}; }
  constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
  constexpr Vec3& operator+=(Vec3 o) { return *this = *this + o; }
  constexpr Vec3& operator-=(Vec3 o) { return *this = *this - o; }
  constexpr Vec3& operator*=(float s) { return *this = *this * s; }
  constexpr Vec3& operator/=(float s) { return *this = *this / s; }
  constexpr bool operator==(const Vec3&) const = default;  // != is synthesised

  constexpr float SqrLength() const { return x * x + y * y + z * z; }
  float Length() const { return std::sqrt(SqrLength()); }
  // Near-zero vectors (length <= kEpsilon) become zero rather than NaN/huge.
  Vec3 Normalized() const {
    const float len = Length();
    return len > kEpsilon ? *this / len : Zero();
  }
  void Normalize() { *this = Normalized(); }
};
constexpr Vec3 operator*(float s, Vec3 v) { return v * s; }

constexpr float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Same formula as right-handed; in our left-handed frame Cross(Right, Up) == Forward.
constexpr Vec3 Cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Distance(Vec3 a, Vec3 b) { return (a - b).Length(); }
constexpr Vec3 Scale(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
constexpr Vec3 LerpUnclamped(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }
inline Vec3 Lerp(Vec3 a, Vec3 b, float t) { return LerpUnclamped(a, b, Clamp01(t)); }

// Steps by at most maxDistanceDelta along the straight line; never passes target.
inline Vec3 MoveTowards(Vec3 current, Vec3 target, float maxDistanceDelta) {
  const Vec3 diff = target - current;
  const float dist = diff.Length();
  if (dist <= maxDistanceDelta || dist == 0.0f) return target;
  return current + diff * (maxDistanceDelta / dist);
}

// Unsigned angle in degrees, [0, 180]. 0 when either vector is near zero.
// atan2 keeps precision for nearly parallel and nearly opposite vectors.
inline float Angle(Vec3 from, Vec3 to) {
  if (from.SqrLength() <= kEpsilon * kEpsilon || to.SqrLength() <= kEpsilon * kEpsilon) return 0.0f;
  return std::atan2(Cross(from, to).Length(), Dot(from, to)) * kRad2Deg;
}

// Angle signed by which side of axis the turn from -> to lies on:
// SignedAngle(Forward, Right, Up) == +90, matching positive yaw.
inline float SignedAngle(Vec3 from, Vec3 to, Vec3 axis) {
  const float a = Angle(from, to);
  return Dot(axis, Cross(from, to)) < 0.0f ? -a : a;
}

// Neither normal needs to be unit length. A near-zero normal leaves v
// unchanged (ProjectOnPlane) or gives zero (Project).
inline Vec3 ProjectOnPlane(Vec3 v, Vec3 normal) {
  const float sqr = normal.SqrLength();
  if (sqr <= kEpsilon * kEpsilon) return v;
  return v - normal * (Dot(v, normal) / sqr);
}
inline Vec3 Project(Vec3 v, Vec3 onNormal) {
  const float sqr = onNormal.SqrLength();
  if (sqr <= kEpsilon * kEpsilon) return Vec3::Zero();
  return onNormal * (Dot(v, onNormal) / sqr);
}

// Vector form of SmoothDamp. The maxSpeed limit applies to the length of the
// change, so diagonal motion is limited like straight motion. Overshoot is
// judged along the direction from current to target.
inline Vec3 SmoothDamp(Vec3 current, Vec3 target, Vec3& currentVelocity, float smoothTime,
                       float deltaTime, float maxSpeed = INFINITY) {
  if (!(deltaTime > 0.0f)) return current;
  smoothTime = std::fmax(0.0001f, smoothTime);
  const float omega = 2.0f / smoothTime;
  const float x = omega * deltaTime;
  const float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  const float maxChange = std::fmax(0.0f, maxSpeed) * smoothTime;
  const Vec3 originalTarget = target;
  Vec3 change = current - target;
  const float sqr = change.SqrLength();
  if (sqr > maxChange * maxChange) change = change * (maxChange / std::sqrt(sqr));
  target = current - change;
  const Vec3 temp = (currentVelocity + change * omega) * deltaTime;
  currentVelocity = (currentVelocity - temp * omega) * decay;
  Vec3 output = target + (change + temp) * decay;
  if (Dot(originalTarget - current, output - originalTarget) > 0.0f) {
    output = originalTarget;
    currentVelocity = Vec3::Zero();
  }
  return output;
}

// ---------------------------------------------------------------- Quat

struct Quat {
  float x = 0, y = 0, z = 0, w = 1;

  constexpr Quat() = default;
  constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  static constexpr Quat Identity() { return {0, 0, 0, 1}; }

  // Positive degrees follow the same sense as Euler: AngleAxis(90, Up) * Forward == Right.
  // A near-zero axis gives identity.
  static Quat AngleAxis(float degrees, Vec3 axis) {
    const Vec3 n = axis.Normalized();
    if (n == Vec3::Zero()) return Identity();
    const float half = degrees * kDeg2Rad * 0.5f;
    const float s = std::sin(half);
    return {n.x * s, n.y * s, n.z * s, std::cos(half)};
  }

  static Quat Euler(float x, float y, float z);
  static Quat Euler(Vec3 degrees) { return Euler(degrees.x, degrees.y, degrees.z); }
  Vec3 EulerAngles() const;

  static Quat LookRotation(Vec3 forward, Vec3 up = Vec3::Up());
  static Quat FromToRotation(Vec3 from, Vec3 to);

  // Zero quaternion gives identity instead of NaN.
  Quat Inverse() const {
    const float n = x * x + y * y + z * z + w * w;
    if (n <= 0.0f) return Identity();
    return {-x / n, -y / n, -z / n, w / n};
  }
  Quat Normalized() const {
    const float len = std::sqrt(x * x + y * y + z * z + w * w);
    if (len <= kEpsilon) return Identity();
    return {x / len, y / len, z / len, w / len};
  }

  // Hamilton product: (a * b) * v == a * (b * v), i.e. b is applied first.
  constexpr Quat operator*(Quat o) const {
    return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
            w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
  }
  // Rotates v (q v q^-1, expanded so it costs two cross products).
  constexpr Vec3 operator*(Vec3 v) const {
    const Vec3 u{x, y, z};
    const Vec3 t = Cross(u, v) * 2.0f;
    return v + t * w + Cross(u, t);
  }
  constexpr bool operator==(const Quat&) const = default;
};

constexpr float Dot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// Angle in degrees, [0, 180], of the rotation taking a to b. Computed from the
// relative rotation with atan2 so small angles keep their precision.
inline float Angle(Quat a, Quat b) {
  const Quat r = Quat{-a.x, -a.y, -a.z, a.w} * b;
  const float s = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
  return 2.0f * std::atan2(s, std::fabs(r.w)) * kRad2Deg;
}

inline Quat Quat::Euler(float x, float y, float z) {
  return AngleAxis(y, Vec3::Up()) * AngleAxis(x, Vec3::Right()) * AngleAxis(z, Vec3::Forward());
}

// Decomposes R = Ry(yaw) * Rx(pitch) * Rz(roll). At pitch +/-90 roll is folded
// into yaw (roll reported as 0).
inline Vec3 Quat::EulerAngles() const {
  const Quat q = Normalized();
  // Rotation matrix entries used below (row, column).
  const float m02 = 2.0f * (q.x * q.z + q.w * q.y);
  const float m22 = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
  const float m10 = 2.0f * (q.x * q.y + q.w * q.z);
  const float m11 = 1.0f - 2.0f * (q.x * q.x + q.z * q.z);
  const float m12 = 2.0f * (q.y * q.z - q.w * q.x);
  const float cosPitch = std::sqrt(m10 * m10 + m11 * m11);
  float pitch = std::atan2(-m12, cosPitch);
  float yaw, roll;
  if (cosPitch > 1e-6f) {
    yaw = std::atan2(m02, m22);
    roll = std::atan2(m10, m11);
  } else {
    const float m00 = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
    const float m20 = 2.0f * (q.x * q.z - q.w * q.y);
    yaw = std::atan2(-m20, m00);
    roll = 0.0f;
  }
  return {Repeat(pitch * kRad2Deg, 360.0f), Repeat(yaw * kRad2Deg, 360.0f),
          Repeat(roll * kRad2Deg, 360.0f)};
}

// Rotation whose +Z maps to forward and +Y lies in the plane of forward and up.
// Zero forward gives identity; up parallel to forward falls back to the
// shortest rotation from +Z to forward.
inline Quat Quat::LookRotation(Vec3 forward, Vec3 up) {
  const Vec3 f = forward.Normalized();
  if (f == Vec3::Zero()) return Identity();
  const Vec3 r = Cross(up, f).Normalized();
  if (r == Vec3::Zero()) return FromToRotation(Vec3::Forward(), f);
  const Vec3 u = Cross(f, r);
  // Matrix with columns r, u, f to quaternion.
  const float m00 = r.x, m10 = r.y, m20 = r.z;
  const float m01 = u.x, m11 = u.y, m21 = u.z;
  const float m02 = f.x, m12 = f.y, m22 = f.z;
  const float trace = m00 + m11 + m22;
  Quat q;
  if (trace > 0.0f) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  return q.Normalized();
}

// Shortest rotation taking direction from to direction to. Near-zero input
// gives identity; opposite directions turn 180 degrees about an axis
// perpendicular to from.
inline Quat Quat::FromToRotation(Vec3 from, Vec3 to) {
  const Vec3 f = from.Normalized();
  const Vec3 t = to.Normalized();
  if (f == Vec3::Zero() || t == Vec3::Zero()) return Identity();
  const Vec3 c = Cross(f, t);
  const float s = c.Length();
  const float d = Dot(f, t);
  if (s <= 1e-6f) {
    if (d > 0.0f) return Identity();
    Vec3 axis = Cross(Vec3::Right(), f);
    if (axis.SqrLength() < 1e-6f) axis = Cross(Vec3::Up(), f);
    axis.Normalize();
    return {axis.x, axis.y, axis.z, 0.0f};
  }
  return AngleAxis(std::atan2(s, d) * kRad2Deg, c);
}

// Spherical interpolation along the shorter arc; t is not clamped.
inline Quat SlerpUnclamped(Quat a, Quat b, float t) {
  float d = Dot(a, b);
  if (d < 0.0f) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  float wa, wb;
  if (d > 0.9995f) {
    // Nearly equal: sin(theta) is tiny, a normalised lerp is exact enough.
    wa = 1.0f - t;
    wb = t;
  } else {
    const float theta = std::acos(d);
    const float sinTheta = std::sin(theta);
    wa = std::sin((1.0f - t) * theta) / sinTheta;
    wb = std::sin(t * theta) / sinTheta;
  }
  return Quat{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}
      .Normalized();
}
inline Quat Slerp(Quat a, Quat b, float t) { return SlerpUnclamped(a, b, Clamp01(t)); }

// Normalised lerp along the shorter arc, t clamped. Cheaper than Slerp,
// not constant speed.
inline Quat Lerp(Quat a, Quat b, float t) {
  t = Clamp01(t);
  const float sign = Dot(a, b) < 0.0f ? -1.0f : 1.0f;
  const float wa = 1.0f - t, wb = t * sign;
  return Quat{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}
      .Normalized();
}

// Turns from toward to by at most maxDegreesDelta; never passes to.
// A negative delta turns away from to.
inline Quat RotateTowards(Quat from, Quat to, float maxDegreesDelta) {
  const float angle = Angle(from, to);
  if (angle == 0.0f || maxDegreesDelta >= angle) return to;
  return SlerpUnclamped(from, to, maxDegreesDelta / angle);
}

// ---------------------------------------------------------------- printing

inline std::ostream& operator<<(std::ostream& os, Vec2 v) {
  return os << '(' << v.x << ", " << v.y << ')';
}
inline std::ostream& operator<<(std::ostream& os, Vec3 v) {
  return os << '(' << v.x << ", " << v.y << ", " << v.z << ')';
}
inline std::ostream& operator<<(std::ostream& os, Quat q) {
  return os << '(' << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ')';
}

// ---------------------------------------------------------------- colour

// Linear RGBA, 0..1 each; shared by the widgets and the 3D looks.
struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  constexpr bool operator==(const Color&) const = default;
  static constexpr Color White() { return {1, 1, 1, 1}; }
  static constexpr Color Black() { return {0, 0, 0, 1}; }
  static constexpr Color Clear() { return {0, 0, 0, 0}; }
};

}  // namespace ct
