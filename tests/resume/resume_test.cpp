/*
 * Checks how plain resume text becomes contact details, years, skills, a headline and finally a
 * new search profile. Most tests walk a table of literal texts, call Parse on each and compare one
 * field, with the row's name or text printed on failure. HeadlineTitles and SuggestRuleStacks are
 * checked on bare headlines, and NewProfileFromResume on whole texts, where the parsed fields, the
 * job types and the defaults from the configuration meet. The outcome depends on the order of
 * lines, so a row often differs from its neighbour only by a heading, a form feed or one more
 * word. The clock is the one piece of global state changed here: the years test pins it and has to
 * let go of it again.
 */
#include "resume/resume.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "config/profile.h"
#include "support/temp_folder.h"

namespace quorvel::resume {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The fixture gives each test its own data home. Members are built in the order they are declared,
// so home_ has to stay above dir_, which reads home_.path() in its initializer; swapped, dir_
// would be read from an object that does not exist yet.
class ResumeTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an empty
  // folder path.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  std::string write(const std::string& name, const std::string& data) {
    std::string p = dir_ + "/" + name;
    EXPECT_FALSE(WriteFileAtomic(p, data, 0644));
    return p;
  }
  quorvel::testing::DataHome home_{"qv-resume"};
  const std::string dir_ = home_.path();
};

// ---- Parse ----

TEST_F(ResumeTest, ContactsAndYears) {
  // Blank lines and lines of spaces before the name are passed over, and tabs and spaces around
  // the name and the headline are trimmed. The last line holds four figures of years: 50 and 100
  // are too large to count as someone's experience, and 12 beats 5 as the larger of the two that
  // are left.
  ParsedResume p = Parse(
      "\n   \n  Asha Rao  \n\t Backend Engineer \nmail: asha.rao+jobs@mail.example.co.in\n"
      "Phone:  +91 98450-12345 \n"
      "5+ years in Go, 12 yrs overall, 50 years of history, 100 years old\n");
  EXPECT_EQ(p.name, "Asha Rao");
  EXPECT_EQ(p.headline, "Backend Engineer");
  // The plus tag and the three-part domain have to survive whole, and the phone below keeps the
  // spaces and the dash it was written with; neither value is normalised.
  EXPECT_EQ(p.email, "asha.rao+jobs@mail.example.co.in");
  EXPECT_EQ(p.phone, "+91 98450-12345");
  EXPECT_EQ(p.years, 12);
  // A phone number never runs on into the next line's figures.
  EXPECT_EQ(Parse("A\nB\n+91 98450 12345\n5 years\n").phone, "+91 98450 12345");
  // Spans of years and short figures before the contacts are no phone numbers.
  const std::pair<std::string, std::string> phones[] = {
      {"B.Tech 2015 - 2019\nCGPA 8.5  1234 5678\nMobile: 98450 12345\n", "98450 12345"},
      {"2019 - 2021\tAnalyst\n+44 20 7946 0958\n", "+44 20 7946 0958"},
      // Codes in brackets, dashes between the groups.
      {"A\nPhone: (416)-858-7321\n", "(416)-858-7321"},
      {"A\nMobile (+91) 98450-12345\n", "(+91) 98450-12345"},
      {"A\n(2019) 2020-2021\n", ""},
  };
  // Counting digits would not be enough to pass these rows. "2015 - 2019" and "1234 5678" have 8
  // digits each and are passed over for the 10-digit mobile number, but "(2019) 2020-2021" has 12
  // digits, as many as "+44 20 7946 0958", and still gives none because its groups read as years.
  for (const auto& [text, phone] : phones) EXPECT_EQ(Parse(text).phone, phone) << text;
  // An address cut at a narrow column's edge is joined where the cut is plain.
  const std::pair<std::string, std::string> emails[] = {
      {"A\nasha.rao@gmail.c\nom\n", "asha.rao@gmail.com"},
      {"A\nasha.rao@gmail.c\nom | +91 98450 12345\n", "asha.rao@gmail.com"},
      {"A\nasha@mail.co\nm\n", "asha@mail.com"},
      {"A\nasha.rao@\ngmail.com\n", "asha.rao@gmail.com"},
      {"A\nEmail: asha.rao\n@gmail.com\n", "asha.rao@gmail.com"},
      {"A\nasha@mail.co\nin Pune\n", "asha@mail.co"},
      {"A\nasha@mail.co\nmumbai\n", "asha@mail.co"},
      {"A\nasha@mail.c\n\f\nom\n", "asha@mail.c"},
      {"A\nasha.rao\ngmail.com\n", ""},
  };
  // A join needs an ending that is plainly unfinished: ".c" takes "om", and ".co" takes a lone
  // "m". Since ".co" can also be a complete ending, "in Pune" and "mumbai" on the next line are
  // left alone. A cut beside the @ is joined from either side, but "asha.rao" above "gmail.com"
  // has no @ at all and gives nothing. The form feed between ".c" and "om" stands for a page or
  // column end, which a join may not cross.
  for (const auto& [text, email] : emails) EXPECT_EQ(Parse(text).email, email) << text;

  // Empty input is an ordinary case: the strings stay empty, the years stay 0 and no skills are
  // made up.
  ParsedResume empty = Parse("");
  EXPECT_EQ(empty.name, "");
  EXPECT_EQ(empty.headline, "");
  EXPECT_EQ(empty.years, 0);
  EXPECT_THAT(empty.skills, IsEmpty());
  // The word is matched in any letter case, and the figure is found although the text ends without
  // a line break. 45 is ignored like 50 and 100 above, otherwise the larger figure would win over
  // 7.
  EXPECT_EQ(Parse("Only Name\n45 years\nYEARS: 7 Years").years, 7);
}

TEST_F(ResumeTest, NameIsTheFirstLineCutBeforeItsContacts) {
  struct Case {
    // The name ends at a tab, a run of spaces, a bar, a middle dot, a dash with spaces around it,
    // a contact label, an address or a phone number. A hyphen without spaces is part of the name,
    // as in "Anne-Marie". Titles such as "Bio-Data" are skipped and the search goes on, while a
    // section heading stops it: in the CONTACT row "Asha Rao" does appear, but as a line under
    // SKILLS, so the result is empty.
    std::string text, name;
  } cases[] = {
      {"RESUME\nAsha Rao\nData Analyst\n", "Asha Rao"},
      {"Curriculum Vitae\n\nAsha Rao\n", "Asha Rao"},
      {"Bio-Data\nCV\nAsha Rao\n", "Asha Rao"},
      {"Photo\nAsha Rao\n", "Asha Rao"},
      {"12\n2024\nAsha Rao\n", "Asha Rao"},
      {"Asha Rao asha.rao@example.com\n", "Asha Rao"},
      {"Asha Rao +91 98450 12345\n", "Asha Rao"},
      {"Asha Rao    Bengaluru, Karnataka\n", "Asha Rao"},
      {"Asha Rao\tasha.rao@example.com\n", "Asha Rao"},
      {"Asha Rao | Data Analyst\n", "Asha Rao"},
      {"Asha Rao \u00b7 Bengaluru\n", "Asha Rao"},
      {"Asha Rao - Pune\n", "Asha Rao"},
      {"Asha Rao Email: asha@example.com\n", "Asha Rao"},
      {"ASHA RAO Phone: 98450 12345\n", "ASHA RAO"},
      {"Asha Rao Location: Pune\n", "Asha Rao"},
      {"Name: Asha Rao\n", "Asha Rao"},
      // A label ends at a colon or any of the dashes.
      {"Name - Asha Rao\n", "Asha Rao"},
      {"Full Name \u2014 Asha Rao\n", "Asha Rao"},
      {"Asha Rao linkedin.com/in/asha-rao\n", "Asha Rao"},
      {"asha.rao@example.com\nAsha Rao\n", "Asha Rao"},
      {"Anne-Marie D'Souza\n", "Anne-Marie D'Souza"},
      {"\u0906\u0936\u093e \u0930\u093e\u0935\n", "\u0906\u0936\u093e \u0930\u093e\u0935"},
      {"+91 98450 12345\n2024\n", ""},
      {"CONTACT\nPune, Maharashtra\nSKILLS\nPython\nAsha Rao\n", ""},
      // A filled-in template's bracket, and a note after the name.
      {"[Name: Asha Rao]\n", "Asha Rao"},
      {"[Name: Asha Rao] [Email: asha@example.com]\n", "Asha Rao"},
      {"Asha Rao (Student)\n", "Asha Rao"},
      {"Asha Rao (Fresher) | asha@example.com\n", "Asha Rao"},
      // Icons, figures and end marks use up none of the lines the name is looked for in.
      {"\u2709\n\u260e\n*\n--\n2024\n+91 98450 12345\n\f\nResume\nAsha Rao\n", "Asha Rao"},
      {"Resume\n\f\n\f\nCV\n\f\nAsha Rao\n", "Asha Rao"},
      // A bare contact word is no name; "Contact me" opens a section.
      {"LinkedIn\nGitHub\nE-mail\nPhone No\nAsha Rao\n", "Asha Rao"},
      {"Contact me\nasha@example.com\nAsha Rao\n", ""},
      // The name's cut and the contact test read phone numbers as the phone rule does.
      {"Asha Rao 98450 12345\n", "Asha Rao"},
      {"Asha Rao (416)-858-7321\n", "Asha Rao"},
      {"Asha Rao (+91) 98450-12345\n", "Asha Rao"},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.text).name, c.name) << c.text;
}

// The headline, and so the first job type, comes only from a line that names a role; no
// heading, placeholder, contact line, degree, web address, number or the name itself.
TEST_F(ResumeTest, HeadlineOnlyFromALineThatNamesARole) {
  // Added to the end of each row's text so that a profile without a headline still has skills. An
  // empty stack list then shows that skills alone do not make a job type. It also puts a heading
  // right after the name in the row that has no other line there.
  const std::string skills = "Skills\nPython, SQL\n";
  // Some rows are pairs that mark a boundary. A role after a bar-separated list of tools is kept,
  // but a ten-word sentence before a bar is not. "Scrum Master" is a role, while "Masters in
  // Computer Science" is a degree. A role can still be found below a sidebar's SKILLS and
  // LANGUAGES, yet "DevOps" and "QA Automation" inside such a list are skills, and "Data Analyst"
  // under EXPERIENCE is a past job. In the "past the first lines" row, eight filler lines put the
  // role ninth after the name, which is too far down.
  struct Case {
    std::string shape, text, headline;
  } cases[] = {
      {"a role right under the name", "Asha Rao\nData Analyst\n", "Data Analyst"},
      {"a role after two contact lines",
       "Asha Rao\nBengaluru, Karnataka \u00b7 asha@example.com\n+91 98450 12345\nData Analyst | SQL\n",
       "Data Analyst | SQL"},
      {"contact lines and a blank line",
       "Asha Rao\nasha@example.com\n+91-98450-12345\n\nData Engineer | Fintech\n", "Data Engineer | Fintech"},
      {"a role beside the name", "Asha Rao | Data Analyst\nasha@example.com\n", "Data Analyst"},
      {"a role and the skills it works with",
       "Asha Rao\nFull Stack Developer | React \u00b7 Node.js \u00b7 MongoDB \u00b7 Express\n",
       "Full Stack Developer | React \u00b7 Node.js \u00b7 MongoDB \u00b7 Express"},
      {"a long sentence between marks",
       "Asha Rao\nSoftware engineer with five years of experience building payment systems | Go\n", ""},
      {"a role in the name's table row", "Asha Rao\tSoftware Engineer\n", "Software Engineer"},
      {"contacts beside the name", "Asha Rao    asha@example.com | +91 98450 12345\n", ""},
      {"a phone in brackets", "Asha Rao\n(416)-858-7321 | Toronto Team Lead\n", ""},
      {"a role named like a section", "Asha Rao\nProject Manager\n", "Project Manager"},
      {"roles beyond software", "Asha Rao\nHR Business Partner\n", "HR Business Partner"},
      {"a scrum master", "Asha Rao\nScrum Master\n", "Scrum Master"},
      {"a master's degree is none", "Asha Rao\nMasters in Computer Science\n", ""},
      {"a heading first", "Asha Rao\nasha@example.com\nEDUCATION\nData Analyst\n", ""},
      {"a summary heading", "Asha Rao\nCareer Objective\nTo work as a software engineer\n", ""},
      {"executive summary", "Asha Rao\nExecutive Summary\nSales Executive\n", ""},
      {"about me", "Asha Rao\nAbout me\nSoftware Developer\n", ""},
      {"a labelled heading", "Asha Rao\nProfile: Data Analyst\n", ""},
      {"a photo placeholder", "Asha Rao\nPhoto\nasha@example.com\n", ""},
      {"a contact-label row", "Asha Rao\nPhone    Email    LinkedIn    Address\n+91 98450 12345\n", ""},
      {"contact labels", "Asha Rao\nEmail: lead.engineer@example.com\nLinkedIn: Asha Rao, Analyst\n", ""},
      {"a web address", "Asha Rao\nhttps://github.com/data-analyst\nwww.asha.dev/engineer\n", ""},
      {"a web address, then a role", "Asha Rao\ngithub.com/asha-rao\nSoftware Engineer\n",
       "Software Engineer"},
      {"a degree", "Asha Rao\nB.Tech in Computer Science Engineering\nB.E. Mechanical Engineer\n", ""},
      {"a degree with a role", "Asha Rao\nM.Sc Data Science | Aspiring Data Scientist\n", ""},
      {"bachelor of", "Asha Rao\nBachelor of Engineering (Electronics)\nMaster of Computer Applications\n",
       ""},
      {"years before the role", "Asha Rao\n5+ Years Experience\nMaster Data Analyst\n",
       "Master Data Analyst"},
      {"the name again", "RESUME\nAsha Rao\nASHA RAO\nSoftware Developer\n", "Software Developer"},
      {"the name with a role", "Asha Rao\nAsha Rao, Data Analyst\n", ""},
      {"a number", "Asha Rao\n2024\n1\n", ""},
      {"a role with a span of years", "Asha Rao\nSoftware Engineer (2019 - 2023)\n",
       "Software Engineer (2019 - 2023)"},
      {"student", "Asha Rao\nStudent\n", ""},
      {"fresher", "Asha Rao\nFresher\nComputer Science Student\n", ""},
      {"a sentence", "Asha Rao\nSoftware engineer with five years of experience building payment systems\n",
       ""},
      {"past the first lines", "Asha Rao\na\nb\nc\nd\ne\nf\ng\nh\nData Analyst\n", ""},
      {"no line after the name", "Asha Rao\n", ""},
      {"a sidebar read first",
       "Asha Rao\nasha@example.com\nSKILLS\nPython\nLANGUAGES\nEnglish, Hindi\nData Analyst\n",
       "Data Analyst"},
      {"a sidebar's items",
       "Asha Rao\nSKILLS\nDevOps\nQA Automation\nPython, SQL\nEXPERIENCE\nData Analyst\n", ""},
  };
  for (const auto& c : cases) {
    // The whole path is run instead of Parse alone, because the headline decides whether the
    // profile gets a job type at all.
    auto p = NewProfileFromResume("asha", "cv.txt", c.text + skills);
    EXPECT_EQ(p.user.headline, c.headline) << c.shape;
    EXPECT_EQ(p.user.name, "Asha Rao") << c.shape;
    // Without a headline the profile has to be left visibly incomplete: Problems() reports the
    // missing job type, so the user is asked for one instead of getting a guess.
    if (c.headline.empty()) {
      EXPECT_THAT(p.search.stacks, IsEmpty()) << c.shape;
      EXPECT_THAT(p.Problems(), ::testing::Contains("Add at least one job type (stack)")) << c.shape;
    } else {
      // One headline makes one stack however many parts it has; "Data Analyst | SQL" gives a
      // single entry.
      EXPECT_EQ(p.search.stacks.size(), 1u) << c.shape;
    }
  }
}

TEST_F(ResumeTest, YearsFromTheStatedTotalElseTheJobsSpan) {
  // "Present", "till date" and an expected degree are measured against today, so the clock is
  // fixed at 17 December 2026. With the real clock, a row such as "Mar 2015 to date" would change
  // its result as time passes; here it is 11 years and 9 months, which gives 11.
  SetClockForTest([] { return FromLocal(2026, 12, 17, 10); });
  // A stated total comes first: 5 wins over "Led it for 7 years" and over the span since 2012.
  // Otherwise the larger of a loose figure and the jobs' span is taken, as 8 against 2020 - 2022.
  // A span runs from the first start to the last end with gaps included, so 2010 - 2012 and 2020 -
  // Present give 2026 - 2010 = 16. Parts of a year are dropped, so 4 years 11 months gives 4.
  struct Case {
    std::string what, text;
    // Where two or more dated jobs state their own tenures, those are added up: 6 years, 2 years 3
    // months and 8 months make 8 years 11 months, hence 8, although the dates span 2010 to 2023.
    // The sum may not exceed the span: 10 and 9 years held side by side make 19, but January 2010
    // to January 2023 gives 13. Someone still studying gets 0 from job dates and loose figures
    // alike, and only a stated total such as "3 years of experience" counts.
    double years;
  } cases[] = {
      {"a statement beats one job's tenure",
       "Me\n5+ years of experience in data\nExperience\nAcme | Jan 2012 - Present\nLed it for 7 years\n", 5},
      {"total experience", "Me\nTotal Experience: 3 Years\nWorked 4 years at Acme\n", 3},
      {"years and months", "Me\n2 Years 6 Months\nWorked 4 years at Acme\n", 2},
      {"a job's own years and months", "Me\nExperience\nAcme (4 years 11 months)\n", 4},
      {"a decimal figure", "Me\n3.5 years building things\n", 3},
      {"the span of the dated jobs",
       "Me\nWork Experience\nAcme, Software Engineer\nJan 2016 \u2013 Mar 2019\nBeta\n06/2019 - Present\n"
       "Built it in 2 years\nEducation\nB.Tech, 2010 - 2014\n",
       10},
      {"year spans", "Me\nEmployment History\nAcme 2018 - 2021\nBeta 2021 to 2024\n", 6},
      {"a figure larger than the span", "Me\n8 years building things\nExperience\n2020 - 2022\n", 8},
      {"education dates never count", "Me\nEducation\nB.Tech 2010 - 2014\nProjects\n2015 - 2020\n", 0},
      {"nor do the dates of activities",
       "Me\nExperience\nAcme Mar 2015 - Present\nExtracurricular Activity\n"
       "Club member, Jun 2010 - Jun 2017\n",
       11},
      {"the tenures beside the dated jobs add up",
       "Me\nExperience\nAcme | Jan 2010 - Dec 2015 (6 years)\nBeta | 2020 - 2022 (2 yrs 3 months)\n"
       "Gamma | Feb 2023 - Sep 2023 (8 months)\n",
       8},
      {"one tenure is no sum", "Me\nExperience\nAcme 2010 - 2012 (2 years)\nBeta 2020 - Present\n", 16},
      {"a tenure without dates is none", "Me\nExperience\nAcme (2 years)\nBeta 2021 - 2024 (3 years)\n", 3},
      {"a finished degree", "Me\nEducation\nB.Tech 2010 - 2014\nExperience\nAcme 2015 - 2020\n", 5},
      {"a degree still running",
       "Me\nEducation\nB.Tech (2023 - Present)\nExperience\nAcme Jan 2020 - Jan 2024\n", 0},
      {"a degree expected later", "Me\nEducation\nB.Sc, expected 2027\nExperience\nAcme 2019 - 2022\n", 0},
      {"a degree ending next year", "Me\nEducation\nB.Sc 2024 - 2027\nExperience\nAcme 2019 - 2022\n", 0},
      {"pursuing", "Me\nPursuing MCA\nExperience\nAcme 2018 - 2022\n8 years building things\n", 0},
      {"a student by the name", "Me\nComputer Science Student\nExperience\nAcme 2018 - 2022\n", 0},
      {"a student in a sentence",
       "Me\nSummary\nI am a final year engineering student\nExperience\nAcme 2018 - 2022\n", 0},
      {"jobs held at once count once",
       "Me\nExperience\nAcme | Jan 2010 - Jan 2020 (10 years)\nBeta | Jan 2014 - Jan 2023 (9 years)\n", 13},
      {"till date ends a span",
       "Me\nExperience\nAcme | 12/2017 till date (6 years)\nBeta | 01/2012 - 11/2017 (5 years 10 months)\n",
       11},
      {"to date ends a span", "Me\nExperience\nAcme | Mar 2015 to date\n", 11},
      {"a student's stated total", "Me\nPursuing MBA\n3 years of experience\nExperience\nAcme 2010 - 2022\n",
       3},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.text).years, c.years) << c.what;
  // Takes this test's clock away so that later tests in the same process do not run in December
  // 2026. EXPECT_EQ in the loop does not return on failure, so this line is still reached after a
  // failed row; an ASSERT there would leave the function early and keep the clock pinned.
  SetClockForTest(nullptr);
}

TEST_F(ResumeTest, SkillsSectionReading) {
  struct Case {
    std::string name, text;
    std::vector<std::string> want;
  };
  // One unbroken word with no separators, so the line cannot be read as a list. It ends the
  // section, and "Rust" below it is lost.
  const std::string longLine(121, 'x');
  // 132 bytes, longer than the 121 of longLine, and yet it has to be read. Together the two show
  // that length alone does not end a section; it does so only when the line does not look like
  // items.
  std::string longList =
      "Java, Spring Boot, Hibernate, Microservices, REST APIs, Kafka, Redis, PostgreSQL, "
      "Docker, Kubernetes, Jenkins, AWS (EC2, S3, Lambda)";
  // About as long as longList and with a comma in it, so one comma must not be enough to turn a
  // sentence into a list.
  std::string prose =
      "Worked closely with the product and design teams, shipping the features that millions "
      "of customers across India and abroad use every day";
  std::vector<Case> cases = {
      {"heading line items, then following lines until another section",
       "Me\nDev\nTechnical Skills: Docker, Kafka | SQL\n\u2022 Go; Python\n"
       "Databases: Redis, PostgreSQL\nExperience\nJava, Scala\n",
       {"Docker", "Kafka", "SQL", "Go", "Python", "Redis", "PostgreSQL"}},
      {"repeats in other letter cases keep the first form",
       "Me\nDev\nSkills\npython, PYTHON, Python\nDocker\ndocker\n",
       {"python", "Docker"}},
      {"a line of 121 bytes of prose ends the section",
       "Me\nDev\nKey Skills -\nGo\n" + longLine + "\nRust\n",
       {"Go"}},
      {"a long line of items is read, long prose ends it",
       "Me\nDev\nSkills\n" + longList + "\n" + prose + "\nGo\n",
       {"Java", "Spring Boot", "Hibernate", "Microservices", "REST APIs", "Kafka", "Redis", "PostgreSQL",
        "Docker", "Kubernetes", "Jenkins", "AWS", "EC2", "S3", "Lambda"}},
      {"a line in capitals is items or a label; a known heading ends it",
       "Me\nDev\nCore Competencies:\nTerraform\nAWS, GCP\nPROGRAMMING LANGUAGES\nPython, Java\nFRAMEWORKS\n"
       "Django\nWEB TECHNOLOGIES:\nHTML\nACADEMIC PROJECTS\nChess engine\n",
       {"Terraform", "AWS", "GCP", "Python", "Java", "Django", "HTML"}},
      {"a shouting heading ends it, a bulleted line does not",
       "Me\nDev\nSKILLS\n- AWS\n* GCP\nWORK HISTORY\nRust\n",
       {"AWS", "GCP"}},
      {"a later heading adds to the same list",
       "Me\nDev\nSkills: Go\nSummary\nwrote things\nAreas of Expertise\n1. Kubernetes\n2) Helm charts\n",
       {"Go", "Kubernetes", "Helm charts"}},
      {"items that are no skills are dropped; C and R are skills",
       "Me\nDev\nIT Skills\nC, 2019, a@b.co, one two three four five six seven, Go  lang..., \u2013 Rust "
       "\u2013, R, c, X\n",
       {"C", "Go lang", "Rust", "R"}},
      {"a label of up to six words before a colon is dropped, a longer one is no label",
       "Me\nDev\nSkills\nmy label here has seven words now: Go, Rust\nTools: Git\n"
       "Machine Learning & Deep Learning Libraries: Scikit-learn\n",
       {"Rust", "Git", "Scikit-learn"}},
      {"a label without a colon is dropped too",
       "Me\nDev\nSkills\nLanguages\tPython, SQL\nDatabases    MySQL, MongoDB\nCloud\tAWS\nGo\tRust\tDart\n"
       "Version Control\nGit\n",
       {"Python", "SQL", "MySQL", "MongoDB", "AWS", "Go", "Rust", "Dart", "Git"}},
      {"spoken languages end the section", "Me\nDev\nSkills\nGo\nLanguages Known\nPython, English\n", {"Go"}},
      {"spoken languages after a label end it too",
       "Me\nDev\nSkills\nGo\nLanguages: English (Fluent), Hindi\nPython\n",
       {"Go"}},
      {"spoken languages under a bare label end it",
       "Me\nDev\nSkills\nGo\nLanguages\nEnglish\nHindi\n",
       {"Go"}},
      {"programming languages under the label are read",
       "Me\nDev\nTechnical Skills\nLanguages: Python, SQL\nLanguages\nJava, Kotlin\nFrameworks: Django\n",
       {"Python", "SQL", "Java", "Kotlin", "Django"}},
      {"a list in brackets gives its head and then each of its items",
       "Me\nDev\nSkills\nAWS (EC2, S3, RDS, Lambda, EKS), Docker\nCloud: GCP [GKE; BigQuery | Pub/Sub]\n"
       "Spring Boot (Java), Azure (AKS\n",
       {"AWS", "EC2", "S3", "RDS", "Lambda", "EKS", "Docker", "GCP", "GKE", "BigQuery", "Pub/Sub",
        "Spring Boot", "Java", "Azure", "AKS"}},
      {"a bracket left open holds the rest of the line",
       "Me\nDev\nSkills\nAzure (AKS, Functions\n",
       {"Azure", "AKS", "Functions"}},
      {"the heading must make up the whole line",
       "Me\nDev\nSkills I learnt: Go\nSkills and more\nkubernetes\n",
       {"kubernetes"}},
  };
  // The headings people write, each opening a section.
  for (std::string heading : {"Technical Proficiency",
                              "Programming Languages (Known)",
                              "Programming Languages",
                              "Technologies",
                              "Tech Stack",
                              "Tools",
                              "Tools and Technologies",
                              "Tools & Technologies",
                              "Software/Computer Skills",
                              "Computer Skills",
                              "Skills & Certifications",
                              "TECHNICAL SKILLS",
                              "Key Skills:",
                              "Computing skill",
                              "Computing Skills",
                              "Programming Language (Intermediate level)",
                              "Technical Skills (self-rated)",
                              "Programming language and technologies",
                              "Tools / Frameworks",
                              "Technologies & Tools:"})
    cases.push_back({heading, "Me\nDev\n" + heading + "\nGo, Rust\nEducation\nB.Tech\n", {"Go", "Rust"}});
  // Outside a skills section such a heading lends its own line and no more. The sentence after
  // "React, Redux" is not read as items, and the second heading adds "Git" to the same list.
  cases.push_back({"a heading with items outside a section gives those items only",
                   "Me\nDev\nExperience\nAcme\nTech Stack: React, Redux\nBuilt the checkout for ten markets\n"
                   "Tools: Git\nShipped weekly\n",
                   {"React", "Redux", "Git"}});
  // Whole lists are compared, so the order of the text, the first spelling of a repeated item and
  // the absence of extra items are all checked at once.
  for (const auto& c : cases) EXPECT_EQ(Parse(c.text).skills, c.want) << c.name;
}

// The ways people write their lists: where a list ends, labels, brackets, and what is no skill.
TEST_F(ResumeTest, SkillsAsPeopleWriteThem) {
  // A form feed marks the end of a page, column or text box. It ends a list that already has
  // items, so the "Kestrel Payments" line stays out; when the heading has no items yet, as in
  // "SKILLS\n\f\nPython", the list is taken from the next box instead. A heading met later opens
  // the list again, which is how "Rust" is added after "Go".
  struct Case {
    std::string name, text;
    // A dash cuts off a label when the words before it name a kind, as in "Databases - MySQL", or
    // when a list follows, as in "Python - Pandas, NumPy", where "Python" is kept as a skill too.
    // "Git - version control" is neither and stays one item. Words in brackets are weighed the
    // same way: "SQL (MySQL)" gives both, "Database(PostgreSQL)" only the item, and "JAVA (core)"
    // only the head.
    std::vector<std::string> want;
  } cases[] = {
      {"a page's or a column's end ends the list",
       "Me\nDev\nSkills\nPython\nSQL\n\f\nKestrel Payments, Pune, Maharashtra\n",
       {"Python", "SQL"}},
      {"a heading alone in its text box or cell heads the items of the next",
       "Me\nDev\nSKILLS\n\f\nPython\nSQL\n\f\nKestrel Payments, Pune, Maharashtra\n",
       {"Python", "SQL"}},
      {"a form feed inside a line ends it too", "Me\nDev\nSkills\nPython\fPune, Maharashtra\n", {"Python"}},
      {"a later skills heading reads on past a mark",
       "Me\nDev\nSkills\nGo\n\f\nAcme, Pune\nTechnical Skills\nRust\n",
       {"Go", "Rust"}},
      {"a label ends in a dash",
       "Me\nDev\nSkills\nProgramming Languages \u2013 Java, C\nDatabases - MySQL\nWeb Frameworks \u2014 "
       "Django\n"
       "Python - Pandas, NumPy\nGit - version control\n",
       {"Java", "C", "MySQL", "Django", "Python", "Pandas", "NumPy", "Git - version control"}},
      {"a colon inside brackets is no label",
       "Me\nDev\nSkills\nJavaScript (Frameworks: React, Node)\n",
       {"JavaScript", "React", "Node"}},
      {"a kind with one item gives the item, the kind when it is a skill",
       "Me\nDev\nSkills\nSQL (MySQL), Database(PostgreSQL)\nFrameworks (Django)\nPython (Advanced)\n",
       {"SQL", "MySQL", "PostgreSQL", "Django", "Python"}},
      {"kinds, levels and versions alone are no skills",
       "Me\nDev\nSkills\nProgramming\nFramework(s), Tools, Databases\nBasic, Intermediate, Advanced\n"
       "Beginner, Proficient, Familiar\nJava (8, 11), C++ (17 and 21)\n",
       {"Java", "C++"}},
      {"the headings of a skills table's columns are no skills",
       "Me\nDev\nSkills\nSkill\tLevel\tYears\nSelenium\tAdvanced\t4\nProficiency\nRating\nYears of "
       "experience\n",
       {"Selenium"}},
      {"a leading colon is trimmed", "Me\nDev\nSkills\n: Go, :Rust\n", {"Go", "Rust"}},
      {"kind headings in capitals continue the list",
       "Me\nDev\nSKILLS\nPython\nDATABASES\nMySQL\nWEB TECHNOLOGIES\nHTML\nCLOUD SERVICES\nAWS\n"
       "OTHER SKILLS\nGit\nEXPERIENCE\nAcme\n",
       {"Python", "MySQL", "HTML", "AWS", "Git"}},
      {"soft skills end the list",
       "Me\nDev\nSkills\nPython\nSoft Skills\nCommunication, Teamwork\nTechnical Skills: Go\n"
       "Soft skills: Leadership\n",
       {"Python", "Go"}},
      {"a row of soft skills among labelled rows is left out; one that runs on ends the list",
       "Me\nDev\nSkills\nProgramming\tPython, Dart\nSoft Skills\tTeamwork, "
       "Documentation\nFramework\tFlutter\n"
       "Soft skills: Leadership,\nTime Management\n",
       {"Python", "Dart", "Flutter"}},
      {"a soft skills section alone gives none", "Me\nDev\nSoft Skills\nCommunication\n", {}},
      {"level words in brackets give the skill alone",
       "Me\nDev\nSkills\nJAVA (core)\nPython (basic), (basic), Go (Expert)\n",
       {"JAVA", "Python", "Go"}},
      {"marks of names stay",
       "Me\nDev\nSkills\n.NET and Phoenix, C#, C++, Node.js.\n",
       {".NET", "Phoenix", "C#", "C++", "Node.js"}},
      {"a list's last item after and",
       "Me\nDev\nSkills\nKnowledgeable in programming languages: C#, Python, Java, PHP, and JavaScript\n",
       {"C#", "Python", "Java", "PHP", "JavaScript"}},
      {"and splits two known technologies, or single words in a list of single words",
       "Me\nDev\nSkills\nR and Python\nDesign and Analysis of Algorithms, Machine Learning and Deep "
       "Learning\nMergers and Acquisitions, Health and Safety\nJava (core), Kotlin and Scala\nTesting and "
       "Debugging\nCode structure and Flutter\n",
       {"R", "Python", "Design and Analysis of Algorithms", "Machine Learning", "Deep Learning",
        "Mergers and Acquisitions", "Health and Safety", "Java", "Kotlin", "Scala", "Testing and Debugging",
        "Code structure and Flutter"}},
      {"a line of capitals the rules do not know ends the list below items in lower case; a sign is no word",
       "Me\nDev\nSkills\nAWS\nCore Java\nHTML & CSS\nRELEVANT COURSES TAKEN\nData Structures\nCompilers\n",
       {"AWS", "Core Java", "HTML & CSS"}},
      {"among items in capitals it is an item",
       "Me\nDev\nSkills\nJAVA\nSPRING BOOT\nGOOGLE CLOUD PLATFORM\nDOCKER\nEXPERIENCE\nAcme\n",
       {"JAVA", "SPRING BOOT", "GOOGLE CLOUD PLATFORM", "DOCKER"}},
      {"and so it is first under its heading",
       "Me\nDev\nSkills\nHTML & CSS\nJavascript\nEXPERIENCE\nAcme\n",
       {"HTML & CSS", "Javascript"}},
      {"versions are no skill", "Me\nDev\nSkills\nJava, 17 and 21 version, 8 versions, v2\n", {"Java"}},
      {"praise is no skill",
       "Me\nDev\nSkills\nPython, Good listener, Great at debugging, Ability to learn fast\n"
       "Excellent communication, Quick learner, Team player, QuickBooks\n",
       {"Python", "QuickBooks"}},
  };
  // The hardest rows turn on context. "Kotlin and Scala" is split, but "Testing and Debugging"
  // alone on its line stays whole. A line in capitals is an item when it comes first or follows
  // other items in capitals, as "SPRING BOOT" after "JAVA", yet "RELEVANT COURSES TAKEN" below
  // "Core Java" reads as a heading and ends the list. "HTML & CSS" in the same place does not,
  // since the sign is not counted as a word.
  for (const auto& c : cases) EXPECT_EQ(Parse(c.text).skills, c.want) << c.name;
}

TEST_F(ResumeTest, SkillsSectionStopsAtTwentyFour) {
  std::string text = "Me\nDev\nSkills\n";
  // Odd numbers are followed by a comma and even ones by a line break, giving 15 lines of two
  // items each. The limit of 24 is thus reached at the end of the twelfth line, with six items
  // still to come and two more under a later heading.
  for (int i = 1; i <= 30; ++i) text += "Skill" + std::to_string(i) + (i % 2 ? ", " : "\n");
  text += "\nStrengths\nMore1, More2\n";
  auto skills = Parse(text).skills;
  // Fatal on purpose: front() and back() on an empty vector are undefined. Checking both ends
  // shows that the first 24 items are kept and the later ones are dropped.
  ASSERT_EQ(skills.size(), 24u);
  EXPECT_EQ(skills.front(), "Skill1");
  EXPECT_EQ(skills.back(), "Skill24");
  // The items of a bracketed list count towards the limit like any other.
  text = "Me\nDev\nSkills\n";
  // Only 22 this time, which leaves room for two more. The text added in the next call offers
  // four: the head "Cloud" takes place 23 and "EC2" place 24, while "S3" and "RDS" fall away. The
  // limit can therefore cut a bracketed list in the middle.
  for (int i = 1; i <= 22; ++i) text += "Skill" + std::to_string(i) + "\n";
  skills = Parse(text + "Cloud (EC2, S3, RDS)\n").skills;
  ASSERT_EQ(skills.size(), 24u);
  EXPECT_EQ(skills[22], "Cloud");
  EXPECT_EQ(skills[23], "EC2");
}

TEST_F(ResumeTest, TechnologyScanSkipsHiringLines) {
  // There is no skills heading here, so the skills come from looking for known technology words in
  // the whole text. The result is in lower case and in the order of the known list: "kubernetes"
  // is the first one in the text but comes after "aws". The slash in "Node.js/React" separates two
  // words.
  auto p = Parse(
      "Me\nDev\nKubernetes\nBuilt services in Python and Node.js/React on AWS\n"
      "Hired engineers who knew Terraform and Kafka\nmysql\n");
  EXPECT_THAT(p.skills, ElementsAre("python", "node.js", "react", "aws", "kubernetes", "mysql"));
  // The word only on a hiring line is not taken, even though it is in the text.
  EXPECT_THAT(Parse("Me\nDev\nRecruited Kubernetes engineers\n").skills, IsEmpty());
  // The skip applies to the hiring line alone and not to the word: "golang" is ignored where
  // candidates are screened and counted where it stands on a line of its own.
  EXPECT_THAT(Parse("Me\nDev\nscreening candidates for golang roles\nGolang\n").skills,
              ElementsAre("golang"));
  // Words with signs and spaces are found whole, in the list's order whatever the text's, and
  // never inside a longer word.
  EXPECT_THAT(Parse("Me\nDev\nVector database work, CI/CD, .NET and C# with C++; Node.js, Next.js\n"
                    "Spring Boot REST API, generative AI, multi-agent, deep learning\n")
                  .skills,
              ElementsAre("c#", "c++", "node.js", "spring boot", ".net", "rest api", "next.js", "ci/cd",
                          "generative ai", "multi-agent", "vector database", "deep learning"));
  // Each of the other words has a shorter one inside it: "java" in "JavaScript", "rust" in
  // "trusted", "rag" in "dragged", "express" in "expressions", "spark" in "sparkling". None of
  // these may be reported.
  EXPECT_THAT(Parse("Me\nDev\nJavaScript, trusted, dragged, expressions, sparkling, Golang\n").skills,
              ElementsAre("golang", "javascript"));
}

// ---- Headline, stacks and the new profile ----

TEST_F(ResumeTest, HeadlineTitlesAndStacks) {
  struct Case {
    std::string headline;
    std::vector<std::string> titles;
    std::string stackName;
  };
  // Titles are in lower case for searching, while the stack's name keeps the headline's own
  // spelling. In "Frontend and Mobile Developer + QA (Contract)" the part before "and" borrows the
  // last word, giving "frontend developer" and "mobile developer", and the bracket at the end is
  // cut. A part of more than six words gives no title but stays in the name. Parts that are no
  // role, such as "Bengaluru" or "Fresher", leave the name too, and the remaining parts are joined
  // with a bar.
  std::vector<Case> cases = {
      {"Senior Software Engineer | Backend & Platform",
       {"senior software engineer"},
       "Senior Software Engineer"},
      {"Data Engineer / ML Engineer - Fintech",
       {"data engineer", "ml engineer"},
       "Data Engineer / ML Engineer"},
      {"  Frontend  and  Mobile Developer + QA (Contract)",
       {"frontend developer", "mobile developer", "qa"},
       "Frontend  and  Mobile Developer + QA"},
      {"- Lead - Growth", {"- lead"}, "- Lead"},
      {"(Remote) Engineer", {"(remote) engineer"}, "(Remote) Engineer"},
      {"A very long title with more than six words / Developer",
       {"developer"},
       "A very long title with more than six words / Developer"},
      {"Aspiring Software and Web Developer",
       {"software developer", "web developer"},
       "Aspiring Software and Web Developer"},
      {"Seeking Data Analyst roles", {"data analyst roles"}, "Seeking Data Analyst roles"},
      {"Research and Development Engineer",
       {"research engineer", "development engineer"},
       "Research and Development Engineer"},
      {"Power BI Developer | Data Analyst",
       {"power bi developer", "data analyst"},
       "Power BI Developer | Data Analyst"},
      {"Data Analyst \u00b7 Bengaluru \u00b7 Tableau Developer",
       {"data analyst", "tableau developer"},
       "Data Analyst | Tableau Developer"},
      {"Fresher | Java Developer", {"java developer"}, "Java Developer"},
      {"Java Developer | Fresher", {"java developer"}, "Java Developer"},
      {"Data Analyst | github.com/asha-rao", {"data analyst"}, "Data Analyst"},
      {"https://github.com/asha-rao", {}, ""},
      {"www.asha.dev", {}, ""},
      {"", {}, ""},
      {" | ", {}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HeadlineTitles(c.headline), c.titles) << c.headline;
    // The skills are untidy on purpose. " Go " and "go" are the same keyword after trimming and
    // lower-casing, and the empty string is dropped, so four inputs end up as "go" and "kafka".
    auto stacks = SuggestRuleStacks(c.headline, {" Go ", "go", "", "Kafka"});
    // No titles means no stack, even though skills were given. The continue matters as well, since
    // the checks below read stacks[0].
    if (c.titles.empty()) {
      EXPECT_THAT(stacks, IsEmpty()) << c.headline;
      continue;
    }
    ASSERT_EQ(stacks.size(), 1u);
    EXPECT_EQ(stacks[0].name, c.stackName);
    EXPECT_EQ(stacks[0].queries, c.titles);
    EXPECT_THAT(stacks[0].keywords, ElementsAre("go", "kafka"));
    // The expected 4 is larger than the two keywords given, so it is not derived from how many
    // there are.
    EXPECT_EQ(stacks[0].fullMatchHits, 4);
    EXPECT_THAT(stacks[0].mustHaveAny, IsEmpty());
    EXPECT_FALSE(stacks[0].disabled);
  }
  std::vector<std::string> many;
  // Forty different names, so that the drop to 30 below comes from the limit on keywords and not
  // from removing repeats.
  for (int i = 0; i < 40; ++i) many.push_back("S" + std::to_string(i));
  EXPECT_EQ(SuggestRuleStacks("Dev", many)[0].keywords.size(), 30u);
}

// What Parse gives stays small enough for the profile made from it to be read again: a name,
// headline, address or number past its cap is none and the next line is looked at, and a
// headline gives at most six titles.
TEST_F(ResumeTest, LongLinesGiveNoNameHeadlineOrContact) {
  std::string roles, names;
  // Each round adds 11 bytes, so 250000 of them make the 2.75 MB that the rows speak of. The line
  // does name a role, so its length is the one reason to refuse it.
  for (int i = 0; i < 250000; ++i) roles += "Engineer | ";
  while (names.size() < (5u << 20)) names += "Asha Rao ";
  const std::string eight =
      "QA Engineer | ML Engineer | BI Analyst | Web Developer | Data Analyst | Cloud Architect | "
      "SRE | Tester";
  // Guards the "eight roles" row. Were the cap lowered below this headline's length, the row would
  // fail for being too long and would say nothing about the number of titles.
  ASSERT_LE(eight.size(), kMaxHeadline);
  // "Data Engineer " has 14 bytes, so adding kMaxHeadline - 14 letters lands exactly on the cap,
  // which is still allowed, and kMaxHeadline - 13 is one byte past it. A value that is too long is
  // dropped whole and not shortened: the rows expect an empty field or the next good line, not the
  // first part of the long one.
  struct Case {
    std::string shape, text, name, headline;
  } cases[] = {
      {"a headline of 2.75 MB", "Asha Rao\n" + roles + "\n", "Asha Rao", ""},
      {"a headline of 2.75 MB, then one", "Asha Rao\n" + roles + "\nData Engineer\n", "Asha Rao",
       "Data Engineer"},
      {"a name of 5 MB", names + "\n", "", ""},
      {"a name of 5 MB, then one", names + "\nAsha Rao\nData Engineer\n", "Asha Rao", "Data Engineer"},
      {"a name at its cap", std::string(kMaxName, 'A') + "\n", std::string(kMaxName, 'A'), ""},
      {"a name past it", std::string(kMaxName + 1, 'A') + "\nAsha Rao\n", "Asha Rao", ""},
      {"a headline at its cap", "Asha Rao\nData Engineer " + std::string(kMaxHeadline - 14, 'x') + "\n",
       "Asha Rao", "Data Engineer " + std::string(kMaxHeadline - 14, 'x')},
      {"a headline past it", "Asha Rao\nData Engineer " + std::string(kMaxHeadline - 13, 'x') + "\n",
       "Asha Rao", ""},
      {"eight roles", "Asha Rao\n" + eight + "\n", "Asha Rao", eight},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    auto p = NewProfileFromResume("asha", "cv.txt", c.text);
    EXPECT_EQ(p.user.name, c.name);
    EXPECT_EQ(p.user.headline, c.headline);
    // A profile without a headline has no stacks, and then this loop checks nothing. It matters
    // for "eight roles", where the headline is kept in full while its titles are limited.
    for (const auto& stack : p.search.stacks) EXPECT_LE(stack.queries.size(), kMaxTitles);
  }
  // The first six are kept in the order written, and "SRE" and "Tester" are left out.
  EXPECT_THAT(HeadlineTitles(eight), ElementsAre("qa engineer", "ml engineer", "bi analyst", "web developer",
                                                 "data analyst", "cloud architect"));

  // Both long values have the right form and fail on length alone: the address is kMaxEmail
  // letters plus 12 bytes of domain, the number has one digit too many. The search has to go on
  // past them to the good ones below.
  ParsedResume p = Parse("Asha Rao\n" + std::string(kMaxEmail, 'a') + "@example.com\nasha@example.com\n" +
                         std::string(kMaxPhone + 1, '9') + "\n+91 98450 12345\n");
  EXPECT_EQ(p.email, "asha@example.com");
  EXPECT_EQ(p.phone, "+91 98450 12345");
}

TEST_F(ResumeTest, NewProfileFromResume) {
  // The text is handed over directly and "cv.pdf" is just a name to be stored in user.resume;
  // nothing in this test creates such a file.
  auto p = NewProfileFromResume(
      "asha", "cv.pdf", "Asha Rao\nData Engineer / ML Engineer\nasha@ex.com\n7 years\nSkills: Spark, dbt\n");
  EXPECT_EQ(p.name, "asha");
  EXPECT_EQ(p.user.name, "Asha Rao");
  EXPECT_EQ(p.user.headline, "Data Engineer / ML Engineer");
  EXPECT_EQ(p.user.email, "asha@ex.com");
  EXPECT_EQ(p.user.resume, "cv.pdf");
  EXPECT_EQ(p.user.experienceYears, 7);
  EXPECT_EQ(p.search.experienceYears, 7);
  // The accepted range is built around the 7 years found, four to each side: 7 - 4 = 3 and 7 + 4 =
  // 11.
  EXPECT_EQ(p.search.acceptExpMin, 3);
  EXPECT_EQ(p.search.acceptExpMax, 11);
  ASSERT_EQ(p.search.stacks.size(), 1u);
  EXPECT_EQ(p.search.stacks[0].queries, (std::vector<std::string>{"data engineer", "ml engineer"}));
  // Each skill becomes a key with 0 years, as the text does not say how long it was used. The keys
  // keep the spelling of the resume, unlike a stack's keywords, which are in lower case.
  EXPECT_EQ(p.answers.skillYears, (std::map<std::string, double>{{"Spark", 0}, {"dbt", 0}}));
  EXPECT_EQ(p.label, "");
  EXPECT_EQ(p.dir, "");

  // No headline: no job type; no years: the defaults stay.
  auto bare = NewProfileFromResume("x", "cv.txt", "Only A Name\n");
  // Compared with config::Default() instead of fixed figures, so the test still holds when the
  // defaults change. A resume that states no years must not overwrite them with 0 and a range
  // worked out from it.
  auto def = config::Default();
  EXPECT_THAT(bare.search.stacks, IsEmpty());
  EXPECT_EQ(bare.search.experienceYears, def.search.experienceYears);
  EXPECT_EQ(bare.search.acceptExpMin, def.search.acceptExpMin);
  EXPECT_EQ(bare.search.acceptExpMax, def.search.acceptExpMax);
}

}  // namespace
}  // namespace quorvel::resume
