// The fixed tables of the screening rules: firms, agency words, filler words, role and
// technology families, the facts a portal may leave out.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/screening.h"
#include "engine/screening_detail.h"
#include "textutil/textutil.h"

namespace quorvel::engine {

// ---- Tables --------------------------------------------------------------------------------

const std::vector<std::string>& ITServicesFirms() {
  // Built on the first call and shared from then on; C++ initialises a function's static once even
  // when several threads arrive together. detail::itNorms copies the entries once in normal form,
  // so a change made here reaches that list too, but only with a new build.
  static const std::vector<std::string> v = {"tcs",
                                             "tata consultancy",
                                             "infosys",
                                             "wipro",
                                             "hcl",
                                             "hcltech",
                                             "tech mahindra",
                                             "cognizant",
                                             "capgemini",
                                             "accenture",
                                             "ltimindtree",
                                             "lti",
                                             "mindtree",
                                             "mphasis",
                                             "hexaware",
                                             "persistent",
                                             "coforge",
                                             "birlasoft",
                                             "zensar",
                                             "cybage",
                                             "nagarro",
                                             "virtusa",
                                             "ust",
                                             "ust global",
                                             "dxc",
                                             "ibm",
                                             "ntt data",
                                             "genpact",
                                             "sonata",
                                             "kpit",
                                             "cyient",
                                             "globallogic",
                                             "happiest minds",
                                             "lt technology",
                                             "epam",
                                             "epam systems"};
  return v;
}

const std::vector<std::string>& StaffingWords() {
  // Singular and plural forms stand as separate entries because a whole-word search for one does
  // not find the other. "consultancy" is also part of a firm's name in ITServicesFirms, so one
  // company can hit both lists. The declarations in the header state the number of entries of
  // both, which has to follow when a word is added.
  static const std::vector<std::string> v = {
      "consultancy", "consultants",       "staffing",         "placement",           "placements",
      "manpower",    "recruitment",       "recruiters",       "recruiting",          "hr solutions",
      "hr services", "talent solutions",  "executive search", "search partners",     "resourcing",
      "headhunters", "leadership hiring", "hiring solutions", "recruitment services"};
  return v;
}

namespace detail {

// std::less<> lets a lookup take a string_view without building a std::string for each word.
const std::set<std::string, std::less<>>& companyFiller() {
  // Each entry is a single word, so a name has to be split into words before the lookup. "global
  // technology solutions" is filler from end to end: code that strips these words must be ready
  // for an empty rest.
  static const std::set<std::string, std::less<>> s = {
      "pvt",           "private",     "ltd",          "limited",    "llp",       "inc",
      "incorporated",  "corp",        "corporation",  "co",         "company",   "plc",
      "gmbh",          "sa",          "ag",           "india",      "indian",    "global",
      "international", "worldwide",   "technologies", "technology", "tech",      "systems",
      "system",        "software",    "services",     "service",    "solutions", "solution",
      "consulting",    "consultancy", "labs",         "lab",        "group",     "holdings",
      "ventures",      "enterprises", "the",          "and"};
  return s;
}

const std::set<std::string, std::less<>>& roleStop() {
  // Grades and joining words: once lower-cased, "Senior Data Engineer II" and "Data Engineer" both
  // come down to data and engineer. A word not listed, such as "manager", stays and keeps titles
  // apart. Some family phrases contain words of this set ("staff nurse", "legal associate", "test
  // lead"), so they must be looked up in the full title, not in what this set leaves of it.
  static const std::set<std::string, std::less<>> s = {
      "sr", "senior", "lead", "principal", "staff", "jr", "junior", "associate", "i",
      "ii", "iii",    "iv",   "1",         "2",     "3",  "with",   "and",       "for",
      "of", "in",     "the",  "a",         "an",    "at", "to",     "or"};
  return s;
}

// The IT-services firms in normal form.
const std::vector<std::string>& itNorms() {
  // The lambda runs once, on the first call. It gets the firms through ITServicesFirms(), which
  // builds its own table on demand, so the order in which source files initialise their statics
  // does not matter.
  static const std::vector<std::string> v = [] {
    std::vector<std::string> out;
    // A company name compared with these entries must go through the same Norm, or equal names may
    // differ.
    for (const auto& f : ITServicesFirms()) out.push_back(textutil::Norm(f));
    return out;
  }();
  return v;
}

const std::vector<Cloud>& clouds() {
  // "azure devops" belongs to the Azure family in TechFamilies but is no plain name here: this
  // table holds just the names of the cloud itself. The family strings are spelled as in
  // TechFamilies, so a rename has to change both tables to keep them in step.
  static const std::vector<Cloud> v = {
      {"Azure", {"azure", "microsoft azure"}},
      {"AWS", {"aws", "amazon web services"}},
      {"GCP", {"gcp", "google cloud", "google cloud platform"}},
  };
  return v;
}

}  // namespace detail

// RoleMismatch answers with a family's name and uses an empty string for "no mismatch", so a
// family name must not be empty.
const std::vector<Family>& RoleFamilies() {
  // The phrases are lower case and need a whole-word match: "nurse" also stands inside "nursery"
  // and "tutor" inside "tutorial". A title can hit two families: "data analytics project manager"
  // holds phrases of Data Scientist and of Project / delivery manager, and a search down the table
  // meets Data Scientist first, so moving a row can change an answer. "sdet" and "test engineer"
  // count as software engineering here but as QA / testing in TechFamilies.
  static const std::vector<Family> v = {
      {"Software / AI engineer",
       {"software engineer",
        "software developer",
        "backend developer",
        "backend engineer",
        "frontend developer",
        "frontend engineer",
        "full stack developer",
        "full stack engineer",
        "ai engineer",
        "ml engineer",
        "machine learning engineer",
        "mlops engineer",
        "deep learning engineer",
        "nlp engineer",
        "genai engineer",
        "generative ai engineer",
        "llm engineer",
        "ai developer",
        "application developer",
        "sde",
        "android developer",
        "ios developer",
        "mobile developer",
        "platform engineer",
        "cloud engineer",
        "devops engineer",
        "site reliability engineer",
        "sre",
        "qa engineer",
        "automation engineer",
        "test engineer",
        "sdet",
        "embedded engineer",
        "firmware engineer"}},
      {"Data Scientist",
       {"data scientist", "data science", "data analyst", "data analytics", "statistician", "biostatistician",
        "quantitative analyst", "quant analyst"}},
      {"Data Engineer",
       {"data engineer", "etl developer", "etl engineer", "big data engineer", "data warehouse engineer",
        "bi developer", "bi engineer"}},
      {"Support / helpdesk",
       {"technical support", "customer support", "help desk", "helpdesk", "service desk",
        "production support", "application support", "desktop support", "noc engineer", "support engineer",
        "support executive"}},
      {"Database administrator", {"database administrator", "dba", "database engineer"}},
      {"Network engineer",
       {"network engineer", "network architect", "network administrator", "network specialist"}},
      {"Security",
       {"security engineer", "security analyst", "security architect", "soc analyst", "penetration tester",
        "cyber security", "cybersecurity", "information security"}},
      {"Designer",
       {"ux designer", "ui designer", "ux/ui designer", "graphic designer", "product designer",
        "visual designer", "interaction designer"}},
      {"Business analyst", {"business analyst", "functional consultant", "product owner", "process analyst"}},
      {"Project / delivery manager",
       {"project manager", "program manager", "programme manager", "scrum master", "delivery manager",
        "project coordinator", "pmo"}},
      {"Sales",
       {"sales executive", "sales manager", "business development", "account manager", "inside sales",
        "field sales", "pre sales", "presales"}},
      {"Marketing",
       {"marketing executive", "marketing manager", "digital marketing", "seo specialist", "content writer",
        "social media manager", "brand manager"}},
      {"HR / recruitment",
       {"recruiter", "talent acquisition", "hr executive", "hr manager", "hr generalist", "hrbp",
        "payroll specialist", "payroll executive"}},
      {"Finance / accounting",
       {"accountant", "accounts executive", "accounts manager", "accounts payable", "accounts receivable",
        "auditor", "financial analyst", "finance manager", "taxation", "bookkeeper"}},
      {"Operations",
       {"operations executive", "operations manager", "back office", "data entry", "warehouse executive",
        "supply chain", "logistics executive", "procurement"}},
      {"Teaching", {"teacher", "lecturer", "professor", "tutor", "faculty", "academic counsellor"}},
      {"Healthcare",
       {"nurse", "staff nurse", "doctor", "physician", "pharmacist", "radiologist", "lab technician",
        "physiotherapist"}},
      {"Legal", {"advocate", "legal counsel", "paralegal", "legal associate", "company secretary"}},
      {"Customer service / BPO",
       {"customer service", "call center", "call centre", "bpo", "telecaller", "tele caller", "chat process",
        "voice process"}},
  };
  return v;
}

// The same Family shape as RoleFamilies, but keyed by technology: one title can be checked against
// both tables and pass one while failing the other.
const std::vector<Family>& TechFamilies() {
  // Whole words matter here too: "java" stands inside "javascript" and "oci" inside "associate".
  // Phrases such as "c#" and "c++" end in punctuation, where a regex \b before a blank does not
  // match, and dropping the punctuation would turn both into "c". Spellings with and without it
  // are therefore listed side by side, as "pl/sql" and "plsql". In the Azure row, "azureai" and
  // "ai foundry" are the phrases a whole-word search for "azure" would miss.
  static const std::vector<Family> v = {
      {".NET", {".net", "dot net", "dotnet", "asp.net", "c#", "vb.net"}},
      {"Java", {"java", "j2ee", "spring boot"}},
      {"SAP", {"sap", "abap", "s/4hana", "s4hana"}},
      {"Salesforce", {"salesforce", "sfdc"}},
      {"PHP", {"php", "laravel", "magento", "drupal", "wordpress"}},
      {"Ruby", {"ruby", "rails"}},
      {"iOS", {"ios", "swift"}},
      {"Android", {"android", "kotlin"}},
      {"Flutter", {"flutter", "dart"}},
      {"React Native", {"react native"}},
      {"C++", {"c++", "embedded"}},
      {"Mainframe", {"mainframe", "cobol"}},
      {"ServiceNow", {"servicenow"}},
      {"Workday", {"workday"}},
      {"SharePoint", {"sharepoint"}},
      {"Dynamics", {"dynamics 365", "d365"}},
      {"Oracle", {"oracle", "oci", "pl/sql", "plsql"}},
      {"Azure", {"azure", "azureai", "ai foundry", "azure openai", "azure ml", "azure devops"}},
      {"AWS", {"aws", "amazon web services"}},
      {"GCP", {"gcp", "google cloud"}},
      {"Databricks", {"databricks"}},
      {"Snowflake", {"snowflake"}},
      {"Pega", {"pega"}},
      {"Guidewire", {"guidewire"}},
      {"Mulesoft", {"mulesoft"}},
      {"Informatica", {"informatica"}},
      {"Tableau / Power BI", {"tableau", "power bi"}},
      {"QA / testing",
       {"qa", "sdet", "tester", "test automation", "testing", "test architect", "test lead", "test manager",
        "test engineer", "quality assurance", "quality engineering"}},
  };
  return v;
}

const std::vector<std::string_view>& AllFacts() {
  // The order matches the checks in MissingFacts, so its result is this list with the known facts
  // left out, and the full list when a job states nothing. FillFacts can supply just the first
  // three from a job's text.
  static const std::vector<std::string_view> v = {kFactExperience, kFactApplicants, kFactSkills,
                                                  kFactPosted,     kFactLocation,   kFactApplyType};
  return v;
}

}  // namespace quorvel::engine
