// Helpers the HTTP tests share: a plain GET and an agent that trusts a test's certificates.
#pragma once

#include <string>

#include "net/http.h"

namespace tolvenar::test_support {

inline Request get(const std::string& url) {
  Request request;
  request.url = url;
  return request;
}

inline Agent trusting(Agent agent, const std::string& ca_file) {
  agent.ca_file = ca_file;
  return agent;
}

}  // namespace tolvenar::test_support
