// The fixed rules that read a resume text. Patterns are RE2, compiled once, shared read-only.
#include <locale.h>
#include <re2/re2.h>

#include <cwctype>
#include <set>
#include <string_view>

#include "base/text.h"
#include "resume/resume.h"
#include "textutil/textutil.h"

namespace quorvel::resume {
namespace {

// ---- UTF-8 and white space ----

// One code point of UTF-8 at s[i]; an invalid byte reads as itself with length 1 and cp -1.
struct CodePoint {
  int cp;
  size_t len;
};

CodePoint decodeAt(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return {c, 1};
  size_t len = c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return {-1, 1};
  int cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return {-1, 1};
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return {-1, 1};
  return {cp, len};
}

template <class Pred>
std::string trimIf(std::string_view s, Pred drop) {
  size_t b = 0;
  while (b < s.size()) {
    auto c = decodeAt(s, b);
    if (!drop(c.cp)) break;
    b += c.len;
  }
  size_t e = b;
  for (size_t i = b; i < s.size();) {
    auto c = decodeAt(s, i);
    i += c.len;
    if (!drop(c.cp)) e = i;
  }
  return std::string(s.substr(b, e - b));
}

// Unicode white space (the resume's PDF text often carries no-break spaces).
std::string trim(std::string_view s) { return std::string(textutil::TrimSpace(s)); }

// The words of s between runs of white space.
std::vector<std::string_view> fields(std::string_view s) { return textutil::Fields(s); }

// True when upper-casing s changes nothing (simple Unicode case mapping).
bool isOwnUpper(std::string_view s) {
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  for (size_t i = 0; i < s.size();) {
    auto c = decodeAt(s, i);
    i += c.len;
    if (c.cp < 0) continue;
    if (c.cp < 0x80 || !utf8) {
      if (c.cp >= 'a' && c.cp <= 'z') return false;
      continue;
    }
    if (static_cast<int>(towupper_l(static_cast<wint_t>(c.cp), utf8)) != c.cp) return false;
  }
  return true;
}

// ---- The rules ----

constexpr size_t kMaxSkills = 24;
constexpr size_t kMaxSectionLine = 120;

struct Patterns {
  RE2 email{R"(([\w.+-]+@[\w-]+\.[\w.]+))"};
  RE2 phone{R"((\+?\d[\d\s-]{8,}\d))"};
  RE2 years{R"((\d{1,2})\+?\s*(?:years|yrs))"};
  RE2 skillsHeading{
      R"((?i)^\s*(?:key\s+skills|core\s+competenc(?:y|ies)|competencies|core\s+skills|technical\s+skills|it\s+skills|professional\s+skills|skills?\s*(?:summary|set|profile)?|areas?\s+of\s+expertise|areas?\s+of\s+specializations?|expertise|strengths)\s*(?::\s*(.*?))?\s*[\-\x{2013}\x{2014}]?\s*$)"};
  RE2 otherHeading{
      R"((?i)^\s*(?:professional\s+)?(?:work\s+)?(?:experience|employment|career|summary|objective|profile|education|qualifications?|projects?|certifications?|achievements?|awards?|training|personal|declaration|references?|interests?|hobbies)\b)"};
  RE2 bullet{
      R"(^[\s\x{25aa}\x{25cf}\x{2022}\x{00b7}\x{25a0}\x{2023}\x{2043}\x{25e6}*>\-\x{2013}\x{2014}]+|^\s*\d+[.)]\s*)"};
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// Tab , ; | and the middle dot, bullet, small black square and black circle.
constexpr std::string_view kItemSeparators = "\t,;|\u00b7\u2022\u25aa\u25cf";

bool isSeparatorAt(std::string_view s, size_t i, const CodePoint& c) {
  return c.cp >= 0 && kItemSeparators.find(s.substr(i, c.len)) != std::string_view::npos;
}

// The position of the bracket that closes the one at s[open], or npos when none does.
size_t closingBracket(std::string_view s, size_t open) {
  int depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    if (s[i] == '(' || s[i] == '[') ++depth;
    if ((s[i] == ')' || s[i] == ']') && --depth == 0) return i;
  }
  return std::string_view::npos;
}

// The pieces of s between item separators that stand outside round and square brackets; a
// bracket left open runs to the end, a closing one without its opening one is text.
std::vector<std::string_view> splitItems(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  int depth = 0;
  for (size_t i = 0; i < s.size();) {
    auto c = decodeAt(s, i);
    if (c.cp == '(' || c.cp == '[') {
      ++depth;
    } else if (c.cp == ')' || c.cp == ']') {
      if (depth > 0) --depth;
    } else if (depth == 0 && isSeparatorAt(s, i, c)) {
      out.push_back(s.substr(start, i - start));
      start = i + c.len;
    }
    i += c.len;
  }
  out.push_back(s.substr(start));
  return out;
}

std::string dropBullet(std::string_view s) {
  std::string out(s);
  RE2::Replace(&out, patterns().bullet, "");
  return out;
}

// The item kept, or "" when it is no skill: 1 to 6 words, 2 to 48 bytes, no "@", an ASCII letter.
std::string cleanItem(std::string_view raw) {
  std::string s = dropBullet(trim(raw));
  s = trimIf(s, [](int cp) {
    return cp == ' ' || cp == '\t' || cp == '.' || cp == '-' || cp == 0x2013 || cp == 0x2014;
  });
  s = textutil::CollapseSpace(s);
  size_t words = fields(s).size();
  if (words < 1 || words > 6 || s.size() < 2 || s.size() > 48) return "";
  if (s.find('@') != std::string::npos) return "";
  bool letter = false;
  for (unsigned char c : s) letter = letter || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return letter ? s : "";
}

struct SkillList {
  std::set<std::string> seen;  // lower case
  std::vector<std::string> list;

  bool full() const { return list.size() >= kMaxSkills; }
  void take(std::string_view item) {
    std::string c = cleanItem(item);
    if (c.empty() || full()) return;
    if (!seen.insert(textutil::Lower(c)).second) return;
    list.push_back(std::move(c));
  }
  void takeLine(std::string_view line) {
    std::string s = dropBullet(line);
    auto colon = s.find(':');
    if (colon != std::string::npos && colon > 0 && fields(std::string_view(s).substr(0, colon)).size() <= 4)
      s = s.substr(colon + 1);
    for (auto piece : splitItems(s)) takeItem(piece);
  }
  // "Head (a, b, c)" gives Head, then a, b and c; any other item is taken whole.
  void takeItem(std::string_view item) {
    item = textutil::TrimSpace(item);
    size_t open = item.find_first_of("([");
    if (open != std::string_view::npos) {
      size_t close = closingBracket(item, open);
      if (close == std::string_view::npos || close + 1 == item.size()) {
        size_t end = close == std::string_view::npos ? item.size() : close;
        auto inner = splitItems(item.substr(open + 1, end - open - 1));
        if (inner.size() > 1) {
          take(item.substr(0, open));
          for (auto piece : inner) takeItem(piece);
          return;
        }
      }
    }
    take(item);
  }
};

bool isShouting(const std::string& line) {
  if (RE2::PartialMatch(line, patterns().bullet)) return false;
  bool capital = false;
  for (unsigned char c : line) capital = capital || (c >= 'A' && c <= 'Z');
  return capital && isOwnUpper(line);
}

std::vector<std::string> readSkillSections(const std::vector<std::string>& lines) {
  const auto& p = patterns();
  SkillList skills;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string inline_;
    if (!RE2::PartialMatch(lines[i], p.skillsHeading, &inline_)) continue;
    if (RE2::PartialMatch(lines[i], p.otherHeading)) continue;
    skills.takeLine(inline_);
    for (size_t j = i + 1; j < lines.size() && !skills.full(); ++j) {
      const auto& l = lines[j];
      if (RE2::PartialMatch(l, p.otherHeading) || RE2::PartialMatch(l, p.skillsHeading) || isShouting(l) ||
          l.size() > kMaxSectionLine)
        break;
      skills.takeLine(l);
    }
  }
  return skills.list;
}

std::vector<std::string> scanTechWords(const std::string& text, const std::vector<std::string>& lines) {
  std::string lower = textutil::Lower(text);
  std::vector<std::string> out;
  for (const auto& w : TechWords()) {
    if (!textutil::HasKwLower(w, lower)) continue;
    for (const auto& l : lines) {
      if (textutil::HasKw(w, l) && !textutil::AboutHiringOthers(l)) {
        out.push_back(w);
        break;
      }
    }
  }
  return out;
}

// The headline's role: cut before the first of | , ; – — ( : (not at the start), then before
// " - " (not at the start).
std::string headlineRole(const std::string& headline) {
  std::string s = trim(headline);
  size_t cut = std::string::npos;
  for (std::string_view sep : {"|", ",", ";", "\u2013", "\u2014", "(", ":"}) {
    auto at = s.find(sep);
    if (at != std::string::npos && at < cut) cut = at;
  }
  if (cut != std::string::npos && cut > 0) s = s.substr(0, cut);
  auto dash = s.find(" - ");
  if (dash != std::string::npos && dash > 0) s = s.substr(0, dash);
  return trim(s);
}

}  // namespace

const std::vector<std::string>& TechWords() {
  static const std::vector<std::string> words = {"python",        "golang",
                                                 "java",          "javascript",
                                                 "typescript",    "c#",
                                                 "c++",           "kotlin",
                                                 "scala",         "rust",
                                                 "php",           "ruby",
                                                 "node.js",       "nestjs",
                                                 "express",       "fastapi",
                                                 "django",        "flask",
                                                 "spring boot",   ".net",
                                                 "microservices", "graphql",
                                                 "grpc",          "rest api",
                                                 "kafka",         "rabbitmq",
                                                 "angular",       "react",
                                                 "vue",           "next.js",
                                                 "rxjs",          "ngrx",
                                                 "redux",         "aws",
                                                 "gcp",           "azure",
                                                 "docker",        "kubernetes",
                                                 "terraform",     "jenkins",
                                                 "ci/cd",         "mongodb",
                                                 "postgresql",    "mysql",
                                                 "redis",         "elasticsearch",
                                                 "snowflake",     "spark",
                                                 "airflow",       "llm",
                                                 "rag",           "langchain",
                                                 "langgraph",     "generative ai",
                                                 "agentic",       "multi-agent",
                                                 "mcp",           "vector database",
                                                 "embeddings",    "machine learning",
                                                 "deep learning", "pytorch",
                                                 "tensorflow",    "nlp",
                                                 "mlops",         "vllm"};
  return words;
}

ParsedResume Parse(const std::string& text) {
  if (std::string clean = CleanText(text); clean != text) return Parse(clean);
  const auto& p = patterns();
  std::vector<std::string> lines;
  for (const auto& raw : Split(text, "\n")) {
    std::string l = trim(raw);
    if (!l.empty()) lines.push_back(std::move(l));
  }
  ParsedResume r;
  if (lines.size() > 0) r.name = lines[0];
  // The headline is the first line after the name that is no contact line: resumes often put
  // place, e-mail and phone between the name and the role.
  for (size_t i = 1; i < lines.size(); ++i) {
    if (RE2::PartialMatch(lines[i], p.email) || RE2::PartialMatch(lines[i], p.phone)) continue;
    r.headline = lines[i];
    break;
  }
  RE2::PartialMatch(text, p.email, &r.email);
  // Looked for line by line: the pattern's \s would otherwise run on into the next line's
  // figures ("+91 98450 12345\n5 years" is no phone number).
  for (const auto& raw : Split(text, "\n")) {
    if (std::string phone; RE2::PartialMatch(raw, p.phone, &phone)) {
      r.phone = trim(phone);
      break;
    }
  }

  std::string lower = textutil::Lower(text);
  re2::StringPiece in(lower);
  int n = 0, best = 0;
  while (RE2::FindAndConsume(&in, p.years, &n))
    if (n < 45 && n > best) best = n;
  r.years = best;

  r.skills = readSkillSections(lines);
  if (r.skills.empty()) r.skills = scanTechWords(text, lines);
  return r;
}

std::vector<std::string> HeadlineTitles(const std::string& headline) {
  std::string s = textutil::Lower(headlineRole(headline));
  for (std::string_view sep : {" & ", " and ", "/", " + "}) s = ReplaceAll(s, sep, "|");
  std::vector<std::string> out;
  for (const auto& part : Split(s, "|")) {
    std::string t = textutil::CollapseSpace(part);
    if (!t.empty() && fields(t).size() <= 6) out.push_back(std::move(t));
  }
  return out;
}

std::vector<config::Stack> SuggestRuleStacks(const std::string& headline,
                                             const std::vector<std::string>& skills) {
  auto titles = HeadlineTitles(headline);
  if (titles.empty()) return {};
  std::vector<std::string> keywords;
  std::set<std::string> seen;
  for (const auto& s : skills) {
    if (keywords.size() >= 30) break;
    std::string k = textutil::Lower(trim(s));
    if (k.empty() || !seen.insert(k).second) continue;
    keywords.push_back(std::move(k));
  }
  config::Stack st;
  st.name = headlineRole(headline);
  st.queries = std::move(titles);
  st.keywords = std::move(keywords);
  st.fullMatchHits = 4;
  return {st};
}

config::Profile NewProfileFromResume(const std::string& id, const std::string& resumeFile,
                                     const std::string& text) {
  ParsedResume r = Parse(text);
  config::Profile p = config::Default();
  p.name = id;
  p.user.name = r.name;
  p.user.email = r.email;
  p.user.phone = r.phone;
  p.user.headline = r.headline;
  p.user.resume = resumeFile;
  p.user.experienceYears = r.years;
  if (r.years > 0) {
    int y = static_cast<int>(r.years);
    p.search.experienceYears = y;
    p.search.acceptExpMin = config::AcceptExpFloor(y);
    p.search.acceptExpMax = y + 4;
  }
  p.search.stacks = SuggestRuleStacks(r.headline, r.skills);
  for (const auto& s : r.skills) p.answers.skillYears[s] = 0;
  return p;
}

}  // namespace quorvel::resume
