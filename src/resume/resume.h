// The resume reader: resume files to plain text, and the fixed rules that read a new profile's
// facts (name, headline, contacts, years, skills) and a first job type from that text.
// All functions are pure but for the files they read; they never throw.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/profile.h"
#include "resume/child.h"   // kEndMark, in the children's text the rules read
#include "resume/limits.h"  // the file's and the text's caps, and those of what Parse gives

namespace quorvel::resume {

// What Parse reads from a resume text.
struct ParsedResume {
  // The first line with letters but a title line ("Resume") or a bare contact word ("LinkedIn"),
  // cut before its contacts, without a template's "[Name: ]" or a trailing "(Student)", of at
  // most kMaxName bytes; "" when a section heading comes first.
  std::string name;
  // The first line after the name that names a role, of at most kMaxHeadline bytes; "" when
  // none does.
  std::string headline;
  std::string email;  // the first address of at most kMaxEmail bytes
  std::string phone;  // the first number of at most kMaxPhone bytes
  // The stated total experience; else 0 while a course is still running; else the tenures
  // written beside two or more dated jobs, added up; else the largest "N years" / "N yrs" or the
  // span of the dated jobs, whichever is larger. Whole years below 45, 0 when none.
  double years = 0;
  std::vector<std::string> skills;  // from a skills section (at most kMaxSkills), else the technology scan
};

// The files the reader reads, by extension (lower case, with its dot); uploaded marks those an
// upload may carry.
enum class Format { kText, kDOCX, kPDF };
struct FileFormat {
  std::string_view extension;
  Format format;
  bool uploaded;
};
inline constexpr FileFormat kFormats[] = {
    {".docx", Format::kDOCX, true},
    {".pdf", Format::kPDF, true},
    {".txt", Format::kText, true},
    {".md", Format::kText, false},
};
// The format of a file name by its extension (from its last "." that no "/" or "\" follows,
// compared in lower case); nullopt for any other.
std::optional<FileFormat> FormatOf(std::string_view fileName);
// Which of kFormats a message names: all that the reader reads, or those an upload may carry.
enum class Formats { kRead, kUploaded };
// The extensions for a message: ".docx, .pdf, .txt or .md" (uploads: ".docx, .pdf or .txt").
std::string FormatNames(Formats which = Formats::kRead);

// Raised whenever the reader gives other text for the same file: cached texts of an older
// reader are read again.
inline constexpr int kReaderVersion = 5;

// Plain text of a file of kFormats, cleaned by CleanText; another extension fails with
// "unsupported resume format (use .docx, .pdf, .txt or .md)". A file is read by what it holds: a
// ZIP archive as a Word file, one that starts with "%PDF" as a PDF, whatever its extension says.
// Word files and PDFs are read in a child process under limits of processor time, address space
// and wall-clock time. DOCX: the text Word shows of word/document.xml, the first section's page
// header before it and its footer after (table cells of a row on one line, tab-separated; a row
// whose first cell is one short line beside cells of several lines gives the label on its line
// and their lines after it, and its table ends with kEndMark; a tab stays a tab; a short bold
// label at a paragraph's start is followed by a tab; text boxes placed on the page in page order;
// a text box, and each cell of a row read cell after cell, ends with kEndMark; a chart of the
// body stands as a text box would, its category labels on one line, tab-separated; a first line
// in clearly larger type comes first); PDF: each page in reading order,
// the line in the largest type of the first page first, columns
// apart. A DOCX whose body unpacks past 50 MB is refused, and so is a text past
// kMaxResumeText and a file that is not regular (a symbolic link included) or is over
// kMaxResumeFile. A file without text fails with
// "no text in this resume (a scanned image?)". The reasons a file's content is refused name no
// path, so they can be shown to the user as they are.
Result<std::string> ExtractText(const std::string& path);

// The text without what no reader sees: soft hyphens, zero-width characters, direction marks,
// byte-order marks, control characters other than line break, tab and form feed (kEndMark), and
// private-use code points (icon fonts). Non-breaking and figure hyphens become "-", Unicode
// blanks " ", other line breaks (CR, CRLF, U+2028) "\n"; a form feed stands on a line of its
// own; invalid UTF-8 is repaired.
std::string CleanText(std::string_view text);

ParsedResume Parse(const std::string& text);

// The file a text was read from, as the system tells files apart: a resume replaced or
// rewritten since is another.
struct ResumeIdentity {
  unsigned long long device = 0, inode = 0;
  long long size = 0, mtimeSec = 0, mtimeNsec = 0;
  bool operator==(const ResumeIdentity&) const = default;
};
// The identity of the file at path itself (a link is not followed); nullopt when there is none.
std::optional<ResumeIdentity> IdentityOf(const std::string& path);
// ExtractText, with the identity of the file it read (taken when it was opened).
struct ReadText {
  std::string text;
  ResumeIdentity from;
};
Result<ReadText> ReadResume(const std::string& path);

// The resume text cached beside a resume file ("<resume>.txt"), marked with the reader that
// made it, the identity of the file it was read from and the skills Parse reads of it: the text
// when this reader read it from the resume as it is now, else nullopt.
std::optional<std::string> CachedText(const std::string& resumePath);
// Writes the cached text of the resume read as `from` beside it (0644), marked with this
// reader's version, `from` and the skills Parse reads of the text; a caller that parsed the
// text already gives those skills.
Error WriteCachedText(const std::string& resumePath, std::string_view text, const ResumeIdentity& from);
Error WriteCachedText(const std::string& resumePath, std::string_view text, const ResumeIdentity& from,
                      const std::vector<std::string>& skills);
// Removes the cached text beside a resume file (a failure ignored).
void RemoveCachedText(const std::string& resumePath);

// Job titles (lower case) named by a headline, the first kMaxTitles: "Data Engineer / ML
// Engineer - Fintech" gives "data engineer" and "ml engineer", "Power BI Developer | Data
// Analyst" both roles. A web address gives none.
std::vector<std::string> HeadlineTitles(const std::string& headline);

// At most one job type made from the headline's titles and the skills, named by the
// headline's roles ("Power BI Developer | Data Analyst").
std::vector<config::Stack> SuggestRuleStacks(const std::string& headline,
                                             const std::vector<std::string>& skills);

// A new, unsaved profile for id from the resume text; resumeFile is the resume's file name in
// the profile folder. Label and folder are left to the caller.
config::Profile NewProfileFromResume(const std::string& id, const std::string& resumeFile,
                                     const std::string& text);
// The same from the text's Parse.
config::Profile NewProfileFromResume(const std::string& id, const std::string& resumeFile,
                                     const ParsedResume& parsed);

// The resume text of a profile: the cached "<resume>.txt" beside the resume when this reader
// wrote it for the resume as it is now, else extracted (and cached, 0644, a failed write
// ignored); the text cached before when the resume cannot be read again; the empty text without
// a resume or when it cannot be read. It may wait on the reader's child (up to its limits).
std::string ResumeText(const config::Profile& profile);

// A profile's cached text as it stands, from the cache's first line alone (neither the text nor
// the resume is read). `current` is false when ResumeText would read the resume again (no
// cached text, an older reader's, or one read from another file); `skills` are those Parse read
// of the text when it was cached, nullopt for a cache that keeps none (an older reader's).
// Without a resume the cache is current and keeps no skills.
struct CacheState {
  bool current = true;
  std::optional<std::vector<std::string>> skills;
};
CacheState StoredResume(const config::Profile& profile);

// The technology words the scan looks for, lower case, in their fixed order.
const std::vector<std::string>& TechWords();

}  // namespace quorvel::resume
