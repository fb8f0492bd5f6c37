// What other programs and users can put in the data folder or in a request, tried over real
// sockets: profiles that cannot be loaded, report names with control bytes, symbolic links and
// FIFOs among the reports and profile files, and the data folder's own mode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "base/files.h"
#include "base/text.h"
#include "config/profile.h"
#include "support/time_bound.h"
#include "ui/profile_fixture.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class OutsideFiles : public ProfileServerTest {
 protected:
  // A reply that is not a JSON object gives its raw body, so a failed comparison shows what the
  // server really sent.
  static std::string err(const Reply& r) { return r.json.is_object() ? r.json.value("error", "") : r.body; }
  // stat() also reports the file type in st_mode; the mask leaves the permission bits with setuid,
  // setgid and sticky. If stat() fails the test is marked failed and the zeroed struct makes the
  // result 0.
  static mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
};

TEST_F(OutsideFiles, EveryProfileRouteLoadsTheProfileFirst) {
  // The AI progress alone reads no profile: it answers the record of the id as it stands.
  const std::pair<const char*, const char*> routes[] = {
      {"GET", ""},
      {"GET", "/suggest-stacks"},
      {"POST", "/suggest-stack"},
      {"POST", "/skill-years"},
      {"PUT", ""},
      {"POST", "/resume"},
      {"POST", "/login"},
      {"POST", "/linkedin/login"},
      {"POST", "/import"},
      {"POST", "/push-naukri"},
      {"POST", "/connect-from"},
      {"POST", "/run"},
      {"POST", "/autorun"},
      {"GET", "/reports"},
      {"GET", "/unanswered"},
      {"POST", "/answer"},
      {"POST", "/dismiss"},
      {"GET", "/answers"},
      {"POST", "/answers"},
      {"GET", "/sitelogin"},
      {"POST", "/sitelogin"},
      {"DELETE", "/sitelogin"},
      {"POST", "/schedule"},
      {"POST", "/open-job"},
      {"POST", "/reapply"},
      {"GET", "/needs-you"},
      {"POST", "/mark-job"},
      {"POST", "/mark-jobs"},
      {"GET", "/done-by-user"},
      {"POST", "/find-links"},
      {"GET", "/close-calls"},
      {"GET", "/footprint"},
      {"GET", "/keyword-seen"},
  };
  // One body goes with every route, whatever fields that route reads: the profile's 404 must come
  // ahead of any complaint about the body.
  const std::string body = R"({"question":"Notice Period?","job_id":"123456789","portal":"naukri"})";
  for (const auto& [method, tail] : routes) {
    // "nobody" is a well-formed name with no profile behind it; "bad%20id" is refused for the name
    // itself, and its message quotes the decoded form, with the blank.
    for (const auto& [id, message] :
         {std::pair<std::string, std::string>{"nobody", "profile \"nobody\" not found"},
          {"bad%20id", "invalid profile name \"bad id\""}}) {
      const std::string path = "/api/profile/" + id + tail;
      Reply r = call(method, path, body);
      EXPECT_EQ(r.status, 404) << method << " " << path;
      EXPECT_EQ(err(r), message) << method << " " << path;
    }
  }
  // Report pages are served outside /api/profile, so they are tried on their own. The file does
  // not exist either; the message shows that the profile was looked up first.
  Reply report = get("/reports/nobody/r.html");
  EXPECT_EQ(report.status, 404);
  EXPECT_EQ(err(report), "profile \"nobody\" not found");
}

// A decoded "notes.txt\0.csv" ends in an allowed extension, yet a C file call stops at the NUL and
// would open notes.txt. Such names must therefore be refused before any file is touched.
TEST_F(OutsideFiles, ReportNamesWithControlBytesAreRefused) {
  const std::string dir = s.profile.Folder("reports").value();
  // The files that the shortened names would reach do exist, so a name cut at its NUL would return
  // real content and be caught by the body check below.
  ASSERT_FALSE(WriteFileAtomic(dir + "/x.html", "<html><body>report</body></html>"));
  ASSERT_FALSE(WriteFileAtomic(dir + "/notes.txt", "private notes"));
  ASSERT_FALSE(WriteFileAtomic(dir + "/r.csv", "a,b\n"));
  for (const std::string file : {"notes.txt%00.csv", "x.html%00.csv", "x.html%00.html", "r%01.csv",
                                 "x%0A.html", "x%7F.html", "%00r.csv"}) {
    Reply r = get("/reports/cand/" + file);
    EXPECT_EQ(r.status, 400) << file;
    EXPECT_EQ(err(r), "bad file") << file;
    EXPECT_FALSE(Contains(r.body, "private") || Contains(r.body, "report")) << file;
  }
  // The same files under their plain names are still served, so the refusals above come from the
  // control bytes and not from a missing file.
  EXPECT_EQ(get("/reports/cand/x.html").status, 200);
  EXPECT_EQ(get("/reports/cand/r.csv").body, "a,b\n");
}

TEST_F(OutsideFiles, ReportsThatAreNotRegularFilesAreNeitherListedNorServed) {
  const std::string dir = s.profile.Folder("reports").value();
  // The one regular file of the folder, and so the only row the listing may hold.
  ASSERT_FALSE(WriteFileAtomic(dir + "/2026-03-01_0900.html", "<html><body>mine</body></html>"));
  fs::create_symlink("/etc/passwd", dir + "/2026-03-02_0900.html");
  fs::create_symlink("/etc/passwd", dir + "/2026-03-02_0900.csv");
  // This link points to a genuine report in the same folder and is refused all the same: what
  // counts is the entry itself, not where it leads.
  fs::create_symlink(dir + "/2026-03-01_0900.html", dir + "/2026-03-03_0900.html");
  // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here; a
  // plain open would hang the request.
  ASSERT_EQ(::mkfifo((dir + "/2026-03-04_0900.html").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir + "/2026-03-04_0900.csv").c_str(), 0600), 0);
  fs::create_directory(dir + "/2026-03-05_0900.html");

  Reply list = get("/api/profile/cand/reports");
  EXPECT_EQ(list.json, Json::parse(R"([{"file":"2026-03-01_0900.html","test":false}])")) << list.body;

  // One clock covers all six requests below, the FIFOs among them.
  const auto t0 = std::chrono::steady_clock::now();
  for (const std::string file :
       {"2026-03-02_0900.html", "2026-03-03_0900.html", "2026-03-04_0900.html", "2026-03-05_0900.html"}) {
    Reply r = get("/reports/cand/" + file);
    EXPECT_EQ(r.status, 404) << file;
    EXPECT_EQ(err(r), "report not found") << file;
  }
  // A missing CSV is answered with a plain text 404, where a missing HTML report gives a JSON
  // error.
  for (const std::string file : {"2026-03-02_0900.csv", "2026-03-04_0900.csv"}) {
    Reply r = get("/reports/cand/" + file);
    EXPECT_EQ(r.status, 404) << file;
    EXPECT_EQ(r.body, "404 page not found\n") << file;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - t0, TimeBound(2s)) << "a FIFO is never waited on";
}

// Each of the three would stall or swell a plain read in its own way: the FIFO waits for a writer,
// /dev/zero never ends, and the large file would be taken into memory whole. The list must still
// come back, with the good profile intact.
TEST_F(OutsideFiles, AProfileFileThatCannotBeReadIsOneBrokenRow) {
  // A FIFO, a link to /dev/zero and a 100 MB file (sparse: no disk used) as profile.yaml.
  for (const std::string id : {"fifo", "zero", "huge"})
    ASSERT_FALSE(MakeDirs(config::ProfilesDir() + "/" + id));
  ASSERT_EQ(::mkfifo((config::ProfilesDir() + "/fifo/profile.yaml").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", config::ProfilesDir() + "/zero/profile.yaml");
  {
    int fd = ::open((config::ProfilesDir() + "/huge/profile.yaml").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Growing the file with ftruncate() sets its size without writing data: 100 << 20 is 104857600
    // bytes, far over the 4 MB limit.
    ASSERT_EQ(::ftruncate(fd, 100 << 20), 0);
    ::close(fd);
  }

  const auto t0 = std::chrono::steady_clock::now();
  Reply r = get("/api/profiles");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, TimeBound(1s));
  ASSERT_EQ(r.status, 200) << r.body;
  // The names come sorted, which puts the good profile at index 0 and lets the loop below take 1
  // to 3 as the broken ones.
  EXPECT_EQ(r.json["profiles"], Json::parse(R"(["cand","fifo","huge","zero"])"));
  ASSERT_EQ(r.json["users"].size(), 4u);
  EXPECT_EQ(r.json["users"][0]["person"], "Asha Rao") << r.json["users"][0];
  for (size_t i = 1; i < 4; ++i) {
    const Json& row = r.json["users"][i];
    const std::string id = row["name"];
    // The whole row is compared, so no field may be missing or added. The id stands in for the
    // label and the person, as neither can be read from the file, and the rest is empty, zero or
    // false.
    EXPECT_EQ(row, Json::parse(R"({"name":")" + id + R"(","label":")" + id + R"(","person":")" + id +
                               R"(","email":"","connected":false,"linkedin":false,"applied_today":0,)"
                               R"("last_run":"","problems":0,"running":false})"));
  }

  // Each is refused with its reason, not as missing.
  for (const auto& [id, why] : {std::pair<std::string, std::string>{"fifo", "not a regular file"},
                                {"zero", "not a regular file"},
                                {"huge", "larger than 4 MB"}}) {
    const auto t1 = std::chrono::steady_clock::now();
    // Asking for one profile reads its file on a path of its own, so the time limit is checked
    // again for each.
    Reply one = get("/api/profile/" + id);
    EXPECT_LT(std::chrono::steady_clock::now() - t1, TimeBound(1s)) << id;
    EXPECT_EQ(one.status, 404) << id;
    EXPECT_EQ(err(one), "profile \"" + id + "\": read profile.yaml: " + why) << id;
  }
}

TEST_F(OutsideFiles, TheDataFolderIsPrivateAndWhatItHoldsKeepsItsModes) {
  // Made 0700 when missing, parents too.
  const std::string home = tmp.sub("new/data");
  {
    // The variable is changed for this block only; config::Home() further down is asked after the
    // block has ended.
    EnvVar at("QUORV_HOME", home.c_str());
    Reply made = upload("/api/profiles", {{"name", "Eve", "", ""}});
    ASSERT_EQ(made.status, 200) << made.body;
    EXPECT_EQ(modeOf(home), 0700u);
    EXPECT_EQ(modeOf(tmp.sub("new")), 0700u);
    // The folder is named by the id in the reply, which need not equal the "Eve" that was sent.
    const std::string dir = home + "/profiles/" + made.json.value("name", "");
    // What lies inside keeps ordinary modes: with 0700 on the folder above, other users cannot
    // pass through it to reach them.
    EXPECT_EQ(modeOf(dir), 0755u);
    EXPECT_EQ(modeOf(dir + "/profile.yaml"), 0644u);
  }
  // An existing one of ours that others can read is tightened; what it holds stays as it was.
  const std::string ours = config::Home();
  ASSERT_EQ(::chmod(ours.c_str(), 0755), 0);
  // 0750 differs from both the 0700 of the data folder and the 0755 of a new profile folder, so a
  // change applied to everything below, in either direction, would show.
  ASSERT_EQ(::chmod(s.profile.dir.c_str(), 0750), 0);
  // Called directly, with the folder already there: it has to correct the mode of an existing
  // folder, not just create a missing one.
  ASSERT_FALSE(config::MakeHome());
  EXPECT_EQ(modeOf(ours), 0700u);
  EXPECT_EQ(modeOf(s.profile.dir), 0750u);
  EXPECT_EQ(modeOf(s.profile.dir + "/profile.yaml"), 0644u);
}

}  // namespace
}  // namespace quorvel::testing
