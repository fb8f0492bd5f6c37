// The reading order of placed words: pages made of word boxes as a PDF library gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "base/text.h"
#include "resume/pdflayout.h"
#include "support/time_bound.h"

namespace quorvel::resume {
namespace {

// Words set in one line: each character 0.55 of the type size wide, a word space a quarter,
// the box 1.2 sizes tall around mid.
struct Page {
  std::vector<PlacedWord> words;
  Page& line(const std::string& text, double x, double mid, double size = 10, bool bold = false,
             double shift = 0) {
    for (const std::string& w : Split(text, " ")) {
      size_t chars = 0;
      for (size_t i = 0, len; i < w.size(); i += len, ++chars) DecodeUTF8(w, i, len);
      const double width = 0.55 * size * static_cast<double>(chars);
      PlacedWord p{w, x, mid - 0.6 * size + shift, x + width, mid + 0.6 * size + shift, true};
      p.size = size;
      p.bold = bold;
      words.push_back(p);
      x += width + 0.25 * size;
    }
    words.back().spaceAfter = false;
    return *this;
  }
  Page& word(PlacedWord w) {
    if (w.size == 0) w.size = 10;
    words.push_back(std::move(w));
    return *this;
  }
};

// Lines of 10-point type at x, one every 12 points from mid.
Page& column(Page& p, double x, double mid, const std::vector<std::string>& lines) {
  for (const auto& l : lines) p.line(l, x, mid, 10), mid += 12;
  return p;
}

PlacedWord turnedWord(const std::string& text, double x, double y0, double y1, int rotation) {
  PlacedWord w{text, x, y0, x + 12, y1, true};
  w.rotation = rotation;
  return w;
}

TEST(LayoutTest, ReadsPagesAsSet) {
  struct Case {
    std::string what;
    Page page;
    std::string text;
    bool firstPage = true;
  } cases[] = {
      {"a large name beside a three-line contact block: each line its own, the phone kept",
       [] {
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
      {"a tall box of an upright word is turned text too",
       [] {
         Page p;
         p.word(turnedWord("SKILLS", 20, 100, 160, 0));
         return column(p, 60, 110, {"Python", "Go", "Kafka", "Docker"});
       }(),
       "SKILLS\nPython\nGo\nKafka\nDocker\n"},
      {"two text columns on one line grid are no table: one runs on below the other",
       [] {
         Page p;
         column(p, 40, 100, {"Go", "Kafka", "SQL", "Docker"});
         return column(p, 200, 100, {"EDUCATION", "B.Tech, Computer Science", "Sahyadri Institute, 2022"});
       }(),
       "Go\nKafka\nSQL\nDocker\n\f\nEDUCATION\nB.Tech, Computer Science\nSahyadri Institute, 2022\n"},
      {"a first column of sentences is no label column",
       [] {
         Page p;
         column(p, 40, 100, {"Built the billing service in", "Go and moved its queues to"});
         return column(p, 300, 100, {"Python, SQL", "Docker"});
       }(),
       "Built the billing service in Go and moved its queues to\n\f\nPython, SQL\nDocker\n"},
      {"a label table below its heading reads row by row, cells joined by a tab",
       [] {
         Page p;
         p.line("TECHNICAL SKILLS", 40, 80, 12, true);
         return column(column(p, 40, 100, {"Languages", "Tools"}), 150, 100, {"Python, SQL", "Git, Docker"});
       }(),
       "TECHNICAL SKILLS\nLanguages\tPython, SQL\nTools\tGit, Docker\n"},
      {"a bold label column beside \": items\", the bold boxes set lower: label and items on one line",
       [] {
         Page p;
         for (auto [label, items, mid] : {std::tuple{"Languages", ": Python, Go", 100.0},
                                          {"Frameworks", ": React, Django", 112.0},
                                          {"Databases", ": MySQL", 124.0}}) {
           p.line(label, 40, mid, 10, true, 0.9);
           p.line(items, 120, mid, 10);
         }
         return p;
       }(),
       "Languages: Python, Go\nFrameworks: React, Django\nDatabases: MySQL\n"},
      {"a sidebar with the name atop the main column: the name and its column first",
       [] {
         Page p;
         p.line("Resume", 250, 20, 26);
         column(p, 30, 60, {"Contact me", "LinkedIn"});
         p.line("SKILLS", 30, 90, 12, true);
         column(p, 30, 104, {"Python", "Excel"});
         p.line("Nikhil Varma", 200, 50, 22).line("Data Analyst", 200, 72, 11);
         p.line("EXPERIENCE", 200, 92, 12, true);
         return column(p, 200, 108, {"Analyst, Kestrel Retail", "Built the weekly sales reports."});
       }(),
       "Nikhil Varma\nResume\nData Analyst\nEXPERIENCE\nAnalyst, Kestrel Retail\nBuilt the weekly sales "
       "reports.\n\f\nContact me\nLinkedIn\nSKILLS\nPython\nExcel\n"},
      {"past the first page columns read left to right",
       [] {
         Page p;
         column(p, 30, 60, {"Contact me", "LinkedIn", "Python"});
         p.line("Nikhil Varma", 200, 50, 22);
         return column(p, 200, 72, {"Analyst, Kestrel Retail", "Built the weekly sales reports."});
       }(),
       "Contact me\nLinkedIn\nPython\n\f\nNikhil Varma\nAnalyst, Kestrel Retail\nBuilt the weekly sales "
       "reports.\n",
       false},
      {"a one-column page reads as it stands, a larger line inside it too",
       [] {
         Page p;
         p.line("asha@example.com | +91 98450 12345", 40, 40);
         p.line("Asha Rao", 40, 62, 20);
         return column(p, 40, 84, {"Backend Engineer", "Pune"});
       }(),
       "asha@example.com | +91 98450 12345\nAsha Rao\nBackend Engineer\nPune\n"},
      {"hyphens at a line's end: a printed one stays, a soft one goes; U+00AD inside a line is \"-\"",
       [] {
         Page p;
         column(p, 40, 100, {"Led cross-", "functional teams"});
         column(p, 40, 140, {"Post\u00ad", "greSQL and Back\u00adend"});
         return column(p, 40, 180, {"Intern 2021-", "2022"});
       }(),
       "Led cross-functional teams\nPostgreSQL and Back-end\nIntern 2021-\n2022\n"},
      {"a list item wrapped onto the next line is one line; short items are not",
       [] {
         Page p;
         column(p, 40, 100, {"Python, SQL, Power BI, data", "cleaning techniques", "Excel"});
         return column(p, 40, 150, {"Python", "PostgreSQL", "Go"});
       }(),
       "Python, SQL, Power BI, data cleaning techniques\nExcel\nPython\nPostgreSQL\nGo\n"},
      {"a line that cannot end where it does goes on, also before a capital",
       [] {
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
         Page p;
         column(p, 40, 100, {"asha.rao1999@g", "mail.com"});
         return column(p, 40, 130, {"asha.rao1999@gm", "ail.com Pune"});
       }(),
       "asha.rao1999@gmail.com\nasha.rao1999@gmail.com Pune\n"},
      {"lines of a paragraph that reach one edge are one line",
       [] {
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
      {"non-finite and huge boxes are dropped, an unknown type size is the box's height",
       [] {
         const double nan = std::numeric_limits<double>::quiet_NaN(),
                      inf = std::numeric_limits<double>::infinity();
         Page p;
         p.word({"Lost", nan, 10, 20, 20}).word({"Gone", 0, 10, inf, 20}).word({"Far", 0, 10, 20, 2e5});
         p.word({"Away", -3e5, 10, 20, 20});
         PlacedWord odd{"Python", 40, 94, 73, 106};
         odd.size = nan;
         return p.word(odd);
       }(),
       "Python\n"},
  };
  for (auto& c : cases) EXPECT_EQ(ReadingOrder(c.page.words, {.firstPage = c.firstPage}), c.text) << c.what;
}

TEST(LayoutTest, FontNamesGiveTheFace) {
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

// A page of 100,000 words: two columns of 1,500 lines of 20 words each, and below the left one
// a table of 20,000 label rows, read without a step over every row for each run.
TEST(LayoutTest, ManyWordsReadQuickly) {
  std::vector<PlacedWord> words;
  auto add = [&](const char* text, double x, double y, double w, double h) {
    words.push_back({text, x, y, x + w, y + h, true, h});
  };
  for (int col = 0; col < 2; ++col)
    for (int line = 0; line < 1500; ++line)
      for (int k = 0; k < 20; ++k) add("word", 40 + col * 900 + k * 25, 50 + line * 16, 22, 12);
  for (int row = 0; row < 20000; ++row) {
    add("Label", 40, 24200 + row * 3, 6, 2);
    add("item", 60, 24200 + row * 3, 5, 2);
  }
  ASSERT_EQ(words.size(), 100000u);
  const auto start = std::chrono::steady_clock::now();
  const std::string text = ReadingOrder(std::move(words), {.firstPage = true});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, testing::TimeBound(std::chrono::milliseconds(1000)));
  // Each body line, each row, and the mark between the columns.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1500 + 20000 + 1 + 1500);
  EXPECT_NE(text.find("word word\nLabel\titem\n"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::resume
