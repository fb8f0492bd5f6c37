// The profile endpoints: create (with or without a resume), the resume preview, the profile
// with its checks and statistics, saving the page's copy over a fresh default, replacing the
// resume, and the browser profiles found on the computer.
#include "browserprofiles/profiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "config/profile_json.h"
#include "config/staged.h"
#include "engine/db.h"
#include "naukri/portal.h"
#include "resume/resume.h"
#include "textutil/textutil.h"
#include "ui/import.h"
#include "ui/profilefacts.h"
#include "ui/profiles.h"
#include "ui/schedule.h"
#include "ui/tasks.h"
#include "ui/threads.h"
#include "ui/upload.h"

namespace quorvel::ui {

namespace {

constexpr size_t kMaxLabel = 40;              // Unicode characters
constexpr size_t kMaxProfileBody = 1u << 20;  // a longer body is cut and fails to decode

// Unicode characters of a UTF-8 text; a byte that starts no character counts as one.
size_t charCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + len > s.size()) len = 1;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) len = 1;
    i += len;
  }
  return n;
}

// A list, or null when it is empty.
OrderedJson listOrNull(const std::vector<std::string>& v) {
  if (v.empty()) return nullptr;
  return OrderedJson(v);
}

OrderedJson changesJson(const std::vector<Change>& changes) {
  OrderedJson out = OrderedJson::array();
  for (const auto& c : changes) {
    OrderedJson o = OrderedJson::object();
    o["field"] = c.field;
    o["label"] = c.label;
    o["naukri"] = c.naukri;
    o["yours"] = c.yours;
    o["pushable"] = c.pushable;
    out.push_back(std::move(o));
  }
  return out;
}

OrderedJson countsJson(int today, int week, int total, int manual) {
  OrderedJson o = OrderedJson::object();
  o["applied_today"] = today;
  o["applied_week"] = week;
  o["applied_total"] = total;
  o["needs_manual"] = manual;
  return o;
}

OrderedJson portalJson(const engine::PortalStats& s) {
  return countsJson(s.appliedToday, s.appliedWeek, s.appliedTotal, s.needsManual);
}

OrderedJson statsJson(const engine::Stats& s) {
  OrderedJson o = countsJson(s.appliedToday, s.appliedWeek, s.appliedTotal, s.needsManual);
  o["last_run"] = s.lastRun;
  return o;
}

// The checks the page shows beside a saved profile.
void addChecks(OrderedJson& j, const config::Profile& p) {
  j["problems"] = listOrNull(p.Problems());
  j["blockers"] = listOrNull(p.LiveBlockers());
  j["missing_fields"] = listOrNull(p.MissingFields());
  j["city_locations"] = listOrNull(config::CityLocations(p.user.currentCity));
}

// "%g lakhs", or "empty" when absent.
std::string lakhsText(const std::optional<double>& v) { return v ? ShortestNumber(*v) + " lakhs" : "empty"; }

// The peeks' folders: "quorv-peek" and six characters, in the temporary files' folder.
constexpr std::string_view kPeekPrefix = "quorv-peek";

// The re-reads the opens start, one at a time for each resume, and the resumes that could not
// be read, by the identity their file had then, with the skills of the text kept instead.
struct Rereads {
  struct Failed {
    resume::ResumeIdentity from;
    std::vector<std::string> skills;
  };
  std::mutex mu;
  std::set<std::string> reading;
  std::map<std::string, Failed> failed;
};

Rereads& rereads() {
  static Rereads r;
  return r;
}

// A resume's mark while it is read again, cleared when its last holder goes: the task's end,
// whatever way, or a task that never started.
class ReadingMark {
 public:
  explicit ReadingMark(std::string path) : path_(std::move(path)) {}
  ReadingMark(const ReadingMark&) = delete;
  ReadingMark& operator=(const ReadingMark&) = delete;
  ~ReadingMark() {
    Rereads& r = rereads();
    std::lock_guard lk(r.mu);
    r.reading.erase(path_);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The skills an open shows of a resume whose cached text is not current: those kept beside the
// text, else those of a failed read of this very file. Its re-read starts on a task thread
// unless one runs or this very file failed to read; the cached text it writes serves the next
// open.
std::vector<std::string> rereadResume(TaskThreads& tasks, const config::Profile& p,
                                      std::optional<std::vector<std::string>> kept) {
  const std::string path = p.ResumePath();
  const std::optional<resume::ResumeIdentity> from = resume::IdentityOf(path);
  Rereads& r = rereads();
  std::vector<std::string> shown = kept.value_or(std::vector<std::string>{});
  {
    std::lock_guard lk(r.mu);
    auto failed = r.failed.find(path);
    if (failed != r.failed.end() && failed->second.from == from) {
      if (!kept) shown = failed->second.skills;
      return shown;
    }
    // A resume that is not there has nothing to read.
    if (!from || !r.reading.insert(path).second) return shown;
  }
  // A task refused a thread drops its mark with it: the next open tries again.
  auto mark = std::make_shared<ReadingMark>(path);
  (void)tasks.start(
      "reading the resume of " + p.name,
      [p, from = *from, mark](uint64_t) {
        const std::string text = resume::ResumeText(p);
        const bool read = resume::StoredResume(p).current;
        std::vector<std::string> skills;
        if (!read) skills = resume::Parse(text).skills;
        Rereads& r = rereads();
        std::lock_guard lk(r.mu);
        if (read)
          r.failed.erase(mark->path());
        else
          r.failed[mark->path()] = {from, std::move(skills)};
      },
      [](const Error&) {});
  return shown;
}

}  // namespace

Made makeProfile(const std::string& label, const std::optional<Upload>& up,
                 const std::function<void(CreateStep)>& at) {
  auto step = [&at](CreateStep s) {
    if (at) at(s);
  };
  Made out;
  auto failed = [&out](int status, const Error& e) {
    out.status = status;
    out.error = e.message();
    return out;
  };
  // Everything goes into a staged folder first: a create that does not finish leaves no folder
  // that takes the name.
  auto staged = config::StagedProfile::Make();
  if (!staged) return failed(500, staged.error());
  step(CreateStep::Staged);
  config::Profile& p = out.profile;
  if (up) {
    auto stored = storeResume(*up, staged->Dir(), false);
    if (!stored) return failed(400, stored.error());
    step(CreateStep::ResumeStored);
    p = resume::NewProfileFromResume("", stored->file, stored->parsed);
  } else {
    p = config::Default();
  }
  // The folder's name is the id; the file does not hold it, so it is saved before the move.
  p.name = config::NewID(label);
  p.label = label;
  p.dir = staged->Dir();
  // A profile the resume made too large to read back is the resume's fault, and nothing stays.
  if (Error e = p.Save())
    return e.is(config::ErrUnreadableProfile()) && up
               ? failed(400, Error("Could not make a profile from this resume: " + e.message(), e))
               : failed(500, e);
  step(CreateStep::Saved);
  auto id = staged->Place(label);
  if (!id) return failed(500, id.error());
  p.name = *id;
  p.dir = staged->Dir();
  step(CreateStep::Placed);
  return out;
}

void createProfile(UsersCache& cache, const Request& req, HttpReply& res) {
  const std::string label(textutil::TrimSpace(formValue(req, "name")));
  const size_t chars = charCount(label);
  if (chars < 1 || chars > kMaxLabel) return fail(res, 400, "Profile name: 1 to 40 characters");
  // An upload is checked whole before a folder is made.
  std::optional<Upload> up;
  if (hasUpload(req)) {
    auto u = uploadedResume(req);
    if (!u) return fail(res, 400, u.error().message());
    if (!resumeExtension(u->name)) return fail(res, 400, extensionRefusal());
    up = std::move(*u);
  }
  Made m = makeProfile(label, up);
  if (m.status != 200) return fail(res, m.status, m.error);
  cache.forget();
  OrderedJson j = OrderedJson::object();
  j["name"] = m.profile.name;
  j["label"] = label;
  j["email"] = m.profile.user.email;
  writeJson(res, j);
}

Peeked peekUpload(const Upload& up, const std::function<void()>& written) {
  Peeked out;
  auto failed = [&out](int status, std::string error) {
    out.status = status;
    out.error = std::move(error);
    return out;
  };
  auto ext = resumeExtension(up.name);
  if (!ext) return failed(400, extensionRefusal());
  auto held = MakeHeldFolder(JoinPath(TempDir(), std::string(kPeekPrefix) + "XXXXXX"));
  if (!held) return failed(500, held.error().message());
  struct Remove {
    HeldFolder dir;
    ~Remove() {
      std::error_code ec;
      std::filesystem::remove_all(dir.path, ec);
      ::close(dir.fd);
    }
  } cleanup{std::move(*held)};
  const std::string file = JoinPath(cleanup.dir.path, "resume" + *ext);
  if (Error e = WriteFileAtomic(file, up.bytes, 0600)) return failed(500, e.message());
  if (written) written();
  // The page adds that the name can still be typed.
  auto text = resume::ExtractText(file);
  if (!text) return failed(400, "Could not read that resume: " + text.error().message() + ".");
  out.parsed = resume::Parse(*text);
  return out;
}

void peekResume(const Request& req, HttpReply& res) {
  auto up = uploadedResume(req);
  if (!up) return fail(res, 400, up.error().message());
  Peeked peeked = peekUpload(*up);
  if (peeked.status != 200) return fail(res, peeked.status, peeked.error);
  const resume::ParsedResume& parsed = peeked.parsed;
  const std::string name(textutil::TrimSpace(parsed.name));
  size_t blank = name.find_first_of(" \t\r\n\v\f");
  OrderedJson j = OrderedJson::object();
  j["name"] = parsed.name;
  j["first"] = blank == std::string::npos ? name : name.substr(0, blank);
  j["email"] = parsed.email;
  j["headline"] = parsed.headline;
  writeJson(res, j);
}

void removeResumeLeftovers() {
  for (const auto& id : config::ListProfiles()) {
    const std::string dir = JoinPath(config::ProfilesDir(), id);
    // A profile that is a link is never entered.
    if (!config::CheckFolder(dir)) removeStaleUploads(dir);
  }
  RemoveUnheld(TempDir(), Entries::Folders,
               [](std::string_view name) { return HeldFolderName(name, kPeekPrefix); });
}

void getProfile(TaskThreads& tasks, const Request& req, HttpReply& res) {
  auto p = load(req, res);
  if (!p) return;
  // The open reads the cache's first line alone, whatever the text's size.
  resume::CacheState cache = resume::StoredResume(*p);
  const std::vector<std::string> skills = cache.current ? cache.skills.value_or(std::vector<std::string>{})
                                                        : rereadResume(tasks, *p, std::move(cache.skills));
  OrderedJson j = OrderedJson::object();
  j["profile"] = config::ToJson(*p);
  addChecks(j, *p);
  j["connected"] = naukriConnected(*p);
  j["linkedin_connected"] = !p->linkedIn.connectedAt.empty();
  addScheduleState(j, p->name);
  j["changes"] = changesJson(PendingChanges(*p));
  j["suggestions"] = OrderedJson(ResumeSuggestions(*p, skills));
  if (auto db = engine::OpenDB(p->DBPath())) {
    j["stats"] = statsJson(db->Stats());
    j["unanswered"] = db->ListUnanswered().size();
    OrderedJson ps = OrderedJson::object();
    ps["naukri"] = portalJson(db->StatsFor("naukri"));
    ps["linkedin"] = portalJson(db->StatsFor("linkedin"));
    j["portal_stats"] = std::move(ps);
    db->Close();
  } else {
    j["stats"] = statsJson(engine::Stats{});
    j["unanswered"] = 0;
  }
  writeJson(res, j);
}

void saveProfile(Activity& act, const Request& req, HttpReply& res) {
  auto stored = load(req, res);
  if (!stored) return;
  std::string_view body = req.body();
  if (body.size() > kMaxProfileBody) body = body.substr(0, kMaxProfileBody);
  auto doc = ParseOrderedJson(body);
  if (!doc) return fail(res, 400, "bad data: " + doc.error().message());
  if (!doc->is_object()) return fail(res, 400, "bad data: the profile must be a JSON object");
  config::Profile p = config::Default();
  if (Error e = config::ApplyJson(p, *doc)) return fail(res, 400, "bad data: " + e.message());
  // What the server keeps for itself, whatever the page sent: a page's copy may be stale. The
  // LinkedIn sign-in time is among them: its screen autosaves shortly after an edit.
  p.name = stored->name;
  p.dir = stored->Dir();
  p.user.resume = stored->user.resume;
  p.browser = stored->browser;
  p.naukri = stored->naukri;
  p.schedule = stored->schedule;
  p.linkedIn.connectedAt = stored->linkedIn.connectedAt;
  p.ApplyDerived(Now());

  engine::Logger log = profileLog(act, *stored);
  // A cleared expected salary is far more often a page that lost the value than the user's wish.
  if (auto& want = p.user.expectedCTC; want && *want <= 0) {
    const auto& kept = stored->user.expectedCTC;
    if (kept && *kept > 0) {
      log("warn", "A save tried to set Expected CTC to " + ShortestNumber(*want) + " - kept " +
                      ShortestNumber(*kept) + " lakhs.");
      want = kept;
    } else {
      want.reset();
    }
  }
  const std::pair<const char*, std::optional<double> config::User::*> salaries[] = {
      {"Current CTC", &config::User::currentCTC}, {"Expected CTC", &config::User::expectedCTC}};
  for (const auto& [label, field] : salaries) {
    const std::string before = lakhsText(stored->user.*field), after = lakhsText(p.user.*field);
    if (before == after) continue;
    std::string line = std::string(label) + " changed in your profile: " + before + " -> " + after +
                       " (saved from the app page).";
    if ((p.user.*field).has_value()) {
      log("info", line);
    } else {
      log("warn", line + " Live runs need it - fill it in under You → Your profile.");
    }
  }
  if (Error e = p.Save()) return fail(res, 500, e.message());
  OrderedJson j = OrderedJson::object();
  j["ok"] = true;
  addChecks(j, p);
  j["changes"] = changesJson(PendingChanges(p));
  writeJson(res, j);
}

void replaceResume(const Request& req, HttpReply& res) {
  auto p = load(req, res);
  if (!p) return;
  auto stored = saveUpload(req, p->Dir(), !p->user.resume.empty());
  if (!stored) return fail(res, 400, stored.error().message());
  const std::string oldPath = p->user.resume != stored->file ? p->ResumePath() : std::string();
  p->user.resume = stored->file;
  p->answers.skillYearsReadAt.clear();
  OrderedJson added = OrderedJson::array();
  for (const auto& skill : stored->parsed.skills) {
    if (p->answers.skillYears.count(skill)) continue;
    p->answers.skillYears[skill] = 0;
    added.push_back(skill);
  }
  if (Error e = p->Save()) return fail(res, 500, e.message());
  // Only now that the profile names the new resume may the old one go.
  if (!oldPath.empty()) {
    ::unlink(oldPath.c_str());
    resume::RemoveCachedText(oldPath);
  }
  OrderedJson j = OrderedJson::object();
  j["ok"] = true;
  j["new_skills"] = std::move(added);
  writeJson(res, j);
}

void listBrowserProfiles(const Request&, HttpReply& res) {
  OrderedJson out = OrderedJson::array();
  for (const auto& s : browserprofiles::Detect(naukri::Domain())) {
    OrderedJson o = OrderedJson::object();
    o["browser"] = s.browser;
    o["dir"] = s.dir;
    o["name"] = s.name;
    o["email"] = s.email;
    o["naukri"] = s.naukri;
    out.push_back(std::move(o));
  }
  writeJson(res, out);
}

}  // namespace quorvel::ui
