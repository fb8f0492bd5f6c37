// The fake chat service's stand-in for the model: it reads what a request asks (the job-fit
// check, an answer to a question, an application-form page) and answers as a careful model
// would from the soak candidate's facts.
#pragma once

#include <string>

#include "fakes/chat.h"

namespace quorvel::soak {

// The reply content for a chat request; empty when the request is of no kind it knows.
std::string ModelReply(const fakes::ChatSeen& req);

}  // namespace quorvel::soak
