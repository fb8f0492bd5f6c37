// The reading order of placed words: pages made of word boxes as a PDF library gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/text.h"
#include "resume/pdflayout.h"
#include "resume/words.h"
#include "support/time_bound.h"

namespace quorvel::resume {
namespace {

// Words set in one line: each character 0.55 of the type size wide (or charWidth), a word space
// a quarter, the box 1.2 sizes tall around mid.
struct Page {
  std::vector<PlacedWord> words;
  // Appends to words and returns the page, so calls chain. y grows down the page, so a positive
  // shift lowers the boxes while mid stays the line's nominal middle. The text must hold at least
  // one word, because the last one is changed after the loop.
  Page& line(const std::string& text, double x, double mid, double size = 10, bool bold = false,
             double shift = 0, double charWidth = 0.55) {
    for (const std::string& w : Split(text, " ")) {
      size_t chars = 0;
      for (size_t i = 0, len; i < w.size(); i += len, ++chars) DecodeUTF8(w, i, len);
      // At size 10, "Python" is 6 * 5.5 = 33 wide and the next word starts 2.5 further on, 35.5
      // from its left edge.
      const double width = charWidth * size * static_cast<double>(chars);
      PlacedWord p{w, x, mid - 0.6 * size + shift, x + width, mid + 0.6 * size + shift, true};
      p.size = size;
      p.bold = bold;
      words.push_back(p);
      x += width + 0.25 * size;
    }
    // The last word of a line has no blank after it. Where a case sets two line() calls side by
    // side, a blank between them in the expected text therefore has to come from the gap.
    words.back().spaceAfter = false;
    return *this;
  }
  Page& word(PlacedWord w) {
    // A word without a type size counts as 10-point. NaN is not equal to 0, so it passes through
    // unchanged, which the case of non-finite values relies on.
    if (w.size == 0) w.size = 10;
    words.push_back(std::move(w));
    return *this;
  }
};

// Lines of 10-point type at x, one every pitch points from mid (boxes 12 tall).
Page& column(Page& p, double x, double mid, const std::vector<std::string>& lines, double pitch = 12) {
  // The comma keeps both steps in the loop body: the line is set at mid first, and then mid moves
  // down by one pitch.
  for (const auto& l : lines) p.line(l, x, mid, 10), mid += pitch;
  // Returning the page lets one column be nested in the call for the next. The lambdas below that
  // return this call have the deduced type Page, not Page&, so they hand out a copy and not a
  // reference to their dead local.
  return p;
}

// A letter-spaced line as the PDF library cuts it: pieces of glyphs 0.6 of their type size wide
// (size, or the line's), each followed by its gap to the next; the glyphs of a piece of several
// are set track apart, where that is known.
struct Piece {
  std::string text;
  // A size of 0 takes the line's size. The gap is measured from this piece's right edge to the
  // next one's left edge, so it has no effect on the last piece.
  double gap = 0, size = 0;
};
Page& pieces(Page& p, const std::vector<Piece>& parts, double x, double mid, double size,
             std::optional<double> track) {
  // Pieces of different sizes share one middle: around mid 60, a 28-point capital reaches from
  // 43.2 to 76.8 and a 19.5-point one from 48.3 to 71.7.
  for (const auto& part : parts) {
    const double s = part.size > 0 ? part.size : size;
    const double width = 0.6 * s * static_cast<double>(part.text.size());
    PlacedWord w{part.text, x, mid - 0.6 * s, x + width, mid + 0.6 * s, true};
    w.size = s;
    // A single glyph has no gap inside it and leaves glyphGap unset. With std::nullopt no piece of
    // the line knows its tracking, which differs from a known tracking of 0.
    if (part.text.size() > 1) w.glyphGap = track;
    p.word(w);
    x += width + part.gap;
  }
  return p;
}

// The text runs along y, so its length is y1 - y0 and the box is a fixed 12 wide. No type size is
// set here; Page::word fills in 10 if it is still 0. With rotation 3 the text reads upwards: "KEY"
// at 165 to 190 comes before "SKILLS" at 100 to 160.
PlacedWord turnedWord(const std::string& text, double x, double y0, double y1, int rotation) {
  PlacedWord w{text, x, y0, x + 12, y1, true};
  w.rotation = rotation;
  return w;
}

TEST(LayoutTest, ReadsPagesAsSet) {
  // Each page is built by a lambda called on the spot, so a case holds its words next to the text
  // expected of them. In that text a "\f" on a line of its own is the mark between blocks that are
  // read one after the other.
  struct Case {
    std::string what;
    Page page;
    std::string text;
    // These two follow the text, so a case that ends in a lone false is a later page, and one that
    // ends in true, true is a first page with another after it.
    bool firstPage = true;
    bool nextPage = false;
  } cases[] = {
      {"a large name beside a three-line contact block: each line its own, the phone kept",
       [] {
         // The 24-point name fills 43.6 to 72.4 and so overlaps all three contact lines (40 to 76
         // together); the phone number even shares its middle, 58. Overlap in height alone would
         // merge them into one row.
         Page p;
         p.line("Asha Rao", 40, 58, 24);
         return column(p, 400, 46, {"asha@example.com", "+91 98450 12345", "Pune"});
       }(),
       "Asha Rao\nasha@example.com\n+91 98450 12345\nPune\n"},
      {"a turned side label is a line of its own, read along its turn",
       [] {
         Page p;
         p.word(turnedWord("SKILLS", 20, 100, 160, 3)).word(turnedWord("KEY", 20, 165, 190, 3));
         return column(p, 60, 110, {"Python", "Go", "Kafka", "Docker"});
       }(),
       "KEY SKILLS\nPython\nGo\nKafka\nDocker\n"},
      {"a condensed face's words, boxes taller than twice their width, stay on their line",
       [] {
         // At 0.22 of the size, "it" is 4.4 wide in a box 12 tall, the shape of a turned word. No
         // rotation is set, so the shape alone must not take it off its line.
         Page p;
         return p.line("and I check if it is l", 40, 100, 10, false, 0, 0.22);
       }(),
       "and I check if it is l\n"},
      {"two text columns on one line grid are no table: one runs on below the other",
       [] {
         // The first three lines pair up exactly at 100, 112 and 124, as table rows would.
         // "Docker" at 136 has no partner, which speaks for two separate columns.
         Page p;
         column(p, 40, 100, {"Go", "Kafka", "SQL", "Docker"});
         return column(p, 200, 100, {"EDUCATION", "B.Tech, Computer Science", "Sahyadri Institute, 2022"});
       }(),
       "Go\nKafka\nSQL\nDocker\n\f\nEDUCATION\nB.Tech, Computer Science\nSahyadri Institute, 2022\n"},
      {"a first column of sentences is no label column",
       [] {
         // The rows pair up in full here, so the wording of the left cells has to decide. Its
         // first line is also the widest, 204.5, and "Go" could not have fitted after it, so the
         // sentence runs on although the next line starts with a capital.
         Page p;
         column(p, 40, 100,
                {"Built the billing service for the team in", "Go and moved all of its queues to"});
         return column(p, 300, 100, {"Python, SQL", "Docker"});
       }(),
       "Built the billing service for the team in Go and moved all of its queues to\n\f\n"
       "Python, SQL\nDocker\n"},
      {"a label table below its heading reads row by row, cells joined by a tab",
       [] {
         // The second label has five words and ends at 204, close to the values at 240. Length
         // alone must not turn a label into a sentence.
         Page p;
         p.line("TECHNICAL SKILLS", 40, 80, 12, true);
         return column(column(p, 40, 100, {"Languages", "Cloud Platforms and DevOps Tools"}), 240, 100,
                       {"Python, SQL", "Jenkins, Docker"});
       }(),
       "TECHNICAL SKILLS\nLanguages\tPython, SQL\nCloud Platforms and DevOps Tools\tJenkins, Docker\n"},
      {"a bold label column beside \": items\", the bold boxes set lower: label and items on one line",
       [] {
         Page p;
         // Only the first row names std::tuple; it fixes the element type, and the other braced
         // rows convert to it. Removing it, or moving another row in front, breaks the deduction.
         for (auto [label, items, mid] : {std::tuple{"Languages", ": Python, Go", 100.0},
                                          {"Frameworks", ": React, Django", 112.0},
                                          {"Databases", ": MySQL", 124.0}}) {
           // The shift puts the label's box at 94.9 to 106.9 against 94 to 106 for its items. The
           // gap is wide too, 89.5 to 120 in the first row, yet no tab and no blank is expected
           // because the items open with the colon.
           p.line(label, 40, mid, 10, true, 0.9);
           p.line(items, 120, mid, 10);
         }
         return p;
       }(),
       "Languages: Python, Go\nFrameworks: React, Django\nDatabases: MySQL\n"},
      {"a sidebar with the name atop the main column: the name and its column first",
       [] {
         // "Resume" is both higher and larger (26) than the name (22), so neither place nor type
         // size alone can pick the name. It comes out after the name and the role set right under
         // it.
         Page p;
         p.line("Resume", 250, 20, 26);
         column(p, 30, 60, {"Contact me", "LinkedIn"});
         p.line("SKILLS", 30, 90, 12, true);
         column(p, 30, 104, {"Python", "Excel"});
         p.line("Nikhil Varma", 200, 50, 22).line("Data Analyst", 200, 72, 11);
         p.line("EXPERIENCE", 200, 92, 12, true);
         return column(p, 200, 108, {"Analyst, Kestrel Retail", "Built the weekly sales reports."});
       }(),
       "Nikhil Varma\nData Analyst\nResume\nEXPERIENCE\nAnalyst, Kestrel Retail\nBuilt the weekly sales "
       "reports.\n\f\nContact me\nLinkedIn\nSKILLS\nPython\nExcel\n"},
      {"a first page that another follows: the name's block first, its main column last, so that it "
       "goes on on the next page",
       [] {
         // The right column starts level with the name, yet it is read between the role and
         // "EXPERIENCE". The main column comes last, so text that continues on the following page
         // stays next to its continuation.
         Page p;
         p.line("Nikhil Varma", 40, 50, 22).line("Data Analyst", 40, 72, 11);
         column(p, 40, 100, {"EXPERIENCE", "Kestrel Retail", "Analyst (2021 \u2013 2024)"});
         return column(p, 400, 50, {"SKILLS", "Python", "Excel", "Power BI", "SQL", "Tableau"});
       }(),
       "Nikhil Varma\nData Analyst\nSKILLS\nPython\nExcel\nPower BI\nSQL\nTableau\n\f\nEXPERIENCE\nKestrel "
       "Retail\nAnalyst (2021 \u2013 2024)\n",
       true, true},
      {"past the first page columns read left to right",
       [] {
         // The name again stands in the right column in larger type, but with firstPage false it
         // is not moved to the front.
         Page p;
         column(p, 30, 60, {"Contact me", "LinkedIn", "Python"});
         p.line("Nikhil Varma", 200, 50, 22);
         return column(p, 200, 72, {"Analyst, Kestrel Retail", "Built the weekly sales reports."});
       }(),
       "Contact me\nLinkedIn\nPython\n\f\nNikhil Varma\nAnalyst, Kestrel Retail\nBuilt the weekly sales "
       "reports.\n",
       false},
      {"one column: the name in the largest type first, with the lines set under it; the address "
       "and a larger e-mail line above it after",
       [] {
         // The e-mail line is 24-point against the name's 20, so an address must not win by size.
         // The lines taken along with the name end at the wider step from 96 to 120, which leaves
         // "SUMMARY" in the body.
         Page p;
         p.line("asha@example.com", 40, 20, 24);
         p.line("14 Lake Road, Marrowby, Avalonia 4200", 40, 40);
         p.line("Asha Rao", 40, 62, 20);
         column(p, 40, 84, {"Backend Engineer", "Pune"});
         return column(p, 40, 120, {"SUMMARY", "Builds payment services."});
       }(),
       "Asha Rao\nBackend Engineer\nPune\nasha@example.com\n14 Lake Road, Marrowby, Avalonia 4200\nSUMMARY\n"
       "Builds payment services.\n"},
      {"a name over two lines in its large type is one; a heading in that type further down is none",
       [] {
         // The two name lines are 34 apart with boxes 33.6 tall, so they nearly touch and are
         // joined. "SKILLS" has the same type but comes after a smaller line and must stay where
         // it is.
         Page p;
         p.line("Street 9, Marrowby 4200", 40, 20);
         p.line("ASHA", 40, 50, 28).line("RAO", 40, 84, 28).line("Data Engineer", 40, 112);
         p.line("SKILLS", 40, 150, 28);
         return column(p, 40, 180, {"Python", "Spark"});
       }(),
       "ASHA RAO\nData Engineer\nStreet 9, Marrowby 4200\nSKILLS\nPython\nSpark\n"},
      {"a section heading in the name's type, set higher in another column, is no name",
       [] {
         // Both are bold 20-point, and the heading at 80 is above the name at 100. Taking the
         // topmost line in the largest type would give the wrong name, so the heading's words have
         // to count.
         Page p;
         column(p, 260, 40, {"Builds fast web apps.", "Likes clean code."});
         p.line("TECHNICAL SKILLS :", 260, 80, 20, true);
         column(p, 260, 104, {"HTML", "CSS", "Java"});
         p.line("RANJEET", 30, 100, 20, true).line("SAHOO", 30, 124, 20, true);
         p.line("WEB DEVELOPER", 30, 150, 14, true);
         return column(p, 30, 176, {"Pune", "EDUCATION"});
       }(),
       "RANJEET SAHOO\nWEB DEVELOPER\nPune\nEDUCATION\n\f\nBuilds fast web apps.\nLikes clean "
       "code.\nTECHNICAL "
       "SKILLS :\nHTML\nCSS\nJava\n"},
      {"initials in larger type a gap beside the name are a line of their own, after the name and "
       "its role",
       [] {
         // "MI" ends at 77.4 and the name starts at 92.4. That gap of 15 is wider than a word
         // space of the larger type, 8.5, so the two are separate lines although their boxes
         // overlap in height.
         Page p;
         p.line("MI", 40, 60, 34).line("Meera Iyer", 92.4, 56, 24).line("Product Designer", 92.4, 80);
         return column(p, 40, 120, {"SUMMARY", "Designs booking apps.", "Pune"});
       }(),
       "Meera Iyer\nProduct Designer\nMI\nSUMMARY\nDesigns booking apps.\nPune\n"},
      {"a monogram alone above the name is not the name",
       [] {
         // Here the monogram has a line to itself in the largest type of the page, 40 against 24,
         // so no gap beside the name gives it away. It still comes after the name and role.
         Page p;
         p.line("AK", 40, 30, 40).line("Arjun Kale", 40, 80, 24).line("Data Engineer", 40, 100);
         return column(p, 40, 140, {"SUMMARY", "Builds data pipelines.", "Pune"});
       }(),
       "Arjun Kale\nData Engineer\nAK\nSUMMARY\nBuilds data pipelines.\nPune\n"},
      {"words of two sizes with no gap beyond a word space stay one line: a larger first letter, a "
       "name and its role",
       [] {
         // "R" ends at 51, exactly where "ohan" begins, so no blank is put between them. In the
         // second line the gap is 12.6, far beyond the 3 points of a 12-point word space; it has
         // to be measured against the 36-point type to count as one blank.
         Page p;
         p.line("R", 40, 40, 20).line("ohan Kale", 51, 40, 12);
         // "Asha Rao" ends at 187.6; a wide word space of its type follows.
         return p.line("Asha Rao", 40, 90, 36).line("| Backend Engineer", 187.6 + 0.35 * 36, 90, 12);
       }(),
       "Rohan Kale\nAsha Rao | Backend Engineer\n"},
      {"two columns whose first row pairs headings are sections side by side, no table",
       [] {
         // Both columns have four lines on the same grid, so neither runs on below the other. The
         // pair "SKILLS" and "EXPERIENCE" in the first row is what tells sections from a table.
         Page p;
         column(p, 40, 100, {"SKILLS", "Go", "Python", "Kafka"});
         return column(p, 300, 100,
                       {"EXPERIENCE", "Built the billing service", "Moved its queues to Kafka and Redis",
                        "Ran the on-call"});
       }(),
       "SKILLS\nGo\nPython\nKafka\n\f\nEXPERIENCE\nBuilt the billing service\nMoved its queues to Kafka and "
       "Redis\nRan the on-call\n"},
      {"and so are equal columns under section headings in the body's type",
       [] {
         // The headings have the body's size, weight and mixed case, so nothing but their words
         // marks them.
         Page p;
         column(p, 40, 100, {"Skills", "Python", "Go", "Kafka"});
         return column(p, 300, 100,
                       {"Experience", "Engineer, Acme", "Built the billing service", "Ran the on-call"});
       }(),
       "Skills\nPython\nGo\nKafka\n\f\nExperience\nEngineer, Acme\nBuilt the billing service\nRan the "
       "on-call\n"},
      {"a bold start of a line before regular type that starts in capitals is a label: a tab sets "
       "the items apart where no blank or no sign does; a sign and a blank, or a sentence, stay",
       [] {
         Page p;
         PlacedWord label{"Web\u2013", 40, 94, 62, 106};
         label.bold = true;
         p.word(label).word({"HTML,", 62, 94, 90, 106, true}).word({"CSS", 92.5, 94, 109, 106});
         p.line("Languages", 40, 112, 10, true).line("Python, Go", 92.5, 112);
         p.line("Databases \u2013", 40, 124, 10, true).line("SQL", 103.5, 124);
         return p.line("Finalist", 40, 136, 10, true).line("among 32 teams", 86.5, 136);
       }(),
       "Web\u2013\tHTML, CSS\nLanguages\tPython, Go\nDatabases \u2013 SQL\nFinalist among 32 teams\n", false},
      {"hyphens at a line's end: a printed one stays, a soft one goes; U+00AD inside a line is \"-\"",
       [] {
         // Three pairs, set apart by wider steps so that they do not mix. A digit after the
         // hyphen, as in "2021-" and "2022", does not continue the line, while "functional" does
         // and keeps the printed hyphen.
         Page p;
         column(p, 40, 100, {"Led cross-", "functional teams"});
         column(p, 40, 140, {"Post\u00ad", "greSQL and Back\u00adend"});
         return column(p, 40, 180, {"Intern 2021-", "2022"});
       }(),
       "Led cross-functional teams\nPostgreSQL and Back-end\nIntern 2021-\n2022\n"},
      {"a list item wrapped onto the next line is one line; short items are not",
       [] {
         // The first line is the column's widest and the next starts in lower case, so they join.
         // "Excel" starts with a capital after a line that had room for it, and stays alone.
         Page p;
         column(p, 40, 100, {"Python, SQL, Power BI, data", "cleaning techniques", "Excel"});
         return column(p, 40, 150, {"Python", "PostgreSQL", "Go"});
       }(),
       "Python, SQL, Power BI, data cleaning techniques\nExcel\nPython\nPostgreSQL\nGo\n"},
      {"a list line at an edge another line reaches goes on where the next word could not have fitted",
       [] {
         // The widest line ends at 116.5 and "Orbit Telecom" comes near it, at 108.5, which shows
         // where the edge is. "Africa" would have needed 35.5 more points after "Airtel", so it
         // was wrapped; "Orbit" would have fitted after "Africa", so it starts a new line.
         Page p;
         return column(p, 40, 100, {"JIO LTE, Airtel", "Africa", "Orbit Telecom"});
       }(),
       "JIO LTE, Airtel Africa\nOrbit Telecom\n"},
      {"lines set farther apart than their boxes: a line wrapped onto the next at its column's pitch "
       "goes on",
       [] {
         // At pitch 21 the boxes are 9 points apart, but evenly so. The gap has to be compared
         // with the column's own pitch, not with the height of the type.
         Page p;
         return column(p, 40, 100, {"JIO LTE, Airtel", "Africa", "Orbit Telecom"}, 21);
       }(),
       "JIO LTE, Airtel Africa\nOrbit Telecom\n", false},
      {"a column of list lines of one width, all at its edge, shows no wrap",
       [] {
         // "Pune," could not have fitted after any of these lines, so the test of room alone would
         // join all three. With equal widths, no line shows that text was wrapped at that edge.
         Page p;
         return column(p, 400, 100, {"Pune, India", "Pune, India", "Pune, India"}, 21);
       }(),
       "Pune, India\nPune, India\nPune, India\n", false},
      {"a line in capitals at the edge of a column of sentences is a heading: it goes on into no "
       "line in mixed case",
       [] {
         // The second heading is 112.5 wide in a column whose widest line is 114.5, so "Java"
         // could not have fitted after it. Without the rule for capitals it would be joined to the
         // heading.
         Page p;
         column(p, 400, 100,
                {"ABOUT ME", "Builds test tools and", "runs the build farms of", "the payments team."}, 13);
         return column(p, 400, 160, {"PROGRAMMING LANGUAGES", "Java", "Python"}, 13);
       }(),
       "ABOUT ME\nBuilds test tools and runs the build farms of the payments team.\nPROGRAMMING "
       "LANGUAGES\nJava\nPython\n"},
      {"two lines that open with a label are two items, though the second's label could not have "
       "fitted after the first; a label wrapped onto the next line of a paragraph goes on",
       [] {
         // The line ending in "Java" is 207.5 wide and the column 210, so "Works" had no room, yet
         // both lines open with a label and stay apart. "Service:" looks like a label too, but the
         // full line before it opens with none, so the sentence goes on.
         Page p;
         return column(
             p, 40, 100,
             {"Ran the nightly checks of the billing jobs", "and wrote the reports of each failed step",
              "for the release team.", "Knows the languages: Python, Go, and Java",
              "Works with the stores: MySQL, Redis", "Wrote the reports and the pages of Display",
              "Service: the status page of the jobs."});
       }(),
       "Ran the nightly checks of the billing jobs and wrote the reports of each failed step for the release "
       "team.\nKnows the languages: Python, Go, and Java\nWorks with the stores: MySQL, Redis\nWrote the "
       "reports and the pages of Display Service: the status page of the jobs.\n"},
      {"a line in lower case goes on the line above at the gap of the column's lines, not past the "
       "wider gap of a paragraph",
       [] {
         // The lines have a pitch of 16, which leaves 4 points between boxes; the last line comes
         // 20 below the fourth, leaving 8. Lower case joins across the first gap and not across
         // the second.
         Page p;
         column(p, 40, 100,
                {"Python, SQL, Power BI, data", "cleaning techniques", "Excel", "Built it with Go, SQL, and"},
                16);
         return column(p, 40, 168, {"scripts in Python."});
       }(),
       "Python, SQL, Power BI, data cleaning techniques\nExcel\nBuilt it with Go, SQL, and\nscripts in "
       "Python.\n",
       false},
      {"a line that opens with a contact starts a line of its own, though it starts in lower case",
       [] {
         // The address starts in lower case and could not have fitted after the line before: 101 +
         // 2.5 + 132 is more than the column's 219. Both signs of a wrapped line are there, and
         // the contact has to override them.
         Page p;
         return column(p, 40, 100,
                       {"Built the settlement service at Orbitpay", "Wrote the ledger jobs for its payments",
                        "Data Engineer \u00b7 Pune", "asha.rao.dev@example.com | +91 98450 12345",
                        "Engineer \u00b7 Pune", "www.asha-rao-portfolio.dev"});
       }(),
       "Built the settlement service at Orbitpay\nWrote the ledger jobs for its payments\nData Engineer "
       "\u00b7 Pune\nasha.rao.dev@example.com | +91 98450 12345\nEngineer \u00b7 Pune\n"
       "www.asha-rao-portfolio.dev\n"},
      {"a word that fills its column, broken there, goes on without a blank",
       [] {
         // "Elasticsear" is 60.5 wide, the full width of the column, and is the only word on its
         // line, so the break lies inside the word.
         Page p;
         return column(p, 40, 100, {"Selenium", "Elasticsear", "ch", "Jira"});
       }(),
       "Selenium\nElasticsearch\nJira\n"},
      {"a line that cannot end where it does goes on, also before a capital",
       [] {
         // The open date range before "Present" is what forces the join; "Wrote" also starts with
         // a capital but follows a complete line and stays apart.
         Page p;
         return column(p, 40, 100,
                       {"Senior Engineer, Orbitpay, Jan 2020 \u2013", "Present (6 years)",
                        "Built the settlement service", "Wrote the ledger jobs"});
       }(),
       "Senior Engineer, Orbitpay, Jan 2020 \u2013 Present (6 years)\nBuilt the settlement service\nWrote "
       "the "
       "ledger jobs\n"},
      {"an e-mail address broken inside its host at a narrow column's edge is one word",
       [] {
         // The same address is cut at two different places, so the join cannot depend on one
         // spelling of the broken host. In the second pair only the host is attached without a
         // blank, and "Pune" keeps its own.
         Page p;
         column(p, 40, 100, {"asha.rao1999@g", "mail.com"});
         return column(p, 40, 130, {"asha.rao1999@gm", "ail.com Pune"});
       }(),
       "asha.rao1999@gmail.com\nasha.rao1999@gmail.com Pune\n"},
      {"lines of a paragraph that reach one edge are one line",
       [] {
         // The second join leads to a capital: "Python" would have needed 35.5 points after a line
         // of 193.5 in a column 202 wide, so it was wrapped.
         Page p;
         return column(p, 40, 100,
                       {"Built dashboards for the sales teams and", "moved the stock reports to Power BI and",
                        "Python scripts."});
       }(),
       "Built dashboards for the sales teams and moved the stock reports to Power BI and Python scripts.\n"},
      {"a bullet glyph before the line is none: never text, never a column",
       [] {
         Page p;
         PlacedWord icon{"\uf0a7", 40, 94, 45, 106};
         icon.symbolFont = true;
         p.word(icon).word({"\u2756", 40, 106, 45, 118}).word({"\u2022", 40, 118, 45, 130});
         return column(p, 60, 100, {"Python", "Go \u2022 Kafka", "Docker"});
       }(),
       "Python\nGo \u2022 Kafka\nDocker\n"},
      {"letter-spaced words cut into pieces are whole again: gaps of the tracking their pieces show "
       "inside join, the tracking and a blank part words",
       [] {
         // In the name, the pieces of several glyphs give a tracking of 3, so gaps of 3 join and
         // 15.5 parts the words. In the heading just "SS" and "RY" know theirs, 1.5; the single
         // letters have to borrow it from them, and 6.8 after "L" is the word gap.
         Page p;
         pieces(p, {{"ANIL", 15.5}, {"VAR", 3}, {"G", 3}, {"HE", 3}, {"SE", 0}}, 100, 60, 30, 3);
         std::vector<Piece> heading;
         for (const char* g : {"P", "R", "O", "F", "E", "SS", "I", "O", "N", "A"})
           heading.push_back({g, 1.5});
         heading.push_back({"L", 6.8});
         for (const char* g : {"S", "U", "M", "M", "A"}) heading.push_back({g, 1.5});
         heading.push_back({"RY", 0});
         pieces(p, heading, 40, 100, 11, 1.5);
         return p;
       }(),
       "ANIL VARGHESE\nPROFESSIONAL SUMMARY\n"},
      {"letter-spaced small capitals: a capital joins the smaller ones of its word across the two "
       "sizes where the line's pieces show the tracking; the words stay apart",
       [] {
         // The capitals are larger than the rest of their words (28 against 19.5, 11 against 7.5),
         // so a change of size must not end a word. "WORK" consists of single glyphs; its tracking
         // of 0.8 is known just from "XP" and "RIENCE" in the next word.
         Page p;
         pieces(p,
                {{"K", 2.2, 28},
                 {"I", 2.2},
                 {"RA", 2.2},
                 {"N", 13.4},
                 {"B", 2.2, 28},
                 {"HO", 2.2},
                 {"S", 2.2},
                 {"A", 2.2},
                 {"L", 2.2},
                 {"E", 0}},
                40, 60, 19.5, 2.2);
         return pieces(p,
                       {{"W", 0.8, 11},
                        {"O", 0.8},
                        {"R", 0.8},
                        {"K", 4.5},
                        {"E", 0.8, 11},
                        {"XP", 0.8},
                        {"E", 0.8},
                        {"RIENCE", 0}},
                       40, 100, 7.5, 0.8);
       }(),
       "KIRAN BHOSALE\nWORK EXPERIENCE\n"},
      {"blanks as narrow as a tracking stay where the words show none inside them, or show nothing: "
       "a small narrow face's, a name's single blank, gaps of two widths",
       [] {
         // The counterpart to the two cases above. A gap of 4.9 is below a quarter of 24.8 but
         // nothing shows a tracking, so it is a blank. In the second line the tracking is known to
         // be 0, so 1.45 is a blank too. In the third, neither 1.2 nor 2.6 may be taken for
         // tracking.
         Page p;
         pieces(p, {{"Abhinav", 4.9}, {"Saxena", 0}}, 40, 60, 24.8, std::nullopt);
         pieces(p,
                {{"DevOps", 1.45}, {"Engineer", 3.8}, {"\u00b7", 3.8}, {"Software", 1.45}, {"Architect", 0}},
                40, 100, 7.5, 0);
         return pieces(p, {{"Go", 1.2}, {"SQL", 2.6}, {"Kafka", 0}}, 40, 140, 10, std::nullopt);
       }(),
       "Abhinav Saxena\nDevOps Engineer \u00b7 Software Architect\nGo SQL Kafka\n"},
      {"a column cut beside a short block at its top: a line near its widest line's edge, with "
       "room for the next line's first word on the page, does not go on; a lower-case one does",
       [] {
         // The first line is the widest, 278.5. After the second, 270.5 wide, "Data" would have
         // run to 295, past that width but still left of the block at 400, so the line was ended
         // on purpose. "for" also exceeds the width, but it starts in lower case and is joined.
         Page p;
         p.line("Sanjay Gupta", 40, 50, 22);
         column(p, 400, 46, {"s.gupta@example.com", "Hyderabad"});
         return column(p, 40, 100,
                       {"Data scientist with six years in machine learning work.",
                        "Lead Data Scientist, Gamma Analytics (2020 \u2013 Present)",
                        "Data Scientist, Delta Corp (2018 \u2013 2020)",
                        "Wrote the daily stock and sales reports of the stores", "for the head office."});
       }(),
       "Sanjay Gupta\nData scientist with six years in machine learning work.\nLead Data Scientist, Gamma "
       "Analytics (2020 \u2013 Present)\nData Scientist, Delta Corp (2018 \u2013 2020)\nWrote the daily "
       "stock and sales "
       "reports of the stores for the head office.\n\f\ns.gupta@example.com\nHyderabad\n"},
      {"non-finite and huge boxes are dropped, an unknown type size is the box's height, an unknown "
       "glyph gap none",
       [] {
         const double nan = std::numeric_limits<double>::quiet_NaN(),
                      inf = std::numeric_limits<double>::infinity();
         Page p;
         // One bad coordinate is enough to drop a word, whichever corner it is in, and finite
         // values as large as 2e5 or -3e5 count as bad. None of the four may stretch the page or
         // leave text behind.
         p.word({"Lost", nan, 10, 20, 20}).word({"Gone", 0, 10, inf, 20}).word({"Far", 0, 10, 20, 2e5});
         p.word({"Away", -3e5, 10, 20, 20});
         PlacedWord odd{"Python", 40, 94, 73, 106};
         // Unlike a bad coordinate, a bad size or glyph gap does not cost the word: the box is 12
         // tall, and that serves as its size. The 3 points between 73 and 76 then read as one
         // blank.
         odd.size = nan;
         PlacedWord far{"SQL", 76, 94, 94, 106};
         far.glyphGap = inf;
         return p.word(odd).word(far);
       }(),
       "Python SQL\n"},
  };
  // EXPECT and not ASSERT, so a failing page does not hide the results of those after it; the
  // case's description tells which one failed.
  for (auto& c : cases)
    EXPECT_EQ(ReadingOrder(c.page.words, {.firstPage = c.firstPage, .nextPage = c.nextPage}).text, c.text)
        << c.what;
}

// The layout's own reading of section headings, from the rules' heading words.
TEST(LayoutTest, SectionHeadingsByTheirWords) {
  // Punctuation and additions around the heading words must not matter: a colon or dash at the
  // end, a remark in brackets, parts joined by "&" or a slash.
  for (const char* heading :
       {"Skills", "WORK EXPERIENCE:", "Relevant Projects", "Tools & Technologies",
        "Programming Languages (Known)", "Software/Computer Skills", "Programming Languages / Frameworks",
        "Extra-Curricular Activities -", "About me"})
    EXPECT_TRUE(sectionHeading(heading)) << heading;
  // Near misses. "Frameworks" does not make a heading by itself, though it may follow one after a
  // slash. A heading word inside a job title or a sentence does not count, nor do two headings in
  // one line with a bullet between them.
  for (const char* other :
       {"Python", "Frameworks", "Project Manager", "Skills I learnt", "5 Years Experience", "Engineer, Acme",
        "Frameworks & Tools", "Built the billing service for the team", "Skills \u2022 Experience"})
    EXPECT_FALSE(sectionHeading(other)) << other;
}

TEST(LayoutTest, FontNamesGiveTheFace) {
  // The six capitals and the plus sign are the tag PDF puts before the name of an embedded subset,
  // so they say nothing about the face. "Solid" in an icon font's name does not make it bold.
  struct Case {
    std::string name;
    bool bold, symbol;
  } cases[] = {
      {"ABCDEF+Roboto-Bold", true, false},
      {"Lato-Black", true, false},
      {"OpenSans-Semibold", true, false},
      {"BAAAAA+Montserrat-DemiBold", true, false},
      {"Arial-BoldItalicMT", true, false},
      {"AAAAAA+DejaVuSans", false, false},
      {"Calibri", false, false},
      {"Wingdings-Regular", false, true},
      {"ZapfDingbats", false, true},
      {"SymbolMT", false, true},
      {"FontAwesome5Free-Solid", false, true},
      {"CDEFGH+MaterialIcons-Regular", false, true},
      {"Webdings", false, true},
  };
  for (const auto& c : cases) {
    const FontFace f = FaceOfFont(c.name);
    EXPECT_EQ(f.bold, c.bold) << c.name;
    EXPECT_EQ(f.symbol, c.symbol) << c.name;
  }
}

// A page of 100,000 words: two columns of 1,500 lines of 20 words each (each a line of its own:
// all reach the edge, none goes on in lower case), and below the left one a table of 20,000
// label rows, read without a step over every row for each run.
TEST(LayoutTest, ManyWordsReadQuickly) {
  std::vector<PlacedWord> words;
  // Skips Page::word, so the size has to be given here: the box height h is passed for it as well.
  auto add = [&](const char* text, double x, double y, double w, double h) {
    words.push_back({text, x, y, x + w, y + h, true, h});
  };
  // Words are 3 points apart within a line and the left column ends at 537, well before the right
  // one at 940. The lines are equally wide and start with a capital, so none may be joined to the
  // one above.
  for (int col = 0; col < 2; ++col)
    for (int line = 0; line < 1500; ++line)
      for (int k = 0; k < 20; ++k) add("Word", 40 + col * 900 + k * 25, 50 + line * 16, 22, 12);
  // The last body line ends at 24046, so the table starts clearly below it. Rows are 3 apart with
  // boxes 2 tall, and the 14 points between label and item are wide for such small type.
  for (int row = 0; row < 20000; ++row) {
    add("Label", 40, 24200 + row * 3, 6, 2);
    add("item", 60, 24200 + row * 3, 5, 2);
  }
  // 2 * 1500 * 20 body words and 20000 * 2 cells. It has to be checked here, before the words are
  // moved away.
  ASSERT_EQ(words.size(), 100000u);
  const auto start = std::chrono::steady_clock::now();
  const std::string text = ReadingOrder(std::move(words), {.firstPage = true}).text;
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, testing::TimeBound(std::chrono::milliseconds(1000)));
  // Each body line, each row, and the mark between the columns.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1500 + 20000 + 1 + 1500);
  // The table follows the left column's last line directly, so it is read as part of that column
  // and before the right one, with its cells joined by a tab.
  EXPECT_NE(text.find("Word Word\nLabel\titem\n"), std::string::npos);
}

// Hostile pages of a million words: each read in time that grows with the words as sorting them
// does, where a step over the words before each word would take many minutes.
TEST(LayoutTest, HostilePagesReadInLinearTime) {
  constexpr int kMany = 1000000;
  struct Case {
    std::string what;
    std::vector<PlacedWord> words;
    // Compared with the number of "\n" in the result, so a mark between columns counts as a line
    // too.
    size_t lines;  // lines of the text
  };
  // The size is the box height, so gaps are judged against type as tiny as the boxes and not
  // against 10 points.
  auto word = [](const char* text, double x0, double y0, double x1, double y1) {
    PlacedWord w{text, x0, y0, x1, y1, true};
    w.size = y1 - y0;
    return w;
  };
  std::vector<Case> cases;
  {
    Case c{"a million words on one line", {}, 1};
    // Words are 0.01 apart in type 10 tall, a gap that must not split the line however many words
    // it holds.
    for (int i = 0; i < kMany; ++i) c.words.push_back(word("word", i * 0.05, 100, i * 0.05 + 0.04, 110));
    cases.push_back(std::move(c));
  }
  {
    Case c{"a million one-word lines of one width", {}, kMany};
    // The words start with a capital and have one width, so no two lines are joined and the count
    // stays at one per word.
    for (int i = 0; i < kMany; ++i) c.words.push_back(word("Word", 40, i * 0.05, 60, i * 0.05 + 0.04));
    cases.push_back(std::move(c));
  }
  {
    // Each line goes on in lower case where the one before fills the column: an address cut at
    // its host, joined without blanks into one word.
    Case c{"an e-mail address broken over a million lines", {}, 1};
    c.words.push_back(word("asha@g", 40, 0, 60, 0.04));
    for (int i = 1; i < kMany; ++i) c.words.push_back(word("m", 40, i * 0.05, 60, i * 0.05 + 0.04));
    cases.push_back(std::move(c));
  }
  {
    // Gaps narrowing step by step above a million lines: each cut takes one line off the top.
    Case c{"a million lines under gaps that narrow line by line", {}, 0};
    double y = 0;
    // The gaps shrink from 80 to 11 points in steps of 1, so the widest gap is always the topmost
    // one left. Splitting at the widest gap then peels off single lines, and rescanning the rest
    // each time would be costly; the million lines below are just 0.001 apart.
    for (int k = 0; k < 70; ++k, y += 80.01 - k) c.words.push_back(word("Word", 40, y, 60, y + 0.01));
    for (int i = 0; i < kMany; ++i, y += 0.011) c.words.push_back(word("Word", 40, y, 60, y + 0.01));
    c.lines = c.words.size();
    cases.push_back(std::move(c));
  }
  {
    // A column of tiny rows beside a column of tall words, each of which faces all the rows
    // above its own: no cell is looked for among more than a few rows.
    Case c{"tall cells beside half a million tiny rows", {}, 0};
    for (int i = 0; i < kMany / 2; ++i) {
      c.words.push_back(word("a", 0, i * 2e-7, 1e-4, i * 2e-7 + 1e-7));
      // The tall word is centred on its tiny row and reaches 0.05 up and down, which is 250,000
      // rows of 2e-7 each way. Comparing it with each row it overlaps would be quadratic.
      c.words.push_back(word("b", 100, i * 2e-7 + 5e-8 - 0.05, 100.01, i * 2e-7 + 5e-8 + 0.05));
    }
    c.lines = c.words.size() + 1;  // and the mark between the columns
    cases.push_back(std::move(c));
  }
  // Not const, so that the words can be moved out and no copy of a million of them falls into the
  // measured time. The description and the line count are still needed afterwards and stay in
  // place.
  for (auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const std::string text = ReadingOrder(std::move(c.words), {.firstPage = true}).text;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, testing::TimeBound(std::chrono::milliseconds(8000))) << c.what;
    EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), c.lines) << c.what;
  }
}

}  // namespace
}  // namespace quorvel::resume
