// A mixed load of logged-in clients on running zeltra servers, or on a proxy in front
// of several:
//
//   load_client [options] HOST:PORT...
//     --connections N    keep-alive connections, each on a thread of its own; the
//                        connection i goes to the i-th target, round robin (16)
//     --duration S       seconds of load, after every connection is open (10)
//     --save-share F     share of the requests that are saves, 0 for pages only (0.1)
//     --timeout S        time limit of one request; past it the request counts as a
//                        "timeout" and its connection is opened afresh (15)
//     --window S         figures are also given for each window of S seconds (10)
//     --user NAME        who logs in (admin); the password is read from the
//                        environment variable named by --password-env
//                        (ZELTRA_ADMIN_PASSWORD), never from the command line
//     --sources N        spread the connections over the N loopback addresses
//                        127.0.0.2 ... for a server that caps connections per address
//     --json FILE        also writes the figures as one line of JSON ("-": stdout)
//     --saves FILE       writes, for every record with a save answered by its
//                        redirect, the values the database may hold for it afterwards
//     --tag TEXT         marks this run's saved values (default: from the clock)
//
// Each target is logged in to once (POST /login); its session cookie serves all of
// its connections. The first target's lists give the ids to browse and to save. A
// connection browses the lists (/, /teachers, /classes, /subjects, /activities) and
// single pages and, with the share given, saves: the activity change form (a new
// class, subject, teacher and hours) or the teacher change form (after reading it, a
// new telephone number unique to the save, and hours). Each record is saved by one
// connection only, so that its saves follow one another and the last one answered
// with its redirect (303) is what the database must hold, unless a later save that
// got no answer went through too: the --saves file lists those values, one record a
// line, "teacher ID TELEPHONE..." and "activity ID CLASS:SUBJECT:TEACHER:HOURS...".
//
// A page counts as answered when it comes back 200, a save when it comes back 303 to
// its page; anything else is an error, counted by its kind: the status, a "timeout",
// or the transport error. The first line of the bodies of 500 answers is kept, with
// its count, so that the message a failure shows can be read.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

struct Target {
  std::string host, port;
  std::string Name() const { return host + ":" + port; }
};

struct Options {
  std::vector<Target> targets;
  int connections = 16;
  int duration = 10;
  double saveShare = 0.1;
  int timeout = 15;
  int window = 10;
  std::string user = "admin";
  std::string passwordEnv = "ZELTRA_ADMIN_PASSWORD";
  int sources = 0;
  std::string jsonFile, savesFile, tag;
};

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr,
               "%s\nusage: load_client [--connections N] [--duration S] [--save-share F] "
               "[--timeout S] [--window S] [--user NAME] [--password-env VAR] [--sources N] "
               "[--json FILE] [--saves FILE] [--tag TEXT] HOST:PORT...\n",
               problem.c_str());
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) {
      auto colon = arg.rfind(':');
      if (colon == std::string::npos) usage("not HOST:PORT: " + arg);
      o.targets.push_back({arg.substr(0, colon), arg.substr(colon + 1)});
      continue;
    }
    if (i + 1 >= argc) usage(arg + " needs a value");
    std::string value = argv[++i];
    if (arg == "--connections")
      o.connections = std::stoi(value);
    else if (arg == "--duration")
      o.duration = std::stoi(value);
    else if (arg == "--save-share")
      o.saveShare = std::stod(value);
    else if (arg == "--timeout")
      o.timeout = std::stoi(value);
    else if (arg == "--window")
      o.window = std::stoi(value);
    else if (arg == "--user")
      o.user = value;
    else if (arg == "--password-env")
      o.passwordEnv = value;
    else if (arg == "--sources")
      o.sources = std::stoi(value);
    else if (arg == "--json")
      o.jsonFile = value;
    else if (arg == "--saves")
      o.savesFile = value;
    else if (arg == "--tag")
      o.tag = value;
    else
      usage("unknown option " + arg);
  }
  if (o.targets.empty()) usage("no target");
  if (o.connections < 1 || o.duration < 1 || o.window < 1 || o.timeout < 1) usage("bad number");
  if (o.tag.empty()) {
    o.tag = std::to_string(std::chrono::system_clock::now().time_since_epoch().count() / 1000000 %
                           100000000);
  }
  return o;
}

std::string formEncode(std::string_view value) {
  return boost::urls::encode(value, boost::urls::unreserved_chars);
}

// What the template's escaping turns a field's text into, undone.
std::string unescapeHTML(std::string_view text) {
  static const std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'},   {"&gt;", '>'}, {"&quot;", '"'},
      {"&#34;", '"'}, {"&#39;", '\''}, {"&#43;", '+'}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (auto [entity, c] : kEntities) {
      if (text.substr(i, entity.size()) == entity) {
        out += c;
        i += entity.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// One keep-alive connection, opened again after any failure.
class Connection {
 public:
  Connection(const Target& target, std::optional<asio::ip::address> source, int timeout)
      : target_(target), source_(std::move(source)), timeout_(timeout) {}

  struct Answer {
    unsigned status = 0;  // 0: no answer, see `failure`
    std::string failure;  // the transport error's kind
    std::string location, cookie, body;
  };

  // Opens the connection now rather than with the first request; the failure, if any.
  std::string Open() {
    beast::error_code ec;
    if (!socket_.is_open()) connect(ec);
    return ec ? "connect: " + ec.message() : std::string();
  }

  Answer Do(http::verb verb, const std::string& target, const std::string& cookie,
            const std::string& form = {}) {
    Answer answer;
    beast::error_code ec;
    if (!socket_.is_open()) {
      connect(ec);
      if (ec) {
        answer.failure = "connect: " + ec.message();
        return answer;
      }
    }
    http::request<http::string_body> request{verb, target, 11};
    request.set(http::field::host, target_.Name());
    request.set(http::field::user_agent, "zeltra-load");
    if (!cookie.empty()) request.set(http::field::cookie, cookie);
    if (verb == http::verb::post) {
      request.set(http::field::content_type, "application/x-www-form-urlencoded");
      request.body() = form;
      request.prepare_payload();
    }
    http::write(socket_, request, ec);
    if (ec) return fail(answer, "write", ec);
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    http::read(socket_, buffer_, parser, ec);
    if (ec) return fail(answer, "read", ec);
    auto& response = parser.get();
    answer.status = response.result_int();
    answer.location = std::string(response[http::field::location]);
    answer.cookie = std::string(response[http::field::set_cookie]);
    answer.body = std::move(response.body());
    if (!response.keep_alive()) close();
    return answer;
  }

 private:
  void connect(beast::error_code& ec) {
    tcp::resolver resolver(context_);
    auto endpoints = resolver.resolve(target_.host, target_.port, ec);
    if (ec) return;
    for (const auto& endpoint : endpoints) {
      socket_.open(endpoint.endpoint().protocol(), ec);
      if (ec) continue;
      if (source_) socket_.bind(tcp::endpoint(*source_, 0), ec);
      // Blocking reads and writes give up after the time limit.
      timeval limit{timeout_, 0};
      ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      if (!ec) socket_.connect(endpoint.endpoint(), ec);
      if (!ec) return;
      close();
    }
  }

  Answer& fail(Answer& answer, const char* step, const beast::error_code& ec) {
    bool timedOut = ec == asio::error::would_block || ec == asio::error::try_again ||
                    ec == asio::error::timed_out;
    answer.failure = timedOut ? std::string("timeout") : std::string(step) + ": " + ec.message();
    close();
    return answer;
  }

  void close() {
    beast::error_code ignored;
    socket_.close(ignored);
    buffer_.clear();
  }

  Target target_;
  std::optional<asio::ip::address> source_;
  int timeout_;
  asio::io_context context_;
  tcp::socket socket_{context_};
  beast::flat_buffer buffer_;
};

std::string login(const Target& target, const Options& o) {
  const char* password = std::getenv(o.passwordEnv.c_str());
  if (password == nullptr) throw std::runtime_error(o.passwordEnv + " is not set");
  Connection connection(target, std::nullopt, o.timeout);
  auto answer =
      connection.Do(http::verb::post, "/login", "",
                    "username=" + formEncode(o.user) + "&password=" + formEncode(password));
  auto end = answer.cookie.find(';');
  if (answer.status != 303 && answer.status != 302) {
    throw std::runtime_error("login at " + target.Name() + " answered " +
                             std::to_string(answer.status) + " " + answer.failure);
  }
  if (answer.cookie.empty())
    throw std::runtime_error("login at " + target.Name() + " set no cookie");
  return answer.cookie.substr(0, end);
}

// The ids a list page links to by `pattern` (its one group is the id), in order.
std::vector<std::uint64_t> ids(Connection& connection, const std::string& cookie,
                               const std::string& list, const std::string& pattern) {
  auto answer = connection.Do(http::verb::get, list, cookie);
  if (answer.status != 200) {
    throw std::runtime_error(list + " answered " + std::to_string(answer.status) + " " +
                             answer.failure);
  }
  std::set<std::uint64_t> found;
  std::regex link(pattern);
  for (std::sregex_iterator it(answer.body.begin(), answer.body.end(), link), end; it != end;
       ++it) {
    found.insert(std::stoull((*it)[1]));
  }
  return {found.begin(), found.end()};
}

struct Records {
  std::vector<std::uint64_t> teachers, classes, subjects, activities;
};

// The value an attribute `name="..." ... value="..."` of a form holds.
std::string fieldValue(const std::string& page, const std::string& name) {
  std::regex field("name=\"" + name + "\"[^>]*value=\"([^\"]*)\"");
  std::smatch match;
  if (!std::regex_search(page, match, field)) return {};
  return unescapeHTML(match[1].str());
}

// The values one record may hold after the run: its last save answered and those
// tried after it.
struct Ledger {
  std::vector<std::string> tried;
  std::size_t acked = 0;  // 1 + index into `tried` of the last save answered; 0: none
};

struct Figures {
  std::mutex mutex;
  std::vector<std::uint32_t> latencies;  // microseconds, every request
  std::map<std::string, std::uint64_t> errors, messages;
  std::map<std::string, std::uint64_t> savesAcked, savesFailed;
  std::uint32_t slowestFailure = 0;  // microseconds
  std::map<std::string, std::map<std::uint64_t, Ledger>> ledgers;
};

struct Window {
  std::atomic<std::uint64_t> requests{0}, errors{0};
  std::atomic<std::uint64_t> latencySum{0};  // microseconds
};

const std::string kPages[] = {"/",
                              "/teachers",
                              "/classes",
                              "/subjects",
                              "/activities",
                              "/teachers/{t}",
                              "/classes/{c}",
                              "/subjects/{s}",
                              "/teachers/{t}/update",
                              "/activities/{a}/update"};

class Client {
 public:
  Client(int index, const Options& o, const Records& records, const std::string& cookie,
         Figures& figures, std::vector<Window>& windows)
      : index_(index),
        o_(o),
        records_(records),
        cookie_(cookie),
        figures_(figures),
        windows_(windows),
        random_(static_cast<unsigned>(index) * 7919u + 1),
        connection_(o.targets[index % o.targets.size()], source(index, o), o.timeout) {
    for (std::size_t i = index; i < records.teachers.size(); i += o.connections)
      ownTeachers_.push_back(records.teachers[i]);
    for (std::size_t i = index; i < records.activities.size(); i += o.connections)
      ownActivities_.push_back(records.activities[i]);
  }

  std::string Open() { return connection_.Open(); }

  void Run(Clock::time_point start, Clock::time_point deadline) {
    std::uniform_real_distribution<double> share(0, 1);
    std::uint64_t saves = 0;
    while (Clock::now() < deadline) {
      bool save =
          share(random_) < o_.saveShare && (!ownTeachers_.empty() || !ownActivities_.empty());
      if (!save) {
        page(start, pick(kPages));
        continue;
      }
      bool teacher = ownActivities_.empty() || (!ownTeachers_.empty() && ++saves % 2 == 0);
      if (teacher)
        saveTeacher(start);
      else
        saveActivity(start);
    }
    std::lock_guard lock(figures_.mutex);
    figures_.latencies.insert(figures_.latencies.end(), latencies_.begin(), latencies_.end());
    for (auto& [kind, n] : errors_) figures_.errors[kind] += n;
    for (auto& [message, n] : messages_) figures_.messages[message] += n;
    for (auto& [kind, n] : acked_) figures_.savesAcked[kind] += n;
    for (auto& [kind, n] : failed_) figures_.savesFailed[kind] += n;
    figures_.slowestFailure = std::max(figures_.slowestFailure, slowestFailure_);
    for (auto& [kind, records] : ledgers_) {
      for (auto& [id, ledger] : records) figures_.ledgers[kind][id] = std::move(ledger);
    }
  }

 private:
  static std::optional<asio::ip::address> source(int index, const Options& o) {
    if (o.sources <= 0) return std::nullopt;
    return asio::ip::make_address_v4(0x7f000002u + static_cast<unsigned>(index % o.sources));
  }

  std::uint64_t any(const std::vector<std::uint64_t>& ids) {
    return ids[std::uniform_int_distribution<std::size_t>(0, ids.size() - 1)(random_)];
  }

  template <class List>
  const std::string& pick(const List& list) {
    return list[std::uniform_int_distribution<std::size_t>(0, std::size(list) - 1)(random_)];
  }

  std::string fill(std::string path) {
    auto replace = [&](const std::string& key, const std::vector<std::uint64_t>& ids) {
      auto at = path.find(key);
      if (at != std::string::npos) path.replace(at, key.size(), std::to_string(any(ids)));
    };
    replace("{t}", records_.teachers);
    replace("{c}", records_.classes);
    replace("{s}", records_.subjects);
    replace("{a}", records_.activities);
    return path;
  }

  // Counts one request; true when it was answered with `expected` (and `location`).
  bool count(Clock::time_point start, Clock::time_point began, const Connection::Answer& answer,
             unsigned expected, const std::string& location = {}) {
    auto now = Clock::now();
    auto micros = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(now - began).count());
    latencies_.push_back(micros);
    auto& window = windows_[std::min<std::size_t>(
        windows_.size() - 1,
        static_cast<std::size_t>(
            std::chrono::duration_cast<std::chrono::seconds>(began - start).count() / o_.window))];
    window.requests.fetch_add(1, std::memory_order_relaxed);
    window.latencySum.fetch_add(micros, std::memory_order_relaxed);
    bool good = answer.status == expected && (location.empty() || answer.location == location);
    if (good && micros <= static_cast<std::uint32_t>(o_.timeout) * 1000000u) return true;
    window.errors.fetch_add(1, std::memory_order_relaxed);
    slowestFailure_ = std::max(slowestFailure_, micros);
    if (answer.status == 0) {
      ++errors_[answer.failure];
      // A server that is not there is not asked again at once.
      if (answer.failure.rfind("connect", 0) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else if (answer.status != expected) {
      ++errors_["status " + std::to_string(answer.status)];
    } else if (!good) {
      ++errors_["redirect to " + answer.location];
    } else {
      ++errors_["timeout"];
    }
    if (answer.status == 500) {
      auto line = answer.body.substr(0, answer.body.find('\n'));
      ++messages_[line.substr(0, 200)];
    }
    return false;
  }

  Connection::Answer page(Clock::time_point start, const std::string& path) {
    auto began = Clock::now();
    auto answer = connection_.Do(http::verb::get, fill(path), cookie_);
    count(start, began, answer, 200);
    return answer;
  }

  void saveActivity(Clock::time_point start) {
    auto id = ownActivities_[activityTurn_++ % ownActivities_.size()];
    auto& ledger = ledgers_["activity"][id];
    // Each save differs from the one before, so that a lost one shows.
    std::string value;
    std::uint64_t schoolClass, subject, teacher, hours;
    do {
      schoolClass = any(records_.classes);
      subject = any(records_.subjects);
      teacher = any(records_.teachers);
      hours = std::uniform_int_distribution<std::uint64_t>(1, 6)(random_);
      value = std::to_string(schoolClass) + ":" + std::to_string(subject) + ":" +
              std::to_string(teacher) + ":" + std::to_string(hours);
    } while (!ledger.tried.empty() && ledger.tried.back() == value);
    ledger.tried.push_back(value);
    auto began = Clock::now();
    auto answer = connection_.Do(
        http::verb::post, "/activities/" + std::to_string(id) + "/update", cookie_,
        "class_id=" + std::to_string(schoolClass) + "&subject_id=" + std::to_string(subject) +
            "&teacher_id=" + std::to_string(teacher) + "&Hours=" + std::to_string(hours));
    settle("activity", ledger, count(start, began, answer, 303, "/activities"));
  }

  void saveTeacher(Clock::time_point start) {
    auto id = ownTeachers_[teacherTurn_++ % ownTeachers_.size()];
    std::string path = "/teachers/" + std::to_string(id);
    // As a person does: the form first, with the teacher's name in it.
    auto form = page(start, path + "/update");
    if (form.status != 200) return;
    std::string name = fieldValue(form.body, "Name"), surname = fieldValue(form.body, "Surname");
    auto& ledger = ledgers_["teacher"][id];
    std::string telephone =
        "L" + o_.tag + "-" + std::to_string(index_) + "-" + std::to_string(++saveNumber_);
    ledger.tried.push_back(telephone);
    auto hours = std::uniform_int_distribution<int>(12, 24)(random_);
    auto began = Clock::now();
    auto answer = connection_.Do(http::verb::post, path + "/update", cookie_,
                                 "Name=" + formEncode(name) + "&Surname=" + formEncode(surname) +
                                     "&TelephoneNumber=" + formEncode(telephone) +
                                     "&Hours=" + std::to_string(hours));
    settle("teacher", ledger, count(start, began, answer, 303, path));
  }

  void settle(const std::string& kind, Ledger& ledger, bool acked) {
    if (!acked) {
      ++failed_[kind];
      return;
    }
    ++acked_[kind];
    ledger.acked = ledger.tried.size();
  }

  int index_;
  const Options& o_;
  const Records& records_;
  const std::string& cookie_;
  Figures& figures_;
  std::vector<Window>& windows_;
  std::mt19937_64 random_;
  Connection connection_;
  std::vector<std::uint64_t> ownTeachers_, ownActivities_;
  std::size_t teacherTurn_ = 0, activityTurn_ = 0;
  std::uint64_t saveNumber_ = 0;
  std::vector<std::uint32_t> latencies_;
  std::map<std::string, std::uint64_t> errors_, messages_, acked_, failed_;
  std::uint32_t slowestFailure_ = 0;
  std::map<std::string, std::map<std::uint64_t, Ledger>> ledgers_;
};

double percentile(const std::vector<std::uint32_t>& sorted, double p) {
  if (sorted.empty()) return 0;
  auto at = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[at] / 1000.0;
}

json::object counts(const std::map<std::string, std::uint64_t>& map) {
  json::object out;
  for (auto& [key, n] : map) out[key] = n;
  return out;
}

}  // namespace

int main(int argc, char** argv) try {
  Options o = parse(argc, argv);
  std::vector<std::string> cookies;
  for (const auto& target : o.targets) cookies.push_back(login(target, o));

  Records records;
  {
    Connection connection(o.targets.front(), std::nullopt, o.timeout);
    const auto& cookie = cookies.front();
    records.teachers = ids(connection, cookie, "/teachers", "href=\"/teachers/([0-9]+)\"");
    records.classes = ids(connection, cookie, "/classes", "href=\"/classes/([0-9]+)\"");
    records.subjects = ids(connection, cookie, "/subjects", "href=\"/subjects/([0-9]+)\"");
    records.activities =
        ids(connection, cookie, "/activities", "href=\"/activities/([0-9]+)/update\"");
  }
  if (records.teachers.empty() || records.classes.empty() || records.subjects.empty() ||
      records.activities.empty()) {
    throw std::runtime_error("the lists must each show one record at least");
  }

  Figures figures;
  std::vector<Window> windows(static_cast<std::size_t>((o.duration + o.window - 1) / o.window));
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < o.connections; ++i) {
    clients.push_back(
        std::make_unique<Client>(i, o, records, cookies[i % cookies.size()], figures, windows));
  }

  // Every connection is opened first; then all start at once.
  std::atomic<int> unopened{0};
  Clock::time_point start, deadline;
  std::barrier ready(o.connections + 1);
  std::vector<std::thread> threads;
  threads.reserve(clients.size());
  for (auto& client : clients) {
    threads.emplace_back([&, c = client.get()] {
      if (!c->Open().empty()) ++unopened;
      ready.arrive_and_wait();
      ready.arrive_and_wait();
      c->Run(start, deadline);
    });
  }
  ready.arrive_and_wait();
  start = Clock::now();
  deadline = start + std::chrono::seconds(o.duration);
  ready.arrive_and_wait();
  for (auto& thread : threads) thread.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  auto& latencies = figures.latencies;
  std::sort(latencies.begin(), latencies.end());
  std::uint64_t errorTotal = 0;
  for (auto& [kind, n] : figures.errors) errorTotal += n;

  json::object out;
  json::array targets;
  for (const auto& target : o.targets) targets.emplace_back(target.Name());
  out["targets"] = std::move(targets);
  out["connections"] = o.connections;
  out["unopened"] = unopened.load();
  out["duration_s"] = seconds;
  out["save_share"] = o.saveShare;
  out["requests"] = latencies.size();
  out["requests_per_s"] = static_cast<double>(latencies.size()) / seconds;
  out["latency_ms"] = {{"p50", percentile(latencies, 0.5)},
                       {"p90", percentile(latencies, 0.9)},
                       {"p99", percentile(latencies, 0.99)},
                       {"max", latencies.empty() ? 0.0 : latencies.back() / 1000.0}};
  out["errors"] = errorTotal;
  out["errors_by_kind"] = counts(figures.errors);
  out["slowest_failure_ms"] = figures.slowestFailure / 1000.0;
  out["messages_500"] = counts(figures.messages);
  json::object saves;
  for (const char* kind : {"activity", "teacher"}) {
    saves[kind] = {{"answered", figures.savesAcked[kind]}, {"failed", figures.savesFailed[kind]}};
  }
  out["saves"] = std::move(saves);
  json::array perWindow;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    auto n = windows[i].requests.load();
    perWindow.push_back(json::object{
        {"from_s", i * o.window},
        {"requests", n},
        {"errors", windows[i].errors.load()},
        {"mean_ms", n ? windows[i].latencySum.load() / 1000.0 / static_cast<double>(n) : 0.0}});
  }
  out["windows"] = std::move(perWindow);

  std::printf("%d connections on %zu target(s), %.1f s: %zu requests, %.0f requests/s\n",
              o.connections, o.targets.size(), seconds, latencies.size(),
              static_cast<double>(latencies.size()) / seconds);
  std::printf("latency ms: p50 %.1f  p90 %.1f  p99 %.1f  max %.1f\n", percentile(latencies, 0.5),
              percentile(latencies, 0.9), percentile(latencies, 0.99),
              latencies.empty() ? 0.0 : latencies.back() / 1000.0);
  std::printf("errors: %llu", static_cast<unsigned long long>(errorTotal));
  for (auto& [kind, n] : figures.errors)
    std::printf("  [%s] %llu", kind.c_str(), static_cast<unsigned long long>(n));
  std::printf("\n");
  if (errorTotal > 0)
    std::printf("slowest failed request: %.1f ms\n", figures.slowestFailure / 1000.0);
  for (auto& [message, n] : figures.messages)
    std::printf("  500 x%llu: %s\n", static_cast<unsigned long long>(n), message.c_str());
  for (const char* kind : {"activity", "teacher"}) {
    std::printf("%s saves answered with their redirect: %llu, failed: %llu\n", kind,
                static_cast<unsigned long long>(figures.savesAcked[kind]),
                static_cast<unsigned long long>(figures.savesFailed[kind]));
  }
  for (std::size_t i = 0; i < windows.size(); ++i) {
    auto n = windows[i].requests.load();
    std::printf("  %3zu s: %7.0f requests/s, %llu errors, mean %.1f ms\n", i * o.window,
                static_cast<double>(n) / o.window,
                static_cast<unsigned long long>(windows[i].errors.load()),
                n ? windows[i].latencySum.load() / 1000.0 / static_cast<double>(n) : 0.0);
  }
  std::fflush(stdout);

  if (!o.jsonFile.empty()) {
    std::string line = json::serialize(out) + "\n";
    if (o.jsonFile == "-") {
      std::fputs(line.c_str(), stdout);
    } else {
      std::ofstream(o.jsonFile) << line;
    }
  }
  if (!o.savesFile.empty()) {
    std::ofstream file(o.savesFile);
    for (auto& [kind, records] : figures.ledgers) {
      for (auto& [id, ledger] : records) {
        if (ledger.acked == 0) continue;
        file << kind << ' ' << id;
        for (std::size_t i = ledger.acked - 1; i < ledger.tried.size(); ++i) {
          file << ' ' << ledger.tried[i];
        }
        file << '\n';
      }
    }
  }
  return 0;
} catch (const std::exception& failure) {
  std::fprintf(stderr, "load_client: %s\n", failure.what());
  return 1;
}
