// Shared text rules: whole-word keyword tests, normalised text, slugs, HTML to
// text, numbers and ranges in portal labels, word sets, list splitting and the
// removal of lines about hiring. All functions are pure and thread-safe; the
// regular expressions behind them are compiled once and shared read-only.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::textutil {

// Full Unicode lower-casing of UTF-8 text, one code point at a time (U+0130
// becomes "i" + U+0307; capital sigma always becomes U+03C3). Bytes that are
// not valid UTF-8 pass through unchanged. ASCII-only text takes a fast path.
std::string Lower(std::string_view text);

// s without leading and trailing Unicode white space (ASCII blanks, U+0085, U+00A0 and the
// Unicode space separators), as keywords, list parts and skill pieces are trimmed.
std::string_view TrimSpace(std::string_view s);
// The parts of s between runs of Unicode white space, in order; none for a blank text.
std::vector<std::string_view> Fields(std::string_view s);

// Every run of Unicode white space (as TrimSpace knows it) becomes one blank, and the ends are
// trimmed: "  a\t b\u00a0\nc " gives "a b c". Other bytes, invalid UTF-8 included, pass through.
std::string CollapseSpace(std::string_view s);

// True when keyword occurs in text as a whole word: the bytes right before and
// right after the occurrence are not ASCII letters or digits (text ends count
// as boundaries); overlapping occurrences are tried. The keyword is trimmed
// and lower-cased, the text lower-cased; an empty keyword gives false.
bool HasKw(std::string_view keyword, std::string_view text);

// HasKw for a keyword already trimmed and lower-cased and a text already
// lower-cased with Lower: no allocation. Use it to test many keywords against
// one text. An empty keyword gives false.
bool HasKwLower(std::string_view lowerKeyword, std::string_view lowerText);
// Where HasKwLower first finds the keyword at or after from, or npos.
size_t FindKwLower(std::string_view lowerKeyword, std::string_view lowerText, size_t from = 0);

// True when HasKw holds for at least one keyword (the text is lower-cased once).
bool AnyKw(const std::vector<std::string>& keywords, std::string_view text);

// Lower case; every run of characters other than a-z and 0-9 becomes one
// blank; trimmed. "Node.JS & React!" gives "node js react".
std::string Norm(std::string_view text);

// Lower case; every run of characters other than a-z and 0-9 becomes "-";
// "-" trimmed from both ends. "Data Engineer (Remote)" gives "data-engineer-remote".
std::string Slug(std::string_view text);

// HTML to plain text: <br>, </p>, </li>, </div> become line breaks, other tags
// one blank, character references are decoded as HTML5 does, runs of
// horizontal white space become one blank (line breaks stay); trimmed.
std::string StripHTML(std::string_view html);

// Outside text (job titles, company names, questions, page and portal messages) made safe for
// one log line: every run of control characters (C0, DEL, C1) and Unicode line or paragraph
// separators becomes one blank, so the text can neither break the line nor fake another.
// Everything else, invalid UTF-8 included, passes through unchanged.
std::string OneLine(std::string_view text);

// The two escapes differ on purpose, each keeping the bytes its files have always had.
// Text made safe inside an HTML element or a quoted attribute of the report's pages: & < > " '
// become &amp; &lt; &gt; &#34; &#39;.
std::string EscapeHTML(std::string_view text);
// Text made safe inside an XML element or a double-quoted attribute of the task definition:
// & < > " become &amp; &lt; &gt; &quot;; an apostrophe stays as it is.
std::string EscapeXML(std::string_view text);

// Decodes HTML5 character references (named, with or without the semicolon as
// HTML5 allows in text, and numeric with HTML5's replacements).
std::string UnescapeHTML(std::string_view text);

// The first number written with digit-group commas ("1,23,456 applicants"
// gives 123456). nullopt when there is none or it is too large for long long.
std::optional<long long> ParseInt(std::string_view text);

// Lowest and highest years of an experience label, -1 for unknown:
// "3-5 Yrs" (3, 5), "5+ years" (5, -1), "5 years" (5, 5), "Fresher" (-1, -1).
std::pair<int, int> ParseExpRange(std::string_view text);

// Age in whole days of a posting-age label, -1 for unknown: "Few hours ago" 0,
// "yesterday" 1, "2 weeks ago" 14, "1 month ago" 30, "30+ days ago" 30.
int ParsePostedDays(std::string_view text);

// The words longer than 3 characters among the first n words of Norm(text).
std::set<std::string> WordSet(std::string_view text, int n);

// |a ∩ b| / |a ∪ b| when both sets are non-empty, else 0.
double Jaccard(const std::set<std::string>& a, const std::set<std::string>& b);

// Splits text at every character (UTF-8 code point) of separators; each part
// trimmed, empty parts dropped, order kept.
std::vector<std::string> SplitList(std::string_view text, std::string_view separators);

// The 30 hiring words, lower case, in their fixed order.
const std::vector<std::string>& HiringWords();

// True when the line names one of the hiring words (HasKw).
bool AboutHiringOthers(std::string_view line);

// The text without its lines (split at "\n") that are about hiring others,
// joined with "\n". Carriage returns stay part of their lines.
std::string DropHiringLines(std::string_view text);

}  // namespace quorvel::textutil
