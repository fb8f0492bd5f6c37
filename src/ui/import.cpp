/*
 * Moves profile facts between the local profile and Naukri in both directions. An import compares
 * three values, namely the portal's, the profile's and the snapshot of the last import, and takes
 * the portal's where the user has not changed theirs since. It then stores a new snapshot, which
 * the list of pending changes is measured against. A push builds its update from that list, sends
 * it and imports again to see what the portal kept. A push therefore needs an earlier import, and
 * the merge must finish before the snapshot is replaced.
 */
#include "ui/import.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "resume/resume.h"
#include "textutil/textutil.h"

namespace quorvel::ui {

namespace {

using Opt = std::optional<double>;

// The tolerance hides rounding noise: 3.333 and 3.33 count as the same number, 3.5 and 3.52 do
// not.
bool sameNum(double a, double b) { return std::fabs(a - b) < 0.01; }

bool sameOpt(const Opt& a, const Opt& b) {
  // Two absent values are equal; an absent one and a present one differ, even when the present one
  // is 0.
  if (!a || !b) return !a && !b;
  return sameNum(*a, *b);
}

std::string fold(std::string_view s) { return textutil::Lower(textutil::TrimSpace(s)); }

void addEntry(std::vector<std::string>& list, const std::string& entry) {
  // Keeps the list free of duplicates when later imports take the same field again.
  if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(entry);
}

// The general rule for a text value: the portal gives one that differs, and the profile's is
// empty or still the old snapshot's (without an old snapshot only an empty value is filled).
bool takeText(const std::string& portal, const std::string& mine, const std::string* old,
              bool folded = false) {
  auto eq = [folded](const std::string& a, const std::string& b) {
    return folded ? fold(a) == fold(b) : a == b;
  };
  // An empty portal value never clears the profile's. With folded set, case and outer blanks are
  // ignored, so "pune " against "Pune" is no change.
  if (portal.empty() || eq(portal, mine)) return false;
  // With an old snapshot of "Pune" and a portal value of "Delhi", a profile still at "Pune" takes
  // "Delhi", while one the user set to "Goa" keeps it. A value the user has emptied is filled
  // again.
  return mine.empty() || (old && eq(mine, *old));
}

bool takeOpt(const Opt& portal, const Opt& mine, const Opt* old) {
  if (!portal || sameOpt(portal, mine)) return false;
  // The rule of takeText for numbers, but only an absent value counts as empty here. A stored 0 is
  // the user's value and stays unless the old snapshot also had 0.
  return !mine || (old && sameOpt(mine, *old));
}

}  // namespace

// Makes a text for comparing skill lists without regard to order, case or blanks: {"SQL", " Go"}
// and {"go", "sql"} both give "go,sql". Duplicates stay in, so a repeated skill makes two lists
// differ.
std::string NormSkills(const std::vector<std::string>& skills) {
  std::vector<std::string> parts;
  for (const auto& s : skills) {
    std::string f = fold(s);
    if (!f.empty()) parts.push_back(std::move(f));
  }
  std::sort(parts.begin(), parts.end());
  return Join(parts, ",");
}

// Returns the skills found just in yours, then those found just on the portal, which are the ones
// to add and to remove there. Matching ignores case, but the results keep their own spelling:
// portal {Java, Go} and yours {go, Rust} give {Rust} and {Java}.
std::pair<std::vector<std::string>, std::vector<std::string>> SkillDelta(
    const std::vector<std::string>& portal, const std::vector<std::string>& yours) {
  auto setOf = [](const std::vector<std::string>& l) {
    std::vector<std::string> out;
    for (const auto& s : l) out.push_back(fold(s));
    // The binary search below needs sorted input.
    std::sort(out.begin(), out.end());
    return out;
  };
  auto portalSet = setOf(portal), yoursSet = setOf(yours);
  auto has = [](const std::vector<std::string>& set, const std::string& s) {
    return std::binary_search(set.begin(), set.end(), fold(s));
  };
  std::pair<std::vector<std::string>, std::vector<std::string>> d;
  for (const auto& s : yours)
    if (!has(portalSet, s)) d.first.push_back(s);
  for (const auto& s : portal)
    if (!has(yoursSet, s)) d.second.push_back(s);
  return d;
}

namespace {

using Snapshot = config::NaukriSnapshot;

// One imported fact: its entry in importedFields, the rule that takes the portal's value into
// the profile (true when it did; `old` is the last snapshot, or null), and its change line.
struct ImportField {
  std::string_view entry;
  bool (*merge)(config::Profile& p, const naukri::Imported& in, const Snapshot* old);
  // Called only after merge returned true, which is why some lines read an optional without
  // testing it. It sees the profile as already changed.
  std::string (*line)(const config::Profile& p, const naukri::Imported& in);
};

// The facts in the order of their change lines.
const ImportField kImportFields[] = {
    {"user.serving_notice",
     [](config::Profile& p, const naukri::Imported& in, const Snapshot*) {
       // An import can switch the notice on but not off: a portal that says no leaves the profile
       // as it is.
       if (!in.serving || p.user.servingNotice) return false;
       p.user.servingNotice = true;
       return true;
     },
     [](const config::Profile&, const naukri::Imported&) { return std::string("Serving notice: yes"); }},
    {"user.last_working_day",
     [](config::Profile& p, const naukri::Imported& in, const Snapshot* old) {
       if (!takeText(in.lastWorkingDay, p.user.lastWorkingDay, old ? &old->lastWorkingDay : nullptr))
         return false;
       p.user.lastWorkingDay = in.lastWorkingDay;
       return true;
     },
     [](const config::Profile&, const naukri::Imported& in) {
       return "Last working day: " + in.lastWorkingDay;
     }},
    {"user.notice_period_days",
     [](config::Profile& p, const naukri::Imported& in, const Snapshot* old) {
       config::User& u = p.user;
       // Relies on the serving_notice entry standing earlier in the table. Once that has set the
       // flag, in this import or before, the length of the notice period is left alone.
       if (!in.noticeDays || u.servingNotice) return false;
       // A present value is replaced only if it is still the old snapshot's and the portal's
       // differs. With 60 in both the snapshot and the profile, a portal value of 30 is taken; a
       // profile value of 45 is kept.
       if (u.noticePeriodDays &&
           !(old && old->noticeDays == u.noticePeriodDays && *u.noticePeriodDays != *in.noticeDays))
         return false;
       u.noticePeriodDays = in.noticeDays;
       return true;
     },
     [](const config::Profile&, const naukri::Imported& in) {
       return fmt::format("Notice period: {} days", *in.noticeDays);
     }},
    {"user.current_ctc_lpa",
     [](config::Profile& p, const naukri::Imported& in, const Snapshot* old) {
       if (!takeOpt(in.currentCTC, p.user.currentCTC, old ? &old->currentCTC : nullptr)) return false;
       p.user.currentCTC = in.currentCTC;
       return true;
     },
     [](const config::Profile&, const naukri::Imported& in) {
       return "Current CTC: " + ShortestNumber(*in.currentCTC) + " lakhs";
     }},
    {"user.expected_ctc_lpa",
     [](config::Profile& p, const naukri::Imported& in, const Snapshot* old) {
       if (!takeOpt(in.expectedCTC, p.user.expectedCTC, old ? &old->expectedCTC : nullptr)) return false;
       p.user.expectedCTC = in.expectedCTC;
       return true;
     },
     [](const config::Profile&, const naukri::Imported& in) {
       return "Expected CTC: " + ShortestNumber(*in.expectedCTC) + " lakhs";
     }},
    {"user.current_city",
     [](config::Profile& p, const naukri::Imported& in, const Snapshot* old) {
       if (!takeText(in.city, p.user.currentCity, old ? &old->city : nullptr, true)) return false;
       p.user.currentCity = in.city;
       return true;
     },
     [](const config::Profile&, const naukri::Imported& in) { return "Current city: " + in.city; }},
    {"search.locations",
     [](config::Profile& p, const naukri::Imported&, const Snapshot*) { return p.SeedLocations(); },
     [](const config::Profile& p, const naukri::Imported&) {
       return "Cities to search: " + Join(p.search.locations, ", ");
     }},
    {"user.experience_years",
     [](config::Profile& p, const naukri::Imported& in, const Snapshot* old) {
       config::User& u = p.user;
       // Experience is a plain number, so 0 stands for "not given" on the portal's side here and
       // for "not filled in" on the profile's side below.
       if (in.experienceYears <= 0 || sameNum(in.experienceYears, u.experienceYears)) return false;
       if (u.experienceYears != 0 && !(old && sameNum(u.experienceYears, old->experienceYears))) return false;
       u.experienceYears = in.experienceYears;
       // The search works with whole years, rounded down: 4.9 years of experience search as 4.
       // This happens only when the portal's value is taken.
       config::SetSearchYears(p.search, static_cast<int>(std::floor(in.experienceYears)));
       return true;
     },
     [](const config::Profile&, const naukri::Imported& in) {
       return "Total experience: " + ShortestNumber(in.experienceYears) + " years";
     }},
    {"user.headline",
     [](config::Profile& p, const naukri::Imported& in, const Snapshot* old) {
       if (!takeText(in.headline, p.user.headline, old ? &old->headline : nullptr)) return false;
       p.user.headline = in.headline;
       return true;
     },
     [](const config::Profile&, const naukri::Imported&) { return std::string("Resume headline"); }},
    {"user.key_skills",
     [](config::Profile& p, const naukri::Imported& in, const Snapshot* old) {
       if (in.keySkills.empty()) return false;
       std::string portal = NormSkills(in.keySkills), mine = NormSkills(p.user.keySkills);
       // The general rule again, on the normalized texts, so a list that was just reordered or
       // written in another case counts as unchanged by the user.
       if (portal == mine || !(mine.empty() || (old && mine == NormSkills(old->keySkills)))) return false;
       p.user.keySkills = in.keySkills;
       return true;
     },
     [](const config::Profile&, const naukri::Imported& in) {
       return fmt::format("Key skills ({})", in.keySkills.size());
     }},
};

// The years per skill the portal gives, by the general rule; the change texts ("go 4").
std::vector<std::string> mergeSkillYears(config::Profile& p, const naukri::Imported& in,
                                         const Snapshot* old) {
  std::vector<std::string> taken;
  for (const auto& [skill, years] : in.skillYears) {  // std::map: byte order of the name
    if (years <= 0) continue;
    auto it = p.answers.skillYears.find(skill);
    double mine = it == p.answers.skillYears.end() ? 0 : it->second;
    // Equal values are skipped before the rule is applied, so they neither enter importedFields
    // nor show up as a change.
    if (sameNum(mine, years)) continue;
    bool take = mine == 0;
    if (!take && old) {
      auto o = old->skillYears.find(skill);
      // A skill missing from the old snapshot reads as 0 there, so years the user entered for it
      // are kept. If the snapshot had 3 and the profile still has 3, a portal value of 4 is taken.
      take = sameNum(o == old->skillYears.end() ? 0 : o->second, mine);
    }
    if (!take) continue;
    p.answers.skillYears[skill] = years;
    addEntry(p.importedFields, "skill:" + skill);
    taken.push_back(skill + " " + ShortestNumber(years));
  }
  return taken;
}

Snapshot snapshotOf(const naukri::Imported& in) {
  Snapshot snap;
  // Records when the import ran; the other members are copied from the portal's data as they came,
  // including values the profile did not take.
  snap.fetchedAt = MinuteText(Now());
  snap.profileID = in.profileID;
  snap.headline = in.headline;
  snap.keySkills = in.keySkills;
  snap.experienceYears = in.experienceYears;
  snap.currentCTC = in.currentCTC;
  snap.expectedCTC = in.expectedCTC;
  snap.city = in.city;
  snap.serving = in.serving;
  snap.lastWorkingDay = in.lastWorkingDay;
  snap.noticeDays = in.noticeDays;
  snap.skillYears = in.skillYears;
  return snap;
}

}  // namespace

std::vector<std::string> MergeImport(config::Profile& p, const naukri::Imported& in) {
  std::vector<std::string> lines;
  // Points into the profile itself, so p.naukri must stay untouched until the last merge that uses
  // it is done.
  const Snapshot* old = p.naukri ? &*p.naukri : nullptr;
  for (const ImportField& f : kImportFields) {
    if (!f.merge(p, in, old)) continue;
    addEntry(p.importedFields, std::string(f.entry));
    lines.push_back(f.line(p, in));
  }
  if (std::vector<std::string> taken = mergeSkillYears(p, in, old); !taken.empty())
    lines.push_back("Skill years: " + Join(taken, ", "));
  // Job types are suggested only for a profile that has none, from the portal's headline and
  // skills. Existing ones are not changed by an import.
  if (p.search.stacks.empty()) {
    p.search.stacks = resume::SuggestRuleStacks(in.headline, in.keySkills);
    std::vector<std::string> names;
    for (const auto& s : p.search.stacks) names.push_back(s.name);
    if (!names.empty()) lines.push_back("Job types to look for: " + Join(names, ", "));
  }
  // Replaced last, and with the portal's values even where the user's were kept. That is how a
  // kept value later shows up as a pending change.
  p.naukri = snapshotOf(in);
  return lines;
}

std::vector<Change> PendingChanges(const config::Profile& p) {
  std::vector<Change> rows;
  // Without an import there is nothing to compare with, so the list is empty. The comparison uses
  // the stored snapshot and does not ask the portal.
  if (!p.naukri) return rows;
  const config::NaukriSnapshot& s = *p.naukri;
  const config::User& u = p.user;
  // An empty profile value makes no row, so a push can't wipe the portal's headline. The row's
  // last value marks it as pushable.
  if (!u.headline.empty() && u.headline != s.headline)
    rows.push_back({"headline", "Resume headline", s.headline, u.headline, true});
  if (!u.keySkills.empty() && NormSkills(u.keySkills) != NormSkills(s.keySkills)) {
    // With {Java, Go} on the portal and {go, Rust} in the profile, the row's text becomes "add
    // Rust; remove Java".
    auto [add, remove] = SkillDelta(s.keySkills, u.keySkills);
    std::string yours;
    if (!add.empty()) yours = "add " + Join(add, ", ");
    if (!add.empty() && !remove.empty()) yours += "; ";
    if (!remove.empty()) yours += "remove " + Join(remove, ", ");
    rows.push_back({"key_skills", "Key skills", fmt::format("{} skills", s.keySkills.size()), yours, true});
  }
  if (u.experienceYears > 0 && s.experienceYears > 0 && !sameNum(u.experienceYears, s.experienceYears))
    rows.push_back({"experience", "Total experience (years)", PlainNumber(s.experienceYears),
                    PlainNumber(u.experienceYears), true});
  auto ctcRow = [&](const char* field, const char* label, const Opt& mine, const Opt& theirs) {
    // A salary the portal lacks still makes a row, shown as "-", so it can be filled in there.
    // Experience needs a value on both sides.
    if (mine && !sameOpt(mine, theirs))
      rows.push_back({field, label, theirs ? PlainNumber(*theirs) : "-", PlainNumber(*mine), true});
  };
  ctcRow("current_ctc", "Current CTC (lakhs)", u.currentCTC, s.currentCTC);
  ctcRow("expected_ctc", "Expected CTC (lakhs)", u.expectedCTC, s.expectedCTC);
  // Marked as not pushable: the row shows the difference, but BuildNaukriUpdate skips it. The last
  // working day and the skill years are treated the same way.
  if (!u.currentCity.empty() && !s.city.empty() && fold(u.currentCity) != fold(s.city))
    rows.push_back({"city", "Current city", s.city, u.currentCity, false});
  if (u.servingNotice && !u.lastWorkingDay.empty() && !s.lastWorkingDay.empty() &&
      u.lastWorkingDay != s.lastWorkingDay)
    rows.push_back({"last_working_day", "Last working day", s.lastWorkingDay, u.lastWorkingDay, false});
  // Goes through the snapshot's skills, so one that just the profile has makes no row.
  for (const auto& [skill, years] : s.skillYears) {
    auto it = p.answers.skillYears.find(skill);
    if (it == p.answers.skillYears.end() || it->second <= 0 || sameNum(it->second, years)) continue;
    rows.push_back(
        {"skill:" + skill, "Years of " + skill, PlainNumber(years), PlainNumber(it->second), false});
  }
  return rows;
}

namespace {

// Rounded, not cut, because a product such as 8.2 times 100000 may land just below the whole
// number.
long long rupees(double lakhs) { return std::llround(lakhs * 100000); }

nlohmann::ordered_json salaryObject(long long r) {
  // Splits 1255500 rupees into 12 lacs and 55 thousands. The last 500 have no place in this
  // object; the update carries the full sum in a separate member.
  long long lacs = r / 100000, thousands = (r % 100000) / 1000;
  return {{"lacs", {{"id", lacs}, {"value", std::to_string(lacs)}}},
          {"thousands", {{"id", thousands}, {"value", std::to_string(thousands)}}}};
}

}  // namespace

std::pair<std::string, std::string> LakhsFields(double lakhs) {
  long long r = rupees(lakhs);
  return {std::to_string(r), DumpJson(salaryObject(r))};
}

std::string BuildNaukriUpdate(const config::Profile& p, const std::vector<std::string>& fields) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  const config::User& u = p.user;
  for (const Change& c : PendingChanges(p)) {
    if (!c.pushable) continue;
    // An empty field list means every pushable change. A requested field that has no pending
    // change is left out of the update.
    if (!fields.empty() && std::find(fields.begin(), fields.end(), c.field) == fields.end()) continue;
    if (c.field == "headline") {
      // Values come from the profile, not from the row, whose texts are made for display and for
      // skills just describe the difference.
      out["resumeHeadline"] = u.headline;
    } else if (c.field == "key_skills") {
      out["keySkills"] = Join(u.keySkills, ",");
    } else if (c.field == "experience") {
      double whole = std::trunc(u.experienceYears);
      long long year = static_cast<long long>(whole);
      // 4.5 years give year 4 and month 6. At 3.96 the fraction is 11.52 months, which rounds to
      // 12 and carries over to 4 years and 0 months.
      long long month = std::llround((u.experienceYears - whole) * 12);
      if (month >= 12) {  // 23/24 of a year and more: a whole year more, not "12 months"
        ++year;
        month = 0;
      }
      out["experience"] = {{"year", std::to_string(year)}, {"month", std::to_string(month)}};
    } else if (c.field == "current_ctc" && u.currentCTC) {
      long long r = rupees(*u.currentCTC);
      out["absoluteCtc"] = std::to_string(r);
      out["ctc"] = salaryObject(r);
      out["currency"] = "INR";
    } else if (c.field == "expected_ctc" && u.expectedCTC) {
      long long r = rupees(*u.expectedCTC);
      out["absoluteExpectedCtc"] = std::to_string(r);
      out["expectedCtc"] = salaryObject(r);
      out["expectedCtcCurrency"] = "INR";
    }
  }
  // With nothing to send this is an empty object, which PushToNaukri recognizes by its lack of
  // names.
  return DumpJson(out);
}

std::vector<std::string> ResumeSuggestions(const config::Profile& p,
                                           const std::vector<std::string>& resumeSkills) {
  std::vector<std::string> out;
  std::string keyText = textutil::Lower(Join(p.user.keySkills, " , "));
  for (const auto& skill : resumeSkills) {
    // The second try drops the dots, so "node.js" is also looked for as "nodejs" and is not
    // suggested when the profile has that spelling.
    if (textutil::HasKw(skill, keyText) || textutil::HasKw(ReplaceAll(skill, ".", ""), keyText)) continue;
    out.push_back(skill);
  }
  return out;
}

Error ImportInto(naukri::ProfileAccess& driver, const std::string& profileID, const engine::Logger& log) {
  auto info = [&](const std::string& line) {
    if (log) log("info", line);
  };
  info("Reading your details from your Naukri profile…");
  // The portal is read before the profile is loaded. Edits saved during that slow step are thus
  // part of what gets merged and are not overwritten by an older copy.
  auto got = driver.ImportProfile();
  if (!got) return got.error();
  auto loaded = config::Load(profileID);
  if (!loaded) return loaded.error();
  config::Profile& p = *loaded;
  std::vector<std::string> lines = MergeImport(p, *got);
  // Derived values are worked out after the merge and before the save, so the file holds them in
  // line with the new facts.
  p.ApplyDerived(Now());
  // A failed save returns before any "Filled from" line is logged, so the log doesn't report
  // values that were not stored.
  if (Error e = p.Save()) return e;
  if (!lines.empty()) {
    info("Filled from Naukri. Please check these on the Your profile screen:");
    for (const auto& l : lines) info("   • " + l);
  } else {
    info("Your profile already matches Naukri where you haven't changed anything.");
  }
  if (size_t n = PendingChanges(p).size())
    info(fmt::format(
        "{} of your values differ from Naukri; review them under \"Not yet on Naukri\" on Your profile.", n));
  return {};
}

Error PushToNaukri(naukri::ProfileAccess& driver, const std::string& profileID,
                   const std::vector<std::string>& fields, const engine::Logger& log) {
  auto say = [&](std::string_view kind, const std::string& line) {
    if (log) log(kind, line);
  };
  auto loaded = config::Load(profileID);
  if (!loaded) return loaded.error();
  const config::Profile& p = *loaded;
  // The portal's own profile id comes from the snapshot and is needed to address the update.
  if (!p.naukri || p.naukri->profileID.empty()) return Error("import your Naukri details first");
  std::string update = BuildNaukriUpdate(p, fields);
  auto obj = ParseJson(update);
  // The names are taken from the finished update, so the log tells what is really sent. One change
  // can give several: the current salary brings absoluteCtc, ctc and currency.
  std::vector<std::string> names;
  if (obj && obj->is_object())
    for (const auto& [k, v] : obj->items()) names.push_back(k);
  if (names.empty()) {
    say("info", "Nothing to save to Naukri.");
    return {};
  }
  std::sort(names.begin(), names.end());
  say("info", "Saving to Naukri: " + Join(names, ", "));
  if (Error e = driver.UpdateProfile(p.naukri->profileID, update)) return e;
  say("info", "Naukri accepted the update. Re-reading your Naukri profile to confirm…");
  // The new import refreshes the snapshot that the count below relies on. If Naukri still shows
  // the old value, the user's is kept, because it differs from the previous snapshot.
  if (Error e = ImportInto(driver, profileID, log)) return e;
  // ImportInto saved its own copy, so the one loaded above is out of date. If this load fails the
  // push still counts as done, since Naukri has accepted it.
  auto again = config::Load(profileID);
  if (!again) return {};
  int left = 0;
  // Adds 1 for each pushable row. Rows that can't be sent, such as the city, would otherwise
  // trigger the warning after every push.
  for (const Change& c : PendingChanges(*again)) left += c.pushable;
  if (left > 0)
    say("warn",
        fmt::format("{} change(s) still differ after saving; Naukri may need a few minutes, or did not take "
                    "that field.",
                    left));
  else
    say("info", "Done: Naukri now shows your values.");
  return {};
}

}  // namespace quorvel::ui
