/*
 * Rates how well a job suits a profile and turns the stacks' queries into a search order. Stack,
 * freshness, applicants, location and seniority each give a fraction, which combine multiplies by
 * its weight and adds up into job.score, leaving the parts in job.breakdown. Score has two forms:
 * one prepares the profile's keywords on each call, the other reads them from a ProfileRules built
 * once for many jobs. Both end in combine, but each has its own stack and seniority matching, so a
 * change to those must be made in both. ProfileRules keeps a pointer to its profile, which must
 * outlive it.
 */
#include "engine/score.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "engine/rules.h"
#include "engine/score_detail.h"
#include "engine/screening_detail.h"
#include "textutil/textutil.h"

namespace quorvel::engine {

using detail::PrepKw;
using textutil::HasKwLower;
using textutil::Lower;

namespace {

// Stack order is a preference: with equal hits an earlier stack wins, and from the fourth on the
// weight stays at 0.6.
double positionWeight(size_t i) {
  switch (i) {
    case 0:
      return 1.0;
    case 1:
      return 0.85;
    case 2:
      return 0.75;
    default:
      return 0.6;
  }
}

bool asciiAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Every part s[i, j) that HasKw could find as a whole word: i at the start or after a
// character other than an ASCII letter or digit, j at the end or before one.
// Parts longer than maxLen are left out.
template <class F>
void eachWholePart(std::string_view s, size_t maxLen, F&& f) {
  size_t n = s.size();
  for (size_t i = 0; i < n; ++i) {
    // For "node.js" the parts are "node", "node.js" and "js"; a start or end inside a run of
    // letters and digits is skipped.
    if (i > 0 && asciiAlnum(static_cast<unsigned char>(s[i - 1]))) continue;
    size_t last = std::min(n, i + maxLen);
    for (size_t j = i + 1; j <= last; ++j) {
      if (j < n && asciiAlnum(static_cast<unsigned char>(s[j]))) continue;
      f(s.substr(i, j - i));
    }
  }
}

// A tag counts when some term is a whole word of it or it is a whole word of some term.
double tagShare(const std::vector<std::string>& tags, const std::unordered_set<std::string>& terms,
                const std::unordered_set<std::string>& termSubwords) {
  // -1 means no tags to judge by, which combine leaves out of the blend; 0 would pull the stack
  // fraction down.
  if (tags.empty()) return -1;
  size_t counting = 0;
  size_t maxLen = 0;
  // A part longer than the longest term cannot equal one, so this bounds the search through long
  // tags.
  for (const auto& t : terms) maxLen = std::max(maxLen, t.size());
  std::string key;
  for (const auto& raw : tags) {
    std::string tag = Lower(raw);
    std::string kw = PrepKw(tag);
    // One lookup covers a tag inside a term ("spring" in "spring boot"); the walk below covers a
    // term inside a tag ("java" in "java 17").
    bool counts = !kw.empty() && termSubwords.contains(kw);
    if (!counts) {
      eachWholePart(tag, maxLen, [&](std::string_view part) {
        if (counts) return;
        key.assign(part);
        if (terms.contains(key)) counts = true;
      });
    }
    if (counts) ++counting;
  }
  // At most six tags are asked for, so long tag lists are not punished: 3 of 12 gives 3/6 = 0.5,
  // and 9 of 12 is capped at 1.
  double denom = static_cast<double>(std::min<size_t>(tags.size(), 6));
  return std::min(1.0, static_cast<double>(counting) / denom);
}

void addTerm(std::unordered_set<std::string>& terms, std::unordered_set<std::string>& subwords,
             std::string_view term) {
  std::string t = PrepKw(term);
  if (t.empty()) return;
  // A repeated term already has its parts in subwords, so the walk is skipped.
  if (!terms.insert(t).second) return;
  eachWholePart(t, t.size(), [&](std::string_view part) { subwords.emplace(part); });
}

void combine(Job& job, const config::Profile& p, StackFit fit, double t, double seniority) {
  const auto& sc = p.scoring;
  double s = fit.fraction;
  // Tags only adjust an existing stack fit; a job that fits no stack stays at 0 however many tags
  // match. With tagShare 0.25, s 0.8 and t 0.4 the result is 0.6 + 0.1 = 0.7.
  if (t >= 0 && s > 0) s = (1 - sc.tagShare) * s + sc.tagShare * t;
  LocationFit loc = locationFraction(job, p);
  Breakdown& b = job.breakdown;
  b.stack = round1(s * sc.weights.stack);
  b.freshness = round1(freshnessFraction(job.postedHours) * sc.weights.freshness);
  b.applicants = round1(applicantsFraction(job.applicants, p) * sc.weights.applicants);
  b.location = round1(loc.fraction * sc.weights.location);
  b.seniority = round1(seniority * sc.weights.seniority);
  b.stackGroup = fit.name;
  b.locationMatch = loc.place;
  b.tagMatch = round1(std::max(t, 0.0));
  // Adds the rounded parts, so the breakdown shown sums to the score; the last rounding removes
  // floating-point residue.
  job.score = round1(b.stack + b.freshness + b.applicants + b.location + b.seniority);
}

}  // namespace

double round1(double x) { return std::round(x * 10) / 10; }

// Upper bounds are inclusive: exactly 24 hours still gives 0.85. Negative hours get a middling
// 0.5.
double freshnessFraction(double h) {
  if (h < 0) return 0.5;
  if (h <= 6) return 1.0;
  if (h <= 24) return 0.85;
  if (h <= 48) return 0.6;
  if (h <= 72) return 0.4;
  return 0;
}

double applicantsFraction(int count, const config::Profile& p) {
  if (count < 0) return 0.5;
  if (count < 50) return 1.0;
  if (count < 100) return 0.8;
  if (count < 200) return 0.6;
  // maxApplicants matters only from 200 up; with a limit of 100, 150 applicants still give 0.6
  // from the line above.
  return count <= p.scoring.maxApplicants ? 0.3 : 0;
}

double seniorityFraction(std::string_view title, const config::Profile& p) {
  std::string t = Lower(title);
  for (const auto& k : p.scoring.seniorityTop)
    if (HasKwLower(PrepKw(k), t)) return 1.0;
  for (const auto& k : p.scoring.seniorityMid)
    if (HasKwLower(PrepKw(k), t)) return 0.7;
  return 0.4;
}

LocationFit locationFraction(const Job& job, const config::Profile& p) {
  std::string places;
  for (size_t i = 0; i < job.locations.size(); ++i) {
    if (i) places += " | ";
    places += job.locations[i];
  }
  places = Lower(places);
  bool remote = job.remote || places.find("remote") != std::string::npos;
  // A remote job the profile does not accept as remote can still match by a listed place below.
  if (remote && p.search.remoteOK) return {"Remote", 1.0};
  const auto& locs = p.search.locations;
  for (size_t i = 0; i < locs.size(); ++i) {
    std::vector<std::string> names = {Lower(locs[i])};
    // Aliases are looked up by the place as the profile spells it, before lowering.
    auto it = p.search.locationAliases.find(locs[i]);
    if (it != p.search.locationAliases.end())
      for (const auto& a : it->second) names.push_back(Lower(a));
    for (const auto& n : names) {
      // An empty name would be found in whatever text the job has, so it must be skipped.
      if (n.empty()) continue;
      // The profile's order decides, not the job's. Each step down costs 2/15: the second place
      // gives about 0.87, and from the ninth on the fraction is 0 though the place is still named.
      if (places.find(n) != std::string::npos)
        return {locs[i], std::max(0.0, 1.0 - static_cast<double>(i) * 2.0 / 15.0)};
    }
  }
  return {"", 0};
}

StackFit stackFractionText(std::string_view text, const std::vector<config::Stack>& stacks) {
  StackFit best;
  for (size_t i = 0; i < stacks.size(); ++i) {
    const auto& st = stacks[i];
    if (!st.mustHaveAny.empty()) {
      bool any = false;
      for (const auto& m : st.mustHaveAny)
        if (HasKwLower(PrepKw(m), text)) {
          any = true;
          break;
        }
      if (!any) continue;
    }
    int hits = 0;
    for (const auto& k : st.keywords)
      if (HasKwLower(PrepKw(k), text)) ++hits;
    // A fullMatchHits below 1 falls back to 4, which also avoids dividing by zero. Three hits of 4
    // in the second stack give 0.85 * 0.75 = 0.6375.
    int full = st.fullMatchHits < 1 ? 4 : st.fullMatchHits;
    double f = positionWeight(i) * std::min(1.0, static_cast<double>(hits) / full);
    // Strictly greater, so a tie keeps the earlier stack and no hits leave the name empty.
    if (f > best.fraction) best = {st.name, f};
  }
  return best;
}

StackFit stackFraction(const Job& job, const std::vector<config::Stack>& stacks) {
  return stackFractionText(job.Text(), stacks);
}

std::vector<std::string> userSkillTerms(const config::Profile& p) {
  std::vector<std::string> out;
  for (const auto& [skill, years] : p.answers.skillYears) out.push_back(Lower(skill));
  // Reads the whole stacks list, not ActiveStacks() as the stack fit does; repeats are dropped
  // later by addTerm.
  for (const auto& st : p.search.stacks)
    for (const auto& k : st.keywords) out.push_back(Lower(k));
  return out;
}

double TagOverlap(const Job& job, const config::Profile& p) {
  if (job.skills.empty()) return -1;
  std::unordered_set<std::string> terms, sub;
  for (const auto& t : userSkillTerms(p)) addTerm(terms, sub, t);
  return tagShare(job.skills, terms, sub);
}

void Score(Job& job, const config::Profile& p) {
  StackFit fit = stackFraction(job, p.search.ActiveStacks());
  combine(job, p, fit, TagOverlap(job, p), seniorityFraction(job.title, p));
}

// ---- Prepared ----

ProfileRules::ProfileRules(const config::Profile& profile)
    : screen(ScreenLists::From(profile)), p_(&profile) {
  std::vector<std::string> kws;
  // A keyword's id is its position in kws, and Score uses it as the index into the matcher's
  // results. Empty or repeated keywords therefore keep their own slot, and the matcher is built
  // only once the ids are given out.
  auto id = [&](const std::string& k) {
    kws.push_back(PrepKw(k));
    return static_cast<int>(kws.size() - 1);
  };
  auto active = profile.search.ActiveStacks();
  for (size_t i = 0; i < active.size(); ++i) {
    StackRule r;
    r.name = active[i].name;
    for (const auto& k : active[i].keywords) r.keywords.push_back(id(k));
    for (const auto& m : active[i].mustHaveAny) r.mustHaveAny.push_back(id(m));
    r.fullMatchHits = active[i].fullMatchHits < 1 ? 4 : active[i].fullMatchHits;
    r.weight = positionWeight(i);
    stacks.push_back(std::move(r));
  }
  matcher = textutil::KeywordSet(kws);
  for (const auto& k : profile.scoring.seniorityTop)
    if (auto s = PrepKw(k); !s.empty()) seniorityTop.push_back(std::move(s));
  for (const auto& k : profile.scoring.seniorityMid)
    if (auto s = PrepKw(k); !s.empty()) seniorityMid.push_back(std::move(s));
  for (const auto& t : userSkillTerms(profile)) addTerm(terms, termSubwords, t);
}

void Score(Job& job, const ProfileRules& rules, const std::string* lowerText) {
  const config::Profile& p = rules.profile();
  // Holds the text when the caller passes none; lowerText then points here, so it must live until
  // matching is done.
  std::string own;
  if (!lowerText) {
    own = job.Text();
    lowerText = &own;
  }
  std::vector<char> found;
  rules.matcher.Find(*lowerText, found);
  StackFit best;
  for (const auto& st : rules.stacks) {
    if (!st.mustHaveAny.empty() &&
        std::none_of(st.mustHaveAny.begin(), st.mustHaveAny.end(), [&](int i) { return found[i]; }))
      continue;
    int hits = 0;
    for (int k : st.keywords) hits += found[k] ? 1 : 0;
    double f = st.weight * std::min(1.0, static_cast<double>(hits) / st.fullMatchHits);
    if (f > best.fraction) best = {st.name, f};
  }
  double t = tagShare(job.skills, rules.terms, rules.termSubwords);
  std::string title = Lower(job.title);
  double seniority = 0.4;
  if (std::any_of(rules.seniorityTop.begin(), rules.seniorityTop.end(),
                  [&](const std::string& k) { return HasKwLower(k, title); }))
    seniority = 1.0;
  else if (std::any_of(rules.seniorityMid.begin(), rules.seniorityMid.end(),
                       [&](const std::string& k) { return HasKwLower(k, title); }))
    seniority = 0.7;
  combine(job, p, best, t, seniority);
}

// ---- Search plan ----

std::vector<SearchStep> searchPlan(const std::vector<config::Stack>& active) {
  std::vector<SearchStep> plan;
  std::unordered_set<std::string> seen;
  // Takes one query from each stack per round, so queries a1, a2 and b1 run as a1, b1, a2.
  for (size_t r = 0;; ++r) {
    bool any = false;
    for (const auto& st : active) {
      if (r >= st.queries.size()) continue;
      // Set before the duplicate check, so a round of nothing but repeats does not end the plan
      // while later queries remain.
      any = true;
      const std::string& q = st.queries[r];
      std::string n = textutil::Norm(q);
      // Queries equal after Norm run once, under the stack and round that came first.
      if (n.empty() || !seen.insert(n).second) continue;
      plan.push_back({st.name, q, static_cast<int>(r + 1)});
    }
    if (!any) break;
  }
  return plan;
}

}  // namespace quorvel::engine
