// The job-data endpoints over real HTTP against the scenario's real job store: the lists,
// marks and undo, re-apply and open-job refusals, the reports list and report serving (byte
// ranges, and a reports folder that is a link).
#include "ui/jobs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "base/text.h"
#include "support/temp_folder.h"
#include "ui/fixture.h"

namespace quorvel::testing {
namespace {

// The tests plant jobs straight in the scenario's store, and the running server reads the same
// store when asked, so a job put there shows up in the next request.
class Jobs : public ServerTest {
 protected:
  // The id goes into title and company too, which keeps planted jobs distinct. Status and reason
  // decide which list a job lands in and what text it gets.
  void put(const std::string& id, std::string_view status, std::string_view reason) {
    engine::DB db = s.Store();
    db.Record(fakes::Scenario::GoodJob(id, "Golang Engineer " + id, "Co" + id), status, reason);
  }
  // Some refusals are plain text instead of JSON; for those the whole body is the error.
  std::string err(const Reply& r) { return r.json.is_object() ? r.json.value("error", "") : r.body; }
  static std::vector<std::string> ids(const Json& list) {
    std::vector<std::string> out;
    for (const auto& j : list) out.push_back(j.value("id", ""));
    return out;
  }
};

TEST_F(Jobs, ListsMarksAndUndo) {
  // An empty list is "[]" with a newline, never null.
  EXPECT_EQ(get("/api/profile/cand/needs-you").body, "[]\n");
  EXPECT_EQ(get("/api/profile/nobody/needs-you").status, 404);
  put("100000001", "needs_manual", "company site - apply there");
  put("100000002", "skipped", "score 46.0 < 55");
  // A failed job belongs to neither list, so the exact id checks below also prove that it is left
  // out.
  put("100000003", "failed", "timeout");

  Reply ny = get("/api/profile/cand/needs-you");
  ASSERT_EQ(ny.status, 200);
  ASSERT_EQ(ids(ny.json), std::vector<std::string>{"100000001"});
  EXPECT_EQ(ny.json[0]["reason"], "company site - apply there");
  EXPECT_EQ(ny.json[0]["can_apply"], true);
  EXPECT_EQ(ny.json[0]["portal"], "naukri");
  Reply cc = get("/api/profile/cand/close-calls");
  ASSERT_EQ(ids(cc.json), std::vector<std::string>{"100000002"});
  // Built from the stored reason "score 46.0 < 55", so the format of that text matters to this
  // list.
  EXPECT_EQ(cc.json[0]["why"], "Score 46 - just under your cutoff of 55");
  EXPECT_EQ(cc.json[0]["kind"], "score");
  // Pins the names, order and kinds of the keys. Close calls have the same ones and add why and
  // kind at the end.
  EXPECT_EQ(shape(ny.body),
            "[{id:s,title:s,company:s,url:s,score:f,reason:s,when:s,can_apply:b,portal:s,company_url:s}]");
  EXPECT_EQ(shape(cc.body),
            "[{id:s,title:s,company:s,url:s,score:f,reason:s,when:s,can_apply:b,portal:s,company_url:s,why:s,"
            "kind:s}]");

  struct Case {
    std::string body;
    int status;
    std::string error;
  };
  // The order matters, since all cases share one store: the refusals must change nothing, "undo"
  // has to come while nothing is marked yet, and the one accepted mark is last.
  const std::vector<Case> cases = {
      {R"({"portal":"LinkedIn","job_id":"100000001","action":"applied"})", 400, "bad job"},
      {R"({"portal":"naukri","job_id":"../1","action":"applied"})", 400, "bad job"},
      {R"({"portal":"naukri",)", 400, "bad job"},
      {"not json", 400, "bad job"},
      {R"({"portal":"naukri","job_id":"999999999","action":"applied"})", 400, "job not found"},
      {R"({"portal":"naukri","job_id":"100000003","action":"applied"})", 400,
       "this job is not waiting for you"},
      {R"({"portal":"naukri","job_id":"100000001","action":"maybe"})", 400, "unknown action"},
      {R"({"portal":"naukri","job_id":"100000001","action":"undo"})", 400, "nothing to undo"},
      {R"({"portal":"naukri","job_id":"100000001","action":"applied"})", 200, ""},
  };
  for (const auto& c : cases) {
    Reply r = post("/api/profile/cand/mark-job", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    if (c.status == 200)
      EXPECT_EQ(r.json, Json::parse(R"({"ok":true})"));
    else
      EXPECT_EQ(err(r), c.error) << c.body;
  }
  // The mark moves the job from one list to the other and overwrites its reason.
  EXPECT_EQ(get("/api/profile/cand/needs-you").body, "[]\n");
  Reply done = get("/api/profile/cand/done-by-user");
  ASSERT_EQ(ids(done.json), std::vector<std::string>{"100000001"});
  EXPECT_EQ(done.json[0]["reason"], "by_user_applied");
  EXPECT_EQ(done.json[0]["can_apply"], false);

  // Undo restores the job with its old reason.
  EXPECT_EQ(post("/api/profile/cand/mark-job", R"({"portal":"naukri","job_id":"100000001","action":"undo"})")
                .status,
            200);
  // The mark had replaced the reason with by_user_applied, so undo can only pass this check if the
  // earlier text was kept somewhere.
  ny = get("/api/profile/cand/needs-you");
  ASSERT_EQ(ids(ny.json), std::vector<std::string>{"100000001"});
  EXPECT_EQ(ny.json[0]["reason"], "company site - apply there");
  EXPECT_EQ(get("/api/profile/cand/done-by-user").body, "[]\n");
}

TEST_F(Jobs, MarkJobsCountsAndLogs) {
  put("100000002", "skipped", "score 46.0 < 55");
  std::string many = R"({"portal":"naukri","action":"remove","ids":[)";
  // 501 entries of one and the same id: the limit counts entries, not different jobs.
  for (int i = 0; i < 501; ++i) many += std::string(i ? "," : "") + "\"100000002\"";
  many += "]}";
  Reply r = post("/api/profile/cand/mark-jobs", many);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(err(r), "too many jobs at once");
  // A list that is too long is refused as a whole; the job in it keeps its status.
  EXPECT_EQ(s.Store().StatusOf("naukri", "100000002"), "skipped");

  // An empty list, a portal name in the wrong case and broken JSON all get the same answer.
  for (const char* bad :
       {R"({"portal":"naukri","action":"remove","ids":[]})",
        R"({"portal":"Naukri","action":"remove","ids":["100000002"]})", R"({"ids":["1"],)"}) {
    Reply b = post("/api/profile/cand/mark-jobs", bad);
    EXPECT_EQ(b.status, 400) << bad;
    EXPECT_EQ(err(b), "bad list") << bad;
  }

  r = post("/api/profile/cand/mark-jobs",
           R"({"portal":"naukri","action":"remove","ids":["100000002","bad id!","123456789"]})");
  ASSERT_EQ(r.status, 200) << r.body;
  // Ids are handled one by one: the skipped job is cleared, while the malformed id and the unknown
  // job count as failed without spoiling the reply's 200.
  EXPECT_EQ(r.json, Json::parse(R"({"ok":true,"done":1,"failed":2})"));
  EXPECT_EQ(s.Store().StatusOf("naukri", "100000002"), "by_user_removed");
  // The line counts the one job that was cleared, not the three that were asked for, and has to
  // reach both the activity and the log on disk.
  const std::string line = "You cleared 1 close call(s) from the naukri list (remove)";
  EXPECT_TRUE(hasLine(poll(), line));
  std::string logs;
  for (const auto& e : std::filesystem::directory_iterator(s.profile.LogsDir()))
    if (auto t = ReadFile(e.path().string())) logs += *t;
  EXPECT_TRUE(Contains(logs, line)) << logs;
}

TEST_F(Jobs, OpenJobAndReapply) {
  // The host must match exactly. Refused here are plain http, capitals in the host, the right name
  // before an @ or in the query, a longer host name, linkedin.com without www, and an address
  // without a scheme.
  for (const char* url :
       {"http://www.naukri.com/job-listings-x-100000001", "https://WWW.naukri.com/x",
        "https://www.naukri.com@evil.example/x", "https://evil.example/?www.naukri.com",
        "https://www.naukri.com.evil.example/", "https://linkedin.com/jobs/view/1", "www.naukri.com", ""}) {
    Reply r = post("/api/profile/cand/open-job", DumpJson(Json{{"url", url}}));
    EXPECT_EQ(r.status, 400) << url;
    EXPECT_EQ(err(r), "only Naukri or LinkedIn job links") << url;
  }
  // An accepted address comes back unchanged, with its port, query and fragment. naukri.com passes
  // without www, unlike linkedin.com above.
  EXPECT_EQ(ui::jobAddress("https://naukri.com:443/a?b#c"), "https://naukri.com:443/a?b#c");
  EXPECT_EQ(ui::jobAddress("https://www.linkedin.com"), "https://www.linkedin.com");

  for (const char* body : {R"({"job_id":""})", R"({"job_id":"1 2"})", "{"}) {
    Reply r = post("/api/profile/cand/reapply", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(err(r), "bad job id") << body;
  }

  // While any task runs: open-job and re-apply are refused as busy.
  auto g = holdAt(*s.portal, "search");
  ASSERT_EQ(post("/api/profile/cand/run", R"({"dry_run":true})").status, 200);
  // Once the gate reports an arrival the run is inside its search and stays there, so both
  // requests below are certain to meet a running task.
  ASSERT_TRUE(g->arrived());
  Reply o =
      post("/api/profile/cand/open-job", R"({"url":"https://www.naukri.com/job-listings-x-100000001"})");
  EXPECT_EQ(o.status, 409);
  EXPECT_EQ(err(o), "A run is using the Naukri browser right now. Open this job after it finishes.");
  Reply busy = post("/api/profile/cand/reapply", R"({"job_id":"100000001"})");
  EXPECT_EQ(busy.status, 409);
  EXPECT_FALSE(err(busy).empty());
  // Has to come before waitIdle(): the held run cannot end until the gate opens.
  g->open();
  ASSERT_TRUE(waitIdle());

  // A re-apply is a live run of that one job on the portal the store records for it.
  put("100000001", "needs_manual", "company site - apply there");
  Reply ok = post("/api/profile/cand/reapply", R"({"job_id":"100000001"})");
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.json, Json::parse(R"({"ok":true})"));
  // A re-apply shows up in the activity as an ordinary run.
  EXPECT_EQ(poll()["kind"], "run");
  ASSERT_TRUE(waitIdle());
  // The portal factory appends to `opened` under this lock while a run is being set up. The dry
  // run's entry came earlier, so the last one belongs to the re-apply.
  std::lock_guard lk(mu);
  EXPECT_EQ(opened.back(), "naukri");
}

TEST_F(Jobs, ReportsListAndServe) {
  const std::string dir = s.profile.ReportsDir();
  EXPECT_EQ(get("/api/profile/cand/reports").body, "[]\n");  // made when missing
  ASSERT_TRUE(IsDir(dir));
  // A lambda without a result, because ASSERT_ macros can only be used where the function returns
  // void.
  auto write = [&](const std::string& path, const std::string& text) {
    ASSERT_FALSE(WriteFileAtomic(path, text));
  };
  for (int i = 0; i < 75; ++i) {
    char name[64];
    // Names grow with i. For i = 74 the day is 1 + 74 / 24 = 4, the hour 74 % 24 = 2 and the
    // minute 74 % 60 = 14, giving 2026-03-04_0214_test.html.
    std::snprintf(name, sizeof name, "2026-03-%02d_%02d%02d%s.html", 1 + i / 24, i % 24, i % 60,
                  i == 74 ? "_test" : "");
    write(JoinPath(dir, name), "<html><body>r</body></html>");
  }
  // These two names would sort ahead of all the others, so the check of the first entry shows that
  // neither the capital .HTML nor the .csv is listed.
  write(JoinPath(dir, "2099-01-01_0000.HTML"), "upper");
  write(JoinPath(dir, "2099-01-01_0000.csv"), "a,b\n1,2\n");
  Reply l = get("/api/profile/cand/reports");
  // The list stops at 60 names, largest first. Of 75 the entries i = 74 down to 15 remain, and i =
  // 15 is 2026-03-01_1515.html.
  ASSERT_EQ(l.json.size(), 60u);
  EXPECT_EQ(l.json[0], Json::parse(R"({"file":"2026-03-04_0214_test.html","test":true})"));
  EXPECT_EQ(l.json[1]["test"], false);
  EXPECT_EQ(l.json[59]["file"], "2026-03-01_1515.html");  // the 15 smallest names left out
  for (size_t i = 1; i < l.json.size(); ++i)
    EXPECT_GT(l.json[i - 1]["file"].get<std::string>(), l.json[i]["file"].get<std::string>());

  // Two closing body tags in different case: the script belongs before the second, so after
  // "tail".
  write(JoinPath(dir, "r.html"), "<html><BODY><h2>Needs you</h2></body>tail</BODY></html>");
  Reply page = get("/reports/cand/r.html");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.headers.find("Content-Type")->second, "text/html; charset=utf-8");
  const size_t script = page.body.find("<script>");
  ASSERT_NE(script, std::string::npos);
  EXPECT_EQ(page.body.substr(page.body.size() - 14), "</BODY></html>");
  EXPECT_LT(page.body.find("tail"), script);
  EXPECT_TRUE(Contains(page.body, "\"Re-apply\""));
  // The script goes in before the last closing body tag, read from the page's end in blocks:
  // far from the end, across a block's edge, or at the end of a page without one.
  const std::string scriptText = [&] {
    // A page without a closing tag gets the script at its end. Taking off the one byte "x" leaves
    // the exact script text, the yardstick for the pages below.
    write(JoinPath(dir, "bare.html"), "x");
    std::string b = get("/reports/cand/bare.html").body;
    EXPECT_TRUE(StartsWith(b, "x<script>")) << b.substr(0, 20);
    return b.substr(1);
  }();
  struct Placed {
    std::string page;
    size_t at;
  };
  // Longer than three blocks of 65,536 bytes, so the search for the tag has to go back over
  // several of them.
  const std::string filler(200000, 'f');
  // Each page comes with the offset where the script must start. In the second the tag starts 7 +
  // 65532 = 65539 bytes from the end, so its first 3 bytes fall in one block and the other 4 in
  // the next. The third has an earlier closing tag that must not be chosen.
  const std::vector<Placed> placed = {
      {"<body>" + filler + "</Body>" + filler, 6 + filler.size()},
      {std::string(1000, 'f') + "</body>" + std::string(65532, 'f'), 1000},  // 3 bytes before an edge
      {"<body></body>" + std::string(65536 - 3, 'f') + "</BODY>", 13 + 65536 - 3},
      {filler, filler.size()},
  };
  for (const auto& c : placed) {
    write(JoinPath(dir, "big.html"), c.page);
    Reply big = get("/reports/cand/big.html");
    ASSERT_EQ(big.status, 200);
    EXPECT_EQ(big.body.size(), c.page.size() + scriptText.size());
    EXPECT_EQ(big.body.find("<script>"), c.at);
    // Compared with == inside EXPECT_TRUE, so a failure does not print hundreds of kilobytes.
    EXPECT_TRUE(big.body.substr(c.at, scriptText.size()) == scriptText);
    // With the script cut out again the page must equal the stored file byte for byte.
    EXPECT_TRUE(big.body.substr(0, c.at) + big.body.substr(c.at + scriptText.size()) == c.page);
  }

  // A secret beside the reports folder is never reached.
  write(JoinPath(s.profile.ReportsDir() + "/..", "secret.html"), "SECRET");
  struct Case {
    std::string file;
    int status;
    std::string error;
  };
  // %2F and %5C stand for a slash and a backslash. The first two names would lead to the planted
  // file if they were simply joined to the folder. An ending other than lower-case .html or .csv
  // gives 400, even for a name that climbs out of the folder. A missing .csv gets the plain-text
  // 404, a missing .html the JSON one.
  const std::vector<Case> cases = {
      {"..%2Fsecret.html", 404, "report not found"},
      {"..%2F..%2Fcand%2Fsecret.html", 404, "report not found"},
      {"%2E%2E%2Fprofile.json", 400, "bad file"},
      {"..%5Csecret.html", 404, "report not found"},
      {"2099-01-01_0000.HTML", 400, "bad file"},
      {"missing.html", 404, "report not found"},
      {"missing.csv", 404, "404 page not found\n"},
      {"notes.txt", 400, "bad file"},
  };
  for (const auto& c : cases) {
    Reply r = get("/reports/cand/" + c.file);
    EXPECT_EQ(r.status, c.status) << c.file;
    EXPECT_EQ(err(r), c.error) << c.file;
    EXPECT_FALSE(Contains(r.body, "SECRET")) << c.file;
  }

  Reply csv = get("/reports/cand/2099-01-01_0000.csv");
  EXPECT_EQ(csv.status, 200);
  EXPECT_EQ(csv.body, "a,b\n1,2\n");
  EXPECT_TRUE(StartsWith(csv.headers.find("Content-Type")->second, "text/csv"));
  // Both ends of a range count: bytes 4 to 6 are the "1,2" after the four bytes of "a,b" and its
  // newline.
  Reply part = call("GET", "/reports/cand/2099-01-01_0000.csv", "", {{"Range", "bytes=4-6"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "1,2");
}

// Only report files answer byte ranges; the page and the API answer whole.
TEST_F(Jobs, RangesOfReportFilesOnly) {
  // No request has made the folder yet, so the test does.
  ASSERT_FALSE(MakeDirs(s.profile.ReportsDir()));
  ASSERT_FALSE(WriteFileAtomic(JoinPath(s.profile.ReportsDir(), "r.csv"), "a,b\n1,2\n"));
  ASSERT_FALSE(WriteFileAtomic(JoinPath(s.profile.ReportsDir(), "r.html"), "<html><body>r</body></html>"));
  struct Case {
    std::string range;
    int status;
    std::string body, contentRange;
  };
  // The file has 8 bytes, numbered 0 to 7. "-3" means the last three, from 5 on; an end past the
  // file is cut to 7; a start at 8 lies outside and gives 416 with the size alone. A reversed
  // range or an unknown unit is ignored, and the whole file is sent.
  const Case cases[] = {
      {"", 200, "a,b\n1,2\n", ""},
      {"bytes=4-6", 206, "1,2", "bytes 4-6/8"},
      {"bytes=4-", 206, "1,2\n", "bytes 4-7/8"},
      {"bytes=-3", 206, ",2\n", "bytes 5-7/8"},
      {"bytes=6-100", 206, "2\n", "bytes 6-7/8"},
      {"bytes=8-", 416, "", "bytes */8"},
      {"bytes=0-1,4-5", 200, "a,b\n1,2\n", ""},  // several: the whole file
      {"bytes=3-1", 200, "a,b\n1,2\n", ""},
      {"items=0-1", 200, "a,b\n1,2\n", ""},
  };
  for (const auto& c : cases) {
    httplib::Headers h;
    if (!c.range.empty()) h.emplace("Range", c.range);
    Reply r = call("GET", "/reports/cand/r.csv", "", h);
    EXPECT_EQ(r.status, c.status) << c.range;
    EXPECT_EQ(r.body, c.body) << c.range;
    auto cr = r.headers.find("Content-Range");
    // A reply without the header compares as an empty text.
    EXPECT_EQ(cr == r.headers.end() ? "" : cr->second, c.contentRange) << c.range;
  }
  // The HTML report is here too, unlike the CSV one: with the script put in, its body is not the
  // stored file.
  for (const std::string& path : std::vector<std::string>{"/?t=" + srv->Token(), "/api/activity?since=0",
                                                          "/api/profiles", "/reports/cand/r.html"}) {
    Reply asked = call("GET", path, "", {{"Range", "bytes=0-1"}});
    EXPECT_EQ(asked.status, 200) << path;
    // More than the two bytes asked for, so the range was not applied.
    EXPECT_GT(asked.body.size(), 2u) << path;
    EXPECT_EQ(asked.headers.count("Content-Range"), 0u) << path;
  }
}

// A reports folder that is a link elsewhere is neither listed nor served, and says so.
TEST_F(Jobs, ALinkedReportsFolderIsRefused) {
  TempFolder elsewhere;
  ASSERT_FALSE(WriteFileAtomic(elsewhere.sub("2099-01-01_0000.html"), "<html><body>theirs</body></html>"));
  ASSERT_FALSE(WriteFileAtomic(elsewhere.sub("2099-01-01_0000.csv"), "theirs\n"));
  const std::string reports = s.profile.ReportsDir();
  // The name must be free before a link can be made there; remove_all does not mind if the folder
  // is missing.
  std::filesystem::remove_all(reports);
  std::filesystem::create_directory_symlink(elsewhere.path(), reports);
  for (const std::string path : {"/api/profile/cand/reports", "/reports/cand/2099-01-01_0000.html",
                                 "/reports/cand/2099-01-01_0000.csv"}) {
    Reply r = get(path);
    // A link is reported as an error of its own, not as an empty list or a missing report,
    // although the files asked for do exist behind it.
    EXPECT_EQ(r.status, 500) << path;
    EXPECT_FALSE(Contains(r.body, "theirs")) << path;
    // The message names the folder relative to the data folder but gives the link's target in
    // full. The CSV request gets it as JSON too.
    EXPECT_EQ(r.json.value("error", ""),
              "profiles/cand/reports is a link, not a folder: it points to " + elsewhere.path())
        << path;
  }
}

}  // namespace
}  // namespace quorvel::testing
