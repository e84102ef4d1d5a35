#pragma once
#include <memory>
#include <string>

#include "broker/urlcheck/http_check.h"

namespace vantrel {

// The process's one table of URL checks, created on first use and never destroyed.
HttpCheckTable& ProcessHttpCheckTable();
void RunHttpCheck(std::u16string url, std::shared_ptr<HttpCheck> check);

}  // namespace vantrel
