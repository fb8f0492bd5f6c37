// The LinkedIn driver's pure parts: addresses, page-script results and the rules on places,
// ages and ids.
#include "linkedin/rules.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/clock.h"
#include "linkedin/portal.h"

namespace quorvel::linkedin {
namespace {

using namespace std::chrono_literals;

// The expected strings spell out the whole query, so the order of the parameters and their
// escaping are part of the contract, not just their values.
TEST(LinkedInRules, SearchURL) {
  const std::string base = "https://www.linkedin.com/jobs/search/?";
  // The age limit is given in days and sent in seconds: 3 days become 3 * 86400 = 259200.
  EXPECT_EQ(SearchURL("Data Engineer", false, 3),
            base + "f_AL=true&f_E=4%2C5&f_TPR=r259200&keywords=Data+Engineer&location=India&sortBy=DD");
  // Zero days is raised to one: the limit sent is 86400 seconds, the same as for 1 in the next
  // call.
  EXPECT_EQ(SearchURL("Data Engineer", false, 0),
            base + "f_AL=true&f_E=4%2C5&f_TPR=r86400&keywords=Data+Engineer&location=India&sortBy=DD");
  // A remote search adds f_WT=2. The plus signs of the keywords must become %2B, because a bare
  // plus in a query stands for a space, and a bare ampersand would start a new parameter.
  EXPECT_EQ(
      SearchURL("C++ & Go/Rust", true, 1),
      base +
          "f_AL=true&f_E=4%2C5&f_TPR=r86400&f_WT=2&keywords=C%2B%2B+%26+Go%2FRust&location=India&sortBy=DD");
  SetSiteForTest("http://www.linkedin.test", "linkedin.test");
  EXPECT_EQ(SearchURL("go", false, 7).rfind("http://www.linkedin.test/jobs/search/?", 0), 0u);
  SetSiteForTest("", "");
  EXPECT_EQ(BaseURL(), std::string(kBaseURL));
}

TEST(LinkedInRules, InCities) {
  // Each key is a city as the user names it, with other spellings or places that count as that
  // city. The row for Thane passes for Mumbai only through this map.
  std::map<std::string, std::vector<std::string>> aliases = {{"Mumbai", {"navi mumbai", "thane"}},
                                                             {"Bengaluru", {"bangalore"}}};
  // A location that is remote, empty or just the country passes whatever cities are wanted, since
  // nothing in it rules the job out. One that names a place needs a wanted city or an alias of it,
  // and the name may be part of a longer one, as in "Bangalore Urban".
  struct Case {
    const char* location;
    std::vector<std::string> cities;
    bool want;
  } cases[] = {
      {"India (Remote)", {"Mumbai"}, true},
      {"India (Remote)", {}, true},
      {"India", {"Mumbai"}, true},
      {"", {"Mumbai"}, true},
      {"Pune, Maharashtra, India", {"Pune"}, true},
      {"Pune, Maharashtra, India", {"Mumbai"}, false},
      {"Thane, Maharashtra, India", {"Mumbai"}, true},
      {"Bangalore Urban, Karnataka, India (Hybrid)", {"Bengaluru"}, true},
      {"Hyderabad, Telangana, India", {"Mumbai", "Bengaluru"}, false},
      {"Gurugram, Haryana, India (Remote)", {"Pune"}, true},
      // A blank city would be found in every location.
      {"Chennai, Tamil Nadu, India", {" ", ""}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(detail::inCities(c.location, c.cities, aliases), c.want) << c.location;
}

TEST(LinkedInRules, PostedHours) {
  // 2026-03-02 10:00 UTC.
  auto now = std::chrono::sys_days(std::chrono::year(2026) / 3 / 2) + 10h;
  // Dates are measured from midnight to this fixed time: from 2026-02-28 it is two days and ten
  // hours, 2 * 24 + 10 = 58.
  SetClockForTest([now] { return now; });
  // A week counts 7 days and a month 30, so "3 months ago" is 3 * 30 * 24 = 2160 hours. A date
  // still to come gives 0 rather than a negative age, and a day the calendar lacks, such as
  // 2026-02-30, gives no age at all.
  struct Case {
    const char* text;
    double want;  // -1: not found
  } cases[] = {
      {"2 weeks ago", 336},
      {"30 minutes ago", 0.5},
      {"Reposted 5 hours ago", 5},
      {"1 day ago", 24},
      {"3 months ago", 2160},
      {"2026-02-28", 58},
      {" 2026-03-02 ", 10},
      {"2026-03-05", 0},
      {"Be an early applicant", -1},
      {"2026-02-30", -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    auto h = detail::postedHours(c.text);
    if (c.want < 0) {
      EXPECT_FALSE(h) << c.text;
    } else {
      // Must be an ASSERT: the next line dereferences the optional.
      ASSERT_TRUE(h) << c.text;
      EXPECT_DOUBLE_EQ(*h, c.want) << c.text;
    }
  }
  // The clock is shared by the process, so the real one has to be put back for the tests that
  // follow.
  SetClockForTest(nullptr);
}

TEST(LinkedInRules, CardsKeepDigitIDsCapsAndOneLine) {
  std::string longText(1000, 'x');
  // In a raw string the \n of the title stays two characters, so it is a JSON escape and turns
  // into a line break only when parsed. The title must then come out on one line.
  std::string json =
      R"([{"id":"4012345678","title":"Data\nEngineer","company":"Acme","location":"Pune, Maharashtra · India","posted":"2 days ago","text":")" +
      longText + R"("},
    {"id":"4012345678","title":"again"},
    {"id":"12ab","title":"not digits"},
    {"id":"../../x","title":"path"},
    {"id":"","title":"no id"},
    {"id":"4099","title":"Senior","company":"B","location":"","posted":"","text":"short"}])";
  // Two of the six entries remain. The repeated id is dropped in favour of its first card, and ids
  // that are empty or hold anything but digits are refused, since the id becomes part of the job's
  // address.
  auto cards = detail::ParseCards(json);
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].title, "Data Engineer");
  EXPECT_EQ(cards[0].text.size(), 400u);
  EXPECT_EQ(cards[1].id, "4099");

  auto job = detail::JobFromCard(cards[0], "data engineer", false);
  EXPECT_EQ(job->portal, "linkedin");
  EXPECT_EQ(job->url, "https://www.linkedin.com/jobs/view/4012345678/");
  // The location is split at the middle dot as well as at the commas.
  EXPECT_EQ(job->locations, (std::vector<std::string>{"Pune", "Maharashtra", "India"}));
  EXPECT_FALSE(job->remote);
  EXPECT_EQ(job->applyType, "unknown");
  // The card's text says nothing of experience, which is recorded as -1 and not as 0 years.
  EXPECT_EQ(job->expMin, -1);
  EXPECT_GT(job->postedHours, 47);

  // Not a list, not JSON, or nested beyond any page-script result: no cards.
  EXPECT_TRUE(detail::ParseCards(R"({"id":"1"})").empty());
  EXPECT_TRUE(detail::ParseCards("not json").empty());
  // A parser that recurses once per bracket could run out of stack on this input, so the depth has
  // to be limited before the result is looked at.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_TRUE(detail::ParseCards(deep).empty());
}

TEST(LinkedInRules, DetailsGiveTheApplyTypeAndCounts) {
  // "Applied" and "Apply" share their first letters but must not be mixed up, and the applied flag
  // outranks a button that still offers Easy Apply.
  struct Case {
    const char* json;
    const char* type;
  } cases[] = {
      {R"({"button":"Easy Apply to Data Engineer at Acme"})", "easy"},
      {R"({"button":"Apply to Data Engineer on company website"})", "company_site"},
      {R"({"button":"Applied 2 days ago"})", "already_applied"},
      {R"({"button":"Easy Apply","applied":true})", "already_applied"},
      {R"({"button":"Save"})", "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::ApplyTypeOf(detail::ParseDetails(c.json)), c.type) << c.json;

  auto d = detail::ParseDetails(R"({"desc":")" + std::string(20000, 'd') +
                                R"(","top":"Pune · 2 days ago · 1,234 applicants"})");
  EXPECT_EQ(d.desc.size(), 12000u);
  // The count is the number that belongs to "applicants", read across its thousands comma. The 2
  // of "2 days ago" comes earlier in the same text and must not be taken.
  EXPECT_EQ(detail::ApplicantsIn(d.top), 1234);
  EXPECT_EQ(detail::ApplicantsIn("Pune · Over 100 people clicked apply"), 100);
  EXPECT_EQ(detail::ApplicantsIn("Be an early applicant"), -1);
  EXPECT_TRUE(detail::ParseDetails("[1,2]").desc.empty());
}

TEST(LinkedInRules, AddressesOfTheJobAndTheSignIn) {
  EXPECT_TRUE(detail::OnJobPage("https://www.linkedin.com/jobs/view/123/", "123"));
  EXPECT_TRUE(detail::OnJobPage("https://www.linkedin.com/jobs/view/123?trk=x", "123"));
  EXPECT_TRUE(detail::OnJobPage("https://www.linkedin.com/jobs/view/123#top", "123"));
  EXPECT_TRUE(detail::OnJobPage("https://www.linkedin.com/jobs/view/123", "123"));
  // The id must end where the address's number ends: 123 is only the beginning of 1234.
  EXPECT_FALSE(detail::OnJobPage("https://www.linkedin.com/jobs/view/1234/", "123"));
  // A first hit that runs on into another digit does not end the search; the second address in the
  // text still matches.
  EXPECT_TRUE(detail::OnJobPage("https://x/jobs/view/1234/ https://x/jobs/view/123/", "123"));
  // Without this rule an empty id would match every job page.
  EXPECT_FALSE(detail::OnJobPage("https://www.linkedin.com/jobs/view/123/", ""));

  // The feed named in the redirect parameter must not hide that this is the login page.
  EXPECT_EQ(detail::AddressKind("https://www.linkedin.com/login?session_redirect=%2Ffeed%2F"), "login");
  EXPECT_EQ(detail::AddressKind("https://www.linkedin.com/uas/login-submit"), "login");
  EXPECT_EQ(detail::AddressKind("https://www.linkedin.com/signup/cold-join"), "login");
  EXPECT_EQ(detail::AddressKind("https://www.linkedin.com/checkpoint/challenge/AgH"), "blocked");
  EXPECT_EQ(detail::AddressKind("https://www.linkedin.com/authwall?trk=x"), "blocked");
  EXPECT_EQ(detail::AddressKind("https://www.linkedin.com/feed/"), "");
  EXPECT_TRUE(detail::SecurityMatch("Security Verification | LinkedIn Let's do a quick security check"));
  EXPECT_FALSE(detail::SecurityMatch("Feed | LinkedIn Start a post"));

  EXPECT_TRUE(SignedInURL("https://www.linkedin.com/feed/"));
  EXPECT_TRUE(SignedInURL("https://www.linkedin.com/in/asha-rao/"));
  EXPECT_TRUE(SignedInURL("https://www.linkedin.com/jobs/"));
  EXPECT_FALSE(SignedInURL("https://www.linkedin.com/login"));
  // The path alone proves nothing: a feed on another host is no sign of being signed in.
  EXPECT_FALSE(SignedInURL("https://accounts.google.com/feed"));
}

TEST(LinkedInRules, ActionDelayFloor) {
  // Each bound is raised on its own to at least 4 and 9 seconds, so 2 and 5 become 4 and 9, while
  // 5 and 10 below stay as they are.
  EXPECT_EQ(detail::FlooredActionDelays({2, 5}), (std::vector<double>{4, 9}));
  EXPECT_EQ(detail::FlooredActionDelays({0, 0}), (std::vector<double>{4, 9}));
  EXPECT_EQ(detail::FlooredActionDelays({}), (std::vector<double>{4, 9}));
  EXPECT_EQ(detail::FlooredActionDelays({5, 10}), (std::vector<double>{5, 10}));
  // A single value above the floor stays a list of one; no upper bound is added to it.
  EXPECT_EQ(detail::FlooredActionDelays({9}), (std::vector<double>{9}));
}

}  // namespace
}  // namespace quorvel::linkedin
