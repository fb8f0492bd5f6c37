// Internal to the resume reader: the rules of letters, marks and words that the page layout, the
// Word reader and the text rules share, each stated once: code points, the dashes, the item
// separators, the bullet glyphs, the contact test, the label limit and the heading words.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/text.h"

namespace quorvel::resume {

// One code point at s[i] and its length in bytes; a byte that starts no valid character reads
// as kBadUTF8, length 1.
struct CodePoint {
  char32_t cp;
  size_t len;
};
inline CodePoint codeAt(std::string_view s, size_t i) {
  CodePoint c{0, 0};
  c.cp = DecodeUTF8(s, i, c.len);
  return c;
}
// The last code point of s, at gets where it starts; kBadUTF8 (at 0) when s is empty.
char32_t lastCode(std::string_view s, size_t& at);

// The dashes: hyphen, en dash and em dash, as a label's end ("Skills -"), a span's ("2019 -
// 2021"), a bullet, or between blanks a list's head ("Python - Pandas"). A word's own hyphen
// (a line's end, "self-made") is the layout's concern, and no dash.
inline constexpr std::string_view kDashes[] = {"-", "\u2013", "\u2014"};
inline bool isDash(char32_t c) { return c == '-' || c == 0x2013 || c == 0x2014; }
inline bool startsWithDash(std::string_view s) {
  for (std::string_view d : kDashes)
    if (s.starts_with(d)) return true;
  return false;
}
// The dash s ends with, or "".
inline std::string_view endingDash(std::string_view s) {
  for (std::string_view d : kDashes)
    if (s.ends_with(d)) return d;
  return {};
}

// The marks listed items stand between: tab , ; | and the middle dot, bullet, small black
// square and black circle ("Go, SQL", "Go | SQL", "Go • SQL").
inline constexpr std::string_view kItemSeparators = "\t,;|\u00b7\u2022\u25aa\u25cf";
bool isItemSeparator(char32_t c);
bool hasItemSeparator(std::string_view s);

// The glyphs set as bullets before an item: bullet, triangular bullet, hyphen bullet, small and
// large black squares, black circle, white bullet. The layout takes a lone one, as any lone
// symbol or icon glyph, for a bullet where it starts a run; the rules drop one at a line's start,
// and also a middle dot, "*", ">" or a dash there (marks the layout keeps as words).
inline constexpr std::string_view kBulletGlyphs = "\u2022\u2023\u2043\u25aa\u25cf\u25a0\u25e6";
bool isBulletGlyph(char32_t c);

// Contacts. The layout takes a line for one (no name, and never the run-on of the line above)
// where it holds an "@", "://" or "www.", or kContactDigits digits: a local number without its
// area code, "234 5678". The rules keep a phone number only where it has kPhoneDigits digits,
// or kPlusPhoneDigits after a "+": a whole number, never a span of years ("2015 - 2019").
inline constexpr size_t kContactDigits = 7;
inline constexpr size_t kPhoneDigits = 10;
inline constexpr size_t kPlusPhoneDigits = 8;
bool contactLine(std::string_view text);

// The most words of a label before its items: a bold start of a Word paragraph, a table's first
// column on a page, a line's start before a colon, tab or run of blanks.
inline constexpr size_t kLabelWords = 6;

// A label's end that sets its items apart already: a colon or a dash (ASCII, en or em).
inline bool endsAsLabel(std::string_view s) { return s.ends_with(':') || !endingDash(s).empty(); }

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
// Whether s holds a letter "a" to "z".
inline bool hasLowerCase(std::string_view s) {
  for (char c : s)
    if (c >= 'a' && c <= 'z') return true;
  return false;
}

}  // namespace quorvel::resume
