// The candidate's profile: its sections with their defaults, the data folder and the
// per-profile paths, profile ids, user-typed dates, and the checks that tell the user what
// is missing. A Profile is a plain value; nothing here keeps state or takes locks.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/error.h"

namespace quorvel::config {

// The candidate's facts.
struct User {
  std::string name;
  std::string email;
  std::string phone;
  std::string resume;  // the resume's file name inside the profile folder
  std::string headline;
  std::vector<std::string> keySkills;
  std::vector<std::string> myRoles;
  double experienceYears = 0;
  bool servingNotice = false;
  std::optional<int> noticePeriodDays;  // absent is not the same as 0
  std::string lastWorkingDay;           // normally YYYY-MM-DD
  std::optional<double> currentCTC;     // lakhs per year; absent is not 0
  std::optional<double> expectedCTC;
  std::string currentCity;
  std::string qualification;
  bool willingToRelocate = true;
  bool okWorkFromOffice = true;
  bool reviewed = false;
};

// One job type.
struct Stack {
  std::string name;
  std::vector<std::string> queries;
  std::vector<std::string> keywords;
  std::vector<std::string> mustHaveAny;
  int fullMatchHits = 0;
  bool disabled = false;
};

struct Search {
  int experienceYears = 0;
  int acceptExpMin = 0;
  int acceptExpMax = 40;
  int freshnessDays = 1;
  int fallbackFreshnessDays = 3;
  int minResultsBeforeFallback = 5;
  int pagesPerQuery = 1;
  bool refreshProfile = true;
  std::string refreshMethod = "resume";
  bool remoteOK = true;
  bool searchRemote = true;
  std::vector<std::string> locations;
  std::map<std::string, std::vector<std::string>> locationAliases = {
      {"Bengaluru", {"bangalore"}},
      {"Gurugram", {"gurgaon"}},
      {"Delhi", {"new delhi", "delhi ncr", "delhi / ncr", "delhi-ncr", "ncr"}},
      {"Noida", {"greater noida"}},
      {"Mumbai", {"navi mumbai", "thane"}},
      {"Chennai", {"madras"}},
  };
  std::vector<Stack> stacks;

  // The stacks that are not disabled, in their order.
  std::vector<Stack> ActiveStacks() const;
};

// The five parts of the 100-point score.
struct Weights {
  double stack = 35;
  double freshness = 20;
  double applicants = 20;
  double location = 15;
  double seniority = 10;

  double Sum() const { return stack + freshness + applicants + location + seniority; }
};

struct Scoring {
  double cutoff = 65;
  double minStackPoints = 17;
  int maxApplicants = 500;
  double tagShare = 0.25;
  Weights weights;
  std::vector<std::string> seniorityTop = {"architect", "principal", "staff", "lead",         "sde 3",
                                           "sde-3",     "sde iii",   "head",  "distinguished"};
  std::vector<std::string> seniorityMid = {"senior", "sr", "sde 2", "sde-2", "sde ii"};
};

struct Filters {
  std::vector<std::string> blockedCompanies;
  bool skipITServices = false;
  bool skipAgencies = true;
  std::vector<std::string> skipTitleKeywords = {
      "intern",    "internship", "trainee",   "fresher",   "junior",  "jr",     "graduate",
      "freelance", "freelancer", "part time", "part-time", "walk-in", "walkin", "walk in"};
  std::optional<double> minSalaryLPA;
  std::optional<double> minCompanyRating;
};

struct Limits {
  int dailyCap = 20;
  int maxPerCompany = 2;
  int companyWindowDays = 7;
  int maxPerCompanyLong = 2;
  int companyLongDays = 60;
  std::vector<double> delayBetweenActionsSec = {2, 6};        // lowest, highest
  std::vector<double> delayBetweenApplicationsS = {40, 110};  // lowest, highest
  int maxDetailPages = 60;
  int maxScreeningQuestions = 12;
  int maxRuntimeMinutes = 75;
};

struct Schedule {
  bool enabled = false;
  std::vector<std::string> times = {"09:10", "13:10", "18:40"};  // HH:MM
};

// One answer-bank row of the user's own.
struct BankEntry {
  std::vector<std::string> match;
  std::vector<std::string> exclude;
  std::string answer;
  std::vector<std::string> preferOptions;
};

struct Answers {
  std::map<std::string, double> skillYears;  // never absent after Load or Default
  std::map<std::string, std::string> skillYearsWhy;
  std::string skillYearsReadAt;
  std::vector<BankEntry> custom;
};

// The Naukri browser connection.
struct Browser {
  std::string kind;
  std::string sourceLabel;
  std::string connectedAt;  // YYYY-MM-DD HH:MM local; empty when not connected
};

struct LinkedIn {
  bool enabled = false;
  int dailyCap = 10;
  std::string connectedAt;
};

// The last copy of the candidate's Naukri profile.
struct NaukriSnapshot {
  std::string fetchedAt;  // YYYY-MM-DD HH:MM local
  std::string profileID;  // kept in the profile file, never sent to the page
  std::string headline;
  std::vector<std::string> keySkills;
  double experienceYears = 0;
  std::optional<double> currentCTC;
  std::optional<double> expectedCTC;
  std::string city;
  bool serving = false;
  std::string lastWorkingDay;
  std::optional<int> noticeDays;
  std::map<std::string, double> skillYears;
};

struct Profile {
  std::string name;   // the profile id (the folder name); never in the profile file
  std::string label;  // the display name given at creation
  std::string dir;    // the profile folder; neither in the file nor in the page's form
  std::string portal = "naukri";
  User user;
  Search search;
  Scoring scoring;
  Filters filters;
  Limits limits;
  Schedule schedule;
  Answers answers;
  Browser browser;
  LinkedIn linkedIn;
  std::vector<std::string> importedFields;
  std::optional<NaukriSnapshot> naukri;

  // Writes profile.yaml in dir (dir is filled from name when empty), atomically. A profile
  // that Load would refuse (its file past Load's size cap, or a value that would not read back)
  // is refused with ErrUnreadableProfile as the cause, before anything is made or written.
  Error Save();

  // The profile folder: dir, else the folder of `name` in the profiles folder.
  std::string Dir() const;
  // Paths of the profile's folders, for reading and naming only: they make nothing and check
  // nothing. Whatever writes into one takes it from Folder.
  std::string BrowserDir() const;
  std::string ReportsDir() const;
  std::string DebugDir() const;
  std::string LogsDir() const;
  // The folder `name` of the profile for writing into, made with `mode` when missing: an error
  // naming it when it, the profile folder or the profiles folder is a link or not a folder.
  Result<std::string> Folder(const std::string& name, mode_t mode = 0755) const;
  // CheckFolder of the profile folder.
  Error CheckDir() const;
  // jobs.sqlite3 in the profile folder; creates nothing.
  std::string DBPath() const;
  // The resume's path, or empty when there is no resume or its name is not a plain file name.
  std::string ResumePath() const;

  // The trimmed label, or the id when the label is blank.
  std::string DisplayName() const;
  // linkedin.daily_cap, or 10 when it is 0 or less.
  int LinkedInCap() const;

  // Recomputes the notice period from the last working day (only while serving notice).
  void ApplyDerived(TimePoint now);
  // Fills empty search.locations from the current city; true when it did.
  bool SeedLocations();

  // Keys of required facts still missing.
  std::vector<std::string> MissingFields() const;
  // Errors that stop any run.
  std::vector<std::string> Problems() const;
  // Problems() followed by the labels of facts a live run needs.
  std::vector<std::string> LiveBlockers() const;
};

// The data folder: QUORV_HOME, else "data" beside the executable, else Quorvel in the
// user's configuration folder, else the relative "Quorvel". Creates nothing, never fails.
std::string Home();
// Makes the data folder when it is missing, mode 0700 (missing parents too): it holds the
// profiles, resumes and salary answers, which no other user may read. One that exists, is ours
// and is open to others is tightened to 0700; one of another user is left as it is. Folders and
// files inside keep their modes.
Error MakeHome();
std::string ProfilesDir();
// An error naming the first of our folders from the data folder down to `path` that is a link
// or not a folder (or cannot be read; an absent one keeps ErrNoEntry as its cause). The data
// folder itself and what lies above it are the user's own layout and may be links. Of a path
// outside the data folder only the last part is checked.
Error CheckFolder(const std::string& path);
// CheckFolder, making the missing folders on the way with `mode`.
Error MakeFolder(const std::string& path, mode_t mode = 0755);
// A path as messages name it: relative to the data folder when inside it ("profiles/x/logs").
std::string DataName(const std::string& path);
// Folders of the profiles folder that hold a profile.yaml, and links there (not followed: their
// Load tells why they cannot be used), sorted by byte order; a name that begins with "." (a new
// profile's staged folder) is none. A profiles folder that is a link or cannot be read gives none.
std::vector<std::string> ListProfiles();

// A profile id: 1 to 40 of ASCII letters, digits, "_" and "-".
bool ValidName(const std::string& id);

// A new profile holding every default (no id, label or folder).
Profile Default();
// Reads a profile. Its refusals name no path: the causes they keep do.
Result<Profile> Load(const std::string& id);
// The cause of Save's refusal of a profile that Load would refuse.
const Error& ErrUnreadableProfile();
// A new, unused profile id made from a display name (at most 40 characters).
std::string NewID(const std::string& displayName);

// A user-typed date as local midnight; nullopt when none of the accepted forms reads it.
std::optional<TimePoint> ParseDate(const std::string& text);
// The cities searched for a candidate living in `city`.
std::vector<std::string> CityLocations(const std::string& city);
// The lowest job experience to accept for `years` of experience.
int AcceptExpFloor(int years);
// The search of a candidate with `years` of experience: that figure, and jobs asking for
// AcceptExpFloor(years) to years + 4 years accepted.
void SetSearchYears(Search& search, int years);

}  // namespace quorvel::config
