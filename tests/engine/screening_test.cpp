/*
 * Checks how a job is judged against the candidate by rules instead of points. Precheck and
 * Postcheck answer with a reason for skipping the job, or an empty string when they find none.
 * Postcheck also draws on readers that pick pay and notice terms out of the ad's free text, and
 * similar readers fill in facts the portal left out. Other tests cover the keys that tell
 * companies and roles apart, the match between the job's technology or role and the candidate's
 * own, and the reason formats, which can be built and read back. The last test compares the text
 * readers with and without their quick pre-tests on generated texts.
 */
#include "engine/screening.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <random>

#include "base/files.h"
#include "config/profile.h"
#include "engine/rules.h"
#include "engine/screening_detail.h"
#include "support/temp_folder.h"

namespace quorvel::engine {
namespace {

// The reasons below quote these numbers: a CTC of 15 is the pay floor, 4 to 10 is the accepted
// range of years, and a notice of 60 days makes ads for immediate joiners unsuitable. A case that
// changes one of them changes which rule applies.
config::Profile profile() {
  config::Profile p = config::Default();
  p.search.acceptExpMin = 4;
  p.search.acceptExpMax = 10;
  p.user.currentCTC = 15;
  p.user.noticePeriodDays = 60;
  p.user.headline = "Backend engineer";
  config::Stack s;
  s.name = "Go backend";
  s.queries = {"golang developer"};
  s.keywords = {"go"};
  p.search.stacks = {s};
  return p;
}

Job job(std::string title, std::string company) {
  Job j;
  j.title = std::move(title);
  j.company = std::move(company);
  return j;
}

// Both forms of each check must give the same reason.
std::string pre(const Job& j, const config::Profile& p) {
  std::string a = Precheck(j, p);
  ProfileRules r(p);
  EXPECT_EQ(a, Precheck(j, r)) << j.title;
  return a;
}
// In the table below, each reason Precheck gives comes back unchanged from Postcheck. Postcheck
// adds the checks on the description, the applicant count and the apply type.
std::string post(const Job& j, const config::Profile& p) {
  std::string a = Postcheck(j, p);
  ProfileRules r(p);
  EXPECT_EQ(a, Postcheck(j, r)) << j.title;
  return a;
}

TEST(Screening, EveryReasonWordForWord) {
  struct Case {
    const char* name;
    std::function<void(Job&, config::Profile&)> set;
    const char* pre;
    const char* post;
  } cases[] = {
      {"clean", [](Job&, config::Profile&) {}, "", ""},
      {"listed salary below CTC", [](Job& j, config::Profile&) { j.salary = "8-12 Lacs P.A."; },
       "pays up to 12 LPA - below your current CTC (15 LPA)",
       "pays up to 12 LPA - below your current CTC (15 LPA)"},
      {"minimum salary raises the floor",
       [](Job& j, config::Profile& p) {
         // The label alone would give 12, but the reason quotes 16, so salaryMaxLPA goes before
         // the label. 16 is above the CTC of 15, so it is the minimum of 18, the higher of the two
         // floors, that rejects the job.
         j.salary = "8-12 Lacs P.A.";
         j.salaryMaxLPA = 16;
         p.filters.minSalaryLPA = 18;
       },
       "pays up to 16 LPA - below your minimum salary (18 LPA)",
       "pays up to 16 LPA - below your minimum salary (18 LPA)"},
      {"salary label without lakhs, found in the description",
       [](Job& j, config::Profile&) {
         // Without a lakh unit the label gives no figure, so Precheck stays silent. Postcheck then
         // takes the upper end of the range in the description, and the wording changes to "says
         // pay is up to" to show where it came from.
         j.salary = "7.5-9.5 per year";
         j.description = "Compensation: 7.5 - 12.5 LPA for the right person";
       },
       "", "says pay is up to 12.5 LPA - below your current CTC (15 LPA)"},
      {"figure of 500 or more never taken",
       [](Job& j, config::Profile&) { j.description = "Budget 600 lakhs per annum for the team"; }, "", ""},
      {"no floor, no salary reason",
       [](Job& j, config::Profile& p) {
         // The CTC is optional. Once it is empty and no minimum salary is set, there is nothing to
         // compare even 3 LPA with.
         p.user.currentCTC.reset();
         j.salary = "2-3 Lacs P.A.";
       },
       "", ""},
      {"title keyword as written",
       [](Job& j, config::Profile& p) {
         // Both keywords are in the title and "Intern" comes first there, but the order of the
         // profile's list decides. The reason quotes the keyword as the profile spells it, not as
         // the title does.
         j.title = "Data Intern (Walk-In)";
         p.filters.skipTitleKeywords = {"Walk-in", "intern"};
       },
       "title excluded (\"Walk-in\" is on your not-wanted list)",
       "title excluded (\"Walk-in\" is on your not-wanted list)"},
      {"title keyword is whole-word", [](Job& j, config::Profile&) { j.title = "Internal Auditor"; }, "", ""},
      {"blocked company",
       [](Job& j, config::Profile& p) {
         // The entry matches despite its capitals and the "Corp." behind the name, and the reason
         // shows the company as the job spells it.
         j.company = "Acme Corp.";
         p.filters.blockedCompanies = {"ACME", ""};
       },
       "blocked company (Acme Corp.)", "blocked company (Acme Corp.)"},
      {"IT-services firm",
       [](Job& j, config::Profile& p) {
         j.company = "Infosys BPM Ltd";
         p.filters.skipITServices = true;
       },
       "IT-services firm (Infosys BPM Ltd)", "IT-services firm (Infosys BPM Ltd)"},
      {"IT-services by whole words only",
       [](Job& j, config::Profile& p) {
         j.company = "Ustav Foods";
         p.filters.skipITServices = true;
       },
       "", ""},
      {"IT-services filter off", [](Job& j, config::Profile&) { j.company = "Wipro"; }, "", ""},
      {"staffing agency", [](Job& j, config::Profile&) { j.company = "Bright Staffing Solutions"; },
       "staffing agency (Bright Staffing Solutions)", "staffing agency (Bright Staffing Solutions)"},
      {"recruiter candidate is never screened for agencies",
       [](Job& j, config::Profile& p) {
         // This is the company rejected in the case above. The headline alone marks the candidate
         // as a recruiter and switches the agency check off.
         j.company = "Bright Staffing Solutions";
         p.user.headline = "Senior Recruitment Partner";
       },
       "", ""},
      {"company rating",
       [](Job& j, config::Profile& p) {
         // The comparison is with 3.5, while the reason shows the rating with one decimal, so 3.24
         // reads 3.2.
         j.companyRating = 3.24;
         p.filters.minCompanyRating = 3.5;
       },
       "company rating 3.2 (below 3.5)", "company rating 3.2 (below 3.5)"},
      {"no rating shown", [](Job&, config::Profile& p) { p.filters.minCompanyRating = 3.5; }, "", ""},
      {"needs more years",
       [](Job& j, config::Profile&) {
         // An expMax of -1 means the range has no upper end. The lower end of 12 is compared with
         // the accepted maximum of 10.
         j.expMin = 12;
         j.expMax = -1;
       },
       "needs 12+ yrs (above your range)", "needs 12+ yrs (above your range)"},
      {"fewer years",
       [](Job& j, config::Profile&) {
         // Here the upper end counts: at most 2 years is less than the accepted minimum of 4.
         j.expMin = 0;
         j.expMax = 2;
       },
       "up to 2 yrs (below your range)", "up to 2 yrs (below your range)"},
      {"open-ended range only fails the needs test",
       [](Job& j, config::Profile&) {
         // The -1 must not be compared as a number, or each open-ended job would seem to end below
         // the accepted minimum of 4.
         j.expMin = 2;
         j.expMax = -1;
       },
       "", ""},
      {"experience rules need accept_exp_max above 0",
       [](Job& j, config::Profile& p) {
         // An accepted maximum of 0 switches the experience rules off; taken as a real limit it
         // would reject a job that needs 30 years.
         j.expMin = 30;
         p.search.acceptExpMax = 0;
       },
       "", ""},
      {"already applied", [](Job& j, config::Profile&) { j.applyType = std::string(kApplyAlreadyApplied); },
       "", "already applied on portal"},
      {"too many applicants", [](Job& j, config::Profile&) { j.applicants = 640; }, "",
       "640 applicants (over 500)"},
      {"applicant cap 0 is no cap",
       [](Job& j, config::Profile& p) {
         // Taken literally, a cap of 0 would reject a job with 12 applicants.
         j.applicants = 12;
         p.scoring.maxApplicants = 0;
       },
       "", ""},
      {"immediate joiner",
       [](Job& j, config::Profile&) { j.description = "Looking for Immediate Joiners only."; }, "",
       "requires immediate / 15-day joiner"},
      {"notice of 15 days",
       [](Job& j, config::Profile&) { j.description = "Notice period: 0-15 days preferred"; }, "",
       "requires immediate / 15-day joiner"},
      {"notice of 30 days is fine",
       [](Job& j, config::Profile&) { j.description = "Notice period up to 30 days"; }, "", ""},
      {"short notice never matters to a candidate with 15 days or none",
       [](Job& j, config::Profile& p) {
         j.description = "Immediate joiners only";
         p.user.noticePeriodDays = 15;
       },
       "", ""},
      {"first reason wins",
       [](Job& j, config::Profile& p) {
         // The pay is below the floor and the company is blocked, but only one reason comes back.
         // Salary is checked first, so moving the checks around would change what the user reads.
         j.salary = "5 LPA";
         j.title = "Intern";
         j.company = "Acme";
         p.filters.blockedCompanies = {"acme"};
       },
       "pays up to 5 LPA - below your current CTC (15 LPA)",
       "pays up to 5 LPA - below your current CTC (15 LPA)"},
  };
  // Each case starts from a fresh profile and job, so what one case sets cannot leak into the
  // next. The defaults must pass both checks themselves, which the "clean" case pins down.
  for (const auto& c : cases) {
    auto p = profile();
    Job j = job("Backend Engineer", "Zeta Labs");
    c.set(j, p);
    EXPECT_EQ(pre(j, p), c.pre) << c.name;
    EXPECT_EQ(post(j, p), c.post) << c.name;
    // Every reason reads back with its own format.
    if (*c.post) {
      EXPECT_NE(reasons::Find(c.post), nullptr) << c.name;
    }
  }
}

TEST(Screening, SalaryReaders) {
  // Of a range the upper end is taken, as the floor is compared with the most the job could pay.
  EXPECT_EQ(ListedSalaryMaxLPA("8-12 Lacs P.A."), 12);
  // Once the commas are gone, "1,20,000" is the single number 120000, and it beats the 15 behind
  // it. The label reader has no upper limit, unlike SalaryInText, which stops below 500.
  EXPECT_EQ(ListedSalaryMaxLPA("₹ 1,20,000 - 15 LPA"), 120000);  // commas go first
  EXPECT_FALSE(ListedSalaryMaxLPA("Not disclosed"));
  // A figure of 0 counts as no salary given, not as a salary of nothing.
  EXPECT_FALSE(ListedSalaryMaxLPA("0 lpa"));
  EXPECT_EQ(SalaryInText("CTC up to 22 lakhs, or Rs. 18-20 LPA"), 22);
  EXPECT_EQ(SalaryInText("salary of 499 l"), 499);
  EXPECT_FALSE(SalaryInText("salary 500 lakhs"));
  EXPECT_FALSE(SalaryInText("no figures"));
  // Blanks between the figure and its unit may include a line break.
  EXPECT_EQ(SalaryInText("CTC: 12\nLakhs"), 12);
  EXPECT_EQ(SalaryInText("up to 9.5 L P.A."), 9.5);
  // A single "l" is a valid unit, so "10 languages" and "30 leaves" come close to reading as pay.
  // The letter has to stand as a word of its own.
  EXPECT_FALSE(SalaryInText("10 languages, pay is fair, 30 leaves"));
  EXPECT_TRUE(ShortNoticeRequired("Can join immediately?"));
  EXPECT_TRUE(ShortNoticeRequired("joining within 10 days"));
  EXPECT_TRUE(ShortNoticeRequired("7 days notice"));
  // Days next to a word about joining are not enough; the number must also be short, and 45 is
  // not.
  EXPECT_FALSE(ShortNoticeRequired("joining within 45 days"));
  EXPECT_FALSE(ShortNoticeRequired(""));
  EXPECT_TRUE(ShortNoticeRequired("JOINING: 10 DAYS"));
  // This form has no word for days after the 15 and is still taken as short notice.
  EXPECT_TRUE(ShortNoticeRequired("IMMEDIATE TO 15"));
}

TEST(Facts, ReadersAndFill) {
  // A hi of -1 stands for an open upper end, written with a plus sign: "2 to 6+" gives 2 and -1,
  // while a single "4 yrs" gives 4 for both ends. In rows where nothing should be found, lo and hi
  // are not looked at. A range that runs backwards, such as 7-3, gives nothing and is not turned
  // round.
  struct Years {
    const char* text;
    int lo, hi;
    bool found;
  } years[] = {
      {"Experience: 3-5 years", 3, 5, true},
      {"Total Experience Required : 5+ Years", 5, -1, true},
      {"Exp - 4 yrs", 4, 4, true},
      {"experience: minimum 2 to 6+ years", 2, -1, true},
      {"Experience: 3 to 60 years", 0, 0, false},  // a bound above 50
      {"Experience: 7-3 yrs", 0, 0, false},
      {"Exp: 55 yrs", 0, 0, false},
      {"lots of experience", 0, 0, false},
      // Shapes the quick pre-test before the pattern must let through.
      {"EXP–3 yrs", 3, 3, true},
      {"Experience Level :\n 2-4 years", 2, 4, true},
      {"Work ExpErience Required\t-\t10+ Yrs", 10, -1, true},
      {"experience is a plus. Exp: 6 to 9 years", 6, 9, true},
      {"Expert - 5 years", 0, 0, false},
  };
  for (const auto& y : years) {
    auto r = RoleYears(y.text);
    ASSERT_EQ(r.has_value(), y.found) << y.text;
    if (r) {
      EXPECT_EQ(r->lowest, y.lo) << y.text;
      EXPECT_EQ(r->highest, y.hi) << y.text;
    }
  }

  // The comma inside the number is dropped before it is read, so this gives 1200 and not 200.
  EXPECT_EQ(ApplicantsInText("Over 1,200 applicants so far"), 1200);
  EXPECT_EQ(ApplicantsInText("57 people clicked apply"), 57);
  // A number this large is refused as an applicant count, even with the right word behind it.
  EXPECT_FALSE(ApplicantsInText("150000 applicants"));
  EXPECT_FALSE(ApplicantsInText("many applicants"));

  // Only the text after the label is split, so "About us" is left out. Commas, semicolons and the
  // word "and" part the pieces, and brackets and the closing full stop are trimmed off.
  EXPECT_EQ(SkillsInText("About us\nKey Skills: Python, SQL; AWS and (Docker)."),
            (std::vector<std::string>{"Python", "SQL", "AWS", "Docker"}));
  EXPECT_EQ(SkillsInText("Skills - Go / gRPC • Kafka"), (std::vector<std::string>{"Go", "gRPC", "Kafka"}));
  // Punctuation is cut from both ends before blanks, so a blank shields what lies behind it.
  EXPECT_EQ(SkillsInText("Skills: –Go–.,(Rust)*:, *C++ ; .-"),
            (std::vector<std::string>{"Go", "Rust", "*C++"}));
  std::string fifteen = "skills: ";
  // Fifteen short pieces would each pass as a skill, so it is the length of the list that makes
  // the reader refuse all of it.
  for (int i = 0; i < 15; ++i) fifteen += "s" + std::to_string(i) + ", ";
  EXPECT_FALSE(SkillsInText(fifteen));
  // One piece that reads like a sentence spoils the whole line, so "Python" is not returned
  // either. This keeps prose behind a "Skills:" label from turning into tags.
  EXPECT_FALSE(SkillsInText("Skills: strong communication with all teams, Python"));  // 4+ words
  EXPECT_FALSE(SkillsInText("Skills: Python only here"));                             // one piece
  EXPECT_EQ(SkillsInText("SKILLS – Go, Rust"), (std::vector<std::string>{"Go", "Rust"}));
  // The case-blind pattern folds the long s and the Kelvin sign; the pre-test lets them by.
  EXPECT_EQ(SkillsInText("Key \u017Fkills: Go, Rust"), (std::vector<std::string>{"Go", "Rust"}));
  EXPECT_EQ(ApplicantsInText("12 people clic\u212Aed apply"), 12);
  EXPECT_FALSE(SkillsInText("Skills: averyveryverylongskillnamethatgoeson, Go"));  // > 28 bytes

  JobPtr j = NewJob();
  j->title = "Engineer";
  j->description = "Experience: 3-5 years\nOver 80 applicants\nKey skills: Go, Kafka";
  // A new job lacks all six facts. The description can supply three of them, and the three others
  // remain listed as missing after the fill.
  EXPECT_EQ(MissingFacts(*j).size(), 6u);
  auto filled = FillFacts(*j);
  EXPECT_EQ(filled, (std::vector<std::string_view>{"experience", "applicants", "skills"}));
  EXPECT_EQ(j->expMin, 3);
  EXPECT_EQ(j->expMax, 5);
  EXPECT_EQ(j->applicants, 80);
  EXPECT_EQ(j->skills, (std::vector<std::string>{"Go", "Kafka"}));
  // Marks the tags as read from the ad's text, so they can be told apart from tags the job came
  // with.
  EXPECT_TRUE(j->skillsDerived);
  EXPECT_EQ(MissingFacts(*j), (std::vector<std::string_view>{"posted", "location", "apply type"}));

  // Known facts are never overwritten.
  JobPtr k = NewJob();
  // One known end is enough for experience to count as known. That is why expMin stays -1 below
  // although the description says 3-5 years: mixing both sources could give a range nobody stated.
  k->expMax = 7;
  k->applicants = 3;
  k->skills = {"Rust"};
  // A remote job needs no place to count as having a location, and 0 posted hours is a known
  // value, not a gap.
  k->remote = true;
  k->postedHours = 0;
  k->applyType = "easy";
  k->description = j->description;
  EXPECT_TRUE(FillFacts(*k).empty());
  EXPECT_EQ(k->expMin, -1);
  EXPECT_FALSE(k->skillsDerived);
  EXPECT_TRUE(MissingFacts(*k).empty());
}

TEST(Keys, CompanyAndRole) {
  // Words for the legal form and general business words are dropped, so the long and the short
  // name of a firm give the same key.
  EXPECT_EQ(CompanyKey("Acme Technologies Pvt. Ltd."), "acme");
  // Here dropping such words would leave nothing, so the full normal form is kept. Otherwise all
  // firms named only with such words would share one empty key.
  EXPECT_EQ(CompanyKey("Global Solutions Ltd"), "global solutions ltd");
  EXPECT_EQ(CompanyKey("The Zeta & Co Labs"), "zeta");
  // Seniority words and the level are dropped and the rest is sorted, so the order of words in a
  // title does not matter.
  EXPECT_EQ(RoleKey("Sr. Software Engineer II"), "engineer software");
  EXPECT_EQ(RoleKey("Senior Lead (II)"), "senior lead ii");
  // One title may hold more words than the other, as "Big Data Engineer" does against "Data
  // Engineer". A single shared word is too little, or "Engineer" would equal every engineering
  // title.
  struct Same {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Senior Data Engineer", "Data Engineer", true},
      {"Data Engineer", "Big Data Engineer", true},
      {"Engineer", "Data Engineer", false},
      {"Data Engineer", "Data Scientist", false},
      {"Lead", "Senior", false},  // no role words: normal forms differ
      {"Sr.", "sr", true},
  };
  // Checked both ways round, as the answer must not depend on which job was seen first.
  for (const auto& c : cases) {
    EXPECT_EQ(SameRole(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(SameRole(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

TEST(Families, TechRoleAndTags) {
  auto p = profile();
  p.user.keySkills = {"Go", "Azure"};
  p.answers.skillYears = {{"Kafka", 2}, {"Java", 0}};
  // The text is the resume in lower case, then the headline, the key skills and the skills with
  // more than 0 years, one per line. Java has 0 years and is left out.
  std::string tech = userTechText(p, "Built SERVICES.\nHired and screened 20 engineers as data analyst");
  EXPECT_EQ(tech,
            "built services.\nhired and screened 20 engineers as data analyst\nbackend engineer\ngo\n"
            "azure\nkafka");
  EXPECT_EQ(TechMismatch("Java Developer", p, tech), "Java");  // 0 years does not count

  // The profile's own form reads the resume from its folder (and nothing without one).
  {
    quorvel::testing::TempFolder tmp("qv-tech");
    const std::string& dir = tmp.path();
    ASSERT_FALSE(dir.empty());
    config::Profile q = p;
    q.dir = dir;
    EXPECT_EQ(userTechText(q), userTechText(q, ""));
    // WriteFileAtomic gives back something that tests true on failure, hence ASSERT_FALSE: without
    // the file the comparisons below would mean nothing.
    ASSERT_FALSE(WriteFileAtomic(dir + "/cv.txt", "Shipped Kotlin apps", 0644));
    q.user.resume = "cv.txt";
    EXPECT_EQ(userTechText(q), userTechText(q, "Shipped Kotlin apps"));
    EXPECT_EQ(TechMismatch("Android Developer (Kotlin)", q, userTechText(q)), "");
  }
  EXPECT_EQ(TechMismatch("Go Developer (Kafka)", p, tech), "");

  // The hiring line does not give the candidate the data analyst role.
  EXPECT_EQ(RoleMismatch("Data Analyst", p, tech), "Data Scientist");
  // A family the candidate's role text names clears the title, whatever else it names.
  EXPECT_EQ(RoleMismatch("Backend Engineer / Data Analyst", p, tech + "\nbackend engineer"), "");
  p.user.myRoles = {"Software Engineer"};
  EXPECT_EQ(RoleMismatch("Software Engineer - Data Analyst", p, tech), "");
  // A query of an active job type standing in the title clears it too.
  p.search.stacks[0].queries.push_back(" Data Analyst ");
  // This form is handed the role text, here just "go", so only the query of the active job type
  // can clear the title. RoleMismatch below also takes in the queries of switched-off types, which
  // is why the two differ once the type is disabled.
  EXPECT_EQ(RoleMismatchIn("Senior Data Analyst", p, "go"), "");
  p.search.stacks[0].disabled = true;
  EXPECT_EQ(RoleMismatchIn("Senior Data Analyst", p, "go"), "Data Scientist");
  // Every job type's queries (switched off too) are part of the role text.
  EXPECT_EQ(RoleMismatch("Data Analyst", p, tech), "");
  EXPECT_EQ(RoleMismatch("Plain Title", p, tech), "");

  EXPECT_EQ(foreignTech("qa automation", tech), "");  // QA never counts as foreign
  EXPECT_EQ(foreignTech("aws", tech), "");            // plain other cloud of an Azure user
  EXPECT_EQ(foreignTech("aws lambda", tech), "AWS");  // not the plain name
  EXPECT_EQ(foreignTech("azure devops", tech), "");   // the candidate has Azure
  EXPECT_TRUE(plainOtherCloud("AWS", "aws", tech));
  EXPECT_FALSE(plainOtherCloud("Java", "java", tech));

  // Two foreign tags of four are half of the list and enough for a mismatch. One more known tag in
  // the next line makes it two of five, and the job passes.
  EXPECT_EQ(TagMismatch({"Salesforce", "SFDC", "Go", "Kafka"}, tech), "Salesforce");
  EXPECT_EQ(TagMismatch({"Salesforce", "SFDC", "Go", "Kafka", "Azure"}, tech), "");
  // Three of four tags are foreign. "Rails" counts for Ruby, so Ruby leads PHP by 2 to 1 although
  // PHP comes first.
  EXPECT_EQ(TagMismatch({"PHP", "Ruby", "Rails", "Go"}, tech), "Ruby");  // more Ruby tags lead
  EXPECT_EQ(TagMismatch({"PHP", "Ruby"}, tech), "PHP");                  // equal counts: the first leads
  EXPECT_EQ(TagMismatch({" ", "g"}, tech), "");
}

TEST(Reasons, BuildAndParseBack) {
  // The two numbers are of different types, 12.0 and 15, and both print without a decimal part.
  // The fixed phrases fill the other two slots.
  EXPECT_EQ(reasons::kSalary.Make(reasons::kPaysUpTo, 12.0, reasons::kFloorCurrentCTC, 15),
            "pays up to 12 LPA - below your current CTC (15 LPA)");
  auto parts = reasons::kSalary.Parse("says pay is up to 7.5 LPA - below your minimum salary (18 LPA)");
  ASSERT_TRUE(parts);
  EXPECT_EQ(*parts, (std::vector<std::string>{"says pay is up to", "7.5", "your minimum salary", "18"}));
  // Values are cut to one decimal and a zero decimal is dropped, so 16.94 against 17 reads 16.9 <
  // 17.
  EXPECT_EQ(reasons::kWeakStack.Make(16.94, 17), "weak stack match (16.9 < 17)");
  EXPECT_EQ(reasons::kBelowCutoff.Make(64.9, 65.0), "score 64.9 < 65");
  EXPECT_EQ(reasons::kTooManyApplicants.Make(640, 500), "640 applicants (over 500)");
  EXPECT_EQ(reasons::kTechTitle.Make("Java"), "title is a Java job (not in your resume or skills)");
  EXPECT_EQ(reasons::kRoleTitle.Make("Sales"),
            "title is a Sales role (not in your resume or your job types)");
  EXPECT_EQ(reasons::kTagSkills.Make("C++"), "job's key skills require C++ (not in your resume or skills)");
  // Find returns the format object itself, so the comparison is by address and callers can tell
  // which rule spoke without comparing text.
  EXPECT_EQ(reasons::Find("weak stack match (16.9 < 17)"), &reasons::kWeakStack);
  // Make would write 46, but reading back accepts "46.0" as well.
  EXPECT_EQ(reasons::Find("score 46.0 < 55"), &reasons::kBelowCutoff);
  // The name may hold brackets itself; only the last closing one belongs to the format.
  EXPECT_EQ(reasons::Find("blocked company (A (B) C)"), &reasons::kBlockedCompany);
  EXPECT_EQ(reasons::kBlockedCompany.Parse("blocked company (A (B) C)")->at(0), "A (B) C");
  EXPECT_EQ(reasons::Find("something else"), nullptr);
  // A number slot takes only a number, so a text that merely resembles the format is not accepted.
  EXPECT_FALSE(reasons::kExpAbove.Parse("needs x+ yrs (above your range)"));
  // The prefix is the fixed text before the first slot. A format without slots, as in the next
  // line, is all prefix.
  EXPECT_EQ(reasons::kExpBelow.Prefix(), "up to ");
  EXPECT_EQ(reasons::kAlreadyApplied.Prefix(), "already applied on portal");
  for (const ReasonFormat* f : reasons::All()) EXPECT_FALSE(f->name.empty());
}

// The quick pre-tests must never change what the readers find: texts built from the
// patterns' own pieces give the same results with and without them.
TEST(Facts, PretestsNeverChangeResults) {
  // The fixed seed makes a run repeatable with the same build. The order of the pick calls inside
  // one + expression is left open by C++, so another compiler may produce other texts.
  std::mt19937 rng(11);
  auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  const std::vector<std::string> ws = {"", " ", "  ", "\n", "\t ", "   \n  "};
  // Several numbers sit near a reader's limit: 499 is just below the pay cap of 500, and 60 is
  // above the 50 years RoleYears accepts.
  const std::vector<std::string> num = {"3", "12", "60", "5", "0", "9.5", "1,200", "499", "07", "123"};
  // Ordinary words that contain pieces of the patterns, such as "exp" in "expert" or "day" in
  // "weekday". They can satisfy a quick pre-test without the full pattern matching.
  const std::vector<std::string> noise = {"expert", "play", "help",    "ſ", "K",     ".",   ", ",
                                          "x",      "é",    "weekday", "l", "a day", "per", "to"};
  // Fragments shaped like each pattern, with every slot sometimes wrong or missing.
  auto fragment = [&]() -> std::string {
    // The cases follow the readers: years of experience, pay with a unit, pay after a salary word,
    // notice in days, immediate joining, and a skills line as the default.
    switch (rng() % 6) {
      case 0:
        return pick({"", "total", "Work"}) + pick(ws) +
               pick({"exp", "Experience", "EXPERIENCE", "ExpErience"}) + pick(ws) +
               pick({"", "required", "Level"}) + pick(ws) + pick({":", "-", "–", "", "="}) + pick(ws) +
               pick({"", "minimum ", "around "}) + pick(num) + pick(ws) + pick({"", "+"}) + pick(ws) +
               pick({"", "- " + pick(num), " to " + pick(num) + "+", "–" + pick(num)}) + pick(ws) +
               pick({"years", "Yrs", "yr", "months"});
      case 1:
        return pick({"", "up to", "upto", "Max"}) + pick(ws) + pick({"", "rs.", "INR", "₹"}) + pick(ws) +
               pick(num) + pick(ws) + pick({"", "-" + pick(num), " to " + pick(num), "–" + pick(num)}) +
               pick(ws) + pick({"lpa", "LPA", "l.p.a", "lakhs", "lacs", "l", "L", "lakh"}) + pick(ws) +
               pick({"", "per annum", "p.a.", "pa", "PA"});
      case 2:
        return pick({"ctc", "Salary", "budget", "pay", "payments"}) + pick({"", " is ", " of about ", ": "}) +
               pick(num) + pick(ws) + pick({"", "-" + pick(num), " to " + pick(num)}) + pick(ws) +
               pick({"lakhs", "lacs", "lpa", "l", "leaves"});
      case 3:
        return pick({"notice", "Notice period", "join", "joining", ""}) +
               pick({"", " in ", ": ", " within "}) + pick({"", "0-", "0 to "}) + pick(num) + pick(ws) +
               pick({"days", "day", "DAYS", "weeks"}) + pick(ws) + pick({"", "notice", "or less", "max"});
      case 4:
        return pick({"immediate", "Immediately", "join", "IMMEDIATE"}) + pick(ws) +
               pick({"joiner", "joining", "start", "available", "to 15", "immediately", "impact"});
      default:
        return pick({"\n", "", "x"}) + pick({"", "The most important one: ", "Our "}) +
               pick({"", "Key ", "must-have "}) + pick({"skills", "Skill", "ſkills"}) + pick(ws) +
               pick({":", "-", ""}) + pick(ws) + pick({"Go, Rust", "a / b / c", "Java and Go", "x"});
    }
  };
  int counts[5] = {};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    int n = 1 + static_cast<int>(rng() % 4);
    // About two pieces in three are fragments and the rest noise. Up to four are joined, so
    // matches can also arise across the seam between two pieces.
    for (int i = 0; i < n; ++i) text += (rng() % 3 ? fragment() : pick(noise)) + pick(ws);
    // The switch is shared state outside this test. The readers run without pre-tests first, and
    // the switch is back on before the first ASSERT, so a failure that ends the test early does
    // not leave it off for later tests.
    detail::SetPrefiltersForTest(false);
    auto years = RoleYears(text);
    auto apps = ApplicantsInText(text);
    auto skills = SkillsInText(text);
    auto pay = SalaryInText(text);
    bool notice = ShortNoticeRequired(text);
    detail::SetPrefiltersForTest(true);
    auto years2 = RoleYears(text);
    // This has to be an ASSERT, because years2 is read below whenever years has a value.
    ASSERT_EQ(years.has_value(), years2.has_value()) << text;
    if (years) {
      EXPECT_EQ(years->lowest, years2->lowest) << text;
      EXPECT_EQ(years->highest, years2->highest) << text;
    }
    ASSERT_EQ(apps, ApplicantsInText(text)) << text;
    ASSERT_EQ(skills, SkillsInText(text)) << text;
    ASSERT_EQ(pay, SalaryInText(text)) << text;
    ASSERT_EQ(notice, ShortNoticeRequired(text)) << text;
    // Each flag adds 0 or 1, so a count is the number of rounds in which that reader found
    // something. Two readers that both found nothing would agree trivially, hence the minimum of
    // 500 at the end.
    counts[0] += years.has_value();
    counts[1] += skills.has_value();
    counts[2] += pay.has_value();
    counts[3] += notice;
    counts[4] += apps.has_value();
  }
  // The texts reach every reader often enough for the comparison to mean something.
  for (int c : {counts[0], counts[1], counts[2], counts[3]}) EXPECT_GT(c, 500);
}

}  // namespace
}  // namespace quorvel::engine
