// Internal to the resume reader: the rules of letters and title words that the page layout, the
// Word reader and the text rules share.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel::resume {

// The most words of a label before its items: a bold start of a Word paragraph, a table's first
// column on a page, a line's start before a colon, tab or run of blanks.
inline constexpr size_t kLabelWords = 6;

// A label's end that sets its items apart already: a colon or a dash (ASCII, en or em).
inline bool endsAsLabel(std::string_view s) {
  return s.ends_with(':') || s.ends_with('-') || s.ends_with("\u2013") || s.ends_with("\u2014");
}

// The most words of a section heading.
inline constexpr size_t kMaxHeadingWords = 6;

// The words of section headings, in lower case, a phrase's words one blank apart (some also
// written without it); the rules make their patterns of them, the layout reads its headings by
// sectionHeading.
// The sections of the jobs held, and of the courses taken.
inline constexpr std::string_view kWorkSectionWords[] = {"experience", "experiences", "employment",
                                                         "work history"};
inline constexpr std::string_view kSchoolSectionWords[] = {
    "education",        "educational",         "academic qualification", "academic qualifications",
    "academic details", "academic background", "academic record",        "academic records"};
// The other sections of a page's main column, which a sidebar read before it never holds.
inline constexpr std::string_view kMainSectionWords[] = {
    "career", "summary", "objective", "profile", "project", "projects", "qualification", "qualifications"};
// The other sections a line may start with.
inline constexpr std::string_view kMoreSectionWords[] = {
    "certification", "certifications", "certificates", "achievement", "achievements", "award",
    "awards",        "training",       "trainings",    "personal",    "declaration",  "reference",
    "references",    "interest",       "interests",    "hobbies"};
// The words a short heading ends with.
inline constexpr std::string_view kHeadingEndWords[] = {"about me",
                                                        "contact",
                                                        "contacts",
                                                        "contact me",
                                                        "links",
                                                        "social",
                                                        "social media",
                                                        "online profiles",
                                                        "portfolio",
                                                        "website",
                                                        "websites",
                                                        "details",
                                                        "information",
                                                        "history",
                                                        "background",
                                                        "language",
                                                        "languages",
                                                        "language known",
                                                        "languages known",
                                                        "internship",
                                                        "internships",
                                                        "publication",
                                                        "publications",
                                                        "activity",
                                                        "activities",
                                                        "extra curricular",
                                                        "extra curriculars",
                                                        "extra-curricular",
                                                        "extra-curriculars",
                                                        "extracurricular",
                                                        "extracurriculars",
                                                        "volunteer",
                                                        "volunteering",
                                                        "accomplishment",
                                                        "accomplishments",
                                                        "honours",
                                                        "honors",
                                                        "responsibility",
                                                        "responsibilities",
                                                        "coursework",
                                                        "courses",
                                                        "highlights",
                                                        "overview",
                                                        "soft skill",
                                                        "soft skills"};
// The headings of a skills section.
inline constexpr std::string_view kSkillsHeadingWords[] = {"key skills",
                                                           "core competency",
                                                           "core competencies",
                                                           "competencies",
                                                           "core skills",
                                                           "technical skills",
                                                           "it skills",
                                                           "professional skills",
                                                           "skill",
                                                           "skills",
                                                           "skill summary",
                                                           "skills summary",
                                                           "skill set",
                                                           "skills set",
                                                           "skillset",
                                                           "skillsset",
                                                           "skillsummary",
                                                           "skillssummary",
                                                           "skillprofile",
                                                           "skillsprofile",
                                                           "skill profile",
                                                           "skills profile",
                                                           "area of expertise",
                                                           "areas of expertise",
                                                           "area of specialization",
                                                           "areas of specialization",
                                                           "area of specializations",
                                                           "areas of specializations",
                                                           "expertise",
                                                           "strengths"};
// Headings that read like a label when they carry items on their own line ("Tech Stack: Go"):
// these; the words that make one with "skills" ("Computer Skills"); those that follow "Skills &"
// ("Skills & Tools"); and those that the kinds of skills may follow ("Tools & Frameworks").
inline constexpr std::string_view kListHeadingWords[] = {"technical proficiency", "technical proficiencies",
                                                         "technical expertise", "tech stack",
                                                         "technology stack"};
inline constexpr std::string_view kComputerWords[] = {"software", "computer", "computing"};
inline constexpr std::string_view kSkillsAndWords[] = {"certification", "certifications", "tools",
                                                       "technologies",  "abilities",      "expertise"};
inline constexpr std::string_view kKindHeadWords[] = {"programming language", "programming languages",
                                                      "technologies", "tools"};
// The kinds of skills a label or a heading names.
struct Kind {
  std::string_view one, many;
};
inline constexpr Kind kKindNames[] = {{"language", "languages"}, {"framework", "frameworks"},
                                      {"library", "libraries"},  {"tool", "tools"},
                                      {"database", "databases"}, {"technology", "technologies"},
                                      {"platform", "platforms"}, {"skill", "skills"},
                                      {"package", "packages"},   {"ide", "ides"}};

// A short line whose words are a section heading, in any letter case, with or without a
// colon, a dash or a note in brackets at its end: a heading of the lists above ("Technical
// Skills", "Work Experience"); one of them after at most three words ("Relevant Experience");
// or such headings joined by "&", "and", "/", "+" or "," ("Tools & Technologies"), the kinds of
// skills among the later ones ("Programming Languages / Frameworks").
bool sectionHeading(std::string_view line);

// Letters of any script; digits, punctuation, symbols and private-use glyphs are none.
bool isLetter(char32_t c);
bool hasLetter(std::string_view s);

// Text that only titles the document: "Resume", "Résumé", "CV", "C.V.", "Curriculum Vitae",
// "Bio-Data", "My Resume:", in any letter case.
bool titleWord(std::string_view text);

// The letters "A" to "Z" of a text set in capitals; 0 when it holds a letter "a" to "z".
size_t capitalLetters(std::string_view text);

}  // namespace quorvel::resume
