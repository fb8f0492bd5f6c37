// The company-site form runner (see form.h). The form script runs in an isolated world of the
// form's page: the page shares the document with it but cannot see, replace or spy on its functions
// and arguments, so a page that defines window.__qvf itself changes nothing.
#include "forms/form.h"

#include <re2/re2.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <utility>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "config/profile.h"
#include "engine/form_json.h"
#include "forms_js.h"
#include "platform/cdp/page.h"
#include "textutil/textutil.h"
#include "vault/vault.h"

namespace quorvel::forms {

using engine::ApplyResult;
using engine::FormField;
using engine::FormPage;
using engine::FormPlan;

namespace {

// Each turn of the loop in run() counts, including turns that only waited for the user, signed in
// or read a page again, so this bounds reads and not distinct pages.
constexpr int kMaxPages = 14;
constexpr auto kEvalLimit = std::chrono::seconds(20);
constexpr size_t kMaxText = 5000, kMaxFields = 100, kMaxButtons = 40, kMaxButtonText = 40, kMaxLabel = 200,
                 kMaxOptions = 80;
constexpr size_t kMaxJson = 2 << 20;  // far above what the limits let through
constexpr int kMaxDepth = 6;          // page > fields > field > options, with room

ApplyResult result(std::string_view status, std::string detail) {
  return {std::string(status), std::move(detail), {}};
}
ApplyResult manual(std::string detail) { return result(engine::kStatusNeedsManual, std::move(detail)); }

// "f" and 1 to 11 digits: "f7" passes, "f", "F7" and "f7a" do not. setFiles puts the id inside a
// quoted selector, and a tail of digits cannot close that quote.
bool validFieldID(std::string_view id) {
  if (id.size() < 2 || id.size() > 12 || id[0] != 'f') return false;
  for (char c : id.substr(1))
    if (c < '0' || c > '9') return false;
  return true;
}

std::string lowerType(std::string_view t) { return ToLowerASCII(TrimASCII(t)); }
bool isPassword(const FormField& f) { return f.type == "password"; }

// host of an absolute address, lower case, without user info and port; empty when none.
std::string hostOf(std::string_view address, std::string* scheme = nullptr) {
  // An address without "://" gives an empty host and leaves *scheme as it was, so a caller must
  // start with an empty scheme.
  auto colon = address.find("://");
  if (colon == std::string_view::npos) return "";
  if (scheme) *scheme = ToLowerASCII(address.substr(0, colon));
  std::string_view rest = address.substr(colon + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest.front() == '[') return "";  // no IP literals for a career site
  rest = rest.substr(0, rest.find(':'));
  // A host may be written with a closing dot; without this loop "example.com." and "example.com"
  // would compare as different.
  std::string h = ToLowerASCII(rest);
  while (!h.empty() && h.back() == '.') h.pop_back();
  return h;
}

const RE2& thankYouRE() {
  // Compiled on the first call and kept for the life of the process, like the two patterns below.
  static const RE2 re(
      "(?i)thank you for (applying|your application|your interest)|application (has been |was )?"
      "(submitted|received|sent)|successfully (applied|submitted)|we('ve| have) received your application");
  return re;
}
const RE2& verifyRE() {
  static const RE2 re(
      "(?i)verify your email|verification (email|link)|check your (email|inbox)|confirm your email|"
      "activate your account");
  return re;
}
const RE2& consentRE() {
  static const RE2 re("(?i)agree|terms|privacy|consent|acknowledge");
  return re;
}

}  // namespace

// ---- pure parts ----

// A cancelled connection can read no page: an outcome check would only record "unconfirmed",
// a final status that keeps the job from ever being tried again. "failed" lets a later run retry.
ApplyResult Cancelled(const Error& err) {
  return result(engine::kStatusFailed, "stopped before the application was finished: " + err.message());
}

namespace detail {

const std::string& FormScript() {
  static const std::string s(js::kForm);
  return s;
}

std::string resumeStartButton(const std::vector<std::string>& buttons) {
  // The order is a ranking. The phrases form the outer loop, so for the buttons "Autofill" and
  // "Apply with Resume" the second is returned, because its phrase stands before plain "autofill".
  // The button's own text comes back unchanged, since click is given that text; no match gives the
  // empty string.
  static const char* kPhrases[] = {
      "autofill with resume",   "apply with resume",       "upload resume", "upload your resume",
      "apply with your resume", "use my last application", "autofill"};
  for (const char* ph : kPhrases) {
    for (const auto& b : buttons) {
      std::string t = ToLowerASCII(TrimASCII(b));
      if (t == ph || StartsWith(t, ph)) return b;
    }
  }
  return "";
}

FormPage ReadFormPage(std::string_view json) {
  // Size and nesting are checked before the parser sees the text. Input that is refused here or
  // fails to parse gives an empty page, which run() handles like any other page; only a failed
  // "read" call ends the run as unreadable.
  if (json.size() > kMaxJson || !JsonDepthWithin(json, kMaxDepth)) return {};
  auto parsed = engine::ParseFormPage(json);
  if (!parsed) return {};
  FormPage p = std::move(*parsed);
  p.url = textutil::CollapseSpace(p.url);
  p.title = FirstChars(textutil::CollapseSpace(p.title), kMaxLabel);
  // Whatever the JSON carried as ats is dropped; run() sets it from its options.
  p.ats.clear();
  p.text = FirstChars(p.text, kMaxText);
  std::vector<FormField> fields;
  for (auto& f : p.fields) {
    // The limit counts kept fields, so entries dropped for a bad id take no place.
    if (fields.size() >= kMaxFields) break;
    if (!validFieldID(f.id)) continue;
    // The type must be normalised before the password and file test below: "Password " would
    // otherwise miss it and keep its value.
    f.type = lowerType(f.type);
    f.label = FirstChars(textutil::CollapseSpace(f.label), kMaxLabel);
    if (f.options.size() > kMaxOptions) f.options.resize(kMaxOptions);
    for (auto& o : f.options) o = FirstChars(textutil::CollapseSpace(o), kMaxLabel);
    if (f.maxLen < 0) f.maxLen = 0;
    // The page goes to the planner and its fields into questions to the user, so a typed password
    // or a file name must not stay in it.
    if (isPassword(f) || f.type == "file") f.value.clear();
    fields.push_back(std::move(f));
  }
  p.fields = std::move(fields);
  std::vector<std::string> buttons;
  for (auto& b : p.buttons) {
    std::string t = textutil::CollapseSpace(b);
    // A button text over the limit is dropped and not cut, because the planner's answer and click
    // work with a button's exact text. With the limit of 40, a text of 40 letters stays and one of
    // 41 goes.
    if (t.empty() || FirstChars(t, kMaxButtonText).size() < t.size() || buttons.size() >= kMaxButtons)
      continue;
    buttons.push_back(std::move(t));
  }
  p.buttons = std::move(buttons);
  return p;
}

bool IsThankYouPage(const FormPage& page) {
  // The wording alone is not enough: a form can open with "Thank you for your interest" and would
  // then count as sent. Up to two fields are accepted beside it, so a small search or sign-up box
  // does not hide a real confirmation.
  return page.fields.size() < 3 && RE2::PartialMatch(page.text, thankYouRE());
}

bool IsVerificationText(std::string_view text) { return RE2::PartialMatch(text, verifyRE()); }

bool IsSubmitButton(std::string_view text) {
  return StartsWith(ToLowerASCII(textutil::CollapseSpace(text)), "submit");
}

bool PasswordAllowed(std::string_view address, std::string_view company) {
  std::string scheme;
  std::string host = hostOf(address, &scheme);
  std::string home = hostOf(company);
  if (scheme != "https" || host.empty() || home.empty()) return false;
  return host == home || EndsWith(host, "." + home);
}

}  // namespace detail

// ---- the form's tab ----

namespace {

// Runs the form script's operations in an isolated world of the form's page (with the page
// helper defined there as window.__qv). Calls pass their arguments as values, never inside
// script text.
class FormTab {
 public:
  // The tab is borrowed and may be null; each operation below then fails instead of using it.
  explicit FormTab(cdp::Page* page) : page_(page) {}

  // The script, then window.__qvf[op](args...), as text; an error when it fails or times out.
  Result<std::string> call(std::string_view op, Json args) {
    if (!page_) return fail("no tab");
    // The outer array holds the two parameters of function(): the operation and its argument list,
    // which apply() spreads again. Callers therefore wrap even a single argument in an array.
    return page_->CallInWorld("qv-form", function(), Json::array({std::string(op), std::move(args)}),
                              kEvalLimit);
  }

  // The script's text result, or the empty text on any failure.
  std::string text(std::string_view op, Json args) {
    // A failure looks like an empty answer. Callers compare with "true" or "ok", so it counts as
    // not done, and they must ask stopped() themselves to tell a cancelled run from a missing
    // button.
    auto r = call(op, std::move(args));
    return r ? *r : std::string();
  }

  Error setFiles(const std::string& fid, const std::string& path) {
    if (!validFieldID(fid)) return Error("not a field of the form");
    if (!page_) return Error("no tab");
    return page_->SetFiles("[data-qv-fid=\"" + fid + "\"]", {path}, kEvalLimit);
  }

  Result<std::string> screenshot() {
    if (!page_) return fail("no tab");
    return page_->Screenshot();
  }

 private:
  static const std::string& function() {
    // The text is built once and sent with each call, so the operations exist again after the tab
    // has moved to a new page. String() turns the script's booleans into text, which is why
    // callers test for "true".
    static const std::string f =
        "function(op, args) {\nif (!window.__qv) window.__qv = " + std::string(cdp::HelperExpression()) +
        ";\n" + detail::FormScript() + "\nreturn String(window.__qvf[op].apply(null, args));\n}";
    return f;
  }

  cdp::Page* page_;
};

// ---- one RunForm call ----

class FormRun {
 public:
  FormRun(const FormSession& s, engine::Job& job, engine::Answerer& a, const FormOpts& o)
      : s_(s), tab_(s.page), job_(job), a_(a), o_(o) {
    // The session, job, answerer and options are held by reference and must outlive this object.
    // Without a profile resume_ stays empty and workPage uploads nothing.
    where_ = o.where.empty() ? "company site (" + o.ats + ")" : o.where;
    if (s.profile) resume_ = s.profile->ResumePath();
  }

  ApplyResult run() {
    // One turn reads the page and then tries, in this order: thank-you page, stuck page, resume
    // button, account, planner, filling. Each step that may have changed the page leads to a new
    // read, because the field ids and buttons in pg belong to the page as it was read.
    for (int page = 0; page < kMaxPages; ++page) {
      if (Error e = stopped()) return Cancelled(e);
      auto text = tab_.call("read", Json::array({o_.root}));
      if (!text) {
        // A cancelled context also makes the read fail. Asking it first gives "failed", which a
        // later run may retry, instead of sending the user to finish by hand.
        if (Error e = stopped()) return Cancelled(e);
        return manual(where_ + ": page could not be read - apply by hand");
      }
      FormPage pg = detail::ReadFormPage(*text);
      pg.ats = o_.ats;

      if (detail::IsThankYouPage(pg)) return applied();

      // Forms often keep one address for several steps, so the field count is part of the key: the
      // same address with 5 and then 8 fields counts as progress.
      std::string key = pg.url + std::to_string(pg.fields.size());
      repeats_ = key == prevKey_ ? repeats_ + 1 : 0;
      prevKey_ = key;
      // The first read of a key gives 0, the second 1 and the third in a row 2, so the user is
      // asked on the third look. After the reset, two more reads of the same page bring the
      // question back.
      if (repeats_ == 2) {
        if (!a_.AskAction(
                say("The app can't move past this page on %s (%s). Please finish this page in the browser "
                    "window and click its Next/Continue button, then press \"Done - continue\".",
                    {o_.ats, pg.title})))
          return manual(where_ + ": stuck on a page - you skipped");
        if (Error e = wait(std::chrono::seconds(3))) return Cancelled(e);
        repeats_ = 0;
        continue;
      }

      // resumeDone_ is set only after a click that worked, so a button missing here is looked for
      // on later pages, while one already used is not clicked again. If the click fails, this page
      // is handled as usual.
      if (o_.resumeFirst && !resumeDone_) {
        std::string b = detail::resumeStartButton(pg.buttons);
        if (!b.empty() && tab_.text("click", Json::array({b, o_.root})) == "true") {
          log("info", "  Starting from your resume: " + textutil::CollapseSpace(b));
          if (Error e = wait(std::chrono::seconds(3))) return Cancelled(e);
          resumeDone_ = true;
          continue;
        }
      }

      if (o_.accounts) {
        // A result ends the run; nullopt means the account step has nothing final to say.
        if (auto r = handleAccount(pg)) return *r;
        if (Error e = stopped()) return Cancelled(e);
      }
      // pg was read before the sign-in just attempted, so it must not go to the planner. With
      // accounts off tries_ stays 0, and a page with a password field goes on.
      if (tries_ > 0 && hasPassword(pg)) continue;

      if (!a_.form) return manual(where_ + ": AI could not read the form - apply by hand");
      auto plan = a_.form(pg);
      if (!plan) {
        if (Error e = stopped()) return Cancelled(e);
        return manual(where_ + ": AI could not read the form - apply by hand");
      }
      // The planner's word counts like the thank-you text, for confirmations whose wording the
      // pattern does not know.
      if (plan->done) return applied();
      if (std::string blocker = textutil::CollapseSpace(plan->blocker); !blocker.empty()) {
        // Counted per blocker text over the whole run, not only in a row: the user is asked the
        // first and second time, and the third time ends the run.
        if (++blockers_[blocker] > 2) return manual(where_ + ": still blocked after 2 tries - " + blocker);
        if (!a_.AskAction(
                say("%s needs you in the browser window: %s. Do it there, then press \"Done - continue\".",
                    {o_.ats, blocker})))
          return manual(where_ + ": " + blocker + " - you skipped");
        if (Error e = wait(std::chrono::seconds(3))) return Cancelled(e);
        continue;
      }
      if (auto r = workPage(pg, *plan)) return *r;
      if (Error e = wait(std::chrono::seconds(4))) return Cancelled(e);
    }
    if (Error e = stopped()) return Cancelled(e);
    return manual(where_ + ": too many pages - finish by hand");
  }

 private:
  using Filled = std::vector<std::pair<std::string, std::string>>;

  // The fills, the uploads, the fields left over, the confirmation and the move on.
  std::optional<ApplyResult> workPage(const FormPage& pg, const FormPlan& plan) {
    Filled filled;
    std::vector<std::string> leftover;
    for (const auto& fill : plan.fills) {
      const FormField* f = fieldByID(pg, fill.id);
      // The plan may name an id that is not on the page. Passwords are left to handleAccount and
      // files to the resume upload below.
      if (!f || f->type == "file" || isPassword(*f)) continue;
      engine::RuleReply rule = a_.RuleAnswer(f->label, f->options);
      // A rule's answer wins over the planner's value, even when the planner was sure.
      std::string value = rule.ok ? rule.answer : fill.value;
      bool sure = fill.sure && !fill.value.empty();
      // Filled without asking when a rule answered, or when the planner was sure of a non-empty
      // value and no rule reserves the question for the user. With needsUser set and no rule
      // answer, even a sure value becomes just the suggestion in AskField.
      if (rule.ok || (sure && !rule.needsUser)) {
        if (fill.sure) a_.RememberFormAnswer(*f, value);
      } else {
        // An optional field is left alone if it already holds something or there is nothing to
        // suggest. A required field goes to the user in either case.
        if (!f->required && (!f->value.empty() || value.empty())) continue;
        auto asked = a_.AskField(*f, value);
        if (!asked) {
          // No answer can mean a skip or a cancelled run; only the context tells them apart.
          if (Error e = stopped()) return Cancelled(e);
          return manual(where_ + ": you skipped \"" + CutBytes(f->label, 60) + "\"");
        }
        value = *asked;
      }
      std::string r = tab_.text("fill", Json::array({f->id, value}));
      // "pending" means the value is not in yet: it has to be picked in a second call after a
      // short wait. Any answer other than "ok" after that, the empty one included, leaves the
      // field to the user.
      if (r == "pending") {
        if (Error e = wait(std::chrono::milliseconds(900))) return Cancelled(e);
        r = tab_.text("pick", Json::array({value}));
      }
      if (r == "ok") {
        filled.emplace_back(f->label, value);
        if (Error e = tiny()) return Cancelled(e);
      } else {
        leftover.push_back(f->id);
      }
    }

    if (!resume_.empty()) {
      for (const auto& f : pg.fields) {
        if (f.type != "file" || Contains(ToLowerASCII(f.label), "cover")) continue;
        // An empty Error means success, so the resume is listed in the confirmation only when the
        // tab took the file.
        if (!tab_.setFiles(f.id, resume_)) filled.emplace_back("Resume", "uploaded");
      }
    }

    // The outline is only a help for the eye, so its result is ignored and the question is asked
    // either way.
    if (!leftover.empty()) {
      (void)tab_.call("highlight", Json::array({Json(leftover)}));
      if (!a_.AskAction(
              say("%s field(s) on %s need you - they're outlined in orange in the browser window. Fill "
                  "them there, then press \"Done - continue\".",
                  {std::to_string(leftover.size()), o_.ats})))
        return manual(where_ + ": fields left for you - you skipped");
    }

    bool confirmed = false;
    // Asked before any button is touched. A yes is kept in confirmed, so the loop below does not
    // ask a second time for the same page.
    if (plan.finalSubmit && o_.confirmFinal) {
      if (!confirm(filled)) return manual(where_ + ": you chose not to submit");
      confirmed = true;
    }

    // The planner's button comes first, then common ones, with "Next" and "Continue" before
    // "Submit" so that a page offering both moves on instead of sending.
    std::vector<std::string> texts;
    if (!plan.next.empty()) texts.push_back(plan.next);
    for (const char* t : {"Next", "Continue", "Save and Continue", "Save & Continue", "Apply", "Submit",
                          "Submit Application", "Review"})
      texts.emplace_back(t);
    for (const auto& t : texts) {
      if (o_.confirmFinal && !confirmed) {
        // Any button about to send the application is a final submit, whatever the plan said.
        std::string hit = tab_.text("match", Json::array({t, o_.root}));
        if (hit.empty()) continue;
        if (detail::IsSubmitButton(hit) || detail::IsSubmitButton(t)) {
          if (!confirm(filled)) return manual(where_ + ": you chose not to submit");
          confirmed = true;
        }
      }
      if (tab_.text("click", Json::array({t, o_.root})) == "true") return std::nullopt;
    }
    // After a cancellation each click above fails quietly and looks like a missing button, so this
    // check must come before the user is asked.
    if (Error e = stopped()) return Cancelled(e);
    if (!a_.AskAction("Please click the button that moves on (" + Quoted(textutil::CollapseSpace(plan.next)) +
                      ") in the browser window, then press \"Done - continue\"."))
      return manual(where_ + ": next button not found - you skipped");
    return std::nullopt;
  }

  bool confirm(const Filled& filled) {
    // Lists only what the app filled or uploaded. What the user typed in the browser is not in it,
    // hence the request to check the page there.
    std::string text =
        say("Ready to submit your application on %s for %s @ %s.\n\nFilled in:\n",
            {o_.ats, textutil::CollapseSpace(job_.title), textutil::CollapseSpace(job_.company)});
    for (const auto& [label, value] : filled)
      text +=
          "\xe2\x80\xa2 " + CutBytes(label, 60) + ": " + CutBytes(textutil::CollapseSpace(value), 80) + "\n";
    text += "\nCheck the page in the browser window. Submit it?";
    return a_.ConfirmSubmit(text);
  }

  // One look at a page for sign-in, account creation and e-mail verification.
  std::optional<ApplyResult> handleAccount(const FormPage& pg) {
    const std::string& site = o_.ats;
    const std::string prefix = "company site (" + site + "): ";
    const std::string email = s_.profile ? TrimASCII(s_.profile->user.email) : std::string();
    // Only without a password field: a sign-in page may mention e-mail verification too, and it
    // must reach the sign-in steps below.
    if (!hasPassword(pg) && detail::IsVerificationText(pg.text)) {
      if (!a_.AskAction(
              say("%s sent a verification email to %s. Open it, click the link (it opens in the browser), "
                  "then press \"Done - continue\".",
                  {site, email})))
        return manual(prefix + "email verification - you skipped");
      if (Error e = wait(std::chrono::seconds(3))) return Cancelled(e);
      return std::nullopt;
    }
    if (!hasPassword(pg)) return std::nullopt;

    // The vault is read only once a password field is there. An empty result, also used when there
    // is no profile, leads to the question at the end.
    std::string password = s_.profile ? vault::Load(vault::SiteName(s_.profile->name)) : std::string();
    // The password goes only to the company's own host over https, checked on the tab itself.
    bool allowed =
        !password.empty() && detail::PasswordAllowed(tab_.text("where", Json::array()), job_.companyURL);
    if (allowed && !email.empty()) {
      ++tries_;
      // Tries 1 and 2 fill the form; the third visit asks the user and resets the count, so a
      // later sign-in page gets two automatic tries again.
      if (tries_ <= 2) {
        int passwords = 0;
        for (const auto& f : pg.fields) {
          std::string label = ToLowerASCII(f.label);
          std::string r;
          if (isPassword(f)) {
            ++passwords;
            // The company's host goes along with the password, because the tab can move to another
            // page between the "where" check and this call.
            r = tab_.text("secret", Json::array({f.id, password, hostOf(job_.companyURL)}));
          } else if (f.type == "email" || Contains(label, "email") || Contains(label, "user name") ||
                     Contains(label, "username")) {
            // Sites label the login name in different ways; the profile's e-mail goes into each of
            // these fields.
            r = tab_.text("fill", Json::array({f.id, email}));
          } else if (f.type == "checkbox" && f.required && RE2::PartialMatch(f.label, consentRE())) {
            // Only required boxes with consent wording are ticked; optional ones, such as a
            // newsletter, stay as they are.
            r = tab_.text("fill", Json::array({f.id, "yes"}));
          } else {
            continue;
          }
          if (Error e = tiny()) return Cancelled(e);
        }
        std::vector<const char*> buttons;
        // One password field is taken as a sign-in and two or more as a new account, where the
        // password is typed again to confirm it. That decides which buttons are tried.
        if (passwords < 2) {
          log("info", "  Signing in on " + site + " with your saved job-site password");
          buttons = {"Sign In", "Log In", "Login", "Sign in", "Continue"};
        } else {
          log("info", "  Creating your account on " + site + " with your saved job-site password");
          buttons = {"Create Account", "Create account", "Register", "Sign Up", "Continue"};
        }
        for (const char* b : buttons)
          if (tab_.text("click", Json::array({b})) == "true") break;
        if (Error e = wait(std::chrono::seconds(5))) return Cancelled(e);
        return std::nullopt;
      }
      if (!a_.AskAction(
              say("The app couldn't sign in on %s with your saved job-site password (it may differ for "
                  "this site, or a CAPTCHA appeared). Sign in in the browser window, then press \"Done - "
                  "continue\".",
                  {site})))
        return manual(prefix + "sign-in failed - you skipped");
      tries_ = 0;
      if (Error e = wait(std::chrono::seconds(3))) return Cancelled(e);
      return std::nullopt;
    }
    // A saved password that may not go to this page needs no tip about saving one.
    std::string ask =
        "%s needs you to sign in or create an account. Sign in in the browser window, then press \"Done - "
        "continue\".";
    if (password.empty())
      ask +=
          " (Tip: add your job-site password in Answers > Job-site login and the app will sign in by itself "
          "next "
          "time.)";
    if (!a_.AskAction(say(ask, {site}))) return manual(prefix + "sign-in needed - you skipped");
    // Beyond counting, this makes run() read the page again: pg still shows the password field
    // from before the user signed in.
    ++tries_;
    if (Error e = wait(std::chrono::seconds(3))) return Cancelled(e);
    return std::nullopt;
  }

  ApplyResult applied() {
    // The screenshot is a record only; the result is the same when it cannot be taken or stored.
    dumpTab("company_applied_" + job_.id);
    return result(engine::kStatusApplied, "applied (" + where_ + ")");
  }

  // A screenshot into the debug folder; a failed screenshot or write is ignored.
  void dumpTab(const std::string& name) {
    if (!s_.profile) return;
    auto png = tab_.screenshot();
    if (!png) return;
    auto dir = engine::DumpFolder(*s_.profile, s_.log, name);
    if (!dir) return;
    (void)WriteFileAtomic(JoinPath(*dir, DumpStampText(Now()) + "_" + SanitizeDumpName(name) + ".png"), *png,
                          0644);
  }

  static const FormField* fieldByID(const FormPage& pg, const std::string& id) {
    for (const auto& f : pg.fields)
      if (f.id == id) return &f;
    // The pointer returned above points into pg.fields and is valid only while that page is
    // unchanged.
    return nullptr;
  }
  static bool hasPassword(const FormPage& pg) {
    for (const auto& f : pg.fields)
      if (isPassword(f)) return true;
    return false;
  }

  // "%s" replaced by the arguments in turn, each made one line.
  static std::string say(std::string_view pattern, std::initializer_list<std::string> args) {
    std::string out;
    auto it = args.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
      // Only the pattern is scanned, so a "%s" inside a page title is copied as it stands. A "%s"
      // with no argument left stays in the text.
      if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && it != args.end()) {
        out += textutil::CollapseSpace(*it++);
        ++i;
      } else {
        out += pattern[i];
      }
    }
    return out;
  }

  Error stopped() const { return s_.ctx.Err(); }
  Error wait(std::chrono::nanoseconds d) const {
    if (Error e = Sleep(s_.ctx, d)) return e;
    // The context can end just as the sleep finishes, so it is asked once more before the caller
    // goes on.
    return stopped();
  }
  Error tiny() const {
    // Without a pacer there is no delay, but the cancellation check remains.
    if (!s_.pace) return stopped();
    if (Error e = s_.pace->Tiny(s_.ctx)) return e;
    return stopped();
  }
  void log(std::string_view kind, const std::string& text) const {
    if (s_.log) s_.log(kind, text);
  }

  const FormSession& s_;
  FormTab tab_;
  engine::Job& job_;
  engine::Answerer& a_;
  const FormOpts& o_;
  std::string where_;
  std::string resume_;
  // Address and field count of the last page read; repeats_ counts how often in a row it came
  // back.
  std::string prevKey_;
  int repeats_ = 0;
  bool resumeDone_ = false;
  std::map<std::string, int> blockers_;
  // Sign-in attempts, raised by handleAccount and read by run() to decide whether pg is out of
  // date.
  int tries_ = 0;
};

}  // namespace

ApplyResult RunForm(const FormSession& s, engine::Job& job, engine::Answerer& answerer,
                    const FormOpts& opts) {
  // A new object for each call, so the repeat, blocker and sign-in counts start from zero for each
  // application.
  FormRun r(s, job, answerer, opts);
  return r.run();
}

}  // namespace quorvel::forms
