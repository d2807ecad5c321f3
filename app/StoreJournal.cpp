/*
 * Wraps a preference store so that each change it accepts also leaves a line in an append-only
 * file, and turns such a file back into records. Each call goes to the wrapped store first, then
 * through Took, which moves any error up to the wrapper and decides whether a change is journaled.
 * Append joins the fields with tabs and writes the line to the descriptor opened by Wrap.
 * ParseJournal reverses this, so Escape and Unescape, as well as the field layouts on both sides,
 * must change together.
 */
#include "app/StoreJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

namespace ct::app {

namespace {

// Appends to out, so Append can build a line field by field. Afterwards a raw tab or newline can
// only be a separator, which lets ParseJournal split first and unescape later.
void Escape(std::string_view field, std::string* out) {
  for (char c : field) {
    if (c == '\\') *out += "\\\\";
    else if (c == '\t') *out += "\\t";
    else if (c == '\n') *out += "\\n";
    else *out += c;
  }
}

bool Unescape(std::string_view field, std::string* out) {
  out->clear();
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      *out += field[i];
      continue;
    }
    // Stepping onto the second character consumes the pair, so an escaped backslash followed by t
    // gives a backslash and a t, not a tab. A lone backslash at the end is refused.
    if (++i == field.size()) return false;
    if (field[i] == '\\') *out += '\\';
    else if (field[i] == 't') *out += '\t';
    else if (field[i] == 'n') *out += '\n';
    else return false;
  }
  return true;
}

// The store's own spelling of a float (PrefStore::Entry): shortest round trip, NaN, INF, -INF.
std::string FloatText(float v) {
  // These come before to_chars, which would spell them nan and inf.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

std::unique_ptr<JournaledPrefStore> JournaledPrefStore::Wrap(std::unique_ptr<PrefStore> store,
                                                             const std::filesystem::path& journal,
                                                             std::string* error) {
  int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = fmt::format("store journal {}: cannot be opened: {}", journal.string(), std::strerror(errno));
    // The store was taken by value, so it is destroyed here and the caller does not get it back.
    return nullptr;
  }
  std::unique_ptr<JournaledPrefStore> j(new JournaledPrefStore());
  j->inner_ = std::move(store);
  j->fd_ = fd;
  return j;
}

JournaledPrefStore::~JournaledPrefStore() {
  if (fd_ >= 0) ::close(fd_);
}

// Clearing the inner error after copying it means that an error found by the next call belongs to
// that call.
bool JournaledPrefStore::Took() const {
  if (inner_->LastError().empty()) return true;
  lastError_ = inner_->LastError();
  inner_->ClearLastError();
  return false;
}

void JournaledPrefStore::Append(std::initializer_list<std::string_view> fields) {
  std::string line;
  for (std::string_view f : fields) {
    // The first field is an operation name and never empty, so later empty fields still get their
    // tab: setting key k to an empty string ends in a tab and reads back as four fields.
    if (!line.empty()) line += '\t';
    Escape(f, &line);
  }
  line += '\n';
  // One write, so a kill leaves either the whole line or a cut one that readers skip.
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    // An interrupted write stored nothing, so the same bytes are tried again; a short write moves
    // p forward and continues with the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the journal is a test's witness; the game plays on without it
    p += n;
    left -= static_cast<size_t>(n);
  }
}

bool JournaledPrefStore::HasKey(std::string_view key) const {
  bool r = inner_->HasKey(key);
  // Reads collect errors too; one left behind would make the next successful write look failed and
  // go unjournaled.
  Took();
  return r;
}
int JournaledPrefStore::GetInt(std::string_view key, int def) const {
  int r = inner_->GetInt(key, def);
  Took();
  return r;
}
float JournaledPrefStore::GetFloat(std::string_view key, float def) const {
  float r = inner_->GetFloat(key, def);
  Took();
  return r;
}
std::string JournaledPrefStore::GetString(std::string_view key, std::string_view def) const {
  std::string r = inner_->GetString(key, def);
  Took();
  return r;
}
void JournaledPrefStore::SetInt(std::string_view key, int v) {
  inner_->SetInt(key, v);
  if (Took()) Append({"set", key, "int", std::to_string(v)});
}
void JournaledPrefStore::SetFloat(std::string_view key, float v) {
  inner_->SetFloat(key, v);
  if (Took()) Append({"set", key, "float", FloatText(v)});
}
void JournaledPrefStore::SetString(std::string_view key, std::string_view v) {
  inner_->SetString(key, v);
  if (Took()) Append({"set", key, "string", v});
}
void JournaledPrefStore::DeleteKey(std::string_view key) {
  inner_->DeleteKey(key);
  if (Took()) Append({"delete", key});
}
void JournaledPrefStore::DeleteAll() {
  inner_->DeleteAll();
  if (Took()) Append({"deleteall"});
}
void JournaledPrefStore::Flush() {
  inner_->Flush();
  // Flush changes no value, so it gets no line, only the error check.
  Took();
}
std::vector<PrefStore::Entry> JournaledPrefStore::All() const {
  auto r = inner_->All();
  Took();
  return r;
}

std::optional<std::vector<JournalLine>> ParseJournal(std::string_view text, std::string* error) {
  std::vector<JournalLine> lines;
  size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;  // cut by a kill: never finished, so never claimed
    ++number;
    std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
      size_t tab = raw.find('\t', from);
      std::string f;
      if (!Unescape(raw.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from), &f)) {
        *error = fmt::format("journal line {}: a bad escape", number);
        return std::nullopt;
      }
      // Pushed before the end test, so even an empty line yields one field and fields[0] below
      // exists.
      fields.push_back(std::move(f));
      if (tab == std::string_view::npos) break;
      from = tab + 1;
    }
    JournalLine l;
    l.op = fields[0];
    // A known operation with the wrong field count falls through to the error: a set with three
    // fields matches no branch.
    if (l.op == "set" && fields.size() == 4) {
      l.key = fields[1], l.kind = fields[2], l.text = fields[3];
    } else if (l.op == "delete" && fields.size() == 2) {
      l.key = fields[1];
    } else if (l.op != "deleteall" || fields.size() != 1) {
      *error = fmt::format("journal line {}: not a journal line", number);
      return std::nullopt;
    }
    lines.push_back(std::move(l));
  }
  return lines;
}

}  // namespace ct::app
