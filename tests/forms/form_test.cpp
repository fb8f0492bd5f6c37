// The company-site form runner: its pure rules, and whole applications on the fake career
// sites in a real Chromium with a scripted planner and a scripted user.
#include "forms/form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "ai/ai.h"
#include "base/json.h"
#include "engine/form_json.h"
#include "fakes/chat.h"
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
  EXPECT_EQ(nd::resumeStartButton({"Apply Manually", " Autofill with Resume ", "Use My Last Application"}),
            " Autofill with Resume ");
  EXPECT_EQ(nd::resumeStartButton({"Autofill", "Upload your resume (PDF)"}), "Upload your resume (PDF)");
  EXPECT_EQ(nd::resumeStartButton({"Use my last application", "Autofill from LinkedIn"}),
            "Use my last application");
  EXPECT_EQ(nd::resumeStartButton({"Apply", "Apply Manually"}), "");
}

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
  p.fields.resize(3);
  EXPECT_FALSE(nd::IsThankYouPage(p)) << "a thank-you text on a page with 3 fields is a form";
  p.fields.resize(2);
  p.text = "We have received your application";
  EXPECT_TRUE(nd::IsThankYouPage(p));
  p.text = "Thanks for stopping by";
  EXPECT_FALSE(nd::IsThankYouPage(p));
  EXPECT_TRUE(nd::IsVerificationText("Please CHECK YOUR INBOX for a link"));
  EXPECT_FALSE(nd::IsVerificationText("Enter your email"));
  EXPECT_TRUE(nd::IsSubmitButton("  Submit\n application "));
  EXPECT_TRUE(nd::IsSubmitButton("SUBMIT"));
  EXPECT_FALSE(nd::IsSubmitButton("Apply"));
  EXPECT_FALSE(nd::IsSubmitButton("Save and submit later"));
}

TEST(FormRules, PageLimitsHoldOnOurSide) {
  Json page = {
      {"url", "https://x.test/a"}, {"title", "T\nitle"}, {"text", std::string(6000, 'x') + "\xc3\xa9"}};
  Json fields = Json::array();
  for (int i = 1; i <= 120; ++i) {
    Json f = {
        {"id", "f" + std::to_string(i)}, {"label", std::string(300, 'l')}, {"type", "TEXT"}, {"value", "v"}};
    if (i == 1) f["type"] = "password";
    if (i == 2) f["options"] = Json(std::vector<std::string>(100, "o"));
    fields.push_back(f);
  }
  fields.push_back({{"id", "x9"}, {"label", "not ours"}, {"type", "text"}});
  page["fields"] = fields;
  page["buttons"] = Json(std::vector<std::string>(50, "Next"));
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

  std::string deep = "{\"url\":\"u\",\"fields\":[{\"id\":\"f1\",\"options\":" + std::string(5000, '[') +
                     std::string(5000, ']') + "}]}";
  EXPECT_TRUE(nd::ReadFormPage(deep).fields.empty());
  EXPECT_TRUE(nd::ReadFormPage("not json").url.empty());
  EXPECT_TRUE(nd::ReadFormPage("[1,2]").fields.empty());
}

// ---- on the fake sites ----

class FormSites : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Context::Background().WithTimeout(240s);
    ASSERT_TRUE(w_.tlsPort > 0 && w_.port > 0);
    ASSERT_FALSE(w_.cert.spki.empty());
  }
  void TearDown() override { ctx_.Cancel(); }

  // A company-site job at `url`, applied to through the driver's company-site apply.
  engine::ApplyResult applyAt(const std::string& url, engine::Answerer& a) {
    auto drv = w_.OpenDriver(ctx_);
    if (!drv) return {"error", drv.error().message(), {}};
    engine::Job job;
    job.id = "770001/../x";
    job.title = "Data Engineer";
    job.company = "Acme Analytics";
    job.applyType = "company_site";
    job.companyURL = url;
    auto r = (*drv)->ApplyCompanySite(job, a);
    (*drv)->Close();
    // A closed tab leaves the browser's list a moment later.
    for (int i = 0; i < 30 && (pageTabs_ = pageCount()) > 1; ++i) std::this_thread::sleep_for(100ms);
    return r;
  }
  int pageCount() {
    auto lease = browser::OpenBrowser(ctx_, w_.profile, nullptr);
    if (!lease) return -1;
    Context c = ctx_.WithTimeout(5s);
    auto r = lease->tab->Owner()->Targets(c);
    c.Cancel();
    lease->release();
    int n = 0;
    if (r)
      for (const auto& t : *r) n += t.type == "page";
    return n;
  }

  // RunForm straight on the profile's first tab, as the LinkedIn driver runs it.
  engine::ApplyResult runOn(const std::string& url, engine::Answerer& a, const forms::FormOpts& o,
                            const std::string& company) {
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
    forms::FormSession s{&page, ctx_, &w_.profile, w_.Logger(), &pace};
    auto r = forms::RunForm(s, job, a, o);
    page.Close();  // lets the tab go as the lease says
    return r;
  }

  FormWorld w_;
  Context ctx_ = Context::Background();
  int pageTabs_ = 0;
};

std::vector<Planned> workdayPlan() {
  return {{"how did you hear", "LinkedIn"},
          {"first name", "Asha"},
          {"last name", "Rao"},
          {"phone", "9876543210"},
          {"country", "India"},
          {"linkedin", "https://linkedin.example/in/asha"},
          {"legally authorized", "Yes"},
          {"notice period", "90 days"},
          {"why do you want", std::string(400, 'w')},
          {"privacy", "yes"},
          {"cover", "should never be used"}};
}

TEST_F(FormSites, WorkdayCreatesTheAccountVerifiesAndApplies) {
  ASSERT_FALSE(vault::Save(vault::SiteName(w_.profile.name), kPassword));
  auto seen = std::make_shared<Pages>();
  auto a = w_.NewAnswerer(ScriptedPlanner(workdayPlan(), seen));
  w_.answer = [&](const engine::Question& q) {
    if (Contains(q.text, "sent a verification email to asha@example.com")) {
      w_.ats.VerifyEmail();  // the user opens the mail and its link, then answers
      std::this_thread::sleep_for(1500ms);
    }
    return engine::AskReply{"", q.kind == engine::kAskAction || q.kind == engine::kAskConfirm};
  };
  auto r = applyAt(fakes::FakeATS::WorkdayJob(), *a);
  EXPECT_EQ(r.status, "applied") << r.detail << "\n" << w_.Log();
  EXPECT_EQ(r.detail, "applied (company site (Workday))");

  // The account: made with the saved password, then verified by the user.
  EXPECT_EQ(w_.ats.AccountsCreated(), 1);
  EXPECT_TRUE(w_.ats.HasAccount("asha@example.com"));
  EXPECT_EQ(w_.Asked(engine::kAskAction, "verification email"), 1);
  EXPECT_NE(w_.Log().find("Starting from your resume: Autofill with Resume"), std::string::npos) << w_.Log();
  EXPECT_NE(w_.Log().find("Creating your account on Workday with your saved job-site password"),
            std::string::npos);

  // What the site holds: the planned values through every kind of field, the rule's notice
  // period over the planner's, the text cut to the box's limit, and the resume alone.
  fakes::ATSPost app = w_.ats.Application(fakes::FakeATS::kWorkday);
  EXPECT_EQ(app.values["source"], "LinkedIn");
  EXPECT_EQ(app.values["first_name"], "Asha");
  EXPECT_EQ(app.values["phone"], "9876543210") << "the controlled box took the value";
  EXPECT_EQ(app.values["country"], "IN");
  EXPECT_EQ(app.values["authorized"], "Yes");
  EXPECT_EQ(app.values["notice"], "30 days");
  EXPECT_EQ(app.values["why"], std::string(300, 'w'));
  EXPECT_EQ(app.values["privacy"], "yes");
  EXPECT_EQ(app.values["resume"], "resume.pdf");
  EXPECT_EQ(app.values["cover"], "");
  EXPECT_EQ(w_.ats.Applications(fakes::FakeATS::kWorkday), 1);

  // The final submit was confirmed once, listing what was filled; no password anywhere.
  ASSERT_EQ(w_.Asked(engine::kAskConfirm,
                     "Ready to submit your application on Workday for Data Engineer @ Acme Analytics"),
            1);
  for (const auto& q : w_.Questions()) EXPECT_EQ(q.text.find(kPassword), std::string::npos);
  for (const auto& pg : *seen)
    for (const auto& f : pg.fields)
      EXPECT_NE(f.type, "password") << "a sign-in page reached the planner: " << pg.url;
  EXPECT_EQ(w_.Log().find(kPassword), std::string::npos);
  EXPECT_EQ(pageTabs_, 1) << "the company tab was closed";
  // The thank-you screenshot, under a clean name.
  bool shot = false;
  for (const auto& e : std::filesystem::directory_iterator(w_.profile.DebugDir()))
    shot = shot || Contains(e.path().filename().string(), "_company_applied_770001_x.png");
  EXPECT_TRUE(shot);
}

TEST_F(FormSites, GreenhouseRulesBeatThePlanAndOpenRequiredFieldsAreAsked) {
  auto seen = std::make_shared<Pages>();
  auto a = w_.NewAnswerer(ScriptedPlanner({{"first name", "Asha"},
                                           {"last name", "Rao"},
                                           {"email", "asha@example.com"},
                                           {"current ctc", "15"},  // sure, but the rules know better
                                           {"legally authorized", "Yes"},
                                           {"why are you interested", "", false},
                                           {"relocate", "No"},
                                           {"hear about", "LinkedIn", false},  // optional and filled already
                                           {"anything else", "", false},       // optional, nothing to offer
                                           {"gender", "Prefer not to say"},    // no such option
                                           {"consent", "yes", false}},
                                          seen));
  w_.answer = [](const engine::Question& q) {
    if (Contains(q.text, "Why are you interested"))
      return engine::AskReply{"I build data platforms like yours.", true};
    if (Contains(q.text, "I consent")) return engine::AskReply{"yes", true};
    return engine::AskReply{"", q.kind == engine::kAskAction || q.kind == engine::kAskConfirm};
  };
  auto r = applyAt(fakes::FakeATS::GreenhouseJob(), *a);
  EXPECT_EQ(r.status, "applied") << r.detail << "\n" << w_.Log();
  EXPECT_EQ(r.detail, "applied (company site (Greenhouse))");
  fakes::ATSPost app = w_.ats.Application(fakes::FakeATS::kGreenhouse);
  EXPECT_EQ(app.values["q_ctc"], "12.5");
  EXPECT_EQ(app.values["q_why"], "I build data platforms like yours.");
  EXPECT_EQ(app.values["q_source"], "Naukri");
  EXPECT_EQ(app.values["q_comments"], "");
  EXPECT_EQ(app.values["q_reloc"], "yes") << "the relocation rule beat the planner's No";
  EXPECT_EQ(app.values["gender"], "") << "a value the select does not offer is left to the user";
  EXPECT_EQ(w_.Asked(engine::kAskAction, "1 field(s) on Greenhouse need you - they're outlined in orange"),
            1);
  EXPECT_EQ(app.values["consent"], "on");
  EXPECT_EQ(app.files["resume"].substr(0, 11), "resume.pdf:");
  EXPECT_EQ(app.files.count("cover_letter"), 0u);
  // Asked: the two open required fields, nothing else.
  int fieldQuestions = 0;
  for (const auto& q : w_.Questions())
    fieldQuestions += q.kind == engine::kAskText || q.kind == engine::kAskChoice;
  EXPECT_EQ(fieldQuestions, 2);
  EXPECT_EQ(w_.Asked(engine::kAskText, "Why are you interested"), 1);
  // Sure values are remembered; the rule's value is what is kept.
  EXPECT_EQ(a->Remembered("What is your current CTC (in lakhs per annum)? *", {}).value_or(""), "12.5");
  EXPECT_EQ(a->Remembered("First Name *", {}).value_or(""), "Asha");
  // The labels as the script read them from each source.
  ASSERT_FALSE(seen->empty());
  std::vector<std::string> labels;
  for (const auto& f : seen->front().fields) labels.push_back(f.label + "|" + f.type);
  std::string all = Join(labels, "\n");
  for (const char* want : {"First Name *|text", "Email *|email", "Resume/CV *|file", "Cover Letter|file",
                           "LinkedIn Profile|text", "Are you willing to relocate to Pune?|radio",
                           "Gender|select", "Why are you interested in this role? *|textarea"})
    EXPECT_NE(all.find(want), std::string::npos) << want << " in\n" << all;
}

TEST_F(FormSites, NoAtTheConfirmationSubmitsNothing) {
  // The planner never says final: the submit button alone makes it one.
  auto a = w_.NewAnswerer(
      ScriptedPlanner({{"full name", "Asha Rao"}, {"email", "asha@example.com"}}, nullptr, false));
  w_.answer = [](const engine::Question& q) { return engine::AskReply{"", q.kind == engine::kAskAction}; };
  auto r = applyAt(fakes::FakeATS::LeverJob(), *a);
  EXPECT_EQ(r.status, "needs_manual");
  EXPECT_EQ(r.detail, "company site (Lever): you chose not to submit");
  EXPECT_EQ(w_.Asked(engine::kAskConfirm, "Ready to submit your application on Lever"), 1);
  EXPECT_EQ(w_.ats.Applications(fakes::FakeATS::kLever), 0);
}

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
    EXPECT_EQ(w_.Questions().back().text.find("Tip:"), std::string::npos);
    EXPECT_TRUE(w_.ats.Posts(fakes::FakeATS::kPlain).empty());
  }
  // A sign-in page on another host than the company's: the same.
  {
    auto a = w_.NewAnswerer(ScriptedPlanner({}, nullptr));
    auto r = runOn("https://" + std::string(fakes::FakeATS::kWorkday) + "/en-US/acme/login", *a, o,
                   fakes::FakeATS::GreenhouseJob());
    EXPECT_EQ(r.detail, "company site (Workday): sign-in needed - you skipped");
    EXPECT_EQ(w_.ats.SignIns(), 0);
  }
  // A password the site does not take: two tries, then the user.
  w_.ats.AddAccount("asha@example.com", "another-password");
  w_.ats.SetWorkdayAuth("signin");
  {
    auto a = w_.NewAnswerer(ScriptedPlanner({}, nullptr));
    // The refused sign-in page comes back at the same address: the third time is also a
    // page the app cannot get past.
    w_.answer = [](const engine::Question& q) {
      return engine::AskReply{"", Contains(q.text, "can't move past")};
    };
    auto r = applyAt(fakes::FakeATS::WorkdayJob(), *a);
    EXPECT_EQ(r.detail, "company site (Workday): sign-in failed - you skipped") << w_.Log();
    EXPECT_EQ(
        w_.Asked(engine::kAskAction, "The app couldn't sign in on Workday with your saved job-site password"),
        1);
    EXPECT_EQ(w_.ats.SignIns(), 0);
  }
  // On the company's own https host it signs in, and the application goes on.
  w_.ats.AddAccount("asha@example.com", kPassword);
  auto seen = std::make_shared<Pages>();
  auto a = w_.NewAnswerer(ScriptedPlanner(workdayPlan(), seen));
  w_.answer = [](const engine::Question& q) { return engine::AskReply{"", q.kind == engine::kAskAction}; };
  auto r = applyAt(fakes::FakeATS::WorkdayJob(), *a);
  EXPECT_EQ(r.detail, "company site (Workday): you chose not to submit") << w_.Log();
  EXPECT_EQ(w_.ats.SignIns(), 1);
  EXPECT_EQ(w_.ats.AccountsCreated(), 0);
  EXPECT_NE(w_.Log().find("Signing in on Workday with your saved job-site password"), std::string::npos);
  EXPECT_GE(w_.ats.Posts(fakes::FakeATS::kWorkday).size(), 4u) << "sign-in and three steps";
}

// The real planner against the fake chat service: its plan is checked and filled as any other,
// and a value it cannot back with the candidate's facts goes to the user.
TEST_F(FormSites, TheRealPlannerFillsTheForm) {
  fakes::FakeChat chat;
  ASSERT_GT(chat.Start(), 0);
  const std::string key = "sk-test-form-0123456789abcdef";
  chat.AddKey(key, {"gpt-4.1-mini", "gpt-4.1"});
  ai::ClientOptions co;
  co.baseURL = chat.BaseURL();
  ai::Client client(co);
  auto saved = ai::SaveKey(client, ctx_, key);
  ASSERT_TRUE(saved) << saved.error().message();
  // The Lever page as the script reads it: f1 resume, f2 full name, f3 email, f4 phone,
  // f5 additional information, f6 location, f7 gender.
  chat.Script(fakes::Reply("jobs.lever.co.ats.test", R"({"fills":[
      {"id":"f2","value":"Asha Rao","sure":true},{"id":"f3","value":"asha@example.com","sure":true},
      {"id":"f5","value":"I run our Terraform modules.","sure":true},
      {"id":"f7","value":"Decline to self-identify","sure":true}],
      "next":"Submit application","final_submit":true,"done":false,"blocker":"","note":""})"));
  auto a = w_.NewAnswerer(ai::NewFormFunc(client, ctx_, w_.profile, w_.Logger()));
  ASSERT_TRUE(a->form);
  w_.answer = [](const engine::Question& q) {
    if (Contains(q.text, "Additional information")) return engine::AskReply{"I build Spark pipelines.", true};
    return engine::AskReply{"", q.kind == engine::kAskConfirm};
  };
  auto r = applyAt(fakes::FakeATS::LeverJob(), *a);
  EXPECT_EQ(r.detail, "applied (company site (Lever))") << w_.Log();
  fakes::ATSPost app = w_.ats.Application(fakes::FakeATS::kLever);
  EXPECT_EQ(app.values["name"], "Asha Rao");
  EXPECT_EQ(app.values["comments"], "I build Spark pipelines.") << "the tool the facts lack went to the user";
  EXPECT_EQ(app.values["eeo[gender]"], "Decline to self-identify");
  EXPECT_EQ(app.files.count("resume"), 1u);
  EXPECT_EQ(chat.ChatCount(), 1);
  auto requests = chat.Requests();
  ASSERT_FALSE(requests.empty());
  const auto& seen = requests.back();
  ASSERT_EQ(seen.messages.size(), 2u);
  EXPECT_TRUE(
      StartsWith(seen.messages[1].second, "Site: Lever\nURL: https://jobs.lever.co.ats.test/acme/5001/apply"))
      << seen.messages[1].second.substr(0, 200);
  EXPECT_NE(w_.Log().find("AI read the form page (7 fields)"), std::string::npos) << w_.Log();
  chat.Stop();
}

}  // namespace
}  // namespace quorvel
