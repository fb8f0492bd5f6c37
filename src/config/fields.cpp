#include "config/fields.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "base/member.h"
#include "base/text.h"

namespace quorvel::config::detail {
namespace {

// Field flags.
constexpr unsigned kOmitEmpty = 1;  // left out of the YAML file when empty, zero or false
constexpr unsigned kYamlOnly = 2;
constexpr unsigned kJsonOnly = 4;

bool inForm(unsigned flags, Format f) {
  if (f == Format::Yaml) return !(flags & kJsonOnly);
  return !(flags & kYamlOnly);
}

std::string describe(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null:
      return "null";
    case Node::Kind::Text:
      return Quoted(CutBytes(n.text, 60));
    case Node::Kind::Number:
    case Node::Kind::Bool:
      return n.text;
    case Node::Kind::List:
      return "a list";
    case Node::Kind::Map:
      return "a mapping";
  }
  return "?";
}

Error typeError(const Node& n, const std::string& path, const char* want) {
  std::string msg;
  if (n.line > 0) msg = fmt::format("line {}: ", n.line);
  if (!path.empty()) msg += path + ": ";
  msg += fmt::format("want {}, got {}", want, describe(n));
  return Error(msg);
}

std::string child(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// A number from a JSON number or a YAML plain scalar; nullopt for anything else.
std::optional<double> numberOf(const Node& n) {
  if (n.kind != Node::Kind::Number && !(n.kind == Node::Kind::Text && n.plain)) return std::nullopt;
  auto v = ParseNumber(n.text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::optional<bool> boolOf(const Node& n) {
  if (n.kind == Node::Kind::Bool) return n.text == "true";
  if (n.kind != Node::Kind::Text || !n.plain) return std::nullopt;
  static const std::map<std::string, bool> words = {{"true", true}, {"yes", true},    {"on", true},
                                                    {"y", true},    {"false", false}, {"no", false},
                                                    {"off", false}, {"n", false}};
  auto it = words.find(ToLowerASCII(n.text));
  if (it == words.end()) return std::nullopt;
  return it->second;
}

// Codec<T>: how one kind of value is written to a Node, laid over from a Node, and
// whether it counts as empty for kOmitEmpty. Structs go through their field table.
template <class T>
struct Codec;

template <class S>
struct FieldDesc {
  const char* key;
  unsigned flags;
  Node (*encode)(const S&, Format);
  Error (*overlay)(S&, const Node&, Format, const std::string&);
  bool (*empty)(const S&);
};

// One row of a field table: the key, the member it reads and writes, and its flags. The
// member's type picks its codec.
template <auto Mp>
FieldDesc<MemberClass<Mp>> field(const char* key, unsigned flags = 0) {
  using S = MemberClass<Mp>;
  using M = MemberType<Mp>;
  return {key, flags, [](const S& s, Format f) { return Codec<M>::Encode(s.*Mp, f); },
          [](S& s, const Node& n, Format f, const std::string& path) {
            return Codec<M>::Overlay(s.*Mp, n, f, path);
          },
          [](const S& s) { return Codec<M>::Empty(s.*Mp); }};
}

template <class S>
const std::vector<FieldDesc<S>>& Fields();

// A section: a mapping read and written through its field table. Null leaves it as it is.
template <class S>
struct Codec {
  static Node Encode(const S& s, Format f) {
    Node n;
    n.kind = Node::Kind::Map;
    for (const auto& d : Fields<S>()) {
      if (!inForm(d.flags, f)) continue;
      if (f == Format::Yaml && (d.flags & kOmitEmpty) && d.empty(s)) continue;
      n.members.emplace_back(d.key, d.encode(s, f));
    }
    return n;
  }
  static Error Overlay(S& s, const Node& n, Format f, const std::string& path) {
    if (n.kind == Node::Kind::Null) return {};
    if (n.kind != Node::Kind::Map) return typeError(n, path, "a mapping");
    const auto& table = Fields<S>();
    for (const auto& [key, value] : n.members) {
      for (const auto& d : table) {
        if (key != d.key || !inForm(d.flags, f)) continue;
        if (auto err = d.overlay(s, value, f, child(path, key))) return err;
        break;
      }
    }
    return {};
  }
  static bool Empty(const S&) { return false; }
};

template <>
struct Codec<std::string> {
  static Node Encode(const std::string& v, Format) { return Node::Str(v); }
  static Error Overlay(std::string& v, const Node& n, Format, const std::string& path) {
    if (n.kind == Node::Kind::Null) return {};
    if (n.kind != Node::Kind::Text) return typeError(n, path, "a text");
    v = n.text;
    return {};
  }
  static bool Empty(const std::string& v) { return v.empty(); }
};

template <>
struct Codec<bool> {
  static Node Encode(bool v, Format) {
    Node n;
    n.kind = Node::Kind::Bool;
    n.text = v ? "true" : "false";
    return n;
  }
  static Error Overlay(bool& v, const Node& n, Format, const std::string& path) {
    if (n.kind == Node::Kind::Null) return {};
    auto b = boolOf(n);
    if (!b) return typeError(n, path, "true or false");
    v = *b;
    return {};
  }
  static bool Empty(bool v) { return !v; }
};

template <>
struct Codec<double> {
  static Node Encode(double v, Format) {
    Node n;
    n.kind = Node::Kind::Number;
    n.text = ShortestNumber(v);
    return n;
  }
  static Error Overlay(double& v, const Node& n, Format, const std::string& path) {
    if (n.kind == Node::Kind::Null) return {};
    auto d = numberOf(n);
    if (!d) return typeError(n, path, "a number");
    v = *d;
    return {};
  }
  static bool Empty(double v) { return v == 0; }
};

template <>
struct Codec<int> {
  static Node Encode(int v, Format) {
    Node n;
    n.kind = Node::Kind::Number;
    n.text = fmt::format("{}", v);
    return n;
  }
  static Error Overlay(int& v, const Node& n, Format, const std::string& path) {
    if (n.kind == Node::Kind::Null) return {};
    auto d = numberOf(n);
    if (!d || *d != std::trunc(*d) || *d < std::numeric_limits<int>::min() ||
        *d > std::numeric_limits<int>::max())
      return typeError(n, path, "a whole number");
    v = static_cast<int>(*d);
    return {};
  }
  static bool Empty(int v) { return v == 0; }
};

// An optional value: null makes it absent; a value fills it (a section is laid over what
// it already holds, else over its defaults).
template <class T>
struct Codec<std::optional<T>> {
  static Node Encode(const std::optional<T>& v, Format f) {
    return v ? Codec<T>::Encode(*v, f) : Node::Null();
  }
  static Error Overlay(std::optional<T>& v, const Node& n, Format f, const std::string& path) {
    if (n.kind == Node::Kind::Null) {
      v.reset();
      return {};
    }
    T value = v ? *v : T{};
    if (auto err = Codec<T>::Overlay(value, n, f, path)) return err;
    v = std::move(value);
    return {};
  }
  static bool Empty(const std::optional<T>& v) { return !v.has_value(); }
};

// A list: replaced whole; each item starts from its type's defaults. Null empties it.
template <class T>
struct Codec<std::vector<T>> {
  static Node Encode(const std::vector<T>& v, Format f) {
    Node n;
    n.kind = Node::Kind::List;
    for (const auto& item : v) n.items.push_back(Codec<T>::Encode(item, f));
    return n;
  }
  static Error Overlay(std::vector<T>& v, const Node& n, Format f, const std::string& path) {
    if (n.kind == Node::Kind::Null) {
      v.clear();
      return {};
    }
    if (n.kind != Node::Kind::List) return typeError(n, path, "a list");
    std::vector<T> out;
    out.reserve(n.items.size());
    for (size_t i = 0; i < n.items.size(); ++i) {
      T item{};
      if (auto err = Codec<T>::Overlay(item, n.items[i], f, fmt::format("{}[{}]", path, i))) return err;
      out.push_back(std::move(item));
    }
    v = std::move(out);
    return {};
  }
  static bool Empty(const std::vector<T>& v) { return v.empty(); }
};

// A map: merged key by key (a key given replaces that entry, others stay). Null empties it.
template <class T>
struct Codec<std::map<std::string, T>> {
  static Node Encode(const std::map<std::string, T>& m, Format f) {
    Node n;
    n.kind = Node::Kind::Map;
    for (const auto& [k, v] : m) n.members.emplace_back(k, Codec<T>::Encode(v, f));
    return n;
  }
  static Error Overlay(std::map<std::string, T>& m, const Node& n, Format f, const std::string& path) {
    if (n.kind == Node::Kind::Null) {
      m.clear();
      return {};
    }
    if (n.kind != Node::Kind::Map) return typeError(n, path, "a mapping");
    for (const auto& [key, value] : n.members) {
      T item{};
      if (auto err = Codec<T>::Overlay(item, value, f, child(path, key))) return err;
      m[key] = std::move(item);
    }
    return {};
  }
  static bool Empty(const std::map<std::string, T>& m) { return m.empty(); }
};

template <>
const std::vector<FieldDesc<User>>& Fields() {
  static const std::vector<FieldDesc<User>> t = {
      field<&User::name>("name"),
      field<&User::email>("email"),
      field<&User::phone>("phone"),
      field<&User::resume>("resume"),
      field<&User::headline>("headline"),
      field<&User::keySkills>("key_skills"),
      field<&User::myRoles>("my_roles"),
      field<&User::experienceYears>("experience_years"),
      field<&User::servingNotice>("serving_notice"),
      field<&User::noticePeriodDays>("notice_period_days"),
      field<&User::lastWorkingDay>("last_working_day"),
      field<&User::currentCTC>("current_ctc_lpa"),
      field<&User::expectedCTC>("expected_ctc_lpa"),
      field<&User::currentCity>("current_city"),
      field<&User::qualification>("qualification"),
      field<&User::willingToRelocate>("willing_to_relocate"),
      field<&User::okWorkFromOffice>("ok_work_from_office"),
      field<&User::reviewed>("reviewed"),
  };
  return t;
}

template <>
const std::vector<FieldDesc<Stack>>& Fields() {
  static const std::vector<FieldDesc<Stack>> t = {
      field<&Stack::name>("name"),
      field<&Stack::queries>("queries"),
      field<&Stack::keywords>("keywords"),
      field<&Stack::mustHaveAny>("must_have_any", kOmitEmpty),
      field<&Stack::fullMatchHits>("full_match_hits", kOmitEmpty),
      field<&Stack::disabled>("disabled", kOmitEmpty),
  };
  return t;
}

template <>
const std::vector<FieldDesc<Search>>& Fields() {
  static const std::vector<FieldDesc<Search>> t = {
      field<&Search::experienceYears>("experience_years"),
      field<&Search::acceptExpMin>("accept_exp_min"),
      field<&Search::acceptExpMax>("accept_exp_max"),
      field<&Search::freshnessDays>("freshness_days"),
      field<&Search::fallbackFreshnessDays>("fallback_freshness_days"),
      field<&Search::minResultsBeforeFallback>("min_results_before_fallback"),
      field<&Search::pagesPerQuery>("pages_per_query"),
      field<&Search::refreshProfile>("refresh_profile"),
      field<&Search::refreshMethod>("refresh_method"),
      field<&Search::remoteOK>("remote_ok"),
      field<&Search::searchRemote>("search_remote"),
      field<&Search::locations>("locations"),
      field<&Search::locationAliases>("location_aliases"),
      field<&Search::stacks>("stacks"),
  };
  return t;
}

template <>
const std::vector<FieldDesc<Weights>>& Fields() {
  static const std::vector<FieldDesc<Weights>> t = {
      field<&Weights::stack>("stack"),           field<&Weights::freshness>("freshness"),
      field<&Weights::applicants>("applicants"), field<&Weights::location>("location"),
      field<&Weights::seniority>("seniority"),
  };
  return t;
}

template <>
const std::vector<FieldDesc<Scoring>>& Fields() {
  static const std::vector<FieldDesc<Scoring>> t = {
      field<&Scoring::cutoff>("cutoff"),
      field<&Scoring::minStackPoints>("min_stack_points"),
      field<&Scoring::maxApplicants>("max_applicants"),
      field<&Scoring::tagShare>("tag_share"),
      field<&Scoring::weights>("weights"),
      field<&Scoring::seniorityTop>("seniority_top"),
      field<&Scoring::seniorityMid>("seniority_mid"),
  };
  return t;
}

template <>
const std::vector<FieldDesc<Filters>>& Fields() {
  static const std::vector<FieldDesc<Filters>> t = {
      field<&Filters::blockedCompanies>("blocked_companies"),
      field<&Filters::skipITServices>("skip_it_services"),
      field<&Filters::skipAgencies>("skip_staffing_agencies"),
      field<&Filters::skipTitleKeywords>("skip_title_keywords"),
      field<&Filters::minSalaryLPA>("min_salary_lpa"),
      field<&Filters::minCompanyRating>("min_company_rating"),
  };
  return t;
}

template <>
const std::vector<FieldDesc<Limits>>& Fields() {
  static const std::vector<FieldDesc<Limits>> t = {
      field<&Limits::dailyCap>("daily_cap"),
      field<&Limits::maxPerCompany>("max_per_company"),
      field<&Limits::companyWindowDays>("company_window_days"),
      field<&Limits::maxPerCompanyLong>("max_per_company_long"),
      field<&Limits::companyLongDays>("company_long_days"),
      field<&Limits::delayBetweenActionsSec>("delay_between_actions_sec"),
      field<&Limits::delayBetweenApplicationsS>("delay_between_applications_sec"),
      field<&Limits::maxDetailPages>("max_detail_pages"),
      field<&Limits::maxScreeningQuestions>("max_screening_questions"),
      field<&Limits::maxRuntimeMinutes>("max_runtime_minutes"),
  };
  return t;
}

template <>
const std::vector<FieldDesc<Schedule>>& Fields() {
  static const std::vector<FieldDesc<Schedule>> t = {
      field<&Schedule::enabled>("enabled"),
      field<&Schedule::times>("times"),
  };
  return t;
}

template <>
const std::vector<FieldDesc<BankEntry>>& Fields() {
  static const std::vector<FieldDesc<BankEntry>> t = {
      field<&BankEntry::match>("match"),
      field<&BankEntry::exclude>("exclude", kOmitEmpty),
      field<&BankEntry::answer>("answer"),
      field<&BankEntry::preferOptions>("prefer_options", kOmitEmpty),
  };
  return t;
}

template <>
const std::vector<FieldDesc<Answers>>& Fields() {
  static const std::vector<FieldDesc<Answers>> t = {
      field<&Answers::skillYears>("skill_years"),
      field<&Answers::skillYearsWhy>("skill_years_why", kOmitEmpty),
      field<&Answers::skillYearsReadAt>("skill_years_read_at", kOmitEmpty),
      field<&Answers::custom>("custom"),
  };
  return t;
}

template <>
const std::vector<FieldDesc<Browser>>& Fields() {
  static const std::vector<FieldDesc<Browser>> t = {
      field<&Browser::kind>("kind"),
      field<&Browser::sourceLabel>("source_label"),
      field<&Browser::connectedAt>("connected_at"),
  };
  return t;
}

template <>
const std::vector<FieldDesc<LinkedIn>>& Fields() {
  static const std::vector<FieldDesc<LinkedIn>> t = {
      field<&LinkedIn::enabled>("enabled"),
      field<&LinkedIn::dailyCap>("daily_cap"),
      field<&LinkedIn::connectedAt>("connected_at", kOmitEmpty),
  };
  return t;
}

template <>
const std::vector<FieldDesc<NaukriSnapshot>>& Fields() {
  static const std::vector<FieldDesc<NaukriSnapshot>> t = {
      field<&NaukriSnapshot::fetchedAt>("fetched_at"),
      field<&NaukriSnapshot::profileID>("profile_id", kYamlOnly),
      field<&NaukriSnapshot::headline>("headline"),
      field<&NaukriSnapshot::keySkills>("key_skills"),
      field<&NaukriSnapshot::experienceYears>("experience_years"),
      field<&NaukriSnapshot::currentCTC>("current_ctc_lpa"),
      field<&NaukriSnapshot::expectedCTC>("expected_ctc_lpa"),
      field<&NaukriSnapshot::city>("city"),
      field<&NaukriSnapshot::serving>("serving"),
      field<&NaukriSnapshot::lastWorkingDay>("last_working_day"),
      field<&NaukriSnapshot::noticeDays>("notice_days"),
      field<&NaukriSnapshot::skillYears>("skill_years"),
  };
  return t;
}

template <>
const std::vector<FieldDesc<Profile>>& Fields() {
  static const std::vector<FieldDesc<Profile>> t = {
      field<&Profile::name>("name", kJsonOnly),
      field<&Profile::label>("label", kOmitEmpty),
      field<&Profile::portal>("portal"),
      field<&Profile::user>("user"),
      field<&Profile::search>("search"),
      field<&Profile::scoring>("scoring"),
      field<&Profile::filters>("filters"),
      field<&Profile::limits>("limits"),
      field<&Profile::schedule>("schedule"),
      field<&Profile::answers>("answers"),
      field<&Profile::browser>("browser"),
      field<&Profile::linkedIn>("linkedin"),
      field<&Profile::importedFields>("imported_fields", kOmitEmpty),
      field<&Profile::naukri>("naukri_snapshot", kOmitEmpty),
  };
  return t;
}

}  // namespace

Node EncodeProfile(const Profile& p, Format f) { return Codec<Profile>::Encode(p, f); }

Error OverlayProfile(Profile& p, const Node& doc, Format f) { return Codec<Profile>::Overlay(p, doc, f, ""); }

}  // namespace quorvel::config::detail
