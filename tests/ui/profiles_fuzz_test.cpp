// The profile endpoints' bodies as outside input: random and mutated bodies (10,000 per
// endpoint, a fixed seed per endpoint so a failure repeats) get only the statuses the endpoints
// answer with, never a crash, and every profile still loads afterwards. Requests go through
// the web view's handler (the guard and the routes, without a network) for speed, and a share
// of them over loopback HTTP, through the socket's front.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "config/profile.h"
#include "ui/profile_fixture.h"

namespace quorvel::testing {
namespace {

// QV_FUZZ_BODIES sets another count for a longer or a quicker run.
const int kBodies = std::getenv("QV_FUZZ_BODIES") ? std::atoi(std::getenv("QV_FUZZ_BODIES")) : 10000;
// The choice is made by index and draws nothing from the generator: of 10,000 bodies, numbers 0,
// 40, 80 and so on, 250 in all, take the socket.
constexpr int kOverHTTP = 40;  // one body in this many goes over loopback

// Each test hands run() a maker of path, content type and body; run() passes the result to send(),
// checks and tallies the status, and calls allLoad() at intervals to see that the stored profiles
// survived.
class Fuzz : public ProfileServerTest {
 protected:
  // A request that got no HTTP answer has status -1 and the client's error text as its body. As -1
  // is in none of the allowed sets, run() reports it like any wrong status.
  struct Sent {
    int status = 0;
    std::string body;
  };
  Sent send(const std::string& method, const std::string& path, const std::string& contentType,
            const std::string& body, bool overHTTP) {
    if (overHTTP) {
      httplib::Client c("127.0.0.1", srv->Port());
      c.set_read_timeout(20, 0);
      httplib::Headers h = {{"X-Token", srv->Token()}};
      // Any method other than PUT goes out as POST on this path.
      auto r = method == "PUT" ? c.Put(path, h, body, contentType) : c.Post(path, h, body, contentType);
      if (!r) return {-1, httplib::to_string(r.error())};
      return {r->status, r->body};
    }
    // Made on first use and kept for the rest of the test. Body 0 goes over HTTP, so this happens
    // at body 1.
    if (!handler) handler = srv->AppHandler();
    window::Request rq{method, path, {{"Content-Type", contentType}}, body};
    window::Response rs = handler(rq);
    return {rs.status, rs.body};
  }

  // Runs `make` kBodies times; every answer must have one of `allowed` and a JSON error when
  // it refuses; every profile must load now and then and at the end.
  void run(const std::string& what, unsigned seed, const std::set<int>& allowed,
           const std::function<std::tuple<std::string, std::string, std::string>(std::mt19937&)>& make,
           const std::string& method = "POST") {
    // Makers must take their randomness from this generator alone, or the number printed with a
    // failure would not lead back to the same body.
    std::mt19937 rng(seed);
    std::map<int, int> seen;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBodies; ++i) {
      auto [path, type, body] = make(rng);
      Sent r = send(method, path, type, body, i % kOverHTTP == 0);
      ++seen[r.status];
      // ADD_FAILURE does not leave the function, so the return is what stops the run at the first
      // wrong status.
      if (!allowed.count(r.status)) {
        ADD_FAILURE() << what << " #" << i << ": status " << r.status << " " << r.body.substr(0, 300)
                      << "\nbody: " << Json(body.substr(0, 300)).dump();
        return;
      }
      if (r.status != 200) {
        // With exceptions off, text that is not JSON parses to a discarded value, which is no
        // object and so fails the next assertion instead of throwing.
        Json j = Json::parse(r.body, nullptr, false);
        ASSERT_TRUE(j.is_object() && j.contains("error")) << what << " #" << i << ": " << r.body;
      }
      // With 10,000 bodies this checks after numbers 0, 500 and so on to 9500, and after 9999, so
      // a profile that stopped loading is noticed at most 500 bodies later.
      if (i % 500 == 0 || i == kBodies - 1) allLoad(what);
    }
    std::string tally = " in " +
                        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - t0)
                                           .count()) +
                        " ms";
    for (auto [st, n] : seen) tally += " " + std::to_string(st) + ":" + std::to_string(n);
    std::printf("%s:%s\n", what.c_str(), tally.c_str());
    // Both kinds of answer were reached: the bodies are neither all broken nor all fine.
    EXPECT_GT(seen[200], 0) << what;
    // A status that never came reads as 0 through operator[]. A very small QV_FUZZ_BODIES can fail
    // here with nothing wrong in the server: a single body gives only one kind of answer.
    EXPECT_GT(seen[400], 0) << what;
  }

  // A failed assertion here ends only this call; run() goes on with the next body.
  void allLoad(const std::string& what) {
    for (const auto& id : config::ListProfiles()) {
      auto p = config::Load(id);
      ASSERT_TRUE(p) << what << ": " << p.error().message();
    }
  }

  // Defined further down, after uploadForm(), which it needs.
  void uploads(const std::string& what, unsigned seed, const std::string& path, bool withName);

  window::Handler handler;
};

// ---- mutations ----

std::string randomBytes(std::mt19937& rng, size_t n) {
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Fragments that mutateBytes() splices in at any byte, so they may land inside a string or a
// number. Beside plain values there are numbers past a type's range (18446744073709551616 is 2^64,
// one more than 64 unsigned bits hold), a lone surrogate, bytes that are not UTF-8, 2000 unclosed
// brackets for nesting depth and a long string.
const std::vector<std::string>& tokens() {
  static const std::vector<std::string> t = {"null",
                                             "true",
                                             "false",
                                             "0",
                                             "-1",
                                             "1e308",
                                             "-1e999",
                                             "18446744073709551616",
                                             "0.5",
                                             "\"\"",
                                             "\"x\"",
                                             "[]",
                                             "{}",
                                             "[null]",
                                             "{\"a\":1}",
                                             "\"\\u0000\"",
                                             "\"\\ud800\"",
                                             "\"\xff\xfe\"",
                                             "\"09:10\"",
                                             "\"../x\"",
                                             std::string(2000, '['),
                                             "\"" + std::string(5000, 'a') + "\"",
                                             "-0",
                                             "1.7976931348623157e309"};
  return t;
}

// Byte-level damage: flips, inserts, deletes, truncation, repeats.
std::string mutateBytes(std::mt19937& rng, std::string s) {
  int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    // Taken anew for each edit because the one before may have changed the length. The test for
    // empty avoids a modulo by zero, and position 0 is still valid for the inserts, the erase and
    // the resize below.
    size_t at = s.empty() ? 0 : rng() % s.size();
    switch (rng() % 6) {
      case 0:
        if (!s.empty()) s[at] = static_cast<char>(s[at] ^ (1u << (rng() % 8)));
        break;
      case 1:
        s.insert(at, randomBytes(rng, 1 + rng() % 8));
        break;
      case 2:
        // erase() stops at the end of the string, so a count that reaches past it is harmless.
        s.erase(at, 1 + rng() % 16);
        break;
      case 3:
        // Keeps the first `at` bytes: "abcd" with at = 2 becomes "ab", and at = 0 leaves nothing
        // for the next edit to work on.
        s.resize(at);
        break;
      case 4:
        s.insert(at, tokens()[rng() % tokens().size()]);
        break;
      default:
        if (!s.empty()) s.insert(at, s.substr(rng() % s.size(), 1 + rng() % 64));
    }
  }
  return s;
}

// A random value of any JSON kind.
Json randomValue(std::mt19937& rng, int depth = 0) {
  // From depth 3 on, only the five scalar kinds can be drawn, which ends the recursion: containers
  // nest at most three deep.
  switch (rng() % (depth > 2 ? 5 : 7)) {
    case 0:
      return nullptr;
    case 1:
      return rng() % 2 == 0;
    case 2:
      return static_cast<int>(rng() % 200) - 100;
    case 3:
      // The generator gives up to 4294967295, so this ranges from -100 to about 329.5, mostly with
      // a fraction.
      return (static_cast<double>(rng()) / 1e7) - 100;
    case 4: {
      // One of these is a byte that is not UTF-8, so a tree holding it cannot be dumped with the
      // library's default strict handling.
      static const std::vector<std::string> texts = {
          "", " ", "09:10", "7:5", "24:00", "Asha", "../../etc", "\xff", "Bengaluru", "naukri", "a\nb", "अ"};
      return texts[rng() % texts.size()];
    }
    case 5: {
      Json a = Json::array();
      for (unsigned i = 0, n = rng() % 4; i < n; ++i) a.push_back(randomValue(rng, depth + 1));
      return a;
    }
    default: {
      Json o = Json::object();
      for (unsigned i = 0, n = rng() % 3; i < n; ++i)
        o["k" + std::to_string(rng() % 5)] = randomValue(rng, depth + 1);
      return o;
    }
  }
}

// Structured damage: one member anywhere in the tree replaced, removed or added.
void mutateTree(std::mt19937& rng, Json& j, int depth = 0) {
  // Nothing to pick from: the value stays as it is. This also happens once earlier rounds have
  // removed the last member.
  if (!j.is_object() || j.empty()) return;
  auto it = j.begin();
  std::advance(it, rng() % j.size());
  // Goes down into a non-empty object two times in three, otherwise damages that member as a
  // whole. Arrays are not entered; they are only replaced or removed entire.
  if ((it->is_object() && !it->empty()) && depth < 4 && rng() % 3 != 0)
    return mutateTree(rng, *it, depth + 1);
  // A quarter of the draws remove the member, a quarter add one beside it (or overwrite an earlier
  // zz member), and half replace its value.
  switch (rng() % 4) {
    case 0:
      j.erase(it);
      break;
    case 1:
      j["zz" + std::to_string(rng() % 3)] = randomValue(rng);
      break;
    default:
      *it = randomValue(rng);
  }
}

// Writes the parts in order, each after its delimiter line, then the closing delimiter. An empty
// filename is left out, which makes the part a plain field. Nothing is escaped, so quotes or line
// breaks in a name would reach the server as they are.
std::string multipart(const std::string& boundary,
                      const std::vector<std::tuple<std::string, std::string, std::string>>& parts) {
  std::string out;
  for (const auto& [name, filename, content] : parts) {
    out += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
    if (!filename.empty()) out += "; filename=\"" + filename + "\"";
    out += "\r\n\r\n" + content + "\r\n";
  }
  return out + "--" + boundary + "--\r\n";
}

// A resume upload form: good or broken values in each slot, then often byte damage.
std::pair<std::string, std::string> uploadForm(std::mt19937& rng, bool withName) {
  // PDFs are read by a process of their own: few of them, so the run stays short.
  static const std::vector<std::string> names = {"cv.txt",  "CV.TXT",    "cv.docx", "cv.doc",     "cv",
                                                 "a/b.txt", "..\\x.txt", "",        "résumé.txt", "x.DOCX"};
  static const std::vector<std::string> labels = {"Asha", "",        " ",       std::string(41, 'x'),
                                                  "अ",    "Dev Ops", "\xff\xfe"};
  std::vector<std::tuple<std::string, std::string, std::string>> parts;
  if (withName) parts.emplace_back("name", "", labels[rng() % labels.size()]);
  std::string content = rng() % 4 == 0 ? randomBytes(rng, rng() % 64) : resumeText();
  // Half of the forms carry the resume as Base64 fields, seven sixteenths as a file part, and the
  // remaining sixteenth have no resume at all.
  if (rng() % 2) {
    std::string b64 = base64(content);
    if (rng() % 3 == 0) b64 = mutateBytes(rng, b64);
    // One draw in 50 gives the PDF name; the content is the same text or random bytes as for the
    // other names.
    parts.emplace_back("resume_name", "", rng() % 50 ? names[rng() % names.size()] : "cv.pdf");
    parts.emplace_back("resume_b64", "", b64);
  } else if (rng() % 8) {
    parts.emplace_back("resume", rng() % 50 ? names[rng() % names.size()] : "CV.PDF", content);
  }
  const std::string boundary = "qvb" + std::to_string(rng());
  std::string body = multipart(boundary, parts);
  // The damage can hit the delimiters too, while the content type below still names the undamaged
  // boundary.
  if (rng() % 3 == 0) body = mutateBytes(rng, body);
  std::string type = "multipart/form-data; boundary=" + boundary;
  if (rng() % 20 == 0) type = "application/json";
  return {type, body};
}

TEST_F(Fuzz, SaveProfileBodies) {
  // Taken once, before any save, so each body starts from the same valid profile whatever earlier
  // accepted bodies stored.
  const Json seed = pageCopy();
  ASSERT_TRUE(seed.is_object());
  const std::string text = seed.dump();
  run(
      "saveProfile", 1, {200, 400},
      [&](std::mt19937& rng) {
        std::string body;
        switch (rng() % 4) {
          case 0:
            body = mutateBytes(rng, text);
            break;
          case 1:
            body = randomBytes(rng, rng() % 200);
            break;
          default: {
            Json j = seed;
            for (unsigned i = 0, n = 1 + rng() % 3; i < n; ++i) mutateTree(rng, j);
            // The default handler throws on text that is not UTF-8, which randomValue() can put in
            // the tree; replace writes U+FFFD instead. Invalid bytes therefore reach the server
            // only from the two byte-level cases above.
            body = j.dump(-1, ' ', false, Json::error_handler_t::replace);
          }
        }
        return std::make_tuple(std::string("/api/profile/cand"), std::string("application/json"), body);
      },
      "PUT");
}

TEST_F(Fuzz, ScheduleBodies) {
  const std::string seed = R"({"enabled":true,"times":["09:10","18:40"]})";
  config::Profile blank = config::Default();
  blank.name = "blank";  // with live blockers
  ASSERT_FALSE(blank.Save());
  run("setSchedule", 2, {200, 400}, [&](std::mt19937& rng) {
    std::string body;
    if (rng() % 2) {
      body = mutateBytes(rng, seed);
    } else {
      // The shape is right and the entries of "times" are of any kind, so refusals come from the
      // values; one body in four then has its members damaged too.
      Json j = {{"enabled", rng() % 3 != 0}, {"times", Json::array()}};
      for (unsigned i = 0, n = rng() % 4; i < n; ++i) j["times"].push_back(randomValue(rng));
      if (rng() % 4 == 0) mutateTree(rng, j);
      body = j.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    return std::make_tuple(
        std::string(rng() % 2 ? "/api/profile/cand/schedule" : "/api/profile/blank/schedule"),
        std::string("application/json"), body);
  });
}

// One upload route; one form in kOverHTTP goes over the socket, the rest through the web view.
void Fuzz::uploads(const std::string& what, unsigned seed, const std::string& path, bool withName) {
  run(what, seed, {200, 400}, [&](std::mt19937& rng) {
    auto [type, body] = uploadForm(rng, withName);
    return std::make_tuple(path, type, body);
  });
  // No upload's temporary file stayed anywhere.
  for (const auto& id : config::ListProfiles())
    for (const char* ext : {".txt", ".pdf", ".docx"})
      EXPECT_FALSE(std::filesystem::exists(config::ProfilesDir() + "/" + id + "/resume.upload" + ext)) << id;
  // This is the folder that prepare() set as TMPDIR, so a temporary file left there by any request
  // of the run shows up here.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.sub("tmp")));
}

// Only this route's forms carry the name field. The seeds differ among the three routes, so each
// gets its own sequence of forms.
TEST_F(Fuzz, CreateProfileForms) { uploads("createProfile", 10, "/api/profiles", true); }
TEST_F(Fuzz, PeekResumeForms) { uploads("peekResume", 11, "/api/resume/peek", false); }
TEST_F(Fuzz, ReplaceResumeForms) { uploads("replaceResume", 12, "/api/profile/cand/resume", false); }

}  // namespace
}  // namespace quorvel::testing
