#include "services/Services.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

namespace ct::services {

bool ServiceSettings::Parse(std::string_view text, std::string_view fileName, ServiceSettings* out, std::string* error) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    *error = fmt::format("{}: not valid JSON at byte {}: {}", fileName, e.byte, e.what());
    return false;
  }
  if (!j.is_object()) {
    *error = fmt::format("{}: the settings must be a JSON object", fileName);
    return false;
  }
  ServiceSettings s;
  s.raw = j;
  if (j.contains("analytics")) {
    const auto& a = j["analytics"];
    if (!a.is_object() || (a.contains("available") && !a["available"].is_boolean())) {
      *error = fmt::format("{}: \"analytics\" must be an object with a boolean \"available\"", fileName);
      return false;
    }
    s.analyticsAvailable = a.value("available", true);
  }
  *out = std::move(s);
  return true;
}

bool ServiceSettings::Load(const std::filesystem::path& file, ServiceSettings* out, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = fmt::format("{}: cannot be read", file.string());
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return Parse(ss.str(), file.string(), out, error);
}

bool ParseViewerAction(std::string_view text, ViewerAction* out) {
  if (text == "finish") *out = ViewerAction::Finish;
  else if (text == "skip") *out = ViewerAction::Skip;
  else if (text == "fail") *out = ViewerAction::Fail;
  else if (text == "close") *out = ViewerAction::Close;
  else return false;
  return true;
}

const char* ViewerActionName(ViewerAction action) {
  switch (action) {
    case ViewerAction::Finish: return "finish";
    case ViewerAction::Skip: return "skip";
    case ViewerAction::Fail: return "fail";
    case ViewerAction::Close: return "close";
  }
  return "finish";
}

Analytics::Analytics(std::filesystem::path file, bool available) : file_(std::move(file)), available_(available) {}

static std::string UtcNow() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

void Analytics::LogEvent(std::string_view name) {
  if (!available_) throw std::runtime_error("analytics service is not available");
  nlohmann::json line = {{"time", UtcNow()}, {"event", name}};
  std::ofstream out(file_, std::ios::app | std::ios::binary);
  if (!out) throw std::runtime_error(fmt::format("cannot append to {}", file_.string()));
  out << line.dump() << '\n';
  out.flush();
  if (!out) throw std::runtime_error(fmt::format("cannot append to {}", file_.string()));
  events_.emplace_back(name);
}

}  // namespace ct::services
