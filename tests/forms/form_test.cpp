// The company-site form runner: its pure rules, and whole applications on the fake career
// sites in a real Chromium, run straight on a tab as the LinkedIn driver runs it, with a
// scripted planner and a scripted user. The Naukri driver's company-site apply, which opens the
// runner in a tab of its own, is tested with the driver (tests/naukri/company_site_test.cpp).
#include "forms/form.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "browser/browser.h"
#include "engine/form_json.h"
#include "forms/form_world.h"
#include "platform/cdp/cdp.h"
#include "platform/cdp/page.h"
#include "vault/vault.h"

namespace quorvel {
namespace {

using formtest::FormWorld;
using formtest::Planned;
using formtest::ScriptedPlanner;
namespace nd = forms::detail;
using Pages = std::vector<engine::FormPage>;
using namespace std::chrono_literals;

constexpr const char* kPassword = "Career-Site-Pass-42";

// ---- pure rules ----

TEST(FormRules, ResumeStartButtonPhrasesInOrder) {
  // The chosen text comes back exactly as the page had it, outer spaces included, although the
  // match ignores them and the letter case.
  EXPECT_EQ(nd::resumeStartButton({"Apply Manually", " Autofill with Resume ", "Use My Last Application"}),
            " Autofill with Resume ");
  // The second button wins over a bare "Autofill" that stands before it, so position in the list
  // does not decide.
  EXPECT_EQ(nd::resumeStartButton({"Autofill", "Upload your resume (PDF)"}), "Upload your resume (PDF)");
  EXPECT_EQ(nd::resumeStartButton({"Use my last application", "Autofill from LinkedIn"}),
            "Use my last application");
  // Without a matching phrase the result is empty; "Apply Manually" is not taken as a resume
  // start.
  EXPECT_EQ(nd::resumeStartButton({"Apply", "Apply Manually"}), "");
}

// Each case pairs the page that asks for the password with the company's address. The answer is
// yes only for https on the company's own host or a host below it. "evil-acme" ends in the same
// letters but has no dot before "acme", and the ".evil.test" case merely begins with the company's
// host. User info, port and letter case do not count, and an empty address on either side gives
// no.
TEST(FormRules, PasswordOnlyOverHttpsOnTheCompanyHost) {
  struct Case {
    const char* page;
    const char* company;
    bool want;
  } cases[] = {
      {"https://acme.wd5.myworkdayjobs.com/login", "https://acme.wd5.myworkdayjobs.com/job/1", true},
      {"https://login.acme.wd5.myworkdayjobs.com/x", "https://acme.wd5.myworkdayjobs.com/job/1", true},
      {"http://acme.wd5.myworkdayjobs.com/login", "https://acme.wd5.myworkdayjobs.com/job/1", false},
      {"https://evil-acme.wd5.myworkdayjobs.com/", "https://acme.wd5.myworkdayjobs.com/", false},
      {"https://wd5.myworkdayjobs.com/", "https://acme.wd5.myworkdayjobs.com/", false},  // a parent host
      {"https://acme.wd5.myworkdayjobs.com.evil.test/", "https://acme.wd5.myworkdayjobs.com/", false},
      {"https://user@ACME.example:8443/login", "https://acme.example/apply", true},
      {"https://acme.example/", "", false},
      {"", "https://acme.example/", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nd::PasswordAllowed(c.page, c.company), c.want) << c.page << " / " << c.company;
}

TEST(FormRules, ThankYouVerificationAndSubmitButtons) {
  engine::FormPage p;
  p.text = "Application Submitted\nThank you for applying! We'll be in touch.";
  EXPECT_TRUE(nd::IsThankYouPage(p));
  // The same text now stands on a page with three fields and stops counting as an end; with two
  // fields, as set below, a thank-you text counts again.
  p.fields.resize(3);
  EXPECT_FALSE(nd::IsThankYouPage(p)) << "a thank-you text on a page with 3 fields is a form";
  p.fields.resize(2);
  p.text = "We have received your application";
  EXPECT_TRUE(nd::IsThankYouPage(p));
  p.text = "Thanks for stopping by";
  EXPECT_FALSE(nd::IsThankYouPage(p));
  EXPECT_TRUE(nd::IsVerificationText("Please CHECK YOUR INBOX for a link"));
  EXPECT_FALSE(nd::IsVerificationText("Enter your email"));
  // Outer spaces, line breaks and letter case are evened out before the comparison. The whole text
  // has to fit, so "Save and submit later" is refused although it contains the word.
  EXPECT_TRUE(nd::IsSubmitButton("  Submit\n application "));
  EXPECT_TRUE(nd::IsSubmitButton("SUBMIT"));
  EXPECT_FALSE(nd::IsSubmitButton("Apply"));
  EXPECT_FALSE(nd::IsSubmitButton("Save and submit later"));
}

// The page's JSON comes from a script running in the web page, so ReadFormPage applies its own
// limits. The input here goes over each of them: 6000 characters of text against 5000, 120
// numbered fields against 100, 100 options against 80, labels of 300 against 200 and 50 buttons
// against 40.
TEST(FormRules, PageLimitsHoldOnOurSide) {
  Json page = {
      {"url", "https://x.test/a"}, {"title", "T\nitle"}, {"text", std::string(6000, 'x') + "\xc3\xa9"}};
  Json fields = Json::array();
  for (int i = 1; i <= 120; ++i) {
    Json f = {
        {"id", "f" + std::to_string(i)}, {"label", std::string(300, 'l')}, {"type", "TEXT"}, {"value", "v"}};
    // The first three fields each carry a check of their own: a password whose value must come
    // back empty, an overlong option list, and a plain field for the label cut and the lower-cased
    // type.
    if (i == 1) f["type"] = "password";
    if (i == 2) f["options"] = Json(std::vector<std::string>(100, "o"));
    fields.push_back(f);
  }
  fields.push_back({{"id", "x9"}, {"label", "not ours"}, {"type", "text"}});
  page["fields"] = fields;
  page["buttons"] = Json(std::vector<std::string>(50, "Next"));
  // This 45-character text replaces the first "Next". It is dropped before the limit of 40
  // applies: 49 texts remain, 40 are kept, and the first of them is "Next".
  page["buttons"][0] = std::string(45, 'b');
  engine::FormPage p = nd::ReadFormPage(DumpJson(page));
  EXPECT_EQ(p.text.size(), 5000u);
  ASSERT_EQ(p.fields.size(), 100u);
  EXPECT_EQ(p.fields[0].value, "") << "a password's value is never read";
  EXPECT_EQ(p.fields[1].options.size(), 80u);
  EXPECT_EQ(p.fields[2].label.size(), 200u);
  EXPECT_EQ(p.fields[2].type, "text");
  EXPECT_EQ(p.title, "T itle");
  EXPECT_EQ(p.buttons.size(), 40u);
  EXPECT_EQ(p.buttons[0], "Next") << "a button text of 40 characters or more is left out";

  // Options nested 5000 deep must give a page without fields instead of exhausting the stack. Text
  // that is not JSON, and JSON whose top level is an array, also give an empty page rather than an
  // exception.
  std::string deep = "{\"url\":\"u\",\"fields\":[{\"id\":\"f1\",\"options\":" + std::string(5000, '[') +
                     std::string(5000, ']') + "}]}";
  EXPECT_TRUE(nd::ReadFormPage(deep).fields.empty());
  EXPECT_TRUE(nd::ReadFormPage("not json").url.empty());
  EXPECT_TRUE(nd::ReadFormPage("[1,2]").fields.empty());
}

// ---- on the fake sites ----

class FormSites : public formtest::SitesTest<FormWorld> {
 protected:
  // RunForm straight on the profile's first tab, as the LinkedIn driver runs it.
  engine::ApplyResult runOn(const std::string& url, engine::Answerer& a, const forms::FormOpts& o,
                            const std::string& company) {
    // A browser that does not open becomes an "error" result, so the calling test fails on its
    // status check with the reason in detail.
    auto lease = browser::OpenBrowser(ctx_, w_.profile, w_.Logger());
    if (!lease) return {"error", lease.error().message(), {}};
    Context nav = ctx_.WithTimeout(30s);
    (void)lease->tab->Navigate(nav, url);
    nav.Cancel();
    engine::Pacer pace = engine::NewPacer(w_.profile);
    engine::Job job;
    job.id = "880001";
    job.title = "Data Engineer";
    job.company = "Acme Analytics";
    job.companyURL = company;
    cdp::Page page(ctx_, lease->tab, lease->release);
    // The session only points to the page, the profile and the pacer, so these have to outlive
    // RunForm; the page is closed after it returns.
    forms::FormSession s{&page, ctx_, &w_.profile, w_.Logger(), &pace};
    auto r = forms::RunForm(s, job, a, o);
    page.Close();  // lets the tab go as the lease says
    return r;
  }
};

// A null form callback leaves nobody to plan the page. The runner hands over to the user, and the
// detail opens with the text given in o.where.
TEST_F(FormSites, WithoutAPlannerTheUserApplies) {
  auto a = w_.NewAnswerer(nullptr);
  forms::FormOpts o;
  o.ats = "LinkedIn Easy Apply";
  o.where = "LinkedIn Easy Apply";
  o.root = "#application-form";
  auto r = runOn(fakes::FakeATS::LeverJob(), *a, o, "");
  EXPECT_EQ(r.status, "needs_manual");
  EXPECT_EQ(r.detail, "LinkedIn Easy Apply: AI could not read the form - apply by hand");
}

// The first page carries a thank-you sentence as well as the form. Ending there would report an
// application that was never sent, so the test also checks the name the fake site received.
TEST_F(FormSites, ThankYouTextOnAFormIsNoEnd) {
  auto seen = std::make_shared<Pages>();
  auto a = w_.NewAnswerer(ScriptedPlanner({{"full name", "Asha Rao"}, {"email", "asha@example.com"}}, seen));
  forms::FormOpts o;
  o.ats = "Lever";
  auto r = runOn(fakes::FakeATS::LeverTrap(), *a, o, fakes::FakeATS::LeverTrap());
  EXPECT_EQ(r.status, "applied") << r.detail << "\n" << w_.Log();
  ASSERT_FALSE(seen->empty());
  EXPECT_NE(seen->front().text.find("Thank you for your interest"), std::string::npos);
  // Labels from ancestors and from a placeholder.
  std::string labels;
  for (const auto& f : seen->front().fields) labels += f.label + "\n";
  EXPECT_NE(labels.find("Full name"), std::string::npos) << labels;
  EXPECT_NE(labels.find("Current location"), std::string::npos) << labels;
  EXPECT_EQ(w_.ats.Application(fakes::FakeATS::kLever).values["name"], "Asha Rao");
}

TEST_F(FormSites, APageThatNeverMovesOnAndABlockerThatStays) {
  forms::FormOpts o;
  o.ats = "Lever";
  {
    // The last argument keeps the planner from marking its submit button as final. The page stays
    // the same after the click, the user is asked once, and the refusal ends the run as skipped.
    auto a = w_.NewAnswerer(
        ScriptedPlanner({{"full name", "Asha Rao"}, {"email", "asha@example.com"}}, nullptr, false));
    w_.answer = [](const engine::Question&) { return engine::AskReply{"", false}; };
    auto r = runOn(fakes::FakeATS::LeverStuck(), *a, o, "");
    EXPECT_EQ(r.detail, "company site (Lever): stuck on a page - you skipped") << w_.Log();
    EXPECT_EQ(w_.Questions().size(), 1u);
    EXPECT_EQ(w_.Asked(engine::kAskAction,
                       "The app can't move past this page on Lever (Acme Analytics - Data Engineer)"),
              1);
  }
  {
    // This planner reports a blocker and nothing else, while the user below claims each time to
    // have dealt with it. Two such answers without any change end the run. The line break in the
    // blocker becomes a space in both the question and the detail.
    auto a = w_.NewAnswerer([](const engine::FormPage&) -> Result<engine::FormPlan> {
      engine::FormPlan p;
      p.blocker = "Solve the\nhuman check";
      return p;
    });
    w_.answer = [](const engine::Question&) { return engine::AskReply{"", true}; };
    auto r = runOn(fakes::FakeATS::LeverStuck(), *a, o, "");
    EXPECT_EQ(r.detail, "company site (Lever): still blocked after 2 tries - Solve the human check");
    EXPECT_EQ(w_.Asked(engine::kAskAction,
                       "Lever needs you in the browser window: Solve the human check. Do it there"),
              2);
  }
}

TEST_F(FormSites, SignsInWithTheSavedPasswordOnlyWhereItBelongs) {
  // Save returns an error object that tests false on success. The password must be in the vault
  // first, or the run would stop at the sign-in page for lack of one and prove nothing about the
  // host rule.
  ASSERT_FALSE(vault::Save(vault::SiteName(w_.profile.name), kPassword));
  forms::FormOpts o;
  o.ats = "Workday";
  o.accounts = true;
  o.confirmFinal = true;
  // Over plain http the password is not typed: the user signs in.
  {
    auto a = w_.NewAnswerer(ScriptedPlanner({}, nullptr));
    w_.answer = [](const engine::Question&) { return engine::AskReply{"", false}; };
    auto r = runOn(fakes::FakeATS::PlainLogin(), *a, o, fakes::FakeATS::PlainLogin());
    EXPECT_EQ(r.detail, "company site (Workday): sign-in needed - you skipped");
    EXPECT_EQ(w_.Asked(engine::kAskAction, "Workday needs you to sign in or create an account"), 1);
    // The question carries no "Tip:" although a password is saved, and the empty list of posts
    // shows that no form reached the plain site.
    EXPECT_EQ(w_.Questions().back().text.find("Tip:"), std::string::npos);
    EXPECT_TRUE(w_.ats.Posts(fakes::FakeATS::kPlain).empty());
  }
  // A sign-in page on another host than the company's: the same.
  {
    // The answer set in the block above still applies, so this user skips too. The page is on
    // https here, but its host is Workday's while the company address is Greenhouse's; https alone
    // does not release the password, and the fake counts no sign-in.
    auto a = w_.NewAnswerer(ScriptedPlanner({}, nullptr));
    auto r = runOn("https://" + std::string(fakes::FakeATS::kWorkday) + "/en-US/acme/login", *a, o,
                   fakes::FakeATS::GreenhouseJob());
    EXPECT_EQ(r.detail, "company site (Workday): sign-in needed - you skipped");
    EXPECT_EQ(w_.ats.SignIns(), 0);
  }
}

}  // namespace
}  // namespace quorvel
