// The driver's parts that need no browser: selectors, addresses and the portal's JSON.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "naukri/driver.h"
#include "naukri/portal.h"
#include "platform/cdp/helpers.h"
#include "support/temp_folder.h"

namespace quorvel {
namespace {

using naukri::Selectors;

// Decoding "{}" gives the built-in set. It is the base the override below is compared with, so
// each kept or changed key shows up on its own.
TEST(Selectors, OverrideKeyByKey) {
  auto base = naukri::DecodeSelectors("{}");
  ASSERT_TRUE(base) << base.error().message();
  EXPECT_EQ(base->baseURL, "https://www.naukri.com");
  EXPECT_EQ(base->homeURL, "https://www.naukri.com/mnjuser/homepage");
  EXPECT_EQ(base->blockedText.size(), 5u);
  EXPECT_EQ(base->applicantsRegex, R"((?i)Applicants?:?\s*([\d,]+)\+?|([\d,]+)\+?\s+Applicants)");

  // Key names match in any case, so APPLY_Button still replaces applyButton. A null empties a list
  // but leaves a text as it was, and neither "_help" nor the unknown key "other" makes the
  // decoding fail.
  auto s = naukri::DecodeSelectors(
      R"({"APPLY_Button": ["#go"], "blocked_text": null, "base_url": null, "_help": "x", "other": 1})");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->applyButton, std::vector<std::string>{"#go"});
  EXPECT_TRUE(s->blockedText.empty());
  EXPECT_EQ(s->baseURL, base->baseURL);  // null leaves a text alone
  // Keys the override does not mention keep their built-in values; an override never has to repeat
  // the whole set.
  EXPECT_EQ(s->alreadyApplied, base->alreadyApplied);
  EXPECT_EQ(s->chatSend, base->chatSend);
  EXPECT_EQ(s->loginURLParts, base->loginURLParts);

  // Cut-off JSON, a text where a list belongs, a number where a text belongs and a list at the top
  // are each refused as a whole. The message starts with the file's name so that the user knows
  // which file to mend.
  for (const char* bad : {"{", R"({"apply_button": "#go"})", R"({"base_url": 3})", "[1]"}) {
    auto r = naukri::DecodeSelectors(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(StartsWith(r.error().message(), "naukri_selectors.json: ")) << r.error().message();
  }
  // The built-in text carries the help line and decodes to the same set.
  auto j = naukri::BuiltinSelectorsJson();
  EXPECT_TRUE(Contains(j, "\"_help\"")) << j;
  EXPECT_TRUE(Contains(j, "css|contains=X"));
}

// The steps share one folder, so their order counts: no file gives the built-in set, a good file
// overrides it, and a broken file is an error, not a silent return to the built-in set. Each load
// reads the file again.
TEST(Selectors, LoadReadsTheDataFolder) {
  testing::DataHome tmp;
  auto s = naukri::LoadSelectors();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->baseURL, "https://www.naukri.com");
  // An Error is true when it holds a failure, so ASSERT_FALSE demands that the write succeeded.
  ASSERT_FALSE(
      WriteFileAtomic(tmp.sub("naukri_selectors.json"), R"({"Base_URL": "http://www.naukri.test"})"));
  s = naukri::LoadSelectors();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->baseURL, "http://www.naukri.test");
  ASSERT_FALSE(WriteFileAtomic(tmp.sub("naukri_selectors.json"), "{oops"));
  s = naukri::LoadSelectors();
  ASSERT_FALSE(s);
  EXPECT_TRUE(StartsWith(s.error().message(), "naukri_selectors.json: "));
}

// The page number ends the path only from page 2 on. The keyword stands twice, as a lower-case
// hyphenated slug in the path and in full under k.
TEST(SearchURL, QueryAndPath) {
  auto sel = *naukri::DecodeSelectors("{}");
  EXPECT_EQ(naukri::SearchURL(sel, 5, "Data Engineer", "Navi Mumbai", false, 7, 2),
            "https://www.naukri.com/data-engineer-jobs-in-navi-mumbai-2?"
            "experience=5&jobAge=7&k=Data+Engineer&l=Navi+Mumbai&sort=f");
  // A remote search drops the city from both the path and the query and adds wfhType=2, even
  // though a city was passed.
  EXPECT_EQ(
      naukri::SearchURL(sel, 5, "Data Engineer", "Navi Mumbai", true, 7, 2),
      "https://www.naukri.com/data-engineer-jobs-2?experience=5&jobAge=7&k=Data+Engineer&sort=f&wfhType=2");
  // Signs that cannot stand in a slug collapse into one hyphen, "C++ & Go" giving c-go, while k
  // keeps them percent-encoded. Experience 0 leaves its parameter out.
  EXPECT_EQ(naukri::SearchURL(sel, 0, "C++ & Go", "Pune", false, 1, 1),
            "https://www.naukri.com/c-go-jobs-in-pune?jobAge=1&k=C%2B%2B+%26+Go&l=Pune&sort=f");

  // The replayed call takes all cities at once: each is trimmed and lower-cased, then they are
  // joined by a comma, so " Pune" and "Navi Mumbai " give pune%2Cnavi%20mumbai. Blanks are %20
  // here, not the plus of the page address, and page 0 is sent as pageNo=1.
  std::string r = naukri::ReplayURL(sel, 5, "Data Engineer", {" Pune", "Navi Mumbai "}, 7, 0);
  EXPECT_EQ(r,
            "https://www.naukri.com/jobapi/v3/search?experience=5&jobAge=7&k=Data%20Engineer&"
            "keyword=Data%20Engineer&location=pune%2Cnavi%20mumbai&noOfResults=20&pageNo=1&"
            "searchType=adv&sort=f&src=jobsearchDesk&urlType=search_by_key_loc");
}

TEST(Addresses, CompanyLinksAndCardIDs) {
  // A company link is an absolute http or https address whose host is neither naukri.com nor a
  // subdomain of it, in any letter case. notnaukri.com counts as a company, so comparing the end
  // of the host is not enough without the dot.
  struct {
    const char* url;
    bool company;
  } links[] = {{"https://careers.acme.com/apply", true},
               {"http://acme.in", true},
               {"https://www.naukri.com/job", false},
               {"https://naukri.com", false},
               {"https://x.y.naukri.com/a", false},
               {"https://NAUKRI.COM/a", false},
               {"https://notnaukri.com/a", true},
               {"ftp://acme.com", false},
               {"/relative/path", false},
               {"", false},
               {" https://acme.com ", true}};
  for (auto& c : links) EXPECT_EQ(naukri::IsCompanyLink(c.url), c.company) << c.url;
  // The profile service's calls (whose authorization the update borrows): host and path parsed.
  struct Service {
    const char* url;
    bool ours;
  } service[] = {{"https://www.naukri.com/cloudgateway-mynaukri/resman/v1", true},
                 {"https://naukri.com/cloudgateway-mynaukri", true},
                 {"https://naukri.com.evil.example/cloudgateway-mynaukri/x", false},
                 {"https://evil.example/?to=www.naukri.com/cloudgateway-mynaukri", false},
                 {"https://www.naukri.com/mnjuser/cloudgateway-mynaukri", false},
                 {"ftp://www.naukri.com/cloudgateway-mynaukri", false}};
  // The prefix must open the path, and the path may also equal it. The same words in the query,
  // deeper in the path or after a host that only begins like the portal's do not count.
  for (auto& c : service)
    EXPECT_EQ(naukri::IsPortalAddress(c.url, "/cloudgateway-mynaukri"), c.ours) << c.url;

  // An id on the card wins over the one in the link, even when both are there.
  EXPECT_EQ(naukri::CardID("777", "https://x/y-123456"), "777");
  EXPECT_EQ(naukri::CardID("", "https://www.naukri.com/job-listings-data-eng-123456789012?src=srp"),
            "123456789012");
  // Six digits at the end of the path are the shortest id taken from a link; five give an empty
  // id, and so does a number followed by a further path segment.
  EXPECT_EQ(naukri::CardID("", "https://www.naukri.com/job-listings-data-eng-123456"), "123456");
  EXPECT_EQ(naukri::CardID("", "https://www.naukri.com/job-listings-data-eng-12345"), "");
  EXPECT_EQ(naukri::CardID("", "https://www.naukri.com/a-1234567/b"), "");

  // The result carries its own quotes, ready to paste into a script. The inner quote and the line
  // break are escaped; the angle brackets stay as they are.
  EXPECT_EQ(cdp::JSText("a\"b</script>\n"), R"("a\"b</script>\n")");
}

TEST(ParseSearchJson, Fields) {
  auto sel = *naukri::DecodeSelectors("{}");
  auto now = FromLocal(2026, 3, 10, 12, 0, 0);
  // Ages are counted from this clock, so fixing it at local noon makes the expected hours exact.
  SetClockForTest([now] { return now; });
  long long ms =
      std::chrono::duration_cast<std::chrono::milliseconds>((now - std::chrono::hours(5)).time_since_epoch())
          .count();
  std::string body = R"({"jobDetails":[
    {"jobId":"111","title":" Data Engineer ","companyName":"Acme","jdURL":"/job-listings-data-engineer-111",
     "placeholders":[{"type":"experience","label":"3-5 Yrs"},{"type":"location","label":"Pune/Remote, Mumbai"},
                     {"type":"salary","label":"10-18 Lacs PA"},{"type":"experience","label":"4-6 Yrs"}],
     "applyRedirectUrl":"https://careers.acme.com/1",
     "salaryDetail":{"hideSalary":false,"maximumSalary":1800000},
     "createdDate":)" +
                     std::to_string(ms) + R"(,"tagsAndSkills":"python, spark,,sql",
     "jobDescription":"<p>Build &amp; run</p>","ambitionBoxData":{"AggregateRating":"4.2"}},
    {"jobId":222,"title":"B","jdURL":"https://evil.example/job-222","applyRedirectUrl":"https://jobs.naukri.com/x",
     "salaryDetail":{"hideSalary":true,"maximumSalary":"2500000"},"createdDate":"2026-03-09",
     "footerPlaceholderLabel":"Few hours ago"},
    {"jobId":"333","createdDate":"2027-01-01T00:00:00Z","jdURL":"http://www.naukri.com/x-333",
     "title":"\u00a0Analyst\u2003","companyName":"\u00a0Beta\u00a0Labs\u00a0"},
    {"jobId":"444","createdDate":"yesterday","footerPlaceholderLabel":"2 days ago"},
    {"jobId":1234567890123456789,"jdURL":"/x"},
    {"title":"no id"}, 5]})";
  auto jobs = naukri::ParseSearchJson(sel, body, "data engineer");
  // The clock is put back before the first assertion: a failed ASSERT returns from the test and
  // would leave later tests with a frozen clock.
  SetClockForTest(nullptr);
  // Seven entries give five jobs: the one without an id and the bare number 5 are dropped without
  // spoiling the others.
  ASSERT_EQ(jobs.size(), 5u);
  // The value, about 1.2e18, is beyond 2^53, where a double no longer holds every integer, so
  // reading it as a double would change its digits.
  EXPECT_EQ(jobs[4]->id, "1234567890123456789");  // a long numeric id stays exact
  const auto& a = *jobs[0];
  EXPECT_EQ(a.id, "111");
  EXPECT_EQ(a.title, "Data Engineer");
  EXPECT_EQ(a.company, "Acme");
  EXPECT_EQ(a.url, "https://www.naukri.com/job-listings-data-engineer-111");
  // Two experience labels are present, and the later one, "4-6 Yrs", wins.
  EXPECT_EQ(a.expMin, 4);
  EXPECT_EQ(a.expMax, 6);
  // Places are split at slashes as well as commas. "Remote" among them is what marks the job
  // remote, as nothing else in the entry says so.
  EXPECT_EQ(a.locations, (std::vector<std::string>{"Pune", "Remote", "Mumbai"}));
  EXPECT_TRUE(a.remote);
  EXPECT_EQ(a.salary, "10-18 Lacs PA");
  // Rupees become lakhs: 1800000 / 100000 = 18.
  EXPECT_DOUBLE_EQ(a.salaryMaxLPA, 18);
  EXPECT_NEAR(a.postedHours, 5, 1e-6);
  EXPECT_EQ(a.skills, (std::vector<std::string>{"python", "spark", "sql"}));
  EXPECT_EQ(a.description, "Build & run");
  EXPECT_DOUBLE_EQ(a.companyRating, 4.2);
  EXPECT_EQ(a.companyURL, "https://careers.acme.com/1");
  EXPECT_EQ(a.searchQuery, "data engineer");
  EXPECT_EQ(a.portal, "naukri");

  const auto& b = *jobs[1];
  EXPECT_EQ(b.id, "222");
  EXPECT_EQ(b.url, "");  // off the portal's hosts: never opened
  // The redirect leads to a subdomain of the portal, so it is not a company site.
  EXPECT_EQ(b.companyURL, "");
  // A hidden salary stays 0 although the answer does carry 2500000.
  EXPECT_EQ(b.salaryMaxLPA, 0);
  EXPECT_NEAR(b.postedHours, 36, 1e-6);  // local midnight of the day before
  // Without an experience label the minimum is -1, which keeps unknown apart from a real 0 years.
  EXPECT_EQ(b.expMin, -1);
  EXPECT_EQ(jobs[2]->postedHours, 0);  // in the future
  EXPECT_EQ(jobs[2]->url, "http://www.naukri.com/x-333");
  // Portal texts are trimmed of Unicode blanks too (a no-break space, an em space).
  EXPECT_EQ(jobs[2]->title, "Analyst");
  // Only the ends are trimmed; the no-break space inside the name stays.
  EXPECT_EQ(jobs[2]->company, "Beta\u00a0Labs");
  EXPECT_EQ(jobs[3]->postedHours, 48);  // createdDate unreadable: the footer label

  // A body of the wrong shape gives an empty list, not an error, so a caller cannot tell it from a
  // search without hits.
  EXPECT_TRUE(naukri::ParseSearchJson(sel, R"({"jobDetails":{"a":1}})", "x").empty());
  EXPECT_TRUE(naukri::ParseSearchJson(sel, "not json", "x").empty());
}

TEST(ParseSearchJson, DumpsTheBodyWhenAsked) {
  testing::TempDir tmp;
  std::string path = tmp.sub("search.json");
  {
    // While this variable names a file, the parser writes the body there unchanged, even when it
    // holds no jobs.
    testing::EnvVar dump("QUORV_DUMP_SEARCH", path.c_str());
    auto sel = *naukri::DecodeSelectors("{}");
    naukri::ParseSearchJson(sel, R"({"jobDetails":[]})", "x");
  }
  EXPECT_EQ(ReadFile(path).value_or(""), R"({"jobDetails":[]})");
}

TEST(PostedHours, Layouts) {
  // Values without a zone are read as local time, so local noon lets them be checked by
  // subtraction in any time zone: 06:00 is 6 hours ago.
  auto now = FromLocal(2026, 3, 10, 12, 0, 0);
  SetClockForTest([now] { return now; });
  struct {
    const char* json;
    // No value means the age is unknown, which differs from 0, the age given to a date in the
    // future.
    std::optional<double> hours;
  } cases[] = {
      {"\"2026-03-10\"", 12},
      {"\"2026-03-10 06:00:00\"", 6},
      {"\"2026-03-10T09:00:00\"", 3},
      {"\"2026-03-10T09:00:00.250\"", 3},
      {"\"2031-01-01\"", 0},
      {"\"10 March\"", std::nullopt},
      {"12345", std::nullopt},
      {"true", std::nullopt},
      // An offset without a colon only follows milliseconds; no second 60.
      {"\"2026-03-10T05:30:00+0530\"", std::nullopt},
      {"\"2026-03-10T05:30:00.5+0530\"", std::nullopt},
      {"\"2026-03-10T09:00:60\"", std::nullopt},
      // Milliseconds past the clock's range (about 9.2e15 would overflow it) are unknown.
      {"9300000000000000", std::nullopt},
      {"1e300", std::nullopt},
      {"\"9300000000000000\"", std::nullopt},
      {"\"\u00a02026-03-10\u00a0\"", 12},
  };
  for (auto& c : cases) {
    auto h = naukri::PostedHoursFromJson(c.json);
    // This must be an ASSERT: both optionals are dereferenced below, and only their agreement
    // makes that valid.
    ASSERT_EQ(h.has_value(), c.hours.has_value()) << c.json;
    if (h) {
      EXPECT_NEAR(*h, *c.hours, 0.01) << c.json;
    }
  }
  // Zoned forms: compare with the same instant written in UTC.
  auto z = naukri::PostedHoursFromJson("\"2026-03-10T00:00:00Z\"");
  // 05:30 at five and a half hours ahead of UTC is midnight UTC, so all four texts name one
  // instant.
  auto o1 = naukri::PostedHoursFromJson("\"2026-03-10T05:30:00+05:30\"");
  auto o2 = naukri::PostedHoursFromJson("\"2026-03-10T05:30:00.000+0530\"");
  auto o3 = naukri::PostedHoursFromJson("\"2026-03-10T00:00:00.000Z\"");
  ASSERT_TRUE(z && o1 && o2 && o3);
  EXPECT_NEAR(*z, *o1, 1e-9);
  EXPECT_NEAR(*z, *o2, 1e-9);
  EXPECT_NEAR(*z, *o3, 1e-9);
  long long ms =
      std::chrono::duration_cast<std::chrono::milliseconds>((now - std::chrono::hours(2)).time_since_epoch())
          .count();
  // Milliseconds are accepted inside quotes as well as as a bare number.
  EXPECT_NEAR(*naukri::PostedHoursFromJson("\"" + std::to_string(ms) + "\""), 2, 1e-6);
  SetClockForTest(nullptr);
}

TEST(MergeDetail, Fields) {
  naukri::SetDomainForTest("");
  engine::Job j;
  j.company = "Old";
  j.description = "short";
  // A list where the detail object belongs is reported as false, so the caller knows that nothing
  // was merged.
  EXPECT_FALSE(naukri::MergeDetailJson(j, R"({"jobDetails":[1]})"));
  EXPECT_TRUE(naukri::MergeDetailJson(j, R"({"jobDetails":{
    "description":"<p>Long text</p>","applyCount":"1,234","companyDetail":{"name":" New "},
    "locations":[{"label":""},{"label":"Pune"}],"minimumExperience":"3","maximumExperience":6.7,
    "keySkills":{"preferred":[{"label":"spark"}],"other":[{"label":"sql"}]},"wfhType":"Remote",
    "applyRedirectUrl":"https://www.naukri.com/x","redirectUrl":"https://acme.com/apply"}})"));
  EXPECT_EQ(j.description, "Long text");
  EXPECT_EQ(j.applicants, 1);  // the number at the start of the text
  EXPECT_EQ(j.company, "New");
  EXPECT_EQ(j.locations, std::vector<std::string>{"Pune"});
  EXPECT_EQ(j.expMin, 3);
  // Numbers may come as text or with a fraction; 6.7 is cut to 6, not rounded to 7.
  EXPECT_EQ(j.expMax, 6);
  // Preferred skills come before the others.
  EXPECT_EQ(j.skills, (std::vector<std::string>{"spark", "sql"}));
  EXPECT_TRUE(j.remote);
  // The first redirect leads back to the portal and is passed over, so the second one supplies the
  // company's address.
  EXPECT_EQ(j.companyURL, "https://acme.com/apply");
}

}  // namespace
}  // namespace quorvel
