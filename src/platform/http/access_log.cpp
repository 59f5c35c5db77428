#include "platform/http/access_log.hpp"

#include "detail/escape.hpp"
#include "detail/log_time.hpp"
#include "detail/printable.hpp"
#include "platform/log/log.hpp"
#include "platform/unicode/utf8.hpp"

namespace zeltra::http {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, std::uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(kHex[(value >> shift) & 15]);
}

bool isPasswordKey(std::string_view key) {
  std::string plain(key);
  for (char& c : plain) {
    if (c == '+') c = ' ';
  }
  auto decoded = PathUnescape(plain);
  return (decoded ? *decoded : plain) == "password";
}

// The target with the value of every "password" field of its query, and the user
// information of an absolute target, replaced by REDACTED: a login sent in the
// query string must not leave the password in the log.
std::string redactTarget(std::string_view target) {
  std::string out;
  out.reserve(target.size());
  auto scheme = target.find("://");
  if (!target.empty() && target.front() != '/' && scheme != std::string_view::npos) {
    std::size_t start = scheme + 3;
    std::size_t end = target.find_first_of("/?#", start);
    std::string_view authority =
        target.substr(start, end == std::string_view::npos ? end : end - start);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      out.append(target.substr(0, start));
      out += "REDACTED";
      target.remove_prefix(start + at);
    }
  }
  auto question = target.find('?');
  if (question == std::string_view::npos) {
    out.append(target);
    return out;
  }
  out.append(target.substr(0, question + 1));
  std::string_view query = target.substr(question + 1);
  auto hash = query.find('#');
  std::string_view fragment =
      hash == std::string_view::npos ? std::string_view() : query.substr(hash);
  query = query.substr(0, hash);
  bool first = true;
  while (true) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    if (!first) out.push_back('&');
    first = false;
    auto eq = pair.find('=');
    if (eq != std::string_view::npos && isPasswordKey(pair.substr(0, eq))) {
      out.append(pair.substr(0, eq + 1));
      out += "REDACTED";
    } else {
      out.append(pair);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  out.append(fragment);
  return out;
}

}  // namespace

void AppendLogQuoted(std::string& out, std::string_view text) {
  while (!text.empty()) {
    const auto [rune, width] = unicode::DecodeUTF8(text);
    if (width == 0) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text.front()), 2);
      text.remove_prefix(1);
      continue;
    }
    std::string_view bytes = text.substr(0, width);
    text.remove_prefix(width);
    if (rune == '"' || rune == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(rune));
      continue;
    }
    if (IsPrint(rune)) {
      out += bytes;
      continue;
    }
    switch (rune) {
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    if (rune < ' ') {
      out += "\\x";
      appendHex(out, rune, 2);
    } else if (rune < 0x10000) {
      out += "\\u";
      appendHex(out, rune, 4);
    } else {
      out += "\\U";
      appendHex(out, rune, 8);
    }
  }
}

std::string FormatAccessLine(const Request& r, std::chrono::system_clock::time_point arrival,
                             unsigned status, std::uint64_t bytes) {
  std::string line;
  // Room for the line feed that the log adds.
  line.reserve(97 + r.target.size());
  line += RemoteHost(r.remoteAddr);
  line += " - ";
  // The user name comes decoded from the URL, so it is escaped like the target
  // to keep one request on one line.
  if (r.user.empty()) {
    line += '-';
  } else {
    AppendLogQuoted(line, r.user);
  }
  line += " [";
  AppendLogTime(line, arrival);
  line += "] \"";
  AppendLogQuoted(line, r.method);
  line += ' ';
  if (!r.target.empty()) {
    AppendLogQuoted(line, redactTarget(r.target));
  } else {
    std::string target = r.path.empty() ? std::string("/") : PathEscape(r.path);
    if (!r.rawQuery.empty()) target += "?" + r.rawQuery;
    AppendLogQuoted(line, redactTarget(target));
  }
  line += ' ';
  AppendLogQuoted(line, r.proto);
  line += "\" ";
  line += std::to_string(status);
  line += ' ';
  line += std::to_string(bytes);
  return line;
}

void LogRefusal(const Request& r, unsigned status, std::uint64_t bytes) {
  Request known;
  known.remoteAddr = r.remoteAddr;
  known.method = r.method.empty() ? "-" : r.method;
  known.target = r.target.empty() ? "-" : r.target;
  known.proto = r.proto.empty() ? "-" : r.proto;
  auto arrival = r.arrival != std::chrono::system_clock::time_point{}
                     ? r.arrival
                     : std::chrono::system_clock::now();
  try {
    log::Access(FormatAccessLine(known, arrival, status, bytes));
  } catch (...) {
    // As for any other line, a failure to write it is no failure of the server.
  }
}

Handler AccessLog(Handler handler) {
  return [handler = std::move(handler)](ResponseWriter& w, Request& r) {
    auto arrival = r.arrival != std::chrono::system_clock::time_point{}
                       ? r.arrival
                       : std::chrono::system_clock::now();
    auto write = [&](unsigned status, std::uint64_t bytes) {
      try {
        log::Access(FormatAccessLine(r, arrival, status, bytes));
      } catch (...) {
        // A failure to write the line is no failure of the request.
      }
    };
    try {
      handler(w, r);
    } catch (...) {
      // The server answers an escaped failure with 500.
      write(500, 0);
      throw;
    }
    // A body the server could not read: its own answer and line follow.
    if (r.refusedWith != 0 || w.LeftOutOfAccessLog()) return;
    write(w.Status(), w.BytesWritten());
  };
}

}  // namespace zeltra::http
