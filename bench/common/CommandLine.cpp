/*
 * Shared helpers of the bench option parsers, in which every option takes exactly one value.
 */
#include "bench/common/CommandLine.h"

#include <arpa/inet.h>

#include <charconv>

namespace bench {

bool WalkOptions(int argc, char** argv, std::string* error,
                 const std::function<bool(const std::string& name, const std::string& value)>& handle) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    // Help is looked for only where a name is expected, so "--out --help" takes "--help" as the
    // value of --out.
    if (name == "--help" || name == "-h") {
      *error = "";
      return false;
    }
    if (i + 1 >= argc) {
      *error = "missing value for " + name;
      return false;
    }
    // The pre-increment consumes the value, so the next pass starts at the following name.
    if (!handle(name, argv[++i])) return false;
  }
  return true;
}

bool ParseUnsigned(const std::string& text, uint64_t* out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  // from_chars takes no sign or blank and reports a number past 2^64-1 as out of range, so "-1", "
  // 5", "7x" and "99999999999999999999" all fail.
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParseMaxSeconds(const std::string& value, uint32_t* out, std::string* error) {
  uint64_t number = 0;
  if (!ParseUnsigned(value, &number) || number == 0 || number > 86400) {
    *error = "bad --max-seconds " + value;
    return false;
  }
  *out = static_cast<uint32_t>(number);
  return true;
}

bool MaxSecondsOrUnknown(const std::string& name, const std::string& value, uint32_t* maxSeconds, std::string* error) {
  if (name == "--max-seconds") return ParseMaxSeconds(value, maxSeconds, error);
  *error = "unknown option " + name;
  return false;
}

bool IsLoopbackAddress(const std::string& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace bench
