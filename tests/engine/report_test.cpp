// The run report: file names, the HTML page and the CSV file, written to a temp folder.
#include "engine/report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "support/temp_folder.h"

namespace quorvel::engine {
namespace {

// GoogleTest builds a new fixture for each test, so each has its own folder and an empty report.
// The run starts at 09:30 and the clock stands at 09:41, so a text shows which of the two times it
// was made from.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so no test writes to an empty
    // path.
    ASSERT_FALSE(dir_.empty());
    now_ = FromLocal(2026, 3, 5, 9, 41, 0);
    // The clock reads now_ through the fixture at each call, so changing now_ moves the time.
    SetClockForTest([this] { return now_; });
    r_.portal = "naukri";
    r_.profile = "Anita";
    r_.started = FromLocal(2026, 3, 5, 9, 30, 0);
  }
  // The clock function points into this fixture and must be taken out before the fixture is
  // destroyed, or a later call would read a dead object.
  void TearDown() override { SetClockForTest(nullptr); }

  static JobPtr job(std::string title, double score) {
    JobPtr j = NewJob();
    // The id copies the title before the next line moves it, so jobs with different titles also
    // have different ids.
    j->id = title;
    j->title = std::move(title);
    j->company = "Acme";
    j->url = "https://www.naukri.test/job/1";
    j->score = score;
    return j;
  }

  static size_t count(const std::string& s, const std::string& part) {
    size_t n = 0;
    for (size_t p = s.find(part); p != std::string::npos; p = s.find(part, p + 1)) ++n;
    return n;
  }

  // dir_ is set from tmp_, and members are built in the order they are declared, so tmp_ must stay
  // above it.
  quorvel::testing::TempFolder tmp_{"qv-report"};
  const std::string dir_ = tmp_.path();
  TimePoint now_;
  Report r_;
};

TEST_F(ReportTest, FileNames) {
  // The name holds the start of the run, not the clock's time. The portal is added only when it
  // isn't naukri, and "_test" comes last.
  EXPECT_EQ(r_.BaseName(), "2026-03-05_0930");
  r_.dryRun = true;
  EXPECT_EQ(r_.BaseName(), "2026-03-05_0930_test");
  r_.portal = "linkedin";
  EXPECT_EQ(r_.BaseName(), "2026-03-05_0930_linkedin_test");
  r_.dryRun = false;
  r_.started = FromLocal(2026, 11, 25, 18, 5, 59);
  // Seconds are cut and not rounded: 18:05:59 gives 1805.
  EXPECT_EQ(r_.BaseName(), "2026-11-25_1805_linkedin");

  r_.started = FromLocal(2026, 3, 5, 9, 30, 0);
  r_.dryRun = true;
  auto w = r_.Write(dir_);
  ASSERT_FALSE(w.err) << w.err.message();
  EXPECT_EQ(w.htmlPath, dir_ + "/2026-03-05_0930_linkedin_test.html");
  EXPECT_TRUE(FileExists(dir_ + "/2026-03-05_0930_linkedin_test.csv"));
  // Only the two files: the temporary ones were renamed into place.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()),
            2);
  struct stat st {};
  ASSERT_EQ(stat(w.htmlPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // The CSV is created 0666 less the umask, like any new file: never world-writable here.
  mode_t mask = umask(0);
  umask(mask);
  ASSERT_EQ(stat((dir_ + "/2026-03-05_0930_linkedin_test.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

// A second run in the same minute keeps the first run's files: its own name carries the
// seconds, keeps the same pattern for the reports list, and sorts before the first (newest
// first). Rewrites during the run keep the name the first write chose.
TEST_F(ReportTest, SecondRunInTheSameMinuteGetsItsOwnFiles) {
  r_.started = FromLocal(2026, 3, 5, 9, 30, 7);
  // The reports of this test are copied from r_, which is never written itself, so none of them
  // starts with a file name already chosen.
  Report first = r_;
  first.Add("applied", job("A", 70), "");
  ASSERT_FALSE(first.Write(dir_).err);
  // The same report writes over its own files, so the folder still holds two and no name with
  // seconds appears.
  ASSERT_FALSE(first.Write(dir_).err);  // an in-progress rewrite of the same run
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()),
            2);

  Report second = r_;
  second.started = FromLocal(2026, 3, 5, 9, 30, 41);
  second.Add("failed", job("B", 60), "");
  auto w = second.Write(dir_);
  ASSERT_FALSE(w.err) << w.err.message();
  // The name ending in 0930 is taken by the first run, so the second one adds its own 41 seconds.
  EXPECT_EQ(w.htmlPath, dir_ + "/2026-03-05_093041.html");
  EXPECT_TRUE(FileExists(dir_ + "/2026-03-05_093041.csv"));
  // A rewrite must keep the longer name; choosing again would leave one run with two sets of
  // files.
  EXPECT_EQ(second.Write(dir_).htmlPath, w.htmlPath);
  // The first run's page is whole and still its own.
  EXPECT_EQ(*ReadFile(dir_ + "/2026-03-05_0930.html"), first.HTML());
  EXPECT_EQ(*ReadFile(w.htmlPath), second.HTML());

  // Another portal or kind in the same minute has a name of its own and needs no seconds.
  Report other = r_;
  other.portal = "linkedin";
  other.dryRun = true;
  // The portal and the test mark are part of the name that is compared, so this one is still free.
  EXPECT_EQ(other.Write(dir_).htmlPath, dir_ + "/2026-03-05_0930_linkedin_test.html");
  Report otherAgain = r_;
  otherAgain.portal = "linkedin";
  otherAgain.dryRun = true;
  otherAgain.started = FromLocal(2026, 3, 5, 9, 30, 59);
  // The seconds follow the minutes directly, in front of the portal and the test mark.
  EXPECT_EQ(otherAgain.Write(dir_).htmlPath, dir_ + "/2026-03-05_093059_linkedin_test.html");

  // Every name reads as YYYY-MM-DD_HHMM[SS][_linkedin][_test].html, newest first by name.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    if (e.path().extension() == ".html") names.push_back(e.path().filename().string());
  static const std::regex kName(R"(^\d{4}-\d{2}-\d{2}_\d{4}(\d{2})?(_linkedin)?(_test)?\.html$)");
  for (const auto& n : names) EXPECT_TRUE(std::regex_match(n, kName)) << n;
  // Falling order puts the name with seconds first: after the shared "0930" it goes on with "4",
  // the other with ".", and "4" has the higher character code.
  std::sort(names.begin(), names.end(), std::greater<>());
  std::vector<std::string> naukri;
  for (const auto& n : names)
    if (n.find("_linkedin") == std::string::npos) naukri.push_back(n);
  EXPECT_EQ(naukri, (std::vector<std::string>{"2026-03-05_093041.html", "2026-03-05_0930.html"}));
}

TEST_F(ReportTest, EmptyReport) {
  // The file starts with the UTF-8 byte order mark, by which spreadsheet programs recognise the
  // encoding. The header row is written even when no jobs follow.
  EXPECT_EQ(
      r_.CSV(),
      "\xEF\xBB\xBF"
      "status,score,title,company,locations,exp,posted,applicants,rating,stack,reason,url,company_url\n");
  std::string h = r_.HTML();
  for (const auto& [status, label] : ReportStatuses()) {
    // Each known status gets a chip even at 0. One label contains ">", which the page escapes, so
    // the expected text has to be escaped too.
    EXPECT_NE(h.find("<span class=\"chip\">" + ReplaceAll(label, ">", "&gt;") + ": <b>0</b></span>"),
              std::string::npos)
        << label;
  }
  EXPECT_NE(h.find("Seen in earlier runs: <b>0</b>"), std::string::npos);
  EXPECT_NE(h.find("<p>No jobs found this run.</p>"), std::string::npos);
  EXPECT_NE(h.find("<title>Job Report 05 Mar 2026</title>"), std::string::npos);
  EXPECT_NE(h.find("<h1>Naukri applications \xC2\xB7 Anita</h1>"), std::string::npos);
  EXPECT_NE(h.find("Thu 05 Mar 2026, 09:30 \xC2\xB7 LIVE"), std::string::npos);
  EXPECT_NE(h.find("prefers-color-scheme:dark"), std::string::npos);
  EXPECT_EQ(h.find("Run in progress"), std::string::npos);
  EXPECT_EQ(h.find("<table"), std::string::npos);

  auto w = r_.Write(dir_);
  ASSERT_FALSE(w.err);
  // The files hold exactly what CSV() and HTML() return, so checks made on those texts in other
  // tests hold for the files as well.
  EXPECT_EQ(*ReadFile(dir_ + "/2026-03-05_0930.csv"), r_.CSV());
  EXPECT_EQ(*ReadFile(w.htmlPath), h);
}

TEST_F(ReportTest, HeadingChipsNotesAndGaps) {
  r_.portal = "linkedin";
  r_.dryRun = true;
  r_.inProgress = true;
  // Profile and notes carry markup characters on purpose: the page must show them as text.
  r_.profile = "<Anita & co>";
  r_.seenBefore = 12;
  r_.notes = {"Daily cap reached", "a <note>"};
  r_.skillGaps = {{"Kafka", 3}, {"k8s", 2}};
  r_.Add("applied", job("A", 70), "");
  r_.Add("applied", job("B", 60), "");
  r_.Add("skipped", job("C", 10), "x");
  std::string h = r_.HTML();
  EXPECT_NE(h.find("<h1>LinkedIn applications \xC2\xB7 &lt;Anita &amp; co&gt;</h1>"), std::string::npos);
  EXPECT_NE(h.find("TEST RUN (nothing applied)"), std::string::npos);
  // The time is the clock's 09:41, when the page is made, and not the 09:30 start of the run.
  EXPECT_NE(
      h.find("<b>Run in progress</b> - this report is saved after each application (last update 09:41). "
             "Reopen it for the latest."),
      std::string::npos);
  EXPECT_NE(h.find("Applied: <b>2</b>"), std::string::npos);
  EXPECT_NE(h.find("Skipped: <b>1</b>"), std::string::npos);
  EXPECT_NE(h.find("Needs you: <b>0</b>"), std::string::npos);
  EXPECT_NE(h.find("Probably applied - check Naukri &gt; My applies: <b>0</b>"), std::string::npos);
  EXPECT_NE(h.find("Seen in earlier runs: <b>12</b>"), std::string::npos);
  EXPECT_NE(h.find("<li>Daily cap reached</li><li>a &lt;note&gt;</li>"), std::string::npos);
  EXPECT_NE(h.find("Keywords recruiters asked for that your resume doesn't mention"), std::string::npos);
  // The literal is split because a hex escape takes in all hex digits that follow: written in one
  // piece, the 3 would become part of the escape.
  EXPECT_NE(h.find("<span class=\"chip\">Kafka \xC3\x97"
                   "3</span>"),
            std::string::npos);
  EXPECT_NE(h.find("<h2>Applied <small>(2)</small></h2>"), std::string::npos);
  EXPECT_NE(h.find("<h2>Skipped <small>(1)</small></h2>"), std::string::npos);
  EXPECT_EQ(h.find("Needs you <small>"), std::string::npos);  // no section without rows
  EXPECT_EQ(h.find("No jobs found"), std::string::npos);
  // Unlike the chips, the summary lists only statuses that have rows, with no entries at 0.
  EXPECT_EQ(r_.Summary(), (std::map<std::string, int>{{"applied", 2}, {"skipped", 1}}));
}

TEST_F(ReportTest, RowOrder) {
  r_.Add("skipped", job("S1", 90), "");
  r_.Add("applied", job("A62", 62), "");
  r_.Add("weird", job("W", 65), "");  // unknown statuses sort with "applied"
  r_.Add("applied", job("A71", 71), "");
  r_.Add("needs_manual", job("N1", 50), "");
  r_.Add("needs_manual", job("N2", 50), "");
  r_.Add("would_apply", job("T", 99), "");
  std::vector<std::string> titles;
  for (const auto& row : r_.sorted()) titles.push_back(row.job->title);
  // The status group comes first and the score decides inside it: S1 has 90 but stays behind N1
  // with 50. W, at 65, falls between the applied rows with 71 and 62. N1 and N2 have equal scores
  // and keep the order in which they were added.
  EXPECT_EQ(titles, (std::vector<std::string>{"A71", "W", "A62", "T", "N1", "N2", "S1"}));

  std::string h = r_.HTML();
  EXPECT_LT(h.find(">A71<"), h.find(">A62<"));
  EXPECT_LT(h.find(">A62<"), h.find(">N1<"));
  EXPECT_LT(h.find(">N1<"), h.find(">N2<"));
  EXPECT_LT(h.find(">N2<"), h.find(">S1<"));
  EXPECT_EQ(h.find(">W<"), std::string::npos);  // in no section
  auto lines = Split(r_.CSV(), "\n");
  // Nine pieces are the header, seven rows and the empty text after the last line break.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_TRUE(StartsWith(lines[1], "applied,71,A71,"));
  // The row with the unknown status, which has no section on the page, is still written to the
  // CSV.
  EXPECT_TRUE(StartsWith(lines[2], "weird,65,W,"));
  EXPECT_TRUE(StartsWith(lines[7], "skipped,90,S1,"));
}

TEST_F(ReportTest, ColumnLabels) {
  // A limit of -1 means not known. One missing limit shows as "?" or "+", but with both missing
  // the label is empty instead of "?-+".
  auto exp = [](int lo, int hi) {
    Job j;
    j.expMin = lo;
    j.expMax = hi;
    return expLabel(j);
  };
  EXPECT_EQ(exp(2, 5), "2-5");
  EXPECT_EQ(exp(-1, 5), "?-5");
  EXPECT_EQ(exp(3, -1), "3-+");
  EXPECT_EQ(exp(-1, -1), "");
  auto age = [](double h) {
    Job j;
    j.postedHours = h;
    return posted(j);
  };
  // An age of -1 is unknown and gives an empty label, while 0 is a real age and reads "0h".
  EXPECT_EQ(age(-1), "");
  EXPECT_EQ(age(5.4), "5h");
  EXPECT_EQ(age(0), "0h");
  EXPECT_EQ(age(30), "1d");
  // Days are cut and not rounded: 95 hours are 3.96 days and read as 3d.
  EXPECT_EQ(age(24 * 3 + 23), "3d");
  EXPECT_EQ(siteLabel("https://www.acme.com/careers/1"), "acme.com");
  EXPECT_EQ(siteLabel("https://jobs.acme.com:8443/x?y"), "jobs.acme.com:8443");
  EXPECT_EQ(siteLabel("http://user@www.wd5.myworkdayjobs.com"), "wd5.myworkdayjobs.com");
  const std::string junk = "not an address but a long piece of text with \xC3\xA9\xC3\xA9\xC3\xA9 in it";
  // Makes sure the sample is longer than the limit, or the cut would not be tested at all. The
  // plain text takes 45 bytes and each é two, so the third would fill bytes 50 and 51. The label
  // keeps 49 bytes and then adds the ellipsis, which is not counted in the limit.
  ASSERT_GT(junk.size(), 50u);
  // Cut at 50 bytes on a whole character: the third é would be split.
  EXPECT_EQ(siteLabel(junk), "not an address but a long piece of text with \xC3\xA9\xC3\xA9\xE2\x80\xA6");
  EXPECT_TRUE(ValidUTF8(siteLabel(junk)));
  EXPECT_EQ(siteLabel("acme.com/jobs"), "acme.com/jobs");
  // A host is found after a bare "//" too, but text with no "//", or with "://" and nothing before
  // it, comes back unchanged.
  EXPECT_EQ(siteLabel("//www.acme.com/jobs"), "acme.com");
  EXPECT_EQ(siteLabel("://acme.com/jobs"), "://acme.com/jobs");
}

TEST_F(ReportTest, RowCellsEscapedAndSafeLinks) {
  // The title has both angle brackets and quotes, because the page and the CSV treat them
  // differently: the page escapes them, the CSV keeps them and doubles the quotes. The score of
  // 71.6 reads as 72 in both.
  JobPtr j = job("<b>Lead</b> \"dev\"", 71.6);
  j->company = "O'Reilly & Sons";
  j->companyURL = "https://www.acme-careers.com/apply?id=1&x=\"2\"";
  j->locations = {"Pune", "Bengaluru", "Hyderabad", "Gurugram", "Noida", "Goa", "Mumbai", "K\xC3\xB6ln"};
  j->expMin = 3;
  j->postedHours = 30;
  j->applicants = 120;
  // A rating of 0 means there is none and gives an empty cell; the 3.96 of the second job is
  // rounded to 4.0.
  j->companyRating = 0;
  j->breakdown.stackGroup = "Backend";
  r_.Add("needs_manual", j, "company site - apply by hand");
  JobPtr bad = job("Evil", 10);
  bad->url = "javascript:alert(1)";
  bad->companyURL = "data:text/html,<script>x</script>";
  bad->companyRating = 3.96;
  r_.Add("skipped", bad, "x");

  std::string h = r_.HTML();
  // Quotes are expected in their numeric form, so an escaper that writes them by name would fail
  // here, although a browser shows the same.
  EXPECT_NE(h.find("&lt;b&gt;Lead&lt;/b&gt; &#34;dev&#34;"), std::string::npos);
  EXPECT_EQ(h.find("<b>Lead</b>"), std::string::npos);
  EXPECT_NE(h.find("O&#39;Reilly &amp; Sons"), std::string::npos);
  EXPECT_NE(h.find("<td class=\"num\">72</td>"), std::string::npos);
  EXPECT_NE(
      h.find("<a href=\"https://www.naukri.test/job/1\" target=\"_blank\" rel=\"noopener noreferrer\">"),
      std::string::npos);
  EXPECT_NE(h.find("<span class=\"manual\">Company site - apply manually</span> <a class=\"site\" "
                   "href=\"https://www.acme-careers.com/apply?id=1&amp;x=&#34;2&#34;\" target=\"_blank\" "
                   "rel=\"noopener noreferrer\">acme-careers.com \xE2\x86\x97</a>"),
            std::string::npos);
  // Addresses that are not web addresses are shown as text, never as links.
  EXPECT_EQ(h.find("href=\"javascript"), std::string::npos);
  EXPECT_EQ(h.find("href=\"data"), std::string::npos);
  EXPECT_EQ(h.find("<script>"), std::string::npos);
  EXPECT_NE(h.find("<td>Evil<br>"), std::string::npos);
  // Both links belong to the first job, one for the posting and one for the company site. The
  // second job adds none.
  EXPECT_EQ(count(h, "rel=\"noopener noreferrer\""), 2u);
  // Locations cut at 60 bytes on a whole character: the 60th byte starts the ö of Köln.
  const std::string locs = "Pune, Bengaluru, Hyderabad, Gurugram, Noida, Goa, Mumbai, K\xC3\xB6ln";
  // The text up to the K is 59 bytes long and the ö needs bytes 60 and 61, so the cut falls before
  // it. The CSV row below keeps the whole list.
  EXPECT_NE(h.find("<td>Pune, Bengaluru, Hyderabad, Gurugram, Noida, Goa, Mumbai, K\xE2\x80\xA6</td>"),
            std::string::npos);
  EXPECT_NE(h.find("<td>3-+</td><td class=\"num\">1d</td><td class=\"num\">120</td><td class=\"num\"></td>"
                   "<td>Backend</td>"),
            std::string::npos);
  EXPECT_NE(h.find("<td class=\"num\">4.0</td>"), std::string::npos);

  auto lines = Split(r_.CSV(), "\n");
  // Splitting at line breaks gives whole rows only because no cell of this test contains one: the
  // header, two rows and the empty end.
  ASSERT_EQ(lines.size(), 4u);
  // A cell with a comma or a quote is put in quotes, and quotes inside it are doubled. An
  // apostrophe or "&" needs neither, so the company name stays bare.
  EXPECT_EQ(lines[1], "needs_manual,72,\"<b>Lead</b> \"\"dev\"\"\",O'Reilly & Sons,\"" + locs +
                          "\",3-+,1d,120,,Backend,company site - apply by hand,https://www.naukri.test/job/1,"
                          "\"https://www.acme-careers.com/apply?id=1&x=\"\"2\"\"\"");
  EXPECT_EQ(lines[2],
            "skipped,10,Evil,Acme,,,,,4.0,,x,javascript:alert(1),\"data:text/html,<script>x</script>\"");
}

TEST_F(ReportTest, CSVQuoting) {
  JobPtr j = job(" leading blank", 1);
  j->company = "line\nbreak";
  j->breakdown.stackGroup = "\xC2\xA0nbsp";
  r_.Add("skipped", j, "plain");
  auto csv = r_.CSV();
  // Besides commas and quotes, a leading blank and a line break also call for quotes, and the
  // no-break space, bytes C2 A0, counts as a blank. The line break stays inside its cell, so the
  // row is searched for in the whole text and not split into lines.
  EXPECT_NE(csv.find("skipped,1,\" leading blank\",\"line\nbreak\",,,,,,\"\xC2\xA0nbsp\",plain,"),
            std::string::npos)
      << csv;
}

// A run's first write removes the temporary files killed writes of any earlier run left, once
// ten minutes old; younger ones, a write in flight and other files stay.
TEST_F(ReportTest, FirstWriteRemovesStaleTemporaryFiles) {
  namespace fs = std::filesystem;
  // The field stays tells whether the file must still be there after the write. Only a hidden
  // report name ending in ".tmp" and digits may go, so ".tmpx" and "notes.tmp1" are kept at any
  // age.
  struct Leftover {
    std::string name;
    std::chrono::minutes age;
    bool stays;
  };
  // The report of that run first: its write would clear its own leftovers.
  const std::vector<Leftover> files = {
      {"2026-03-04_1800.html", std::chrono::minutes(600), true},
      {".2026-03-04_1800.html.tmp123456789", std::chrono::minutes(11), false},
      {".2026-03-04_1800_linkedin_test.csv.tmp7", std::chrono::minutes(600), false},
      {".2026-03-05_0925.html.tmp99", std::chrono::minutes(2), true},
      {".2026-03-04_1700.html.tmp5", std::chrono::minutes(60), true},  // locked below: in flight
      {".2026-03-04_1800.html.tmpx", std::chrono::minutes(60), true},
      {"notes.tmp1", std::chrono::minutes(60), true},
  };
  for (const auto& f : files) {
    const std::string path = dir_ + "/" + f.name;
    ASSERT_FALSE(WriteFileAtomic(path, "old"));
    // The age is set after the write, which would itself make the file new. It is counted from the
    // file system's clock, not from the fixed test clock.
    fs::last_write_time(path, fs::file_time_type::clock::now() - f.age);
  }
  // An flock belongs to the open file and not to the process, so a second open of this file finds
  // it locked even though the test runs in one process.
  int held = ::open((dir_ + "/.2026-03-04_1700.html.tmp5").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  // The lock has to be held until Write returns; closing the file sooner would make this leftover
  // look abandoned.
  ASSERT_FALSE(r_.Write(dir_).err);
  ::close(held);
  for (const auto& f : files) EXPECT_EQ(FileExists(dir_ + "/" + f.name), f.stays) << f.name;
  EXPECT_TRUE(FileExists(dir_ + "/2026-03-05_0930.html"));
}

TEST_F(ReportTest, MoveAndRewriteDuringTheRun) {
  JobPtr a = job("A", 70);
  JobPtr b = job("B", 80);
  r_.Add("applied", a, "score 70.0");
  r_.Add("applied", b, "score 80.0");
  r_.inProgress = true;
  ASSERT_FALSE(r_.Write(dir_).err);
  EXPECT_NE(ReadFile(dir_ + "/2026-03-05_0930.html")->find("Applied: <b>2</b>"), std::string::npos);

  // The job's row is changed where it stands, status and reason both, so it stays first in rows
  // and its old "score 70.0" disappears from the page.
  r_.Move(a, "needs_manual", "Naukri's My applies doesn't list it");
  JobPtr c = job("C", 75);
  r_.Move(c, "failed", "timeout");  // no row yet: appended
  ASSERT_EQ(r_.rows.size(), 3u);
  EXPECT_EQ(r_.rows[0].status, "needs_manual");
  r_.inProgress = false;
  ASSERT_FALSE(r_.Write(dir_).err);
  std::string h = *ReadFile(dir_ + "/2026-03-05_0930.html");
  // The counts come from the current rows at each write: one of the two applied jobs has moved,
  // and the rewritten page shows it under the new status only.
  EXPECT_NE(h.find("Applied: <b>1</b>"), std::string::npos);
  EXPECT_NE(h.find("Needs you: <b>1</b>"), std::string::npos);
  EXPECT_NE(h.find("Naukri&#39;s My applies doesn&#39;t list it"), std::string::npos);
  EXPECT_EQ(h.find("score 70.0"), std::string::npos);
  EXPECT_EQ(h.find("Run in progress"), std::string::npos);
  std::string csv = *ReadFile(dir_ + "/2026-03-05_0930.csv");
  // The line break in front ties the match to the start of a row.
  EXPECT_NE(csv.find("\nneeds_manual,70,A,"), std::string::npos);
  EXPECT_NE(csv.find("\nfailed,75,C,"), std::string::npos);

  // A folder that cannot be written: the HTML fails first and nothing else is written.
  auto w = r_.Write(dir_ + "/missing");
  EXPECT_TRUE(w.err);
  // The path stays empty on failure, so a caller is not pointed to a page that does not exist.
  EXPECT_EQ(w.htmlPath, "");
}

}  // namespace
}  // namespace quorvel::engine
