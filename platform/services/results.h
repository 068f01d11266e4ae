// The names by which hosts and people know the result codes.
#pragma once

#include <span>

#include "vog/result.h"

namespace services {

struct ResultName {
  tuk_gulvatno code;
  const char* name;
};

std::span<const ResultName> result_names();

}  // namespace services
