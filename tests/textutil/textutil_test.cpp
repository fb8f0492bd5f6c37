/*
 * Checks the text helpers against tables of input and wanted output: whole-word keyword search,
 * lower-casing, HTML stripping, number and date reading, splitting, trimming, escaping and the
 * hiring-line filter. Rows run in a loop and add their own text to the failure message, so one bad
 * row does not hide the others. Much of the input is UTF-8 with broken or cut bytes, because the
 * helpers must pass these through and not fail on them. The last test plays KeywordSet against
 * HasKwLower on random text, so a change to the word boundary rule has to be made in both.
 */
#include "textutil/textutil.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "textutil/kwset.h"

namespace quorvel::textutil {
namespace {

TEST(HasKw, WholeWordCases) {
  struct Case {
    const char* keyword;
    const char* text;
    bool want;
  };
  // The keyword is trimmed and case is ignored, and the neighbours on both sides must not be ASCII
  // letters or digits. In "aaa aa" the places at 0 and 1 fail on a neighbouring a, so the search
  // has to go on to the one at 4. "c++" fails in "c++11" because of the digit, while "c" stands in
  // "c++" since a plus sign ends a word. Lower-casing does not turn ß into ss, so "straße" misses
  // "STRASSE".
  const Case cases[] = {
      {"  Sql ", "Senior SQL developer", true},
      {"sql", "MySQL", false},
      {"sql", "sql-based tools", true},
      {"", "anything", false},
      {"   ", "   ", false},
      {"go", "go-to person", true},
      {"go", "golang", false},
      {"aa", "aaa aa", true},
      {"aa", "aaa", false},
      {"c++", "c++, sql", true},
      {"c++", "c++11", false},
      {"c", "c++", true},
      {"node.js", "node.js/react", true},
      {"spring boot", "Spring Boot, Kafka", true},
      {"spring boot", "springboot", false},
      {"ci/cd", "Jenkins (CI/CD)", true},
      {"java", "javascript", false},
      {"java", "java", true},
      {"java", "ABCJAVA", false},
      {"ärzte", "Wir suchen ÄRZTE.", true},
      {"ÄRZTE", "ärzte", true},
      {"ärzte", "Xärzte", false},
      {"rzte", "ärzte", true},  // a non-ASCII letter does not break the boundary
      {"straße", "STRASSE", false},
      {"σοφία", "ΣΟΦΊΑ", true},
      {"kotlin", "\xE2\x84\xAAOTLIN", true},  // Kelvin sign lower-cases to ASCII k
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasKw(c.keyword, c.text), c.want) << "keyword " << c.keyword << " text " << c.text;
  }
}

TEST(HasKw, LowerVariantMatchesAndDoesNotTrim) {
  // The Lower forms expect a text already lower-cased, so that one Lower call can serve many
  // keywords.
  std::string text = Lower("Python, DJANGO and C#");
  EXPECT_TRUE(HasKwLower("django", text));
  EXPECT_TRUE(HasKwLower("c#", text));
  EXPECT_FALSE(HasKwLower("", text));
  EXPECT_FALSE(HasKwLower("pyth", text));
  // A keyword longer than the text must give false, not read past the end.
  EXPECT_FALSE(HasKwLower("python, django and c# and more", text));
  // FindKwLower gives where it stands as a whole word, from a place on.
  EXPECT_EQ(FindKwLower("go", "golang, go and go"), 8u);
  // The offset is where the search starts: from 9 the word at 8 is passed over and the one at 15
  // is found, and from 16 only its last letter is left.
  EXPECT_EQ(FindKwLower("go", "golang, go and go", 9), 15u);
  EXPECT_EQ(FindKwLower("go", "golang, go and go", 16), std::string_view::npos);
  EXPECT_EQ(FindKwLower("", "go"), std::string_view::npos);
}

TEST(HasKw, AnyKw) {
  EXPECT_TRUE(AnyKw({"rust", " Go "}, "Backend in GO"));
  // The blank keyword matches nothing, so an empty entry in a list cannot make it fit any text.
  EXPECT_FALSE(AnyKw({"rust", "", "go"}, "Backend in Golang"));
  EXPECT_FALSE(AnyKw({}, "text"));
}

TEST(Lower, Unicode) {
  struct Case {
    const char* in;
    const char* want;
  };
  // The length in bytes can change, as in the rows for U+0130 and U+023A, so the result cannot be
  // written over the input in place. The broken-byte row is cut into two literals because a hex
  // escape takes in the hex digits after it, and B is one.
  const Case cases[] = {
      {"HeLLo 123", "hello 123"},
      {"ÄRZTE ÖL ÜBER", "ärzte öl über"},
      {"ĀĂĄ", "āăą"},  // alternating upper/lower block
      {"ПРИВЕТ", "привет"},
      {"ΣΟΦΊΑ", "σοφία"},
      {"\xC4\xB0", "i\xCC\x87"},                 // U+0130 lower-cases to i + combining dot
      {"\xC8\xBA", "\xE2\xB1\xA5"},              // U+023A (2 bytes) to U+2C65 (3 bytes)
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret, beyond the BMP
      {"A\xFF"
       "B\xC3",
       "a\xFF"
       "b\xC3"},  // invalid bytes pass through
      {"日本語", "日本語"},
  };
  for (const Case& c : cases) EXPECT_EQ(Lower(c.in), c.want) << c.in;
}

TEST(Norm, AndSlug) {
  // Runs of anything but ASCII letters and digits become one space and the ends are trimmed: the
  // dot gives one space, and " & " gives one, not three.
  EXPECT_EQ(Norm("Node.JS & React!"), "node js react");
  EXPECT_EQ(Norm("  --!!  "), "");
  EXPECT_EQ(Norm(""), "");
  // The é is no ASCII letter, so it goes into the same run as the space after it and leaves "caf".
  EXPECT_EQ(Norm("Café au lait"), "caf au lait");
  EXPECT_EQ(Norm("a\xFF"
                 "b"),
            "a b");
  EXPECT_EQ(Slug("Data Engineer (Remote)"), "data-engineer-remote");
  // Slug follows the same rule with hyphens: "++ / " shrinks to one, and those at the ends go.
  // Text without a letter or digit gives an empty slug, which a caller has to expect.
  EXPECT_EQ(Slug("--C++ / Go--"), "c-go");
  EXPECT_EQ(Slug("!!!"), "");
}

TEST(StripHTML, Cases) {
  struct Case {
    const char* in;
    const char* want;
  };
  // A br, and a closing li or div, becomes a line break, the other tags here a space. So in the
  // list row the closing li gives the break and the next opening LI the space before "two". Runs
  // of blanks fold to one space but line breaks stay. Entities are decoded after the tags are cut,
  // and the ends are trimmed after that, which is why a no-break space goes at the ends and stays
  // inside. Without a semicolon the longest known name counts: "&notit;" gives the sign for "not"
  // and then "it;".
  const Case cases[] = {
      {"a<br/>b&amp;c<P>d</P>", "a\nb&c d"},
      {"<ul><li>one</li><LI>two</LI></ul>", "one\n two"},
      {"x<BR class=\"y\">y</Div>z", "x\ny\nz"},
      {"price&nbsp;10&#x20AC; &#8364;",
       "price\xC2\xA0"
       "10\xE2\x82\xAC \xE2\x82\xAC"},
      {"a &notin; b", "a \xE2\x88\x89 b"},
      {"&notit; &amp &ampx &copy2026",
       "\xC2\xAC"
       "it; & &x \xC2\xA9"
       "2026"},  // legacy names without ';'
      {"&foo; & &; &#; &#x;", "&foo; & &; &#; &#x;"},
      {"&lt;script&gt;", "<script>"},  // decoded after the tags are gone: stays text
      {"&#0; &#xD800; &#x110000; &#99999999999999999999;",
       "\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD"},
      {"&#x80;&#150;&#x81;", "\xE2\x82\xAC\xE2\x80\x93\xC2\x81"},  // C1 table; 0x81 stays
      {"&NotEqualTilde;", "\xE2\x89\x82\xCC\xB8"},                 // two code points
      {"&#65&#x42;C", "ABC"},
      {"  a \t\r\f\v b \n\n c  ", "a b \n\n c"},
      {"&nbsp;x&nbsp;", "x"},  // no-break spaces are trimmed at the ends
  };
  for (const Case& c : cases) EXPECT_EQ(StripHTML(c.in), c.want) << c.in;
}

TEST(ParseInt, Cases) {
  // Commas are skipped wherever they stand, so the Indian grouping reads as 123456.
  EXPECT_EQ(ParseInt("1,23,456 applicants"), 123456);
  EXPECT_EQ(ParseInt("Over 500 applicants, 20 new"), 500);
  EXPECT_EQ(ParseInt("abc 7,"), 7);
  EXPECT_EQ(ParseInt("no number"), std::nullopt);
  EXPECT_EQ(ParseInt(""), std::nullopt);
  // A first number that does not fit gives no value; the search does not go on to the 5.
  EXPECT_EQ(ParseInt("99,999,999,999,999,999,999 then 5"), std::nullopt);
  // The largest value that still fits, so the overflow check must not refuse it.
  EXPECT_EQ(ParseInt("9,223,372,036,854,775,807"), LLONG_MAX);
}

TEST(ParseExpRange, Cases) {
  using P = std::pair<int, int>;
  // The pair is lower and upper bound, with -1 for a bound that is not given: "5+" has no upper
  // one, a plain "5" is both.
  EXPECT_EQ(ParseExpRange("3-5 Yrs"), P(3, 5));
  EXPECT_EQ(ParseExpRange("10-15"), P(10, 15));
  // The bounds are not put in order, so a caller cannot rely on first <= second.
  EXPECT_EQ(ParseExpRange("8 - 4 years"), P(8, 4));  // as they come
  EXPECT_EQ(ParseExpRange("2-4-6"), P(2, 4));
  EXPECT_EQ(ParseExpRange("5+ years"), P(5, -1));
  EXPECT_EQ(ParseExpRange("5 years"), P(5, 5));
  EXPECT_EQ(ParseExpRange("Fresher"), P(-1, -1));
  EXPECT_EQ(ParseExpRange(""), P(-1, -1));
  // Beyond the range of int counts as no number at all, not as a cut-off value.
  EXPECT_EQ(ParseExpRange("99999999999 years"), P(-1, -1));
}

TEST(ParsePostedDays, Cases) {
  struct Case {
    const char* in;
    int want;
  };
  // 0 means today and -1 means unknown, and the two must stay apart: "Posted recently" names no
  // age. Weeks count 7 days and months 30, so 2 weeks give 14. Minutes give 0 whatever their
  // number is. The product must not overflow, so the huge month count stops at INT_MAX.
  const Case cases[] = {
      {"", -1},
      {"Posted 3 days ago", 3},
      {"Few hours ago", 0},
      {"a few days ago", 0},
      {"Just now", 0},
      {"Today", 0},
      {"30 minutes ago", 0},
      {"Yesterday", 1},
      {"30+ days ago", 30},
      {"2 weeks ago", 14},
      {"1 month ago", 30},
      {"Posted recently", -1},
      {"99999999999 months ago", INT_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(ParsePostedDays(c.in), c.want) << c.in;
}

TEST(WordSet, FirstNWordsLongerThanThree) {
  std::string text;
  // One round adds three words, of which only the first is longer than three letters. The limit
  // counts the short ones too, so 300 words end after w1099.
  for (int i = 0; i < 300; ++i) text += "w" + std::to_string(1000 + i) + " ab abc ";
  // The text has 900 words; only the first 300 (100 long ones) are looked at.
  std::set<std::string> s = WordSet(text, 300);
  EXPECT_EQ(s.size(), 100u);
  EXPECT_TRUE(s.count("w1000"));
  EXPECT_TRUE(s.count("w1099"));
  EXPECT_FALSE(s.count("w1100"));
  EXPECT_FALSE(s.count("abc"));
  // Words are lower-cased before they go in, so the two spellings of Kafka make one entry.
  EXPECT_EQ(WordSet("Kafka, KAFKA; spark!", 300), (std::set<std::string>{"kafka", "spark"}));
  EXPECT_TRUE(WordSet("", 300).empty());
  EXPECT_TRUE(WordSet("kafka spark", 0).empty());
}

TEST(Jaccard, Cases) {
  std::set<std::string> a{"kafka", "spark", "scala"}, b{"kafka", "spark", "java"}, e;
  // Shared words over distinct words: kafka and spark are shared, and with scala and java there
  // are 4 in all, which gives 0.5.
  EXPECT_DOUBLE_EQ(Jaccard(a, b), 2.0 / 4.0);
  EXPECT_DOUBLE_EQ(Jaccard(a, a), 1.0);
  EXPECT_DOUBLE_EQ(Jaccard(a, e), 0.0);
  // Two empty sets would divide 0 by 0; the result is set to 0, so two empty texts do not count as
  // alike.
  EXPECT_DOUBLE_EQ(Jaccard(e, e), 0.0);
  EXPECT_DOUBLE_EQ(Jaccard({"x"}, {"y"}), 0.0);
}

TEST(SplitList, Cases) {
  using V = std::vector<std::string>;
  // The second argument is a set of single separators, not one string to look for. Pieces are
  // trimmed and empty ones dropped, so ";;" leaves no gap in the list.
  EXPECT_EQ(SplitList("a, b;;c", ",;"), (V{"a", "b", "c"}));
  EXPECT_EQ(SplitList(" ;, ", ",;"), V{});
  EXPECT_EQ(SplitList("Pune | Mumbai – Delhi", "|–"), (V{"Pune", "Mumbai", "Delhi"}));
  // "–" (E2 80 93) as a separator must not split "—" (E2 80 94).
  EXPECT_EQ(SplitList("a—b–c", "–"), (V{"a—b", "c"}));
  // With no separators the whole text is one piece.
  EXPECT_EQ(SplitList("one two", ""), (V{"one two"}));
  EXPECT_EQ(SplitList("x,\xC2\xA0y\xC2\xA0", ","), (V{"x", "y"}));
}

TEST(TrimSpaceAndFields, UnicodeWhiteSpace) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(TrimSpace(" \t\xC2\xA0Go\xE2\x80\x83\n"), "Go");
  // The zero-width space stands first and is not trimmed, so the blank behind it is no longer at
  // an end and stays too.
  EXPECT_EQ(TrimSpace("\xE2\x80\x8B x"), "\xE2\x80\x8B x");  // a zero-width space is no blank
  EXPECT_EQ(TrimSpace("\xC2 a"), "\xC2 a");                  // a broken byte stays
  EXPECT_EQ(TrimSpace(" \xC2\xA0 "), "");
  // Fields gives views, not copies, so the text must outlive the result; a literal does.
  EXPECT_EQ(Fields("  spring\xC2\xA0"
                   "boot \t ci/cd\n"),
            (V{"spring", "boot", "ci/cd"}));
  EXPECT_EQ(Fields(" \xE3\x80\x80 "), V{});
  EXPECT_EQ(Fields("one"), V{"one"});
}

TEST(Hiring, Lines) {
  struct Case {
    const char* line;
    bool hiring;
  };
  // Case does not matter but the form of the word does: "interviewed" and "interview scorecards"
  // count, while "interview" in "Interview preparation" is the candidate's own and does not.
  const Case cases[] = {
      {"Screened 200 CANDIDATES a month", true},
      {"Wrote Job Descriptions for the team", true},
      {"Wrote JDs and raised requisitions", true},
      {"Sourced profiles for the recruiter", true},
      {"Kept interview scorecards", true},
      {"Interviewed 50 engineers", true},
      {"Shortlisted resumes", true},
      {"Talent acquisition partner", true},
      {"Staffing", true},
      // Only whole words count.
      {"Built a screenshot tool", false},
      {"Outsourcing of builds", false},
      {"A talented team", false},
      {"Interview preparation", false},
      {"Kubernetes and Terraform", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(AboutHiringOthers(c.line), c.hiring) << c.line;
  // A dropped line takes its line break along, so no empty line is left in its place.
  EXPECT_EQ(DropHiringLines("Hiring for multiple roles\nKubernetes and Terraform"),
            "Kubernetes and Terraform");
  // The kept lines keep their own CRLF endings.
  EXPECT_EQ(DropHiringLines("Go\r\nRECRUITMENT drives\r\nRust\r\n"), "Go\r\nRust\r\n");
  EXPECT_EQ(DropHiringLines("a\n\nb"), "a\n\nb");
  EXPECT_EQ(DropHiringLines("hire"), "");
  EXPECT_EQ(DropHiringLines(""), "");
}

// A job title that tries to fake a log line of its own stays on its line.
TEST(OneLine, ControlCharactersAndLineSeparators) {
  struct Case {
    std::string in, want;
  };
  // A run of control characters becomes one space, so the bell and the escape before "[31m" leave
  // a single one, and the printable rest of the colour code stays. The ends are not trimmed, and a
  // no-break space is left alone; both are work for CollapseSpace.
  const Case cases[] = {
      {"Senior Go Developer", "Senior Go Developer"},
      {"Go Dev\n[info] Applied: Fake @ Corp", "Go Dev [info] Applied: Fake @ Corp"},
      {"a\r\n\r\nb", "a b"},
      {"tab\there", "tab here"},
      {"bell\x07\x1b[31mred", "bell [31mred"},
      {"del\x7fx", "del x"},
      {"nel\xC2\x85"
       "next",
       "nel next"},  // U+0085
      {"c1\xC2\x9b"
       "31m",
       "c1 31m"},  // U+009B
      {"ls\xE2\x80\xA8ps\xE2\x80\xA9"
       "end",
       "ls ps end"},  // U+2028, U+2029
      {"\nlead and trail\n", " lead and trail "},
      {"Caf\xC3\xA9 \xE2\x80\x94 \xC2\xA0ok", "Caf\xC3\xA9 \xE2\x80\x94 \xC2\xA0ok"},  // printable stays
      {"cut\xC2", "cut\xC2"},  // a cut sequence passes through
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(OneLine(c.in), c.want) << c.in;
}

// The copies this replaced parted on Unicode blanks (one folded ASCII blanks only) and on
// control characters (one folded them too; that is OneLine's work now).
TEST(CollapseSpace, UnicodeBlanksFoldedAndTrimmed) {
  struct Case {
    std::string in, want;
  };
  // Tab and line breaks are blanks here, but other control characters such as 01 and 7F are not
  // and stay in place.
  const Case cases[] = {
      {" a\n\tb  c \r\n", "a b c"},
      {"  What\tIS\u00a0your\n notice? ", "What IS your notice?"},
      {"em\u2003space\u3000ideographic", "em space ideographic"},
      {"\u2028line\u2029", "line"},
      {"ctl\x01x\x7f", "ctl\x01x\x7f"},
      {"bad\xff \xc2", "bad\xff \xc2"},  // invalid and cut sequences pass through
      {"one", "one"},
      {" \t\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CollapseSpace(c.in), c.want) << c.in;
  // Outside text for one line: control characters become blanks first, then all is folded.
  EXPECT_EQ(CollapseSpace(OneLine(" \x1b[31mred\x07\n\u00a0done ")), "[31mred done");
}

// The report and the task definition keep their own quote entities.
TEST(Escape, HTMLAndXMLWriteTheirOwnEntities) {
  struct Case {
    std::string in, html, xml;
  };
  // Text that already holds an entity is escaped again, so each text may go through only once.
  // EscapeXML leaves the apostrophe as it is, so its result does not suit an attribute in single
  // quotes.
  const Case cases[] = {
      {R"(a&b <c> "d" 'e')", "a&amp;b &lt;c&gt; &#34;d&#34; &#39;e&#39;",
       "a&amp;b &lt;c&gt; &quot;d&quot; 'e'"},
      {"&amp;", "&amp;amp;", "&amp;amp;"},
      {"Caf\xc3\xa9 \xe2\x82\xb9", "Caf\xc3\xa9 \xe2\x82\xb9", "Caf\xc3\xa9 \xe2\x82\xb9"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeHTML(c.in), c.html) << c.in;
    EXPECT_EQ(EscapeXML(c.in), c.xml) << c.in;
  }
}

// The one-pass matcher must give exactly what HasKwLower gives, keyword by keyword.
TEST(KeywordSet, AgreesWithHasKw) {
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  const std::string alphabet = "ab1 .+-/é";
  auto randomText = [&](size_t n) {
    std::string s;
    while (s.size() < n) {
      // The alphabet is 10 bytes, the last two being é. The index runs from 0 to 8, so the second
      // byte of é is not drawn alone; drawing the first adds both, and a text may end one byte
      // longer than n.
      size_t k = rng() % (alphabet.size() - 1);
      if (alphabet[k] == '\xc3') {  // keep é whole
        s += "é";
      } else {
        s += alphabet[k];
      }
    }
    return s;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> kws;
    // Short keywords from a small alphabet often occur in the text and overlap one another, which
    // a one-pass search can easily get wrong.
    for (int k = 0; k < 12; ++k) kws.push_back(randomText(1 + rng() % 4));
    kws.push_back("");
    kws.push_back(kws[0]);  // duplicates
    KeywordSet set(kws);
    std::string text = randomText(rng() % 80);
    std::vector<char> found;
    set.Find(text, found);
    // Stops here on a wrong count, as the loop below indexes by keyword. The empty keyword and the
    // duplicate have entries of their own.
    ASSERT_EQ(found.size(), kws.size());
    for (size_t k = 0; k < kws.size(); ++k)
      ASSERT_EQ(static_cast<bool>(found[k]), HasKwLower(kws[k], text))
          << "kw=[" << kws[k] << "] text=[" << text << "]";
  }
  KeywordSet real({"c++", "node.js", "sql", "spring boot", "aa"});
  std::vector<char> f;
  // "sql" occurs only inside "mysql" and gives 0; "aa" fails in "aaa" but is found in the word
  // after it.
  real.Find("c++, mysql and node.js/react with spring boot aaa aa", f);
  EXPECT_EQ(f, (std::vector<char>{1, 1, 0, 1, 1}));
}

}  // namespace
}  // namespace quorvel::textutil
