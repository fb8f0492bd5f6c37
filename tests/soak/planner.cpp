#include "soak/planner.h"

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace quorvel::soak {

namespace {

using Json = nlohmann::json;

std::string member(const std::string& text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at == std::string::npos) return "";
  at += from.size();
  size_t end = text.find(to, at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// A form page: every field whose label names a fact gets it; the button that moves on is
// pressed, and a submit button counts as the final one.
std::string planPage(const std::string& user) {
  Json fields = Json::parse(member(user, "\n\nFields: ", "\n\nButtons: "), nullptr, false);
  std::vector<std::string> buttons = Split(member(user, "\n\nButtons: ", "\x01"), " | ");
  Json fills = Json::array();
  if (fields.is_array()) {
    for (const auto& f : fields) {
      if (!f.is_object()) continue;
      std::string label = ToLowerASCII(f.value("label", ""));
      std::string value = f.value("value", "");
      std::string v;
      if (Contains(label, "phone") || Contains(label, "mobile"))
        v = "9876543210";
      else if (Contains(label, "years of"))
        v = "5";
      else if (Contains(label, "commut"))
        v = "Yes";
      else if (Contains(label, "notice"))
        v = "1 month";
      else if (Contains(label, "full name"))
        v = "Asha Rao";
      else if (Contains(label, "email") && value.empty())
        v = "asha.rao@example.com";
      if (!v.empty()) fills.push_back({{"id", f.value("id", "")}, {"value", v}, {"sure", true}});
    }
  }
  std::string next;
  bool final = false;
  for (const char* b : {"Submit application", "Submit", "Review", "Next", "Continue"}) {
    for (const auto& have : buttons)
      if (TrimASCII(have) == b) next = b;
    if (!next.empty()) {
      final = StartsWith(next, "Submit");
      break;
    }
  }
  bool done = Contains(user, "Your application was sent");
  return Json{{"fills", fills},
              {"next", done ? "" : next},
              {"final_submit", final && !done},
              {"done", done},
              {"blocker", ""},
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
  if (Contains(system, "{\"fills\":")) return planPage(user);
  if (Contains(system, "{\"match\":"))
    return Json{{"match", true}, {"missing", Json::array()}, {"reason", "Go and Kubernetes fit."}}.dump();
  // Questions: the facts never settle the soak's screening questions, so the candidate is asked.
  if (Contains(system, "{\"answer\":"))
    return Json{{"notes", ""}, {"answer", ""}, {"confident", false}}.dump();
  return "";
}

}  // namespace quorvel::soak
