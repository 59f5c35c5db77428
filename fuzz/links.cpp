// The JSON bodies of the requests that link classes or subjects to a teacher, and
// the JSON of their answers. A body is read or refused with a message; the ids read
// come back the same from the answer's JSON; the JSON written holds no raw "<", ">",
// "&", U+2028 or U+2029, is UTF-8 whatever the text, and reads back as written.
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "api/detail/link_ids.hpp"
#include "check.hpp"
#include "platform/forms/convert.hpp"
#include "platform/json/json.hpp"

namespace fuzzlinks {

// Shaped like the records an answer lists.
struct Linked {
  std::uint64_t ID = 0;
  std::chrono::system_clock::time_point CreatedAt;
  std::optional<std::chrono::system_clock::time_point> DeletedAt;
  std::string Name;
  std::optional<std::vector<Linked>> Teachers;
};
BOOST_DESCRIBE_STRUCT(Linked, (), (ID, CreatedAt, DeletedAt, Name, Teachers))

}  // namespace fuzzlinks

namespace {

using namespace zeltra;
using fuzz::Check;

// The serialized value, checked, and read back.
boost::json::value written(const boost::json::value& v) {
  std::string line = json::Line(v);
  Check(!line.empty() && line.back() == '\n', "a JSON line ends with a line feed");
  line.pop_back();
  Check(line.find_first_of("<>&\n") == std::string::npos, "JSON holds no raw < > & or line feed",
        line);
  Check(line.find("\u2028") == std::string::npos && line.find("\u2029") == std::string::npos,
        "JSON holds no raw line or paragraph separator", line);
  Check(fuzz::IsUTF8(line), "JSON is UTF-8", line);
  boost::system::error_code ec;
  boost::json::value back = boost::json::parse(line, ec);
  Check(!ec, "written JSON reads back", line);
  return back;
}

void checkTime(std::chrono::system_clock::time_point t) {
  if (t == std::chrono::system_clock::time_point{}) return;
  std::string text = json::FormatTime(t);
  Check(forms::ParseRFC3339(text) == t, "a time writes as RFC 3339 that reads back the same", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::Text(data, size);

  // Any bytes as a JSON string: what is not UTF-8 becomes U+FFFD.
  boost::json::value raw = written(boost::json::string(text));
  if (fuzz::IsUTF8(text)) Check(raw == boost::json::string(text), "a UTF-8 text reads back");

  std::int64_t nanos = 0;
  std::memcpy(&nanos, text.data(), std::min(text.size(), sizeof nanos));
  const std::chrono::system_clock::time_point when{std::chrono::nanoseconds(nanos)};
  checkTime(when);

  auto decoded = api::DecodeIDs(text);
  if (!decoded) {
    Check(!decoded.error().message.empty(), "a refused body says why");
    return 0;
  }
  const std::vector<std::string>& ids = *decoded;

  // The answer of a link request: the records linked and their ids.
  boost::json::array elements, linked;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    fuzzlinks::Linked record{i + 1, when, when, ids[i], std::vector<fuzzlinks::Linked>{}};
    elements.push_back(json::FromRecord(record));
    linked.push_back(boost::json::string(ids[i]));
  }
  boost::json::object answer;
  answer.emplace("elements", elements.empty() ? boost::json::value(nullptr) : elements);
  answer.emplace("name1", "teachers");
  answer.emplace("id2", linked.empty() ? boost::json::value(nullptr) : linked);
  boost::json::value back = written(answer);
  Check(back == answer, "an answer reads back as written");

  boost::json::object body;
  body.emplace("ids", boost::json::array(linked.begin(), linked.end()));
  auto again = api::DecodeIDs(json::Line(body));
  Check(again && *again == ids, "ids written into a body read back the same");
  return 0;
}
