// Under WASI, the local zone comes from cctz (see appendZoneName in
// module_render.cc), which loads a zone named by TZ from its zoneinfo file.
// The C library also takes a TZ that names no file as a POSIX rule
// ("<+08>-8", "EST5EDT,M3.2.0,M11.1.0"); here such a rule reaches cctz as
// a zoneinfo file of its one or two local time types with the rule as the
// footer that cctz extends the zone with.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "absl/time/internal/cctz/include/cctz/zone_info_source.h"
#include "absl/time/internal/cctz/src/time_zone_posix.h"

namespace {

namespace cctz = absl::time_internal::cctz;

class MemorySource : public cctz::ZoneInfoSource {
 public:
  explicit MemorySource(std::string data) : data_(std::move(data)) {}
  std::size_t Read(void* ptr, std::size_t size) override {
    size = std::min(size, data_.size() - pos_);
    std::memcpy(ptr, data_.data() + pos_, size);
    pos_ += size;
    return size;
  }
  int Skip(std::size_t offset) override {
    if (offset > data_.size() - pos_)
      return -1;
    pos_ += offset;
    return 0;
  }

 private:
  std::string data_;
  std::size_t pos_ = 0;
};

void put32(std::string* out, std::int64_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int shift = 24; shift >= 0; shift -= 8)
    out->push_back(static_cast<char>((u >> shift) & 0xff));
}

// A TZif version 2 file: one transition, to standard time at 1970-01-01,
// from which cctz extends the zone by the rule; then the rule as the
// footer. Earlier instants are standard time, as the C library has them.
std::unique_ptr<cctz::ZoneInfoSource> fromPosixRule(const std::string& rule) {
  cctz::PosixTimeZone p;
  if (!cctz::ParsePosixSpec(rule, &p))
    return nullptr;
  std::string types;
  std::string chars = p.std_abbr + '\0';
  put32(&types, p.std_offset);
  types += '\0';
  types += '\0';
  int typecnt = 1;
  // An abbreviation's index is one byte; cctz adds a type it lacks itself.
  if (!p.dst_abbr.empty() && chars.size() <= 255) {
    put32(&types, p.dst_offset);
    types += '\1';
    types += static_cast<char>(chars.size());
    chars += p.dst_abbr + '\0';
    typecnt = 2;
  }
  constexpr std::int64_t kFirst = 0;
  std::string file;
  for (int timeSize : {4, 8}) {
    file += "TZif2" + std::string(15, '\0');
    put32(&file, 0);  // UT/local indicators
    put32(&file, 0);  // standard/wall indicators
    put32(&file, 0);  // leap seconds
    put32(&file, 1);  // transitions
    put32(&file, typecnt);
    put32(&file, static_cast<std::int64_t>(chars.size()));
    if (timeSize == 8)
      put32(&file, kFirst >> 32);
    put32(&file, kFirst);
    file += '\0';  // the transition's type
    file += types + chars;
  }
  return std::make_unique<MemorySource>(file + "\n" + rule + "\n");
}

std::unique_ptr<cctz::ZoneInfoSource> zoneSource(
    const std::string& name,
    const std::function<
        std::unique_ptr<cctz::ZoneInfoSource>(const std::string&)>& fromFiles) {
  if (auto zone = fromFiles(name))
    return zone;
  return fromPosixRule(name);
}

}  // namespace

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace time_internal {
namespace cctz_extension {

// Takes the place of cctz's own factory, which it declares weak.
ZoneInfoSourceFactory zone_info_source_factory = zoneSource;

}  // namespace cctz_extension
}  // namespace time_internal
ABSL_NAMESPACE_END
}  // namespace absl
