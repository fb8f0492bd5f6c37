// The Naukri driver's company-site apply: whole applications on the fake career sites in a
// real Chromium, from the driver's new tab to its screenshot and the tab's close, with a
// scripted planner, the real AI planner against the fake chat service, and a scripted user.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "ai/ai.h"
#include "browser/browser.h"
#include "fakes/chat.h"
#include "naukri/company_site_world.h"
#include "platform/cdp/cdp.h"
#include "vault/vault.h"

namespace quorvel {
namespace {

using formtest::CompanySiteWorld;
using formtest::Planned;
using formtest::ScriptedPlanner;
using Pages = std::vector<engine::FormPage>;
using namespace std::chrono_literals;

constexpr const char* kPassword = "Career-Site-Pass-42";

class CompanySiteApply : public formtest::SitesTest<CompanySiteWorld> {
 protected:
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

TEST_F(CompanySiteApply, WorkdayCreatesTheAccountVerifiesAndApplies) {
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

TEST_F(CompanySiteApply, GreenhouseRulesBeatThePlanAndOpenRequiredFieldsAreAsked) {
  // The debug folder is a link: the thank-you screenshot is skipped, nothing goes through it.
  testing::TempFolder outside("qv-outside");
  const std::string debug = w_.profile.DebugDir();
  std::filesystem::remove_all(debug);
  std::filesystem::create_directory_symlink(outside.path(), debug);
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
  EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
  const std::string skipped =
      "warn: debug dump company_applied_770001_x skipped: " + config::DataName(debug) +
      " is a link, not a folder: it points to " + outside.path();
  const std::string log = w_.Log();
  EXPECT_NE(log.find(skipped), std::string::npos) << log;
  EXPECT_EQ(log.find(skipped), log.rfind(skipped)) << "one warning";
  std::filesystem::remove(debug);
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

TEST_F(CompanySiteApply, NoAtTheConfirmationSubmitsNothing) {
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

TEST_F(CompanySiteApply, SignsInOnTheCompanyHostAndAsksAfterTwoRefusedPasswords) {
  ASSERT_FALSE(vault::Save(vault::SiteName(w_.profile.name), kPassword));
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
TEST_F(CompanySiteApply, TheRealPlannerFillsTheForm) {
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
