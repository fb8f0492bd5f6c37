#include "engine/answers_json.h"

namespace quorvel::engine {

namespace {

OrderedJson strArray(const std::vector<std::string>& v) {
  OrderedJson a = OrderedJson::array();
  for (const auto& s : v) a.push_back(s);
  return a;
}

}  // namespace

OrderedJson ToJson(const Question& q) {
  OrderedJson j = OrderedJson::object();
  j["text"] = q.text;
  j["options"] = strArray(q.options);
  j["kind"] = q.kind;
  j["skills"] = strArray(q.skills);
  j["suggestion"] = q.suggestion;
  j["suggest_from"] = q.suggestFrom;
  j["job_title"] = q.jobTitle;
  j["company"] = q.company;
  j["job_url"] = q.jobURL;
  return j;
}

OrderedJson ToJson(const SavedAnswer& a) {
  OrderedJson j = OrderedJson::object();
  j["key"] = a.key;
  j["question"] = a.question;
  j["options"] = strArray(a.options);
  j["answer"] = a.answer;
  j["source"] = a.source;
  j["kind"] = a.kind;
  j["used"] = a.used;
  j["accepted"] = a.accepted;
  j["rejected"] = a.rejected;
  j["last_job"] = a.lastJob;
  j["first_seen"] = a.firstSeen;
  j["last_seen"] = a.lastSeen;
  return j;
}

}  // namespace quorvel::engine
