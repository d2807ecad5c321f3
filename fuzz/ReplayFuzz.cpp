// The replay reader, on a file as `ctops --replay` reads it: whatever reads must write back
// and read back as the same record.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Replay.h"
#include "fuzz/Check.h"
#include "fuzz/TempFile.h"

namespace {

// Field-by-field equality in which order counts: the same events in another sequence make two
// different records.
bool Same(const ct::app::ReplayRecord& a, const ct::app::ReplayRecord& b) {
  // The list sizes are compared here first, so the loops below can index b by a's count without
  // running past its end.
  if (a.build != b.build || a.seed != b.seed || a.fps != b.fps || a.made != b.made || a.services != b.services ||
      a.endSample != b.endSample || a.finalDumpHash != b.finalDumpHash || a.prefs.size() != b.prefs.size() ||
      a.events.size() != b.events.size())
    return false;
  for (size_t i = 0; i < a.prefs.size(); ++i)
    if (a.prefs[i].key != b.prefs[i].key || a.prefs[i].kind != b.prefs[i].kind || a.prefs[i].value != b.prefs[i].value)
      return false;
  for (size_t i = 0; i < a.events.size(); ++i)
    if (a.events[i].sample != b.events[i].sample || a.events[i].verb != b.events[i].verb ||
        a.events[i].args != b.events[i].args)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each input truncates and rewrites the same file, so nothing of a longer earlier input is left
  // behind it.
  auto file = ct::fuzz::WriteInput("in.replay", data, size);
  ct::app::ReplayRecord record;
  std::string error;
  if (!ct::app::ReadReplay(file, &record, &error)) {
    ct::fuzz::CheckRefusal(error);
    return 0;
  }
  // The copy gets its own name, which leaves the input file as it was read.
  auto written = ct::fuzz::FuzzDir() / "out.replay";
  if (!ct::app::WriteReplay(written, record, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  // A fresh record, not the first one reused: a field the writer dropped would otherwise keep its
  // old value and compare equal.
  ct::app::ReplayRecord again;
  if (!ct::app::ReadReplay(written, &again, &error)) {
    std::fprintf(stderr, "a written record does not read back: %s\n", error.c_str());
    std::abort();
  }
  if (!Same(record, again)) {
    std::fprintf(stderr, "the record changed on a write-read round trip\n");
    std::abort();
  }
  return 0;
}
