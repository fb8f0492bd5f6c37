// The resume reader: resume files to plain text, and the fixed rules that read a new profile's
// facts (name, headline, contacts, years, skills) and a first job type from that text.
// All functions are pure but for the files they read; they never throw.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "config/profile.h"

namespace quorvel::resume {

// What Parse reads from a resume text.
struct ParsedResume {
  // The first line but a title line ("Resume"), cut before its contacts; "" when a section
  // heading comes first.
  std::string name;
  std::string headline;  // the first line after the name that names a role; "" when none does
  std::string email;
  std::string phone;
  // The stated total experience, else the largest "N years" / "N yrs" or the span of the dated
  // jobs, whichever is larger; whole years below 45, 0 when none.
  double years = 0;
  std::vector<std::string> skills;  // from a skills section (at most 24), else the technology scan
};

// The largest resume file read (the upload limit), and the largest cached text beside one.
inline constexpr size_t kMaxResumeFile = 5u << 20;
inline constexpr size_t kMaxResumeText = 16u << 20;

// Plain text of a .pdf, .docx, .txt or .md file (extension compared in lower case). Plain text
// that is not valid UTF-8 is repaired. A DOCX whose body unpacks past 50 MB is refused, and so
// is a file that is not regular (a symbolic link included) or is over kMaxResumeFile.
Result<std::string> ExtractText(const std::string& path);

ParsedResume Parse(const std::string& text);

// Job titles (lower case) named by a headline: "Data Engineer / ML Engineer - Fintech" gives
// "data engineer" and "ml engineer", "Power BI Developer | Data Analyst" both roles. A web
// address gives none.
std::vector<std::string> HeadlineTitles(const std::string& headline);

// At most one job type made from the headline's titles and the skills, named by the
// headline's roles ("Power BI Developer | Data Analyst").
std::vector<config::Stack> SuggestRuleStacks(const std::string& headline,
                                             const std::vector<std::string>& skills);

// A new, unsaved profile for id from the resume text; resumeFile is the resume's file name in
// the profile folder. Label and folder are left to the caller.
config::Profile NewProfileFromResume(const std::string& id, const std::string& resumeFile,
                                     const std::string& text);

// The resume text of a profile: the cached "<resume>.txt" beside the resume when readable, else
// extracted (and cached, 0644, a failed write ignored); the empty text without a resume or when
// it cannot be read.
std::string ResumeText(const config::Profile& profile);

// The technology words the scan looks for, lower case, in their fixed order.
const std::vector<std::string>& TechWords();

}  // namespace quorvel::resume
