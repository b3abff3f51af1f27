/*
 * Turns the rate proxy's command line into a ProxyOptions: each --listen becomes a ListenSpec
 * pairing a loopback listen endpoint with its upstream, taken from the text after '=' or else from
 * --upstream. The listens are resolved only after the whole walk, so option order does not matter.
 * Rates and bursts accept K, M and G suffixes, and a burst left at zero is derived from the rate.
 */
#include "bench/rate_proxy/ProxyOptions.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "bench/common/CommandLine.h"

namespace bench {
namespace {

// Accepts a plain number of bytes or one with a K, M or G suffix (binary multiples).
bool ParseBytes(std::string text, uint64_t* out) {
  uint64_t scale = 1;
  if (!text.empty()) {
    // Only the last character can be a suffix: "64K" gives 65536 and "2m" gives 2097152, while "K"
    // alone leaves an empty text that ParseUnsigned refuses.
    switch (text.back()) {
      case 'K': case 'k': scale = 1ull << 10; break;
      case 'M': case 'm': scale = 1ull << 20; break;
      case 'G': case 'g': scale = 1ull << 30; break;
      default: break;
    }
    if (scale != 1) text.pop_back();
  }
  uint64_t value = 0;
  if (!ParseUnsigned(text, &value)) return false;
  *out = value * scale;
  return true;
}

}  // namespace

const char* ProxyUsage() {
  return "usage: rate_proxy --listen ADDR:PORT[=UPADDR:UPPORT]... [--upstream UPADDR:UPPORT]\n"
         "                  [--rate BYTES_PER_S] [--burst BYTES] [--delay-ms MS] [--max-seconds S]\n"
         "  Every listen address forwards to its own upstream or to --upstream. --rate limits the\n"
         "  bytes per second of each listen address in each direction, shared by its connections\n"
         "  (K, M, G suffixes are binary). --delay-ms holds every chunk that long before forwarding\n"
         "  it, in each direction, so a round trip grows by twice the value. Loopback only.\n"
         "  Prints \"ready\" on standard output once listening; stops on SIGTERM or SIGINT, or by\n"
         "  itself after --max-seconds (default 900).\n";
}

bool ParseLoopbackEndpoint(const std::string& text, sockaddr_in* out) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = text.substr(0, colon);
  uint64_t port = 0;
  if (!ParseUnsigned(text.substr(colon + 1), &port) || port == 0 || port > 65535) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  // Names such as "localhost" are refused here: only a dotted IPv4 address whose first octet is
  // 127 is written to *out.
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return false;
  if ((ntohl(address.sin_addr.s_addr) >> 24) != 127) return false;
  *out = address;
  return true;
}

std::string EndpointText(const sockaddr_in& address) {
  char host[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
}

bool ParseProxyOptions(int argc, char** argv, ProxyOptions* options, std::string* error) {
  std::vector<std::string> listens;
  std::string upstream;
  // --upstream is only stored during the walk, so it applies to every bare --listen whether it
  // comes before or after them.
  const bool walked = WalkOptions(argc, argv, error, [&](const std::string& name, const std::string& value) {
    uint64_t number = 0;
    if (name == "--listen") {
      listens.push_back(value);
    } else if (name == "--upstream") {
      upstream = value;
    } else if (name == "--rate") {
      if (!ParseBytes(value, &options->rateBytesPerSecond)) { *error = "bad --rate " + value; return false; }
    } else if (name == "--burst") {
      if (!ParseBytes(value, &options->burstBytes)) { *error = "bad --burst " + value; return false; }
    } else if (name == "--delay-ms") {
      if (!ParseUnsigned(value, &number) || number > 60000) { *error = "bad --delay-ms " + value; return false; }
      options->delayMs = static_cast<uint32_t>(number);
    } else {
      return MaxSecondsOrUnknown(name, value, &options->maxSeconds, error);
    }
    return true;
  });
  if (!walked) return false;
  if (listens.empty()) {
    *error = "no --listen given";
    return false;
  }
  for (const std::string& text : listens) {
    ListenSpec spec;
    spec.text = text;
    size_t equals = text.find('=');
    std::string listenText = text.substr(0, equals);
    std::string upstreamText = equals == std::string::npos ? upstream : text.substr(equals + 1);
    if (!ParseLoopbackEndpoint(listenText, &spec.listen)) {
      *error = "bad listen address " + listenText + " (loopback A.B.C.D:PORT)";
      return false;
    }
    if (!ParseLoopbackEndpoint(upstreamText, &spec.upstream)) {
      *error = "bad or missing upstream for " + text + " (loopback A.B.C.D:PORT)";
      return false;
    }
    options->listens.push_back(spec);
  }
  // A zero burst, an explicit --burst 0 included, becomes a fiftieth of the rate but at least 16
  // KiB: a rate of 10M (10485760) gives 209715, a rate of 0 gives 16384.
  if (options->burstBytes == 0) options->burstBytes = std::max<uint64_t>(16 << 10, options->rateBytesPerSecond / 50);
  return true;
}

}  // namespace bench
