// Internal to the resume reader's text rules: the patterns they match lines with, RE2, made of
// the vocabularies (vocab.cpp), compiled once on first use and shared read-only.
#pragma once

#include <re2/re2.h>

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "resume/words.h"

namespace quorvel::resume::rules {

// "(?:a|b|c)": one alternation of RE2 pieces.
std::string anyOf(std::initializer_list<std::string_view> words);

// The vocabularies, as RE2 alternations.
// The sections of the jobs held and of the courses taken, those of a page's main column, every
// section a line may start with, and the words a short heading ends with.
extern const std::string kWorkSections, kSchoolSections, kMainSections, kSections, kHeadingEnds;
// The labels of contact lines, the profile sites that stand for one, and a label's "No." after
// its word.
extern const std::string kContactLabels, kProfileSites, kContactNumber;
// The endings of the web hosts people write without a scheme.
extern const std::string kHostEndings;
// The months by their first three letters, as written in lower case.
inline constexpr std::array<std::string_view, 12> kMonthNames = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
extern const std::string kMonths;
// The end of a span of dates still running, and the words of a course not yet finished.
extern const std::string kPresent, kPursuing, kInProgress;
extern const std::string kYearWord, kEmail;
// The kinds of skills a label or a heading names, and their plurals alone.
extern const std::string kKinds, kPluralKinds;
// The words that name a role; the weak ones name none where another stands beside them
// ("QA Automation" in a sidebar).
extern const std::string kWeakRoles, kRoleWords;
// The starts of a skills heading and of a heading that reads like a label; what may follow a
// heading's words on its line, and what stands before its items.
extern const std::string kSkillsHeadings, kListHeadings, kHeadingEnd, kHeadingItems;
// The marks of words.h inside a character class: the dashes; a line's bullet marks; the marks a
// headline's parts stand between.
extern const std::string kDashMarks, kBulletMarks, kHeadlineMarkClass;

// The marks a headline's parts stand between: "Data Engineer | Python · Spark".
inline constexpr std::string_view kHeadlineMarks = "|\u00b7\u2022";

struct Patterns {
  RE2 email{"(" + kEmail + ")"};
  RE2 emailStart{"^(" + kEmail + ")"};  // an address at a text's start
  // A phone number, its country or area code maybe in brackets: "(416)-858-7321",
  // "(+91) 98450-12345".
  RE2 phone{R"(((?:\(\+?\d{1,3}\)[\s-]*|\+)?\d[\d\s-]{6,}\d))"};
  // A figure of years; the guard keeps "3.5 years" from reading as 5 and "100 years" as 0.
  RE2 years{R"((?:^|[^\d.])(\d{1,2})(?:\.\d+)?\+?\s*)" + kYearWord};
  // A job's tenure written in brackets beside its dates: "(6 years)", "(2 yrs 3 months)",
  // "(8 months)".
  RE2 tenure{R"(\(\s*(?:(\d{1,2}(?:\.\d+)?)\s*\+?\s*)" + kYearWord +
             R"()?\s*(?:(?:and\s+|,\s*)?(\d{1,2})\s*(?:months?|mos?))?\s*\))"};
  RE2 skillsHeading{kSkillsHeadings + kHeadingEnd};
  RE2 skillsHeadingStart{kSkillsHeadings + kHeadingItems};
  // Headings that read like a label when they carry items on their own line ("Tools: Git"):
  // those items are all such a line gives. Kinds may be joined ("Tools & Technologies").
  RE2 listHeading{kListHeadings + kHeadingEnd};
  RE2 listHeadingStart{kListHeadings + kHeadingItems};
  RE2 otherHeading{R"((?i)^\s*(?:professional\s+)?(?:work\s+)?)" + kSections + R"(\b)"};
  // The headings the two above miss: a short line of words ending in a heading word ("5 Years
  // Experience" is none).
  RE2 moreHeading{R"((?i)^\s*(?:[a-z&/'-]+\s+){0,3})" + anyOf({kHeadingEnds, kSections}) + R"(\s*:?\s*$)"};
  RE2 softSkills{R"((?i)^\s*soft\s+skills?\b)"};
  RE2 bullet{"^[\\s" + kBulletMarks + "]+|^\\s*\\d+[.)]\\s*"};
  RE2 web{R"((?i)(?:https?://|www\.)[^\s|,;]+|\b[a-z0-9][\w-]*(?:\.[\w-]+)*\.)" + kHostEndings +
          R"(\b(?:/[^\s|,;]*)?)"};
  RE2 mainHeading{R"((?i)\b)" + anyOf({kMainSections, "about\\s+me", "internships?"}) + R"(\b)"};
  // A web address as written in a list: a scheme, "www." or a host with a path.
  RE2 webLink{R"((?i)(?:https?://|www\.)|\b[a-z0-9][\w-]*(?:\.[\w-]+)*\.)" + kHostEndings + "/"};
  RE2 hostEnding{"(?i)" + kHostEndings};
  RE2 nameLabel{R"((?i)^(?:full\s+)?name\s*[:)" + kDashMarks + R"(]\s*)"};
  // A filled-in template's "[Name: Asha Rao]": group 1 is the name.
  RE2 nameBracket{R"((?i)^\[\s*(?:full\s+)?name\s*[:)" + kDashMarks + R"(]\s*([^\]]*)\])"};
  // Where the name stops on its line: a contact label, a run of blanks, a tab or a separator.
  RE2 nameEnd{R"((?i)\b)" + anyOf({kContactLabels, kProfileSites}) + kContactNumber + R"(\s*[:)" +
              kDashMarks + R"(]| {3,}|\t|[)" + kHeadlineMarkClass + "]| [" + kDashMarks + "] "};
  // A contact word standing for the name ("LinkedIn", "Contact me").
  RE2 bareContact{"(?i)" + anyOf({"contact\\s+me", kContactLabels, kProfileSites}) + kContactNumber};
  RE2 roleWord{R"((?i)\b)" + kRoleWords + R"(\b)"};
  RE2 weakRole{R"((?i)\b)" + kWeakRoles + R"(\b)"};
  // The words of hope of a headline, no part of a job's title ("Aspiring Data Analyst").
  RE2 hope{R"((?i)\b(?:aspiring|seeking|fresher)\b)"};
  // The one usual heading that holds a role word.
  RE2 headingRoleWord{R"((?i)\bexecutive\s+(?:summary|profile)\b)"};
  RE2 contactWord{R"((?i)\b)" + kProfileSites + R"(\b|\b)" + kContactLabels + kContactNumber + R"(\s*:)"};
  RE2 degree{
      R"((?i)^\s*(?:b\.?\s?tech|m\.?\s?tech|[bm]\.?\s?e\.?(?:\s|$|,|\()|[bm]\.?\s?sc|[bm]\.?\s?com|[bm]\.?\s?c\.?\s?a\b|[bm]\.?\s?b\.?\s?a\b|[bm]\.?\s?a\.?(?:\s|$|,|\()|b\.?\s?arch|[bm]\.?\s?pharm|ph\.?\s?d|pgd(?:m|ca)|bachelor|masters?\s+degree|master(?:'?s)?\s+(?:of|in)\b|diploma|associate\s+degree))"};
  RE2 placeholder{
      R"((?i)^(?:(?:your|insert|add|upload|paste)\s+)?(?:photo(?:graph)?|picture|image|pic|passport\s+(?:size\s+)?photo)(?:\s+(?:here|placeholder))?$)"};
  // A label standing for the items after it ("Languages", "Frameworks:", "Web Technologies").
  // Only plural names of kinds take words before them: "Distributed Systems" is a skill.
  RE2 labelWords{
      R"((?i)^(?:(?:[\w&/+.'-]+\s+){0,)" + std::to_string(kLabelWords - 1) + "}" + kPluralKinds +
      R"(|cloud|front[\s-]?end|back[\s-]?end|others|operating\s+systems|version\s+control|scripting)\s*:?$)"};
  // A kind heading in capitals inside a skills area ("CLOUD SERVICES").
  RE2 capitalKind{R"(^(?:[A-Z&/+.'-]+\s+){0,3}(?:SERVICES|SKILLS)\s*:?$)"};
  // What is never a skill alone: a kind or a level ("Framework(s)", "Intermediate"), the heading
  // of a skills table's column ("Skill", "Level", "Years"), a list of versions ("17 and 21"),
  // praise ("Quick learner", "Ability to lead").
  RE2 kindOrLevel{
      "(?i)(?:programming|" + kKinds +
      R"()(?:\s*\(s\))?|(?:basic|intermediate|advanced|beginner|proficient|familiar|core|expert)(?:\s+level)?|)"
      R"(skills?|levels?|proficiency|ratings?|years?(?:\s+of\s+experience)?)"};
  RE2 versions{R"((?i)v?\d[\d.]*\+?(?:\s*(?:and|or|&|/|to|-)\s*v?\d[\d.]*\+?)*(?:\s*versions?)?)"};
  RE2 praise{R"((?i)^(?:good|great|excellent|quick|ability\s+to|able\s+to|team\s+player)\b)"};
  // A label naming languages, matched at a line's start.
  RE2 languages{
      R"((?i)^(?:(?:spoken|foreign)\s+)?languages?(?:\s+(?:known|spoken|proficiency))?(?:\s*:\s*|\t\s*| {2,}|$))"};
  RE2 spokenLabel{R"((?i)^(?:spoken|foreign)|\b(?:known|spoken|proficiency)\b)"};
  RE2 spokenLanguage{
      R"((?i)^(?:english|hindi|marathi|tamil|telugu|kannada|malayalam|bengali|bangla|gujarati|punjabi|urdu|odia|oriya|assamese|konkani|sanskrit|nepali|french|german|spanish|japanese|chinese|mandarin|korean|arabic|russian|italian|portuguese)\b)"};
  // Statements of total experience.
  RE2 statedYears{
      R"((?:^|[^\d.])(\d{1,2})(?:\.\d+)?\s*\+?\s*)" + kYearWord +
      R"(\.?\s*(?:of\s+)?(?:(?:total|overall|professional|industry|work|working|it|relevant|hands-on|rich|extensive|combined|cumulative)\s+)*(?:experience|exp)\b)"};
  RE2 totalYears{
      R"((?:total|overall)\s+(?:work\s+|professional\s+|it\s+|industry\s+)?(?:experience|exp)\.?\s*(?:of\s+|is\s+|[:)" +
      kDashMarks + R"(]\s*)?(?:about\s+|around\s+|over\s+|~\s*)?(\d{1,2})(?:\.\d+)?\s*\+?\s*)" + kYearWord};
  RE2 labelledYears{R"(experience\s*[:)" + kDashMarks + R"(]\s*(\d{1,2})(?:\.\d+)?\s*\+?\s*)" + kYearWord};
  // "3 years 6 months", but not the "(4 years 11 months)" written beside a job's dates.
  RE2 yearsMonths{R"((?:^|[^\d.(])(\d{1,2})\s*)" + kYearWord +
                  R"(\s*(?:and\s+|,\s*)?\d{1,2}\s*(?:months?|mos?)\b)"};
  // A span of dates in lower case: start month (name or number) and year, end the same or
  // "present" and its like.
  const std::string monthYear =
      "(?:(" + kMonths + R"()[a-z]*\.?\s*[,'\x{2019}.\-/]?\s*|(\d{1,2})\s*[/.\-]\s*)?((?:19|20)\d\d))";
  RE2 dateRange{monthYear + R"(\s*(?:[)" + kDashMarks + R"(]|to|till|until)\s*(?:)" + monthYear + "|(" +
                kPresent + "))"};
  // A course still running, in lower case.
  RE2 inProgress{R"(\b)" + kInProgress + R"(\b)"};
  RE2 workSection{R"((?i)\b)" + kWorkSections + R"(\b)"};
  RE2 schoolSection{R"((?i)\b)" + kSchoolSections + R"(\b)"};
  RE2 student{R"((?i)\bstudent\b)"};
  RE2 saysStudent{R"((?i)\b(?:i\s+am|i'm|currently)\s+(?:an?\s+)?(?:[\w-]+\s+){0,4}student\b)"};
  RE2 pursuing{R"(\b)" + kPursuing + R"(\b)"};
  RE2 year{R"(\b((?:19|20)\d\d)\b)"};
};

const Patterns& patterns();

}  // namespace quorvel::resume::rules
