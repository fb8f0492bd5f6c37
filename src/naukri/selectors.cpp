/*
 * Builds a Selectors value in two layers, the built-in defaults first and the user's JSON on top.
 * Both layers pass as JSON through the same overlay step, which finds the field for a key in one
 * table of member pointers, so the defaults meet the same type rules as an override. The defaults
 * are even written out as text and parsed again before use. An error at any stage drops the
 * half-filled set; an override file that cannot be read is no error and leaves the defaults.
 */
#include "naukri/selectors.h"

#include <utility>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "config/profile.h"

namespace quorvel::naukri {
namespace {

enum class Kind { Text, List };

// Ties a JSON key to a field of Selectors. Exactly one of text and list is non-null and kind says
// which, so kind must be checked before a pointer is used.
struct Key {
  const char* name;
  Kind kind;
  std::string Selectors::*text;
  std::vector<std::string> Selectors::*list;
};

// The two macros keep kind and pointer in step: a list field given to QV_T does not compile,
// because the member pointer types differ.
#define QV_T(n, f) \
  Key { n, Kind::Text, &Selectors::f, nullptr }
#define QV_L(n, f) \
  Key { n, Kind::List, nullptr, &Selectors::f }
// Names must be lower case, since overlay lowers the incoming key and compares it exactly. A key
// without a row here is skipped in silence, as "_help" is, so a new field needs a row as well as a
// default.
const Key kKeys[] = {
    QV_T("base_url", baseURL),
    QV_T("login_url", loginURL),
    QV_T("home_url", homeURL),
    QV_T("profile_url", profileURL),
    QV_T("api_search", apiSearch),
    QV_T("api_detail", apiDetail),
    QV_T("remote_param", remoteParam),
    QV_T("search_card", searchCard),
    QV_L("description", description),
    QV_L("apply_button", applyButton),
    QV_L("company_site_button", companySiteButton),
    QV_L("already_applied", alreadyApplied),
    QV_T("applicants_regex", applicantsRegex),
    QV_L("success_text", successText),
    QV_L("success_title", successTitle),
    QV_L("rejected_text", rejectedText),
    QV_L("quota_text", quotaText),
    QV_L("chat_drawer", chatDrawer),
    QV_T("chat_bot_message", chatBotMessage),
    QV_T("chat_options", chatOptions),
    QV_L("chat_text_input", chatTextInput),
    QV_L("chat_send", chatSend),
    QV_L("chat_close", chatClose),
    QV_T("resume_input", resumeInput),
    QV_L("resume_success_text", resumeSuccessText),
    QV_L("headline_edit", headlineEdit),
    QV_L("save_button", saveButton),
    QV_L("login_url_parts", loginURLParts),
    QV_L("blocked_text", blockedText),
};
#undef QV_T
#undef QV_L

OrderedJson builtin() {
  using L = std::vector<std::string>;
  // A string_view cannot be joined with + to a literal, hence the copy.
  const std::string base(kBaseURL);
  OrderedJson j;
  j["_help"] =
      "All Naukri addresses and selectors are in this one place; a copy named "
      "naukri_selectors.json in the data folder overrides them key by key. A selector list "
      "means the first visible match; \"css|text=X\" means the exact text X and "
      "\"css|contains=X\" means the text contains X.";
  j["base_url"] = base;
  j["login_url"] = base + "/nlogin/login";
  j["home_url"] = base + "/mnjuser/homepage";
  j["profile_url"] = base + "/mnjuser/profile";
  j["api_search"] = "/jobapi/v3/search";
  j["api_detail"] = "/jobapi/v4/job/";
  j["remote_param"] = "wfhType=2";
  j["search_card"] = "div.srp-jobtuple-wrapper, article.jobTuple, div.cust-job-tuple";
  j["description"] = L{"section[class*='job-desc']", "div[class*='JDC']", "div.job-desc"};
  j["apply_button"] = L{"#apply-button", "button.apply-button", "button|text=Apply"};
  j["company_site_button"] =
      L{"#company-site-button", "button.company-site-button", "button|contains=company site"};
  j["already_applied"] = L{"#already-applied", "button.already-applied", "button|text=Applied"};
  // The count lands in one of two groups, so a reader has to look at both: "Applicants: 1,234"
  // fills group 1 with "1,234", "100+ Applicants" fills group 2 with "100". The comma stays in the
  // captured text.
  j["applicants_regex"] = R"((?i)Applicants?:?\s*([\d,]+)\+?|([\d,]+)\+?\s+Applicants)";
  j["success_text"] =
      L{"successfully applied", "applied successfully", "you have applied", "application sent"};
  j["success_title"] = L{"apply confirmation"};
  j["rejected_text"] = L{"was not accepted", "incomplete information", "answer all mandatory questions"};
  j["quota_text"] = L{"daily quota", "exceeded the limit", "maximum number of applies"};
  j["chat_drawer"] = L{"[class*='chatbot_Drawer']", "[class*='chatbot_drawer']", "div._chatBotContainer"};
  j["chat_bot_message"] = "li.botItem, [class*='botMsg'], div.botMsg";
  j["chat_options"] =
      "[class*='ssrc__radio-btn-container'] label, [class*='singleselect-radiobutton'] label, "
      "[class*='chatbot_Chip'], [class*='multicheckboxes-container'] label";
  j["chat_text_input"] = L{"[contenteditable='true']", "div.textArea", "textarea", "input[type='text']"};
  j["chat_send"] = L{"div.sendMsg",      ".sendMsg",         "div.send",
                     "button|text=Save", "button|text=Send", "[class*='sendMsg']|text=save"};
  j["chat_close"] = L{"[class*='crossIcon']", "[class*='chatBot-ic-cross']", "[class*='closeIcon']"};
  j["resume_input"] =
      "input#attachCV, input[type='file'][id*='attach' i], input[type='file'][name*='resume' i]";
  j["resume_success_text"] =
      L{"resume has been successfully uploaded", "successfully uploaded", "uploaded successfully"};
  j["headline_edit"] =
      L{"#lazyResumeHead .edit", ".resumeHeadline .edit", ".widgetHead|contains=Resume headline"};
  j["save_button"] = L{"form button|text=Save", "button[type='submit']|text=Save", "button|text=Save"};
  j["login_url_parts"] = L{"/nlogin/", "/login"};
  j["blocked_text"] =
      L{"captcha", "access denied", "unusual activity", "too many requests", "verify you are human"};
  return j;
}

// Lays `j` over `s`; a wrong type is an error.
Error overlay(Selectors& s, const Json& j) {
  if (!j.is_object()) return Error("the selectors must be a JSON object");
  for (auto it = j.begin(); it != j.end(); ++it) {
    // Two spellings of one key, such as "Base_URL" and "base_url", are both applied, and the one
    // iterated later wins.
    const std::string lower = ToLowerASCII(it.key());
    for (const Key& k : kKeys) {
      if (lower != k.name) continue;
      const Json& v = it.value();
      if (k.kind == Kind::Text) {
        // Leaves just the search through kKeys: the text keeps its value and the next JSON key is
        // handled.
        if (v.is_null()) break;
        if (!v.is_string()) return Error("key " + Quoted(it.key()) + ": want a text");
        s.*k.text = v.get<std::string>();
      } else {
        if (v.is_null()) {
          (s.*k.list).clear();
          break;
        }
        if (!v.is_array()) return Error("key " + Quoted(it.key()) + ": want a list of texts");
        // Collected apart, so a wrong element in the middle leaves the field's old list whole. An
        // empty array passes and empties the list, as null does.
        std::vector<std::string> out;
        for (const Json& e : v) {
          if (!e.is_string()) return Error("key " + Quoted(it.key()) + ": want a list of texts");
          out.push_back(e.get<std::string>());
        }
        s.*k.list = std::move(out);
      }
      break;
    }
  }
  return {};
}

// Takes the same route as an edited copy of the file: text, parse, overlay.
Result<Selectors> builtinSet() {
  Selectors s;
  auto j = ParseJson(BuiltinSelectorsJson());
  if (!j) return fail(j.error());
  if (auto e = overlay(s, *j)) return fail(e);
  return s;
}

}  // namespace

// The ordered JSON type keeps the order of insertion, so "_help" comes first in the text.
std::string BuiltinSelectorsJson() { return DumpJson(builtin(), 2); }

Result<Selectors> DecodeSelectors(std::string_view overrideJson) {
  auto s = builtinSet();
  if (!s) return s;
  auto j = ParseJson(overrideJson);
  if (!j) return fail(wrap("naukri_selectors.json", j.error()));
  if (auto e = overlay(*s, *j)) return fail(wrap("naukri_selectors.json", e));
  return s;
}

// A file that cannot be read gives the defaults, but one that was read and holds bad JSON or a
// wrong type gives an error, so a mistake in it does not pass unnoticed.
Result<Selectors> LoadSelectors() {
  auto text = ReadFile(JoinPath(config::Home(), "naukri_selectors.json"), 1u << 20);
  if (!text) return builtinSet();
  return DecodeSelectors(*text);
}

}  // namespace quorvel::naukri
