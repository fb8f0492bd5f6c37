#include "engine/answers_json.h"

namespace quorvel::engine {

OrderedJson ToJson(const Question& q) {
  OrderedJson j = OrderedJson::object();
  j["text"] = q.text;
  j["options"] = q.options;
  j["kind"] = q.kind;
  j["skills"] = q.skills;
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
  j["options"] = a.options;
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
