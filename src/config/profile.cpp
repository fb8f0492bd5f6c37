/*
 * Turns a profile's YAML text into a Profile and back, and works out where its files live, its id,
 * its dates and whether it is ready to use. On loading, text becomes parser events, YamlBuilder
 * makes a Node tree of them, and OverlayProfile lays that tree over the defaults. Saving runs the
 * other way and reads its own output back before it touches the disk. Paths hang off Home(), which
 * is looked up afresh from the environment rather than cached. Folders are checked or made from
 * the outermost inwards, before anything in them is opened.
 */
#include "config/profile.h"

#include <fmt/format.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "base/files.h"
#include "base/program.h"
#include "base/text.h"
#include "config/fields.h"

namespace quorvel::config {
namespace fs = std::filesystem;
using detail::Node;

namespace {

constexpr const char* kFileName = "profile.yaml";
// A YAML comment, so the parser skips it when the file is read. Save writes it afresh each time,
// so other comments added by hand are lost on a save.
constexpr const char* kHeader = "# Quorvel profile. Easiest to edit in the app; hand edits are fine too.\n";
// Must agree with the {1,40} in idPattern, or NewID could make ids that ValidName refuses.
constexpr int kIDMax = 40;
// Stands in for a cap of zero or less, both in Load and in LinkedInCap.
constexpr int kDefaultLinkedInCap = 10;
// A profile has a few thousand values at most; these bound YAML alias expansion.
constexpr size_t kMaxYamlNodes = 200000;
constexpr size_t kMaxYamlText = 16u << 20;  // bytes of text, aliases counted as copies
// profile.yaml is a few KB; one that outgrows this is not a profile.
constexpr size_t kMaxProfileFile = 4u << 20;

const RE2& idPattern() {
  static const RE2 re("^[a-zA-Z0-9_-]{1,40}$");
  return re;
}

// The user's configuration folder as the platform names it; empty when there is none.
std::string userConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) {
    if (xdg[0] != '/') return "";  // a relative setting is refused, as the XDG rules say
    return xdg;
  }
  // Reached when XDG_CONFIG_HOME is unset or empty; a relative value has already returned without
  // trying HOME.
  const char* home = std::getenv("HOME");
  if (!home || !*home) return "";
  return JoinPath(home, ".config");
}

// --- YAML <-> Node ---

// Builds the Node tree from the parser's events, so the caps stop a hostile file while it is
// read: an alias counts as a copy of everything it names (what a million "laughs" expand to is
// never built). Keys that are not plain texts are skipped with their values (no field has a
// complex key); values deeper than detail::kMaxDepth are read as null.
class YamlBuilder : public YAML::EventHandler {
 public:
  // Thrown from inside the handler, through the parser, to stop reading at once. It is not a
  // std::exception, so parseYaml needs its own catch for it.
  struct Refused {
    std::string what;
  };

  // Moves the tree out, so call it once, after parsing. A text with no document gives a Null node.
  Node root() { return root_ ? std::move(*root_) : Node(); }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    Node n;
    n.line = lineOf(mark);
    leaf(std::move(n), anchor, 0);
  }

  // The scalar keeps its text whatever its tag: a plain 12 and a quoted "12" differ only in the
  // plain flag, and the field that reads them decides.
  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    Node n;
    n.line = lineOf(mark);
    n.kind = Node::Kind::Text;
    n.text = value;
    // "?" is an untagged plain scalar; "!" a quoted one. Core-schema tags other than str keep
    // their value's own type.
    n.plain = tag == "?" || (StartsWith(tag, "tag:yaml.org,2002:") && !EndsWith(tag, ":str"));
    leaf(std::move(n), anchor, value.size());
  }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    // An anchor is recorded only when its value is finished, so an alias inside that same value
    // finds nothing here. That keeps the tree free of cycles.
    auto it = anchors_.find(anchor);
    if (it == anchors_.end())
      throw Refused{fmt::format("line {}: an alias names the value that holds it", lineOf(mark))};
    // Charged before the copy is made, at the full cost of the original. A list of ten scalars
    // costs 11 values; a list holding ten aliases of it costs 1 + 10 * 11 = 111.
    spend(it->second.nodes, it->second.bytes);
    attach(Node(it->second.node), 0, 0, 0);
  }

  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(mark, anchor, Node::Kind::List);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(mark, anchor, Node::Kind::Map);
  }
  void OnMapEnd() override { close(); }

 private:
  // A list or map still being read. For a map, haveKey tells whether the next finished value is a
  // key or the value of the key held here.
  struct Frame {
    Node node;
    YAML::anchor_t anchor = 0;
    size_t nodes = 0, bytes = 0;  // spent when it opened
    bool dropped = false;         // too deep: read as null
    bool haveKey = false, skipValue = false;
    std::string key;
  };
  // A finished value with what it cost, nested aliases included, so each later alias can be
  // charged without walking the tree.
  struct Anchored {
    Node node;
    size_t nodes = 0, bytes = 0;
  };

  // The parser counts lines from 0 and marks an unknown place with a negative line, which becomes
  // 0 here.
  static int lineOf(const YAML::Mark& m) { return m.line >= 0 ? m.line + 1 : 0; }

  // The totals only grow, and dropped values are charged too, so the caps bound the work of
  // reading and not just the size of the result.
  void spend(size_t nodes, size_t bytes) {
    nodes_ += nodes;
    bytes_ += bytes;
    if (nodes_ > kMaxYamlNodes) throw Refused{"too many values in the file"};
    if (bytes_ > kMaxYamlText) throw Refused{"the values in the file are too long"};
  }

  // The depth of the next value, and whether it stands in a key's place.
  size_t depth() const { return stack_.size(); }
  bool atKey() const {
    return !stack_.empty() && stack_.back().node.kind == Node::Kind::Map && !stack_.back().haveKey;
  }

  void leaf(Node n, YAML::anchor_t anchor, size_t bytes) {
    const size_t nodes0 = nodes_, bytes0 = bytes_;
    spend(1, bytes);
    // Keys are let through at any depth: turning one into null would make attach skip its value.
    // Everything else more than 64 containers down becomes null but keeps its line.
    if (!atKey() && depth() > static_cast<size_t>(detail::kMaxDepth)) {
      Node null;
      null.line = n.line;
      n = std::move(null);
    }
    attach(std::move(n), anchor, nodes_ - nodes0, bytes_ - bytes0);
  }

  void open(const YAML::Mark& mark, YAML::anchor_t anchor, Node::Kind kind) {
    Frame f;
    // Taken before the container's own charge, so the difference that close() works out counts the
    // container as well as its contents.
    f.nodes = nodes_;
    f.bytes = bytes_;
    spend(1, 0);
    f.node.line = lineOf(mark);
    f.node.kind = kind;
    f.anchor = anchor;
    // The outermost value has depth 0, so containers at depths 0 to 64 are kept and one at 65 is
    // dropped. Everything inside a dropped one is dropped as well.
    f.dropped =
        depth() > static_cast<size_t>(detail::kMaxDepth) || (!stack_.empty() && stack_.back().dropped);
    stack_.push_back(std::move(f));
  }

  // The frame is popped before attach runs, so that attach sees the parent on top of the stack and
  // not the value being placed.
  void close() {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    if (f.dropped) {
      Node null;
      null.line = f.node.line;
      f.node = std::move(null);
    }
    attach(std::move(f.node), f.anchor, nodes_ - f.nodes, bytes_ - f.bytes);
  }

  // Places a finished value in its parent (or as the root) and keeps it for its aliases.
  void attach(Node n, YAML::anchor_t anchor, size_t nodes, size_t bytes) {
    // The copy for aliases comes first because n is moved from below. It is kept even when the
    // parent is dropped, since an alias elsewhere may still name it.
    if (anchor != YAML::NullAnchor) anchors_[anchor] = Anchored{n, nodes, bytes};
    if (stack_.empty()) {
      if (!root_) root_ = std::move(n);
      return;
    }
    Frame& parent = stack_.back();
    if (parent.dropped) return;
    if (parent.node.kind == Node::Kind::List) {
      parent.node.items.push_back(std::move(n));
      return;
    }
    // In a map, finished values arrive in turn as key, value, key, value. A list, map or null as
    // the key still takes its turn, and skipValue then discards the value that follows, which
    // keeps the pairs in step.
    if (!parent.haveKey) {
      parent.haveKey = true;
      parent.skipValue = n.kind != Node::Kind::Text;
      parent.key = std::move(n.text);
      return;
    }
    // Nothing merges repeated keys: a key written twice gives two members, in source order.
    if (!parent.skipValue) parent.node.members.emplace_back(std::move(parent.key), std::move(n));
    parent.haveKey = false;
    parent.key.clear();
  }

  std::vector<Frame> stack_;
  std::optional<Node> root_;
  std::map<YAML::anchor_t, Anchored> anchors_;
  size_t nodes_ = 0, bytes_ = 0;
};

// Turns every failure of the parser or the builder into an error message, so no exception leaves
// here. An empty text is not a failure; it gives a Null node.
Result<Node> parseYaml(const std::string& text) {
  try {
    std::istringstream in(text);
    YAML::Parser parser(in);
    YamlBuilder b;
    parser.HandleNextDocument(b);  // the first document only, as a single-document load reads
    return b.root();
  } catch (const YamlBuilder::Refused& e) {
    return fail(e.what);
  } catch (const YAML::Exception& e) {
    // Some parser errors carry no place. Those that do count from 0, so 1 is added for people.
    if (e.mark.is_null()) return fail(e.msg);
    return fail(fmt::format("line {}, column {}: {}", e.mark.line + 1, e.mark.column + 1, e.msg));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// True when a text written plain would read back as something else (null, a boolean or a
// number) or would not survive as written; such texts are double-quoted.
bool needsQuotes(const std::string& s) {
  // The parser strips blanks around a plain scalar, and an empty one reads as null, so both need
  // quotes to survive.
  if (s.empty() || s != TrimASCII(s)) return true;
  // Compared in lower case, so a label such as "No" or "NULL" is quoted as well. Add words here in
  // lower case only, or they will never match.
  static const std::set<std::string> words = {"~",   "null", "true", "false", "yes",   "no",    "on",
                                              "off", "y",    "n",    ".inf",  "-.inf", "+.inf", ".nan"};
  if (words.count(ToLowerASCII(s))) return true;
  // Keeps a text of digits, such as a label "2024", a text on the next read.
  if (ParseNumber(s)) return true;
  return s.find_first_of("\n\r\t") != std::string::npos;
}

void emitText(YAML::Emitter& out, const std::string& raw) {
  // Repaired before the quoting test, so the test sees the very text that is written.
  std::string s = RepairUTF8(raw);
  if (needsQuotes(s))
    out << YAML::DoubleQuoted << s;
  else
    out << s;
}

void emitYaml(YAML::Emitter& out, const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null:
      out << YAML::Null;
      break;
    case Node::Kind::Text:
      emitText(out, n.text);
      break;
    case Node::Kind::Number:
    case Node::Kind::Bool:
      // Written without needsQuotes on purpose of type: quoting "12" or "true" would make it a
      // text when read back.
      out << n.text;
      break;
    case Node::Kind::List:
      if (n.items.empty()) {
        // Written as [] so that it reads back as an empty list and not as null; an empty map gets
        // {} in the same way.
        out << YAML::Flow << YAML::BeginSeq << YAML::EndSeq;
        break;
      }
      out << YAML::BeginSeq;
      for (const auto& item : n.items) emitYaml(out, item);
      out << YAML::EndSeq;
      break;
    case Node::Kind::Map:
      if (n.members.empty()) {
        out << YAML::Flow << YAML::BeginMap << YAML::EndMap;
        break;
      }
      out << YAML::BeginMap;
      for (const auto& [k, v] : n.members) {
        out << YAML::Key;
        // Keys go through the same quoting as values, so a map key such as "yes" or "5" comes back
        // as the same text.
        emitText(out, k);
        out << YAML::Value;
        emitYaml(out, v);
      }
      out << YAML::EndMap;
      break;
  }
}

// --- dates ---

int monthNumber(std::string_view mon) {
  // Ignores case; 0 means no such month, which ParseDate takes as a mismatch.
  std::string m = ToLowerASCII(mon);
  for (int i = 1; i <= 12; ++i)
    if (m == ToLowerASCII(MonthAbbrev(i))) return i;
  return 0;
}

// Holds an RE2, which can be neither copied nor moved, so the layouts are kept behind pointers and
// each is built in place.
struct DateLayout {
  RE2 re;
  // Which capture holds the year, the month and the day; the month may be a name.
  int year, month, day;
  bool monthName;
};

// Tried in order by ParseDate. Numeric dates are day first unless they start with the year, so
// 07/03/2026 is 7 March. With dashes and a numeric month both parts need two digits: 7-3-2026
// matches no layout.
const std::vector<std::unique_ptr<DateLayout>>& dateLayouts() {
  static const auto layouts = [] {
    std::vector<std::unique_ptr<DateLayout>> v;
    auto add = [&](const char* re, int y, int m, int d, bool name) {
      v.push_back(std::unique_ptr<DateLayout>(new DateLayout{RE2(re), y, m, d, name}));
    };
    add(R"((\d{4})-(\d{2})-(\d{2}))", 1, 2, 3, false);           // 2026-03-07
    add(R"((\d{2})-([A-Za-z]{3})-(\d{4}))", 3, 2, 1, true);      // 07-Mar-2026
    add(R"((\d{1,2})-([A-Za-z]{3})-(\d{4}))", 3, 2, 1, true);    // 7-Mar-2026
    add(R"((\d{2}) +([A-Za-z]{3}) +(\d{4}))", 3, 2, 1, true);    // 07 Mar 2026
    add(R"((\d{1,2}) +([A-Za-z]{3}) +(\d{4}))", 3, 2, 1, true);  // 7 Mar 2026
    add(R"((\d{2})/(\d{2})/(\d{4}))", 3, 2, 1, false);           // 07/03/2026
    add(R"((\d{1,2})/(\d{1,2})/(\d{4}))", 3, 2, 1, false);       // 7/3/2026
    add(R"((\d{2})-(\d{2})-(\d{4}))", 3, 2, 1, false);           // 07-03-2026
    return v;
  }();
  return layouts;
}

// Keys are in lower case because CityLocations looks up a lowered name. Several spellings may
// share a list, and the order of each list is kept in the profile's locations.
const std::map<std::string, std::vector<std::string>>& cityTable() {
  static const std::map<std::string, std::vector<std::string>> t = [] {
    std::map<std::string, std::vector<std::string>> m = {
        {"delhi", {"Delhi", "Gurugram", "Noida"}},
        {"new delhi", {"Delhi", "Gurugram", "Noida"}},
        {"gurugram", {"Gurugram", "Delhi", "Noida"}},
        {"gurgaon", {"Gurugram", "Delhi", "Noida"}},
        {"noida", {"Noida", "Delhi", "Gurugram"}},
        {"greater noida", {"Noida", "Delhi", "Gurugram"}},
        {"ghaziabad", {"Ghaziabad", "Delhi", "Noida"}},
        {"faridabad", {"Faridabad", "Delhi", "Gurugram"}},
        {"mumbai", {"Mumbai", "Navi Mumbai", "Thane"}},
        {"navi mumbai", {"Navi Mumbai", "Mumbai", "Thane"}},
        {"thane", {"Thane", "Mumbai", "Navi Mumbai"}},
        {"bengaluru", {"Bengaluru"}},
        {"bangalore", {"Bengaluru"}},
        {"hyderabad", {"Hyderabad"}},
        {"secunderabad", {"Hyderabad"}},
        {"pune", {"Pune"}},
        {"chennai", {"Chennai"}},
        {"madras", {"Chennai"}},
        {"kolkata", {"Kolkata"}},
        {"ahmedabad", {"Ahmedabad"}},
        {"gandhinagar", {"Ahmedabad", "Gandhinagar"}},
    };
    // Cities that stand for themselves alone; the key is lowered from the name, so one spelling
    // serves for both.
    for (const char* c : {"Jaipur", "Indore", "Chandigarh", "Kochi", "Coimbatore", "Trivandrum",
                          "Bhubaneswar", "Nagpur", "Lucknow", "Vadodara", "Surat"})
      m[ToLowerASCII(c)] = {c};
    return m;
  }();
  return t;
}

// Refuses names that could leave the folder they are joined to, and a NUL byte, at which the
// system's file calls would cut the name short.
bool plainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

// --- data folder and paths ---

std::string Home() {
  // Set but empty counts as unset.
  if (const char* h = std::getenv("QUORV_HOME"); h && *h) return h;
  // A "data" folder beside the program wins over the user's configuration folder, but only if it
  // already exists; it is not made here.
  if (std::string dir = ProgramDir(); !dir.empty()) {
    std::string data = JoinPath(dir, "data");
    if (IsDir(data)) return data;
  }
  if (std::string cfg = userConfigDir(); !cfg.empty()) return JoinPath(cfg, "Quorvel");
  // With no configuration folder known, the path is relative to the working directory.
  return "Quorvel";
}

Error MakeHome() {
  const std::string home = Home();
  // The mode serves for folders made now; one that already exists may be more open, which the
  // steps below deal with.
  if (Error e = MakeDirs(home, 0700)) return e;
  struct stat st;
  if (::stat(home.c_str(), &st) != 0) return ErrnoError("stat " + home, errno);
  // Leaves the folder alone when another user owns it or when group and others already have no
  // rights.
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return Error();
  // Only takes rights away: 0755 becomes 0700 and 0500 stays as it is.
  if (::chmod(home.c_str(), st.st_mode & 0700) != 0) return ErrnoError("chmod " + home, errno);
  return Error();
}

std::string ProfilesDir() { return JoinPath(Home(), "profiles"); }

namespace {

// A lone "/" is kept, since cutting it would leave an empty path.
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The folders of `path` below the data folder `home`, outermost first and `path` last; `path`
// alone when it lies outside the data folder, none when it is the data folder.
std::vector<std::string> ownFolders(const std::string& path, const std::string& home) {
  // With home "/h", the path "/h/profiles/ana/" gives "/h/profiles" and then "/h/profiles/ana".
  // Both sides must be free of trailing slashes for the comparisons to hold.
  const std::string p = withoutTrailingSlash(path);
  std::vector<std::string> out;
  if (p == home) return out;
  if (StartsWith(p, home + "/")) {
    // The search starts past the home folder's own slash, so home is not listed. In "a//b" the
    // second slash is passed over, or the same folder would be listed twice.
    for (size_t slash = p.find('/', home.size() + 1); slash != std::string::npos;
         slash = p.find('/', slash + 1))
      if (p[slash - 1] != '/') out.push_back(p.substr(0, slash));
  }
  out.push_back(p);
  return out;
}

// Shortens a path for messages: "/h/profiles/ana" under "/h" is shown as "profiles/ana".
std::string nameIn(const std::string& path, const std::string& home) {
  if (StartsWith(path, home + "/")) return path.substr(home.size() + 1);
  return path;
}

}  // namespace

// The data folder is found once a call: finding it reads the program's own path.
Error CheckFolder(const std::string& path) {
  // Stops at the first folder that fails, so an inner folder is looked at only once those above it
  // have passed.
  const std::string home = withoutTrailingSlash(Home());
  for (const std::string& f : ownFolders(path, home))
    if (Error e = RealDir(f, nameIn(f, home))) return e;
  return Error();
}

Error MakeFolder(const std::string& path, mode_t mode) {
  // Outermost first, so each parent is there before its child. The data folder itself is not in
  // the list, which is why Save calls MakeHome beforehand.
  const std::string home = withoutTrailingSlash(Home());
  for (const std::string& f : ownFolders(path, home))
    if (Error e = MakeRealDir(f, mode, nameIn(f, home))) return e;
  return Error();
}

std::string DataName(const std::string& path) { return nameIn(path, Home()); }

// Any failure gives a shorter or empty list and no error, so an empty result does not prove that
// there are no profiles.
std::vector<std::string> ListProfiles() {
  std::vector<std::string> out;
  std::error_code ec;
  const std::string root = ProfilesDir();
  if (CheckFolder(root)) return out;
  fs::directory_iterator it(root, ec);
  if (ec) return out;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    std::error_code sec;
    // Looks at the entry itself and does not follow a link. A link with a valid name is listed
    // without a look inside; a real folder must hold a profile file and not start with a dot.
    const fs::file_type type = it->symlink_status(sec).type();
    if (type == fs::file_type::symlink ? ValidName(name)
                                       : type == fs::file_type::directory && name[0] != '.' &&
                                             FileExists(JoinPath(JoinPath(root, name), kFileName)))
      out.push_back(name);
  }
  // The system returns folder entries in no set order.
  std::sort(out.begin(), out.end());
  return out;
}

bool ValidName(const std::string& id) { return RE2::FullMatch(id, idPattern()); }

std::vector<Stack> Search::ActiveStacks() const {
  std::vector<Stack> out;
  for (const auto& s : stacks)
    if (!s.disabled) out.push_back(s);
  return out;
}

// A folder already set wins. Load and Save set it, so later changes to the environment do not move
// a profile in use.
std::string Profile::Dir() const { return dir.empty() ? JoinPath(ProfilesDir(), name) : dir; }

Error Profile::CheckDir() const { return CheckFolder(Dir()); }

Result<std::string> Profile::Folder(const std::string& sub, mode_t mode) const {
  // The profile's own folder is only checked here; sub is the one folder this makes.
  if (Error e = CheckDir()) return fail(e);
  std::string path = JoinPath(Dir(), sub);
  if (Error e = MakeRealDir(path, mode, DataName(path))) return fail(e);
  return path;
}

// These paths are only put together; nothing is checked or made. Use Folder when a subfolder has
// to exist.
std::string Profile::BrowserDir() const { return JoinPath(Dir(), "browser"); }
std::string Profile::ReportsDir() const { return JoinPath(Dir(), "reports"); }
std::string Profile::DebugDir() const { return JoinPath(Dir(), "debug"); }
std::string Profile::LogsDir() const { return JoinPath(Dir(), "logs"); }
std::string Profile::DBPath() const { return JoinPath(Dir(), "jobs.sqlite3"); }

std::string Profile::ResumePath() const {
  // Only a plain file name inside the profile folder counts; a path could reach elsewhere.
  if (!plainFileName(user.resume)) return "";
  return JoinPath(Dir(), user.resume);
}

std::string Profile::DisplayName() const {
  // A label of blanks alone counts as none, and the id is shown instead.
  std::string l = TrimASCII(label);
  return l.empty() ? name : l;
}

int Profile::LinkedInCap() const { return linkedIn.dailyCap > 0 ? linkedIn.dailyCap : kDefaultLinkedInCap; }

// --- load and save ---

Profile Default() { return Profile{}; }

namespace {

// A profile file's text as Load reads it: every default, the file's values laid over them.
Result<Profile> fromFileText(const std::string& text) {
  // Starts from the defaults, so a key absent from the file keeps its default. If the overlay
  // fails, the half-changed copy is thrown away.
  Profile p = Default();
  auto doc = parseYaml(text);
  Error err = doc ? detail::OverlayProfile(p, *doc, detail::Format::Yaml) : doc.error();
  if (err) return fail(err);
  return p;
}

// Why a profile's folder that CheckFolder refused cannot be used, naming no path (a link's
// target neither); the cause keeps the full text.
Error folderRefusal(const std::string& dir, const Error& cause) {
  // Repeats the check on both folders under neutral names to learn which one is at fault. The part
  // of the message from ": it points to " on is cut; without that part, find gives npos and substr
  // keeps the whole message.
  for (const auto& [path, shown] :
       {std::pair<std::string, const char*>{ProfilesDir(), "the profiles folder"}, {dir, "its folder"}}) {
    if (Error e = RealDir(path, shown)) {
      const std::string& m = e.message();
      return Error(m.substr(0, m.find(": it points to ")), cause);
    }
  }
  // Reached when neither folder fails the second time, for example because it changed in between.
  return Error("its folder cannot be used", cause);
}

}  // namespace

// Both refusals in Save carry this as their cause, so a caller can tell them from disk errors
// without reading the message.
const Error& ErrUnreadableProfile() {
  static const Error e = Error::Sentinel("the profile would not read back");
  return e;
}

Result<Profile> Load(const std::string& id) {
  // Must come before the id is joined into a path: the pattern allows no slash and no dot, so the
  // id cannot name a folder elsewhere.
  if (!ValidName(id)) return fail("invalid profile name " + Quoted(id));
  const std::string dir = JoinPath(ProfilesDir(), id);
  // Only an absent folder or file is "not found"; any other failure is told as it is, naming no
  // path: the page shows it as it is.
  auto notFound = [&] { return fail("profile " + Quoted(id) + " not found"); };
  auto refused = [&](const Error& e) { return fail(Error("profile " + Quoted(id) + ": " + e.message(), e)); };
  if (Error e = CheckFolder(dir)) {
    if (e.is(ErrNoEntry())) return notFound();
    return refused(folderRefusal(dir, e));
  }
  const std::string file = JoinPath(dir, kFileName);
  auto text = ReadFile(file, kMaxProfileFile);
  if (!text) {
    if (text.error().is(ErrNoEntry())) return notFound();
    // The full path in the message is swapped for the bare file name, while the original error
    // stays as the cause.
    return refused(Error(ReplaceAll(text.error().message(), file, kFileName), text.error()));
  }
  auto p = fromFileText(*text);
  if (!p) return refused(p.error());
  // Name and folder come from the id that was asked for, set after the overlay so that nothing in
  // the file decides them.
  p->name = id;
  p->dir = dir;
  if (p->linkedIn.dailyCap <= 0) p->linkedIn.dailyCap = kDefaultLinkedInCap;
  // Run on each load, so the notice days count from today and not from the day of the last save.
  p->ApplyDerived(Now());
  return p;
}

// The order matters: name, encoding, size and read-back are all settled before any folder is made,
// so a refused profile leaves the disk as it was.
Error Profile::Save() {
  if (!ValidName(name)) return Error("invalid profile name " + Quoted(name));
  std::string file;
  try {
    YAML::Emitter out;
    out.SetNullFormat(YAML::LowerNull);
    emitYaml(out, detail::EncodeProfile(*this, detail::Format::Yaml));
    // The emitter records most errors in its state and does not throw, so it has to be asked
    // before its text is used.
    if (!out.good()) return Error("could not encode the profile: " + out.GetLastError());
    file = kHeader + std::string(out.c_str()) + "\n";
  } catch (const std::exception& e) {
    return Error(std::string("could not encode the profile: ") + e.what());
  }
  // What Load would refuse is never written, and nothing is made for it.
  if (file.size() > kMaxProfileFile)
    return Error("the profile would be larger than " + SizeText(kMaxProfileFile) +
                     ", more than a profile may hold, so it was not saved",
                 ErrUnreadableProfile());
  // Uses the same function as Load, so the two cannot disagree about what is readable. The parsed
  // copy is discarded.
  if (auto back = fromFileText(file); !back)
    return Error("the profile would not read back (" + back.error().message() + "), so it was not saved",
                 ErrUnreadableProfile());

  // Fixes the folder on the object, so this profile keeps its place from now on, even if a later
  // step here fails.
  if (dir.empty()) dir = Dir();
  // The data folder is made private before anything is made inside it; a failure to make it
  // shows in the folder's own making below.
  if (StartsWith(Dir(), ProfilesDir() + "/")) (void)MakeHome();
  if (auto err = MakeFolder(Dir(), 0755)) return err;
  return WriteFileAtomic(JoinPath(Dir(), kFileName), file, 0644);
}

// --- ids ---

std::string NewID(const std::string& displayName) {
  // Traced: "Data Jobs (2)" becomes "data-jobs--2-", the double dash collapses to give
  // "data-jobs-2-", and trimming leaves "data-jobs-2".
  std::string base;
  for (char c : TrimASCII(displayName)) {
    if (c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))
      base += c;
    else if (c >= 'A' && c <= 'Z')
      base += static_cast<char>(c - 'A' + 'a');
    else
      base += '-';  // every byte of a non-ASCII character; the runs collapse below
  }
  while (base.find("--") != std::string::npos) base = ReplaceAll(base, "--", "-");
  // Cut before trimming, because the cut itself can leave a dash at the end.
  if (base.size() > static_cast<size_t>(kIDMax)) base.resize(kIDMax);
  auto trimDashes = [](std::string s) {
    size_t b = s.find_first_not_of('-');
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of('-');
    return s.substr(b, e - b + 1);
  };
  base = trimDashes(base);
  // A name made only of signs or non-ASCII letters has nothing left by now.
  if (base.empty()) base = "user";

  // Compared in lower case, since existing ids may hold capitals and some file systems treat "Ana"
  // and "ana" as one. Every entry counts, even one that is not a profile; a folder that cannot be
  // read counts as empty.
  std::set<std::string> taken;
  std::error_code ec;
  fs::directory_iterator it(ProfilesDir(), ec);
  if (!ec) {
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      taken.insert(ToLowerASCII(it->path().filename().string()));
    }
  }

  std::string cand = base;
  // The first clash gives "-2". Each round starts again from base, so suffixes do not pile up.
  for (int n = 2; taken.count(ToLowerASCII(cand)); ++n) {
    // The number goes on a base cut short enough that the id stays within 40 characters.
    std::string suffix = fmt::format("-{}", n);
    // With a base of 40 characters, "-2" leaves room for 38 and "-10" for 37. The trim below then
    // avoids a double dash before the number.
    std::string cut = base.substr(0, std::min(base.size(), kIDMax - suffix.size()));
    cut = trimDashes(cut);
    if (cut.empty()) cut = "user";
    cand = cut + suffix;
  }
  // The id is not reserved: until a folder of that name exists, another call with the same name
  // returns the same id.
  return cand;
}

// --- dates and derived values ---

std::optional<TimePoint> ParseDate(const std::string& text) {
  const std::string t = TrimASCII(text);
  for (const auto& l : dateLayouts()) {
    std::string g[3];
    if (!RE2::FullMatch(t, l->re, &g[0], &g[1], &g[2])) continue;
    // Captures count from 1 and g from 0. The patterns let through at most four digits here, so
    // the parsed numbers are present and fit an int.
    int year = static_cast<int>(*ParseWholeInt(g[l->year - 1]));
    int day = static_cast<int>(*ParseWholeInt(g[l->day - 1]));
    int month =
        l->monthName ? monthNumber(g[l->month - 1]) : static_cast<int>(*ParseWholeInt(g[l->month - 1]));
    // A match that is no real date moves on to the next layout. 03/25/2026 has month 25 in every
    // layout that fits it, so the result is empty.
    if (month == 0 || !ValidDate(year, month, day)) continue;
    return FromLocal(year, month, day);
  }
  return std::nullopt;
}

void Profile::ApplyDerived(TimePoint now) {
  // Without a notice being served, or with a date that cannot be read, the stored notice days are
  // left untouched.
  if (!user.servingNotice) return;
  auto date = ParseDate(user.lastWorkingDay);
  if (!date) return;
  // Rewrites the date in one form whatever way it was typed; the file changes only at the next
  // Save.
  user.lastWorkingDay = DateText(*date);
  LocalTime l = ToLocal(now);
  // Midnight today, local time like the parsed date, so the time of day does not affect the count.
  TimePoint today = FromLocal(l.year, l.month, l.day);
  // Rounded, not cut: across a daylight-saving change two midnights are 23 or 25 hours apart.
  double hours = std::chrono::duration<double, std::ratio<3600>>(*date - today).count();
  // Ten days across a spring change are 239 hours, or 9.96 days, which rounds to 10 where cutting
  // would give 9.
  long days = std::lround(hours / 24);
  // A date already past gives 0, which still counts as an answer in MissingFields.
  user.noticePeriodDays = days < 0 ? 0 : static_cast<int>(days);
}

std::vector<std::string> CityLocations(const std::string& city) {
  std::string c = ToLowerASCII(TrimASCII(city));
  if (c.empty()) return {};
  const auto& table = cityTable();
  if (auto it = table.find(c); it != table.end()) return it->second;
  std::vector<std::string> words;
  std::string word;
  // The added blank ends the last word. A city outside the table gets one blank between words and
  // a capital on each: "new  TOWN" gives "New Town". A word starting with a non-ASCII byte keeps
  // it as it is.
  for (char ch : c + " ") {
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f') {
      if (!word.empty()) {
        if (word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
        words.push_back(word);
        word.clear();
      }
    } else {
      word += ch;
    }
  }
  return {Join(words, " ")};
}

bool Profile::SeedLocations() {
  // Locations already chosen are never replaced. True means the profile was changed and still has
  // to be saved.
  if (!search.locations.empty()) return false;
  auto cities = CityLocations(user.currentCity);
  if (cities.empty()) return false;
  search.locations = std::move(cities);
  return true;
}

// Halves and rounds down: 5 years give 2, 1 year gives 0.
int AcceptExpFloor(int years) { return years > 0 ? years / 2 : 0; }

// Keeps the three values in step: 5 years accept jobs asking for 2 to 9. Setting experienceYears
// directly would leave the old range in place.
void SetSearchYears(Search& search, int years) {
  search.experienceYears = years;
  search.acceptExpMin = AcceptExpFloor(years);
  search.acceptExpMax = years + 4;
}

// --- checks ---

std::vector<std::string> Profile::MissingFields() const {
  // LiveBlockers makes the same tests in words for people, with the locations covered by Problems,
  // so a change to a rule here belongs there too.
  std::vector<std::string> out;
  if (TrimASCII(user.name).empty()) out.push_back("user.name");
  if (user.experienceYears <= 0) out.push_back("user.experience_years");
  // Only an absent value is missing; 0 days means available at once.
  if (!user.noticePeriodDays) out.push_back("user.notice_period_days");
  if (user.servingNotice && TrimASCII(user.lastWorkingDay).empty()) out.push_back("user.last_working_day");
  // A current pay of 0 is accepted, while the expected pay must be above 0.
  if (!user.currentCTC) out.push_back("user.current_ctc_lpa");
  if (!user.expectedCTC || *user.expectedCTC <= 0) out.push_back("user.expected_ctc_lpa");
  if (TrimASCII(user.currentCity).empty()) out.push_back("user.current_city");
  if (search.locations.empty()) out.push_back("search.locations");
  if (!user.reviewed) out.push_back("user.reviewed");
  return out;
}

std::vector<std::string> Profile::Problems() const {
  std::vector<std::string> out;
  if (search.stacks.empty())
    out.push_back("Add at least one job type (stack)");
  else if (search.ActiveStacks().empty())
    out.push_back("Switch on at least one job type");
  for (size_t i = 0; i < search.stacks.size(); ++i) {
    const Stack& s = search.stacks[i];
    // A job type that is switched off may be incomplete; an active one needs both lists filled.
    if (s.disabled || (!s.queries.empty() && !s.keywords.empty())) continue;
    out.push_back(fmt::format("Job type {} ({}) needs search keywords and match keywords", i + 1, s.name));
  }
  if (search.locations.empty())
    out.push_back(
        "Add the cities you want to work in - with none, every job loses the 15 location points and "
        "almost nothing reaches your score cutoff");
  double sum = scoring.weights.Sum();
  // Allows for rounding in the weights. The limits also suit the message, which shows no decimals:
  // a refused 99.4 reads as 99 and 100.6 as 101, never as 100.
  if (sum < 99.5 || sum > 100.5)
    out.push_back(fmt::format("Score weights must add up to 100 (now {:.0f})", sum));
  return out;
}

std::vector<std::string> Profile::LiveBlockers() const {
  // Starts from the setup problems, so an empty result means that both the search setup and the
  // personal answers are complete.
  std::vector<std::string> out = Problems();
  if (TrimASCII(user.name).empty()) out.push_back("Your name");
  if (user.experienceYears <= 0) out.push_back("Total experience");
  if (!user.noticePeriodDays) out.push_back("Notice period");
  if (user.servingNotice && TrimASCII(user.lastWorkingDay).empty()) out.push_back("Last working day");
  if (!user.currentCTC) out.push_back("Current CTC");
  if (!user.expectedCTC || *user.expectedCTC <= 0) out.push_back("Expected CTC");
  if (TrimASCII(user.currentCity).empty()) out.push_back("Current city");
  // A skill listed with 0 years does not count; one skill above 0 is enough.
  bool anyYears = std::any_of(answers.skillYears.begin(), answers.skillYears.end(),
                              [](const auto& kv) { return kv.second > 0; });
  if (!anyYears) out.push_back("Years of experience for at least your main skills");
  if (!user.reviewed) out.push_back("Tick \"I confirm these answers are accurate\"");
  return out;
}

}  // namespace quorvel::config
