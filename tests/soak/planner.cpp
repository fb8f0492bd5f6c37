/*
 * Stands in for the language model with fixed rules, so that a run gets predictable replies.
 * ModelReply joins the request's messages by role and recognizes the kind of request from the
 * reply format quoted in the system text. For a form page, planPage cuts the user text into its
 * sections, reads the candidate's facts from the system text, lets fillFor settle one field at a
 * time and chooses the button to press. Nothing is kept between calls: the reply depends on the
 * request alone.
 */
#include "soak/planner.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>

#include "base/text.h"

namespace quorvel::soak {

namespace {

using Json = nlohmann::json;

// The text between the first from and the next to. It is empty when from is missing, and runs to
// the end when to is empty or missing.
std::string member(const std::string& text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at == std::string::npos) return "";
  at += from.size();
  size_t end = to.empty() ? std::string::npos : text.find(to, at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// What the system text tells about the candidate: its "- Name: value" lines and the resume.
struct Candidate {
  std::string text;  // the whole candidate part, lower case
  std::map<std::string, std::string> facts;
  std::string email, phone;

  explicit Candidate(const std::string& system) : text(ToLowerASCII(system)) {
    for (const auto& line : Split(system, "\n")) {
      if (!StartsWith(line, "- ")) continue;
      // Cuts at the first ": ", so a value may contain another one. In "- Name: x" the colon is at
      // 6, and the four characters from position 2 are "Name". A later line with the same name
      // replaces the earlier one.
      size_t colon = line.find(": ");
      if (colon != std::string::npos) facts[line.substr(2, colon - 2)] = line.substr(colon + 2);
    }
    std::smatch m;
    if (std::regex_search(system, m, std::regex(R"([\w.+-]+@[\w-]+(\.[\w-]+)+)"))) email = m.str();
    // The resume's phone number, its last ten digits.
    if (std::regex_search(system, m, std::regex(R"(\+\d{1,3}[ -]?\d[\d -]{7,}\d)"))) {
      std::string digits;
      for (char c : m.str())
        if (c >= '0' && c <= '9') digits += c;
      // Drops the country code: +91 and a ten-digit number make 12 digits, of which the last 10
      // are kept. A shorter number is kept whole.
      phone = digits.size() > 10 ? digits.substr(digits.size() - 10) : digits;
    }
  }
  // A missing fact and an empty one both read as "", so callers test only for empty.
  std::string fact(const std::string& name) const {
    auto it = facts.find(name);
    return it == facts.end() ? "" : it->second;
  }
  // The years the facts give for a skill: its "Years per skill" entry, else the total when the
  // skill is one of the key skills, else none.
  std::optional<std::string> yearsWith(const std::string& skill) const {
    const std::string s = ToLowerASCII(skill);
    for (const auto& item : Split(fact("Years per skill"), "; ")) {
      // Cuts at the last space, so a skill of several words stays whole: "unit testing 3" gives
      // "unit testing" and "3".
      size_t sp = item.rfind(' ');
      if (sp != std::string::npos && ToLowerASCII(item.substr(0, sp)) == s) return item.substr(sp + 1);
    }
    for (const auto& k : Split(fact("Key skills"), ", "))
      if (ToLowerASCII(TrimASCII(k)) == s) return fact("Total experience (years)");
    return std::nullopt;
  }
};

struct Fill {
  std::string value;
  // False marks a value the candidate still has to confirm. It is passed on as "sure" in the
  // reply.
  bool sure = true;
};

bool placeholder(const std::string& v) {
  const std::string l = ToLowerASCII(TrimASCII(v));
  return l.empty() || StartsWith(l, "select") || StartsWith(l, "please select") || l == "--";
}

// The option of a choice that is the value, or that holds it.
std::string option(const Json& options, const std::string& value) {
  if (!options.is_array()) return "";
  const std::string v = ToLowerASCII(value);
  for (const auto& o : options)
    if (o.is_string() && ToLowerASCII(o.get<std::string>()) == v) return o.get<std::string>();
  // Runs only after no option matched exactly, so an exact match late in the list beats a partial
  // one before it. This is how "+91" finds an option such as "India (+91)".
  for (const auto& o : options)
    if (o.is_string() && Contains(ToLowerASCII(o.get<std::string>()), v)) return o.get<std::string>();
  return "";
}

// Turns a notice option into days: "2 weeks" is 14 and "1 month" is 30. Only a number at the very
// start is read, so "15-30 days" counts as 15. A text without a known unit gives -1.
int optionDays(const std::string& o) {
  const std::string l = ToLowerASCII(o);
  if (Contains(l, "immediate")) return 0;
  int n = std::atoi(l.c_str());
  if (Contains(l, "month")) return n * 30;
  if (Contains(l, "week")) return n * 7;
  return Contains(l, "day") ? n : -1;
}

// One field as a careful model fills it from the candidate's facts; none when they say nothing.
std::optional<Fill> fillFor(const Json& f, const Candidate& c) {
  // The rules run from top to bottom and the first that returns wins, so narrow labels have to
  // come before wide ones.
  const std::string type = f.value("type", "");
  const std::string label = ToLowerASCII(f.value("label", ""));
  const Json options = f.value("options", Json::array());
  const bool choice = !options.empty();
  if (type == "file" || type == "password") return std::nullopt;  // the program uploads the resume
  // A field that already holds a real value is left as it is. "Select..." and "--" count as empty.
  if (!placeholder(f.value("value", "")) && type != "checkbox") return std::nullopt;
  const std::string name = c.fact("Name");
  const size_t sp = name.find(' ');
  if (type == "checkbox") {
    if (std::regex_search(label, std::regex("agree|terms|privacy|consent|certif|acknowledge|declar")))
      return Fill{"yes", false};  // the candidate confirms declarations
    return std::nullopt;
  }
  if (std::regex_search(label, std::regex("gender|disabilit|veteran|ethnic"))) {
    for (const char* d : {"decline", "prefer not"})
      if (std::string o = option(options, d); !o.empty()) return Fill{o, true};
    return std::nullopt;
  }
  // Splits at the first space, so a name of three words gives one first name and two last names.
  if (Contains(label, "first name") && sp != std::string::npos) return Fill{name.substr(0, sp)};
  if (Contains(label, "last name") && sp != std::string::npos) return Fill{name.substr(sp + 1)};
  if (Contains(label, "full name") || label == "name") return Fill{name};
  if (Contains(label, "email") && !c.email.empty()) return Fill{choice ? option(options, c.email) : c.email};
  // Has to come before the phone rule, because a label like "Phone country code" matches both.
  if (Contains(label, "country code")) return Fill{option(options, "+91")};
  if ((Contains(label, "phone") || Contains(label, "mobile")) && !c.phone.empty()) return Fill{c.phone};
  std::smatch m;
  // Has to come before the general rule for years of experience, which such a label would often
  // match too. The skill is a single word: "... with go?" captures "go", since "?" is not in the
  // set.
  if (std::regex_search(label, m, std::regex(R"(how many years.* with ([a-z0-9.+#-]+))"))) {
    auto y = c.yearsWith(m[1].str());
    return y ? Fill{*y} : Fill{"0", false};  // no trace of it in the facts: the candidate says
  }
  if (Contains(label, "years") && Contains(label, "experience"))
    return Fill{c.fact("Total experience (years)")};
  if (Contains(label, "notice")) {
    std::string days = c.fact("Notice period (days)");
    if (days.empty()) return std::nullopt;
    if (!choice) return Fill{days + " days"};
    std::string best;
    int bestDays = 1 << 30;
    for (const auto& o : options) {
      int d = o.is_string() ? optionDays(o.get<std::string>()) : -1;
      // Keeps the shortest option that still covers the notice period. For 30 days, the options
      // "15 days", "1 month" and "2 months" count as 15, 30 and 60, and "1 month" is taken. If
      // none is long enough, the field stays unfilled.
      if (d >= std::atoi(days.c_str()) && d < bestDays) best = o.get<std::string>(), bestDays = d;
    }
    return best.empty() ? std::nullopt : std::optional<Fill>(Fill{best});
  }
  if (Contains(label, "current ctc") && !c.fact("Current CTC (lakhs per annum)").empty())
    return Fill{c.fact("Current CTC (lakhs per annum)")};
  if (Contains(label, "expected ctc") && !c.fact("Expected CTC (lakhs per annum)").empty())
    return Fill{c.fact("Expected CTC (lakhs per annum)")};
  // The answer is yes in any case, but it is sure only when the fact is exactly "true".
  if (Contains(label, "commut") || Contains(label, "work from office"))
    return Fill{choice ? option(options, "yes") : "Yes", c.fact("OK to work from office") == "true"};
  if (Contains(label, "relocat"))
    return Fill{choice ? option(options, "yes") : "Yes", c.fact("Willing to relocate") == "true"};
  if (Contains(label, "legally authori") || Contains(label, "authorized to work"))
    return Fill{choice ? option(options, "yes") : "Yes", false};
  if (Contains(label, "why") && (type == "textarea" || type == "text")) {
    std::string why = "I have built Go microservices on Kubernetes for five years and want to do that here.";
    long max = f.value("max_len", 0L);
    // A missing or zero max_len means no limit. The text is plain ASCII, so cutting at a byte
    // cannot split a character.
    if (max > 0 && static_cast<long>(why.size()) > max) why.resize(static_cast<size_t>(max));
    return Fill{why};
  }
  return std::nullopt;
}

// A form page: the fields the facts settle, and the page's own button that moves forward.
std::string planPage(const std::string& system, const std::string& user) {
  Candidate c(system);
  // Parsing without exceptions: malformed or missing JSON gives a value that is not an array, and
  // the page then simply gets no fills.
  Json fields = Json::parse(member(user, "\n\nFields: ", "\n\nButtons: "), nullptr, false);
  std::vector<std::string> buttons = Split(member(user, "\n\nButtons: ", ""), " | ");
  const std::string text = ToLowerASCII(member(user, "\n\nVisible text:\n", "\n\nFields: "));
  Json fills = Json::array();
  bool password = false;
  if (fields.is_array()) {
    for (const auto& f : fields) {
      if (!f.is_object()) continue;
      password = password || f.value("type", "") == "password";
      auto v = fillFor(f, c);
      // An empty value, such as a choice without a matching option, is dropped here, so the rules
      // above need not check for it.
      if (v && !v->value.empty())
        fills.push_back({{"id", f.value("id", "")}, {"value", v->value}, {"sure", v->sure}});
    }
  }
  const bool done = std::regex_search(
      text, std::regex("application (was|has been) (sent|submitted|received)|thank you for applying"));
  std::string blocker;
  // A finished page has no blocker, even if it shows a password field or mentions a captcha.
  if (!done && (password || Contains(text, "captcha")))
    blocker = "sign in or create an account on " + member(user, "Site: ", "\n");
  std::string next;
  // The order of names decides, not the order on the page, and a button already chosen is kept.
  // With "Next" and "Submit" both present, "Submit" wins. The resume buttons go first because the
  // second call changes nothing once one of them was found.
  auto pick = [&](std::initializer_list<const char*> names) {
    for (const char* b : names)
      for (const auto& have : buttons)
        if (next.empty() && ToLowerASCII(TrimASCII(have)) == ToLowerASCII(b)) next = TrimASCII(have);
  };
  pick({"Autofill with Resume", "Apply with Resume", "Use My Last Application"});
  pick({"Submit application", "Submit", "Review", "Next", "Continue", "Save and Continue", "Apply"});
  // When the page is done or blocked, next is empty and final_submit is false, so nothing is
  // pressed.
  return Json{{"fills", fills},
              {"next", done || !blocker.empty() ? "" : next},
              {"final_submit", !done && blocker.empty() && StartsWith(ToLowerASCII(next), "submit")},
              {"done", done},
              {"blocker", blocker},
              {"note", ""}}
      .dump();
}

}  // namespace

std::string ModelReply(const fakes::ChatSeen& req) {
  std::string system, user;
  for (const auto& [role, content] : req.messages) {
    if (role == "system") system += content;
    if (role == "user") user += content;
  }
  if (Contains(system, "{\"fills\":")) return planPage(system, user);
  if (Contains(system, "{\"match\":"))
    return Json{{"match", true}, {"missing", Json::array()}, {"reason", "Go and Kubernetes fit."}}.dump();
  // Questions: the facts never settle the soak's screening questions, so the candidate is asked.
  if (Contains(system, "{\"answer\":"))
    return Json{{"notes", ""}, {"answer", ""}, {"confident", false}}.dump();
  // A request of no known kind gets an empty reply, which is not JSON.
  return "";
}

}  // namespace quorvel::soak
