// JSON forms of the question to the user and of a remembered answer, as the control server
// sends them (nlohmann; include only where JSON is handled). Keys in the records' field order;
// empty lists are written as []. Reading never throws: members that are missing or of the
// wrong type keep their defaults.
#pragma once

#include "base/json.h"
#include "engine/answerer.h"
#include "engine/memory.h"

namespace quorvel::engine {

// text, options, kind, skills, suggestion, suggest_from, job_title, company, job_url.
OrderedJson ToJson(const Question& q);
// key, question, options, answer, source, kind, used, accepted, rejected, last_job,
// first_seen, last_seen.
OrderedJson ToJson(const SavedAnswer& a);
Question QuestionFromJson(const Json& j);
SavedAnswer SavedAnswerFromJson(const Json& j);

}  // namespace quorvel::engine
